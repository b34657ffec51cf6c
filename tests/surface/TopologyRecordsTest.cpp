/*
 * These tests pin down the undo records of a CorvexSurface: the exact text each one prints, and
 * what it does to a surface when applied. Every record follows one protocol: apply with true makes
 * the change, and apply with false takes it back using values the record itself carries. The print
 * tests run from a table of records and texts, while the others build a small surface, apply a
 * record in one or both directions and inspect the result. The extension tests also follow
 * ownership, since an extension object moves between the surface and the record that deleted it.
 */
#include "surface/TopologyRecords.h"

#include "fixtures/RecordingExtension.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using namespace cx4;
using cxtest::RecordingExtension;

namespace {

std::string printed(const GeometryManip& manip)
{
    std::ostringstream os;
    manip.print(os);
    return os.str();
}

// The unique_ptr makes a case movable but not copyable, so the table has to be walked by
// reference.
struct PrintCase {
    std::unique_ptr<GeometryManip> manip;
    std::string text;
};

std::vector<PrintCase> printCases()
{
    std::vector<PrintCase> cases;
    // Takes ownership of the raw pointer at once, so callers pass a fresh new expression and never
    // delete it.
    auto add = [&](GeometryManip* manip, const char* text) {
        cases.push_back({std::unique_ptr<GeometryManip>(manip), text});
    };
    add(new CreateVertManip(7), "CreateVert( Index=V7 )");
    add(new CreateVertManip(-1), "CreateVert( Index=V-1 )");
    add(new CreateEdgeManip(3), "CreateEdge( Index=E3 )");
    add(new CreateLinkManip(0), "CreateLink( Index=L0 )");
    add(new CreateFaceManip(12), "CreateFace( Index=F12 )");
    add(new SetVertOrientManip(2, 5, -1, INVALID_DIRECTION, EAST),
        "SetVertOrient( Index=V2 OldLink=L5 NewLink=L-1 OldDir=INVALID_DIRECTION NewDir=EAST )");
    // A direction without a name is printed as an unsigned 32-bit number, so -1 comes out as 2^32
    // - 1 = 4294967295.
    add(new SetVertOrientManip(2, 5, 5, -1, NORTH),
        "SetVertOrient( Index=V2 OldLink=L5 NewLink=L5 OldDir=4294967295 NewDir=NORTH )");
    add(new DeleteVertManip(4, {9, SOUTH}),
        "DeleteVert( Index=V4 OldData=VertData( OrientLink=L9 OrientDirection=SOUTH ) )");
    // The opening and closing parts of a set each bring their own space, which is why an empty set
    // shows two spaces between its brackets.
    add(new SetPokePointManip(3, {}, {1, 4}),
        "SetPokePoint( Index=V3 OldLinks=LinkSet(  ) NewLinks=LinkSet( 1 4 ) )");
    add(new SetPokePointManip(3, {-1, 2}, {}),
        "SetPokePoint( Index=V3 OldLinks=LinkSet( -1 2 ) NewLinks=LinkSet(  ) )");
    add(new SetIntervalManip(1, 0.5, 2.0), "SetInterval( Index=E1 OldKnot=0.5 NewKnot=2 )");
    add(new SetEdgeChildManip(1, -1, 3), "SetEdgeChild( Index=E1 OldChild=L-1 NewChild=L3 )");
    add(new DeleteEdgeManip(2, {7, 1.5}),
        "DeleteEdge( Index=E2 OldData=EdgeData( Link=L7 KnotInterval=1.5 ) )");
    add(new SetLinkEdgeManip(4, 1, 2), "SetLinkEdge( Index=L4 OldEdge=E1 NewEdge=E2 )");
    add(new SetLinkFaceManip(4, 0, -1), "SetLinkFace( Index=L4 OldFace=F0 NewFace=F-1 )");
    add(new SetNextLinkManip(4, 5, 6), "SetNextLink( Index=L4 OldNext=L5 NewNext=L6 )");
    add(new SetPrevLinkManip(4, 3, 2), "SetPrevLink( Index=L4 OldPrev=L3 NewPrev=L2 )");
    add(new SetNeighborLinkManip(4, 4, 9),
        "SetNeighborLink( Index=L4 OldOpposite=L4 NewOpposite=L9 )");
    // The vertex is printed unsigned here, so -2 reads 4294967294, whereas CreateVert above prints
    // -1 with its sign.
    add(new SetLinkVertManip(4, 1, -2), "SetLinkVert( Index=L4 OldVert=V1 NewVert=V4294967294 )");
    // Only the two low bits show in the text: 6 is binary 110 and gives 2, and 0xF7 in the next
    // case gives 3.
    add(new SetLinkFlagsManip(4, 6, 1),
        "SetLinkFlags( Index=L4 OldFlags=ValenceOffset{2} NewFlags=ValenceOffset{1} )");
    add(new DeleteLinkManip(8, {1, 2, -1, 0, 0, 1, 0xF7}),
        "DeleteLink( Index=L8 OldData=LinkData( Prev=L1 Next=L2 Opp=L-1 Vert=V0 Face=F0 Edge=E1 "
        "Flags=ValenceOffset{3} ) )");
    add(new SetFaceOriginManip(0, -1, 3), "SetFaceOrigin( Index=F0 OldOrigin=L-1 NewOrigin=L3 )");
    add(new SetFaceFlagsManip(5, 0, 0x25),
        "SetFaceFlags( Index=F5 OldFlags=0 NewFlags=HiddenRIGHT Nunurbs )");
    add(new DeleteFaceManip(1, {3, 1}),
        "DeleteFace( Index=F1 OldData=FaceData( OriginLink=L3 Flags=Hidden ) )");
    add(new SetEndConditionManip(2, -1.0, 0.5), "SetEndCondition( Index=E2 OldKnot=-1 NewKnot=0.5 )");
    // The two extension records spell the label differently, ExtensionId here and ExtensionID
    // below, and the comparison is case-sensitive.
    add(new CreateExtensionManip(105), "CreateExtension( ExtensionId=105 )");
    add(new DeleteExtensionManip(0), "DeleteExtension( ExtensionID=0 )");
    add(new SetCapTypeManip(G1CAPS, G2CAPS), "SetCapTypeManip( OldType=G1CAPS NewType=G2CAPS )");
    add(new SetCapTypeManip(G0CAPS, -1), "SetCapTypeManip( OldType=G0CAPS NewType=-1 )");
    add(new SetStarSmoothnessManip(0, 2),
        "SetStarSmoothnessManip( OldSmoothness=0 NewSmoothness=2 )");
    return cases;
}

} // namespace

// Comparing the clone's text as well catches a clone that loses or mixes up any printed field.
TEST(TopologyRecords, PrintTheirExactTextsAndSoDoTheirClones)
{
    for (const PrintCase& c : printCases()) {
        EXPECT_EQ(printed(*c.manip), c.text);
        EXPECT_EQ(printed(*c.manip->clone()), c.text);
    }
}

TEST(TopologyRecords, FaceFlagsPrintTheirBitsByName)
{
    // Bits 2 to 4 are read as one number: 0x18 >> 2 is 6, which has no name and prints as a digit,
    // while 0x10 >> 2 is 4, or BACK. The space before Nunurbs depends on the Hidden bit, not on
    // whether text precedes it, hence "RIGHTNunurbs" for 0x24. Zero prints "0", but a value with
    // only unnamed bits, such as 2 or 0x40, prints nothing.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0"},          {1, "Hidden"},    {0x20, "Nunurbs"}, {2, ""},
        {0x25, "HiddenRIGHT Nunurbs"},       {0x24, "RIGHTNunurbs"}, {0x21, "Hidden Nunurbs"},
        {0x10, "BACK"},    {0x18, "6"},      {0x1D, "Hidden7"}, {0x40, ""},
    };
    for (const auto& [flags, text] : cases) {
        std::ostringstream os;
        writeFaceFlags(os, flags);
        EXPECT_EQ(os.str(), text) << flags;
    }
}

TEST(TopologyRecords, CreationAtTheEndAndInAGapIsTakenBackWhole)
{
    CorvexSurface surface;
    surface.faces().createAt(0, {4, 1});
    CreateFaceManip atEnd(1);
    atEnd.apply(surface, true);
    ASSERT_EQ(surface.faces().size(), 2u);
    EXPECT_EQ(surface.faces()[1], (FaceData{-1, 0}));
    atEnd.apply(surface, false);
    EXPECT_EQ(surface.faces().size(), 1u);

    surface.edges().createAt(0, {});
    // With one edge present, creating index 2 grows the list to three and leaves slot 1 as a dead
    // gap.
    CreateEdgeManip inGap(2);
    inGap.apply(surface, true);
    ASSERT_EQ(surface.edges().size(), 3u);
    EXPECT_FALSE(surface.edges().isLive(1));
    EXPECT_EQ(surface.edges()[2], (EdgeData{-1, -1.0}));
    inGap.apply(surface, false);
    EXPECT_EQ(surface.edges().size(), 1u) << "the trailing deleted gap goes with it";
}

TEST(TopologyRecords, DeletionIsUndoneWithTheWholeOldRecord)
{
    CorvexSurface surface;
    // Each field has a different value, so a swapped or dropped one shows up. The flags need more
    // than eight bits.
    const LinkData link{1, 2, 3, 4, 5, 6, 0x102};
    surface.links().createAt(0, {});
    surface.links().createAt(1, link);
    // A live link after slot 1 keeps that slot inside the list once it is deleted, so it can still
    // be written below.
    surface.links().createAt(2, {});
    DeleteLinkManip deletion(1, link);
    deletion.apply(surface, true);
    EXPECT_FALSE(surface.links().isLive(1));
    surface.links()[1] = {}; // whatever the slot holds meanwhile
    deletion.apply(surface, false);
    ASSERT_TRUE(surface.links().isLive(1));
    EXPECT_EQ(surface.links()[1], link);
}

TEST(TopologyRecords, FieldRecordsStoreNewForwardAndOldBackward)
{
    CorvexSurface surface;
    surface.verts().createAt(0, {});
    SetVertOrientManip orient(0, -1, 3, INVALID_DIRECTION, WEST);
    orient.apply(surface, true);
    EXPECT_EQ(surface.verts()[0], (VertData{3, WEST}));
    orient.apply(surface, false);
    EXPECT_EQ(surface.verts()[0], (VertData{-1, INVALID_DIRECTION}));

    surface.links().createAt(0, {});
    // 0x106 does not fit in a byte; storing only the low eight bits would leave 6.
    SetLinkFlagsManip flags(0, 0, 0x106);
    flags.apply(surface, true);
    EXPECT_EQ(surface.links()[0].Flags, 0x106u) << "the whole word";
    flags.apply(surface, false);
    EXPECT_EQ(surface.links()[0].Flags, 0u);

    SetCapTypeManip cap(G1CAPS, G0CAPS);
    cap.apply(surface, true);
    EXPECT_EQ(surface.capType(), G0CAPS);
    cap.apply(surface, false);
    EXPECT_EQ(surface.capType(), G1CAPS);
}

TEST(TopologyRecords, FieldRecordsRefuseElementsTheSurfaceDoesNotHave)
{
    // As when an undo is replayed on a surface that was cleared meanwhile.
    CorvexSurface surface;
    surface.links().createAt(0, {});
    // The three refusals cover an index past the end, an empty list and a negative index, in both
    // directions.
    EXPECT_THROW(SetNextLinkManip(5, 1, 2).apply(surface, false), cxex);
    EXPECT_THROW(SetFaceFlagsManip(0, 0, 1).apply(surface, true), cxex);
    EXPECT_THROW(SetVertOrientManip(-1, 0, 1, 0, 1).apply(surface, true), cxex);
    // Only the element being changed must exist: link 0 accepts 3 as its next link although the
    // surface has no link 3.
    SetNextLinkManip(0, -1, 3).apply(surface, true);
    EXPECT_EQ(surface.links()[0].Next, 3);
}

TEST(TopologyRecords, MinusOneAndEmptySetsRemoveMapEntries)
{
    CorvexSurface surface;
    // An old knot of -1 stands for "no entry", so undoing removes edge 2 from the map instead of
    // storing -1.
    SetEndConditionManip added(2, -1.0, 0.5);
    added.apply(surface, true);
    EXPECT_EQ(surface.endCondition(2), 0.5);
    added.apply(surface, false);
    EXPECT_FALSE(surface.hasEndCondition(2));

    // NaN counts as a real value and must not be mistaken for the removal marker. It never equals
    // itself, so the check needs isnan.
    SetEndConditionManip notANumber(2, -1.0, std::nan(""));
    notANumber.apply(surface, true);
    ASSERT_TRUE(surface.hasEndCondition(2));
    EXPECT_TRUE(std::isnan(surface.endCondition(2)));

    SetPokePointManip poke(4, {}, {1, 2});
    poke.apply(surface, true);
    EXPECT_EQ(surface.pokePoints().at(4), (std::set<int32_t>{1, 2}));
    poke.apply(surface, false);
    EXPECT_FALSE(surface.hasPokePoint(4)) << "no empty set is stored";
}

TEST(TopologyRecords, RecordsOfASurfaceRefuseAnotherKindOfGeometry)
{
    struct NotASurface : Geometry {
        bool isEmpty() const override { return true; }
        std::unique_ptr<Geometry> clone() const override { return nullptr; }
        int32_t degree() const override { return 1; }
        void writeText(std::ostream&, const std::string&) const override {}
        bool readText(std::istream&) override { return false; }
    } other;
    // Index 0 would be valid on an empty surface, so the exception can only come from the type of
    // the geometry.
    CreateVertManip create(0);
    EXPECT_THROW(create.apply(other, true), cxex);
}

TEST(ExtensionRecords, DeletionKeepsTheExtensionForUndo)
{
    CorvexSurface surface;
    // This plain pointer is kept to check identity: deletion and undo must move this very object,
    // not a copy.
    auto* notes = dynamic_cast<RecordingExtension*>(surface.addExtension(RecordingExtension::kTypeId));
    notes->notes = {1, 2, 3};
    DeleteExtensionManip deletion(RecordingExtension::kTypeId);
    deletion.apply(surface, true);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kTypeId), nullptr);
    ASSERT_EQ(deletion.heldExtension(), notes);

    {
        // The clone holds a copy of its own: deleting it leaves the original alive.
        std::unique_ptr<GeometryManip> clone = deletion.clone();
        const auto* held = dynamic_cast<DeleteExtensionManip&>(*clone).heldExtension();
        ASSERT_NE(held, nullptr);
        EXPECT_NE(held, notes);
        EXPECT_EQ(dynamic_cast<const RecordingExtension*>(held)->notes, notes->notes);
    }
    // Read after the clone is destroyed; had the two shared one extension, this would touch freed
    // memory.
    EXPECT_EQ(notes->notes, (std::vector<int32_t>{1, 2, 3}));

    // Undo hands the same object back and leaves the record empty, so there is a single owner at
    // each step.
    deletion.apply(surface, false);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kTypeId), notes);
    EXPECT_EQ(deletion.heldExtension(), nullptr);

    // Deleting a type the surface lacks leaves the record holding null, and undoing that must not
    // add anything.
    DeleteExtensionManip nothingThere(RecordingExtension::kOtherTypeId);
    nothingThere.apply(surface, true);
    EXPECT_EQ(nothingThere.heldExtension(), nullptr);
    nothingThere.apply(surface, false);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kOtherTypeId), nullptr);
}

TEST(ExtensionRecords, CreationMakesAnEmptyOneAndUndoDropsIt)
{
    CorvexSurface surface;
    CreateExtensionManip creation(RecordingExtension::kTypeId);
    creation.apply(surface, false); // nothing held: nothing happens
    EXPECT_TRUE(surface.extensions().empty());
    // The record carries only the type id, so going forward builds a new extension without notes.
    creation.apply(surface, true);
    auto* notes = dynamic_cast<RecordingExtension*>(surface.findExtension(RecordingExtension::kTypeId));
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->notes.empty());
    creation.apply(surface, false);
    EXPECT_TRUE(surface.extensions().empty());
}
