/*
 * Checks the edit records that create, move, delete and bind grips and that mark grips as smart. A
 * record goes into a TopologyManip, which applies it at once; replay(false) then takes the steps
 * back in reverse and replay(true) plays them again. The tests compare the whole printed state of
 * the surface and its odd-grip map around these moves, so a stray side effect shows up as well as
 * a missing one. Records carry the old value next to the new one, and undo depends on the caller
 * having passed the right old value. A record that does not fit the surface is reported and
 * skipped.
 */
#include "grips/GripManips.h"

#include "GripTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "grips/ExSmartGrip.h"
#include "grips/SmartGripManips.h"
#include "surface/ExtensionRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>

using cx4::CompoundGrip;
using cx4::GeometryManip;
using griptest::compoundOf;
using griptest::GripSurface;
using griptest::point;

namespace {

using Binding = cx4::SetOddCompoundGripManip::Binding;

std::string printed(const GeometryManip& manip)
{
    std::ostringstream os;
    manip.print(os);
    return os.str();
}

// make is a function and not a finished record because many records need old values from the
// surface they will be applied to. It must run on the prepared fixture, before the edit.
struct RecordCase {
    const char* name;
    std::function<std::unique_ptr<GeometryManip>(GripSurface&)> make;
};

// Every record against the same surface: grips 0..5 (slot 4 deleted), grips 0-3 primary for
// vertices 0-3, vertex 2 with a compound grip of 4..9.
const RecordCase kRecords[] = {
    {"create in a deleted slot",
     [](GripSurface&) { return std::make_unique<cx4::CreateGrip3dManip>(4, point(7, 7, 7, 2)); }},
    {"create past the end",
     [](GripSurface&) { return std::make_unique<cx4::CreateGrip3dManip>(12, point(1, 2, 3)); }},
    {"move",
     [](GripSurface& s) {
         // The old position is read from the surface, since undo writes it back.
         return std::make_unique<cx4::MoveGrip3dManip>(3, s.grips->grips()[3], point(3, 9, 9));
     }},
    {"delete the last grip",
     [](GripSurface& s) { return std::make_unique<cx4::DeleteGrip3dManip>(9, s.grips->grips()[9]); }},
    {"delete a middle grip",
     [](GripSurface& s) { return std::make_unique<cx4::DeleteGrip3dManip>(1, s.grips->grips()[1]); }},
    {"primary grip",
     [](GripSurface&) { return std::make_unique<cx4::SetVertPrimaryGripManip>(0, 1, 1, 5); }},
    {"primary grip of a vertex beyond the map",
     [](GripSurface&) { return std::make_unique<cx4::SetVertPrimaryGripManip>(0, 6, -1, 3); }},
    {"grip vertex", [](GripSurface&) { return std::make_unique<cx4::SetGripVertManip>(5, 2, 0); }},
    {"every live grip bound to its own vertex",
     [](GripSurface& s) { return std::make_unique<cx4::BindGripsToOwnVertsManip>(s.surface); }},
    {"grip vertex beyond the map",
     [](GripSurface&) { return std::make_unique<cx4::SetGripVertManip>(11, -1, 3); }},
    {"compound grip replaced",
     [](GripSurface& s) {
         // Grip 3 comes over from vertex 3; its binding is given back on undo.
         std::vector<Binding> bindings;
         // Each binding pairs a grip with the vertex it had before the edit: {3, 3} for grip 3 and
         // {g, 2} for grips 5 to 9. Taking the pairs from the map keeps them right if the fixture
         // changes.
         for (int32_t g : {3, 5, 6, 7, 8, 9})
             bindings.emplace_back(g, s.grips->oddGripMap()->gripVert(g));
         return std::make_unique<cx4::SetOddCompoundGripManip>(
             2, bindings, s.grips->oddGripMap()->compoundGrip(2),
             compoundOf({1, 1, 1}, {3, 5, 6, 7, 8, 9}));
     }},
    {"compound grip cleared",
     [](GripSurface& s) {
         // The new compound grip has no entries, so there is no grip to bind and the list stays
         // empty.
         return std::make_unique<cx4::SetOddCompoundGripManip>(
             2, std::vector<Binding>{}, s.grips->oddGripMap()->compoundGrip(2), CompoundGrip{});
     }},
    {"compound grip on a new vertex",
     [](GripSurface&) {
         // Vertex 7 and grips 10 and 11 all lie past the ends of the map's arrays. The old vertex
         // of both grips is therefore -1, and undo has to get back to a state that reads the same
         // as before.
         return std::make_unique<cx4::SetOddCompoundGripManip>(
             7, std::vector<Binding>{{10, -1}, {11, -1}}, CompoundGrip{},
             compoundOf({2, 0}, {10, 11}));
     }},
};

} // namespace

TEST(GripManips, EveryRecordIsUndoneAndRedoneToTheWholeState)
{
    for (const RecordCase& c : kRecords) {
        // A fresh surface for each record keeps one case from hiding or causing a failure in the
        // next.
        GripSurface fixture(4);
        fixture.giveCompoundGrip();
        // Slot 4 becomes a hole for the first record to fill. The compound grip of vertex 2 still
        // lists grip 4.
        fixture.grips->grips().erase(4);
        fixture.grips->oddGripMap()->setGripVert(4, -1);
        const std::string before = fixture.state();
        // A grip record changes no element of the mesh: caches of the elements stay valid.
        const int32_t changes = fixture.surface.changeCounter();
        const int32_t elements = fixture.surface.elementCounter();

        cx4::TopologyManip edit(fixture.surface);
        edit.addManip(c.make(fixture));
        edit.commitStep();
        const std::string after = fixture.state();
        // If the record did nothing, the undo and redo checks below would pass without proving
        // anything.
        EXPECT_NE(after, before) << c.name;

        edit.replay(false);
        EXPECT_EQ(fixture.state(), before) << c.name;
        edit.replay(true);
        EXPECT_EQ(fixture.state(), after) << c.name;
        EXPECT_NE(fixture.surface.changeCounter(), changes) << c.name;
        EXPECT_EQ(fixture.surface.elementCounter(), elements) << c.name;

        // A clone makes the same change. Applied over the change, and backward twice, it
        // meets slots that are gone: reported, not applied.
        cxtest::DebugCapture reports;
        // The surface is in the redone state here, so the clone is applied on top of a change
        // already made.
        cx4::TopologyManip again(fixture.surface);
        again.addManip(edit.manipAt(0).clone());
        // The print shows the record's values, so a field lost in cloning would show as a
        // different text.
        EXPECT_EQ(printed(*edit.manipAt(0).clone()), printed(edit.manipAt(0))) << c.name;
        // The first backward replay brings the state before the edit back; the second finds
        // nothing left to undo and must not damage it.
        again.replay(false);
        again.replay(false);
        EXPECT_EQ(fixture.state(), before) << c.name;
    }
}

TEST(GripManips, RecordsDoWhatTheyName)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    cx4::ExGrip& grips = *fixture.grips;
    cx4::TopologyManip edit(fixture.surface);

    // Creating grip 12 in a list of ten grows it to 13 slots and leaves 10 and 11 without a live
    // grip.
    edit.addManip(std::make_unique<cx4::CreateGrip3dManip>(12, point(1, 2, 3)));
    EXPECT_EQ(grips.grips().size(), 13u);
    EXPECT_FALSE(grips.grips().isLive(10));
    EXPECT_EQ(grips.grips()[12], point(1, 2, 3));

    // Only grip 12 changes its binding, from none to vertex 2, so it is the only pair passed;
    // grips 5 to 9 belong to vertex 2 already.
    edit.addManip(std::make_unique<cx4::SetOddCompoundGripManip>(
        2, std::vector<Binding>{{12, -1}}, grips.oddGripMap()->compoundGrip(2),
        compoundOf({1, 1, 1}, {12, 5, 6, 7, 8, 9})));
    EXPECT_EQ(grips.oddGripMap()->gripVert(12), 2);
    EXPECT_EQ(grips.oddGripMap()->gripVert(4), 2); // left alone: not in the new compound grip

    const int32_t elements = fixture.surface.elementCounter();
    // Keeps the first record and takes back the second, so grip 12 still exists but is unbound,
    // and entry 0 is grip 4 again.
    edit.rollbackTo({1, 0});
    EXPECT_EQ(grips.oddGripMap()->gripVert(12), -1);
    EXPECT_EQ(grips.oddGripMap()->compoundGrip(2).getGrip(0), 4);
    edit.rollbackTo({0, 0});
    EXPECT_EQ(grips.grips().size(), 10u); // the gap slots went with the grip
    EXPECT_EQ(fixture.surface.elementCounter(), elements) << "taking grip records back changes no element";
}

TEST(GripManips, CreatingTheMapIsUndoneToNoMap)
{
    GripSurface fixture(3);
    const std::string before = fixture.state();
    cx4::TopologyManip edit(fixture.surface);
    // The map has to come first, as the next record writes into it. Undo runs the other way: the
    // primary grip is taken back while the map still exists, then the map goes.
    edit.addManip(std::make_unique<cx4::CreateOddGripMapManip>());
    // The arguments are the grip extension's id, the vertex, the old primary grip and the new one:
    // vertex 0 goes from none to grip 2.
    edit.addManip(std::make_unique<cx4::SetVertPrimaryGripManip>(0, 0, -1, 2));
    edit.commitStep();
    ASSERT_NE(fixture.grips->oddGripMap(), nullptr);
    EXPECT_EQ(fixture.grips->oddGripMap()->vertPrimaryGrip(0), 2);
    const std::string after = fixture.state();

    edit.replay(false);
    EXPECT_EQ(fixture.grips->oddGripMap(), nullptr);
    EXPECT_EQ(fixture.state(), before);
    edit.replay(true);
    EXPECT_EQ(fixture.state(), after);
}

TEST(GripManips, PrintOneLineInTheirOwnWords)
{
    const CompoundGrip three = compoundOf({1, 1, 1}, {4, 5, -1, 7, 8, 9});
    // The texts fix which indices print as signed and which as unsigned. MoveGrip3d shows -1 as
    // G-1, while DeleteGrip3d shows -2 as 4294967294, which is 2^32 - 2. SetGripVertManip mixes
    // both: its grip is unsigned, its vertices signed. A change to the type of a printed index
    // would alter these lines.
    const struct {
        std::unique_ptr<GeometryManip> manip;
        const char* text;
    } cases[] = {
        {std::make_unique<cx4::CreateGrip3dManip>(4, point(1.5, 0, -2, 1)),
         "CreateGrip3d( Index=G4 InitialPosition=1.5 0 -2 1 )"},
        {std::make_unique<cx4::MoveGrip3dManip>(-1, point(1, 2, 3, 1), point(4, 5, 6, 0.5)),
         "MoveGrip3d( Index=G-1 OldPos=1 2 3 1 NewPos=4 5 6 0.5 )"},
        {std::make_unique<cx4::DeleteGrip3dManip>(-2, point(0, 0, 0, 0)),
         "DeleteGrip3d( Index=G4294967294 OldPosition=0 0 0 0 )"},
        {std::make_unique<cx4::SetOddCompoundGripManip>(3, std::vector<Binding>{}, CompoundGrip{},
                                                        three),
         "SetOddCompoundGrip( Index=V3 OldGrip=CompoundGrip( Valence=0 ) NewGrip=CompoundGrip( "
         "Valence=3 SpokeLengths={1, 1, 1} SpokeEndI={8, 10, 12} Grips={4, 5, -1, 7, 8, 9} ) )"},
        {std::make_unique<cx4::SetVertPrimaryGripManip>(0, 7, -1, 12),
         "SetVertPrimaryGripManip( Vert=V7 OldPrimary=G-1 NewPrimary=G12 GripExtensionId=0 )"},
        {std::make_unique<cx4::SetGripVertManip>(-1, 3, -1),
         "SetGripVertManip( Grip=G4294967295 OldVert=V3 NewVert=V-1 GripExtensionId=0 )"},
        {std::make_unique<cx4::CreateOddGripMapManip>(-1),
         "CreateOddGripMap( GripExtensionId=4294967295 )"},
        {std::make_unique<cx4::CreateSmartGripManip>(5), "CreateSmartGripManip( Index=G5 )"},
        {std::make_unique<cx4::DeleteSmartGripManip>(-1), "DeleteSmartGripManip( Index=G-1 )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(*c.manip), c.text);
}

TEST(GripManips, RecordsWithoutTheirDataAreReportedAndChangeNothing)
{
    cx4::CorvexSurface bare;
    cxtest::DebugCapture reports;
    cx4::TopologyManip edit(bare);
    // The surface has no extension at all, so each of the three records fails once forward and
    // once backward, which makes six reports. None of them may add the extension it lacks.
    edit.addManip(std::make_unique<cx4::CreateGrip3dManip>(0, point(1, 2, 3)));
    edit.addManip(std::make_unique<cx4::SetGripVertManip>(0, -1, 2));
    edit.addManip(std::make_unique<cx4::CreateSmartGripManip>(3));
    edit.replay(false);
    EXPECT_EQ(reports.count(), 6u);
    EXPECT_TRUE(bare.extensions().empty());

    GripSurface fixture(2);
    const std::string before = fixture.state();
    cx4::TopologyManip onGrips(fixture.surface);
    // Without this the six reports from the bare surface would be added to the next count.
    reports.clear();
    // Three ways not to fit: grip 9 in a list of two, a negative index, and a primary grip with no
    // map to hold it.
    onGrips.addManip(std::make_unique<cx4::MoveGrip3dManip>(9, point(0, 0, 0), point(1, 1, 1)));
    onGrips.addManip(std::make_unique<cx4::CreateGrip3dManip>(-1, point(1, 1, 1)));
    onGrips.addManip(std::make_unique<cx4::SetVertPrimaryGripManip>(0, 1, 1, 0)); // no map
    onGrips.replay(false);
    EXPECT_EQ(reports.count(), 6u); // each record once forward, once backward
    EXPECT_EQ(fixture.state(), before);
    EXPECT_EQ(fixture.grips->grips().size(), 2u);
}

TEST(SmartGripManips, AddAndRemoveAGripAndUndoTheChange)
{
    GripSurface fixture(3);
    // The cast to a reference throws if the id yields another type, so a wrong registration fails
    // here and not further down.
    auto& smart = dynamic_cast<cx4::ExSmartGrip&>(*fixture.surface.addExtension(50000));
    smart.insert(1);
    cx4::TopologyManip edit(fixture.surface);
    // From {1}, adding 2 and removing 1 leaves {2}; undo gives {1} again, and redo {2}.
    edit.addManip(std::make_unique<cx4::CreateSmartGripManip>(2));
    edit.addManip(std::make_unique<cx4::DeleteSmartGripManip>(1));
    EXPECT_EQ(smart.grips(), (std::set<int32_t>{2}));
    edit.replay(false);
    EXPECT_EQ(smart.grips(), (std::set<int32_t>{1}));
    edit.replay(true);
    EXPECT_EQ(smart.grips(), (std::set<int32_t>{2}));

    // Taking back the creation of a grip that was smart already leaves it out.
    cx4::TopologyManip again(fixture.surface);
    again.addManip(std::make_unique<cx4::CreateSmartGripManip>(2));
    again.replay(false);
    // The record does not remember that grip 2 was in the set before it, so undo removes it and
    // leaves the set empty, with a memory use of 0.
    EXPECT_FALSE(smart.contains(2));
    EXPECT_EQ(smart.memoryUsage(), 0);

    std::unique_ptr<cx4::Extension> copy = cx4::copyExtension(&fixture.surface, smart);
    // The grip goes in after the copy was made, so finding it in the copy would mean that both
    // share one set.
    smart.insert(7);
    EXPECT_FALSE(dynamic_cast<cx4::ExSmartGrip&>(*copy).contains(7));
}
