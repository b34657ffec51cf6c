/*
 * Runs the undoable edit records for symmetries against FakeSymmetry objects whose content can be
 * written out as text. SymmetrySurface builds the same starting surface for each test that needs
 * one, and its state() string is compared before an edit, after it, after undo and after redo.
 * Records go through a TopologyManip, which commits and replays them, or straight to apply(),
 * where true does the edit and false undoes it. The remaining checks cover the frame, the printed
 * text of records and the copying of the extension to another surface.
 */
#include "symmetry/SymmetryManips.h"

#include "geometry/Matrix4.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/SymmetryBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>

using cx4::ExSymmetry;
using cx4::GeometryManip;
using cx4::ReflectionPair;
using cx4::SymmetryBase;
using cx4::SymmetryFrame;

namespace {

using P = cx4::Point<3, double, 1>;

// A symmetry that only keeps what the records set: partners per kind and direction.
class FakeSymmetry final : public SymmetryBase {
public:
    FakeSymmetry(ExSymmetry* owner, const SymmetryFrame& frame, int tag)
        : SymmetryBase(owner, frame), mTag(tag)
    {
    }
    // Takes the new owner but keeps tag and partners, so a clone's state() reads the same as its
    // source's while owner() differs.
    FakeSymmetry(ExSymmetry* newOwner, const FakeSymmetry& source)
        : SymmetryBase(newOwner, source), mTag(source.mTag), mPartners(source.mPartners)
    {
    }

    std::unique_ptr<SymmetryBase> clone(ExSymmetry* newOwner) const override
    {
        return std::make_unique<FakeSymmetry>(newOwner, *this);
    }
    void setVertReflection(ReflectionPair pair, bool forward) override { set('V', pair, forward); }
    void setEdgeReflection(ReflectionPair pair, bool forward) override { set('E', pair, forward); }
    void setFaceReflection(ReflectionPair pair, bool forward) override { set('F', pair, forward); }
    // The getters give fixed answers because these tests read partners through state(), not
    // through the symmetry interface.
    int32_t getVertReflection(int32_t, bool) const override { return -1; }
    int32_t getEdgeReflection(int32_t, bool) const override { return -1; }
    int32_t getFaceReflection(int32_t, bool) const override { return -1; }
    bool isVertSelfSymmetric(const cx4::VertHandle&) const override { return false; }
    bool isEdgeSelfSymmetric(const cx4::EdgeHandle&) const override { return false; }
    bool isFaceSelfSymmetric(const cx4::FaceHandle&) const override { return false; }
    uint32_t copyCount() const override { return 2; }
    int64_t dynamicSize() const override { return 8 * static_cast<int64_t>(mPartners.size()); }
    int64_t objectSize() const override { return sizeof(*this); }
    int32_t type() const override { return 0; }
    cx4::Matrix4& getTransform(cx4::Matrix4& out, int32_t, int32_t, bool) const override
    {
        out.setIdentity();
        return out;
    }

    // Writes everything a record can change into one string. Offset is added separately because
    // printing a frame leaves it out, and the map keeps partners sorted by key, so the order of
    // setting does not show.
    std::string state() const
    {
        std::ostringstream os;
        os << "tag " << mTag << " " << frame() << " offset " << frame().Offset << " isolated";
        for (const uint32_t face : isolatedFaces())
            os << " " << face;
        for (const auto& [key, partner] : mPartners)
            os << " " << key << "=" << partner;
        return os.str();
    }

private:
    // -1 is no partner, as in the real partner lists.
    void set(char kind, ReflectionPair pair, bool forward)
    {
        // Kind, direction and index form the key: vertex 2 with partner 5 forward is "V>2" and
        // shows in state() as "V>2=5". Setting -1 erases the entry, so undoing back to no partner
        // gives the same text as never having set one. A stored -1 would make the two differ.
        const std::string key = std::string(1, kind) + (forward ? ">" : "<") + std::to_string(pair.first);
        if (pair.second == -1)
            mPartners.erase(key);
        else
            mPartners[key] = pair.second;
    }

    int mTag;
    std::map<std::string, int32_t> mPartners;
};

std::string printed(const GeometryManip& manip)
{
    std::ostringstream os;
    manip.print(os);
    return os.str();
}

std::string printed(const SymmetryFrame& frame)
{
    std::ostringstream os;
    os << frame;
    return os.str();
}

// A surface with three symmetries (tags 0, 1, 2), symmetry 1 with face 4 isolated and
// vertex 2 partnered with 5 forward.
struct SymmetrySurface {
    // Must stay declared before the pointer: members are initialised in this order, and the
    // pointer is taken from an extension added to this surface.
    cx4::CorvexSurface surface;
    ExSymmetry* symmetries;

    SymmetrySurface()
        : symmetries(&dynamic_cast<ExSymmetry&>(*surface.addExtension(105)))
    {
        for (int tag = 0; tag < 3; ++tag)
            symmetries->addSymmetry(
                std::make_unique<FakeSymmetry>(symmetries, SymmetryFrame(P{0, 0, double(tag), 1}, P{1, 0, 0, 0},
                                                                         P{0, 1, 0, 0}),
                                               tag),
                true);
        symmetries->symmetryAt(1)->setFaceIsolated(4, true);
        symmetries->symmetryAt(1)->setVertReflection({2, 5}, true);
    }

    // Lists the symmetries in their order, so a removed one put back in the wrong place shows up.
    // The owner check also catches one restored without belonging to this extension.
    std::string state() const
    {
        std::ostringstream os;
        for (int32_t i = 0; i < symmetries->symmetryCount(); ++i) {
            const auto* symmetry = dynamic_cast<const FakeSymmetry*>(symmetries->symmetryAt(i));
            os << symmetry->state() << (symmetry->owner() == symmetries ? "" : " foreign owner")
               << "\n";
        }
        return os.str();
    }
};

} // namespace

TEST(SymmetryFrame, IsBuiltAffineAndUnitAndPrintsItsFourParts)
{
    const SymmetryFrame frame(P{0, 0, 0, 2}, P{2, 0, 0, 0}, P{0, 3, 0, 0});
    EXPECT_EQ(frame, SymmetryFrame());
    // The uneven spaces after the colons are part of the expected text, and Offset is not printed.
    EXPECT_EQ(printed(frame), "Origin:0 0 0 1 XAxis: 1 0 0 0 YAxis:0 1 0 0 Normal: 0 0 1 0");

    const SymmetryFrame shifted(P{2, 4, 6, 2}, P{0, 5, 0, 0}, P{0, 0, 2, 0});
    EXPECT_EQ(shifted.Origin, (P{1, 2, 3, 1}));
    EXPECT_EQ(shifted.Normal, (P{1, 0, 0, 0}));
    EXPECT_EQ(shifted.Offset, -1);

    // Axes that are not orthogonal keep a normal that is not of unit length.
    const SymmetryFrame skew(P{0, 0, 0, 1}, P{1, 0, 0, 0}, P{1, 1, 0, 0});
    EXPECT_NEAR(skew.Normal.z, std::sqrt(0.5), 1e-15);

    SymmetryFrame scaled = shifted;
    cx4::Matrix4 m;
    m.makeScale(2, 2, 2);
    scaled.transform(m);
    EXPECT_EQ(scaled.Origin, (P{2, 4, 6, 1}));
    EXPECT_EQ(scaled.XAxis, shifted.XAxis);
    EXPECT_EQ(scaled.YAxis, shifted.YAxis);
    EXPECT_EQ(scaled.Offset, -2);
}

TEST(SymmetryManips, EveryRecordIsUndoneAndRedoneToTheWholeState)
{
    const SymmetryFrame tilted(P{1, 1, 1, 1}, P{0, 1, 0, 0}, P{0, 0, 1, 0});
    // Each case builds its record anew for its own fixture. A record carries the old value as well
    // as the new one, and the old value must match the fixture for undo to restore it: face 4
    // starts isolated in symmetry 1, and vertex 2 goes from partner 5 to 6. The last argument of
    // the partner records is the symmetry's index.
    const struct {
        const char* name;
        std::function<std::unique_ptr<GeometryManip>(SymmetrySurface&)> make;
    } cases[] = {
        {"plane", [&](SymmetrySurface& s) {
             return std::make_unique<cx4::SetSymmetryPlaneManip>(
                 s.symmetries->symmetryAt(2)->frame(), tilted, 2);
         }},
        {"isolate", [](SymmetrySurface&) { return std::make_unique<cx4::SetFaceIsolatedManip>(7, false, true, 1); }},
        {"join", [](SymmetrySurface&) { return std::make_unique<cx4::SetFaceIsolatedManip>(4, true, false, 1); }},
        {"remove first", [](SymmetrySurface&) { return std::make_unique<cx4::RemoveSymmetryManip>(false); }},
        {"remove last", [](SymmetrySurface&) { return std::make_unique<cx4::RemoveSymmetryManip>(true); }},
        {"vertex partner", [](SymmetrySurface&) { return std::make_unique<cx4::SetVertReflectionManip>(2, 5, 6, true, 1); }},
        {"edge partner", [](SymmetrySurface&) { return std::make_unique<cx4::SetEdgeReflectionManip>(3, -1, 9, false, 0); }},
        {"face partner", [](SymmetrySurface&) { return std::make_unique<cx4::SetFaceReflectionManip>(1, -1, 1, true, 2); }},
    };
    for (const auto& c : cases) {
        SymmetrySurface fixture;
        const std::string before = fixture.state();
        cx4::TopologyManip edit(fixture.surface);
        edit.addManip(c.make(fixture));
        edit.commitStep();
        const std::string after = fixture.state();
        // Without this check a record that does nothing would pass, since undo and redo would
        // trivially match.
        EXPECT_NE(after, before) << c.name;
        edit.replay(false);
        EXPECT_EQ(fixture.state(), before) << c.name;
        edit.replay(true);
        EXPECT_EQ(fixture.state(), after) << c.name;
    }
}

TEST(SymmetryManips, RecordsNamingNoSymmetryChangeNothing)
{
    SymmetrySurface fixture;
    const std::string before = fixture.state();
    cx4::TopologyManip edit(fixture.surface);
    // The fixture has symmetries 0 to 2, so index 3 is one past the end. The records after it use
    // index -1, face -1 on an existing symmetry, and index 7; none may fail or alter the state.
    edit.addManip(std::make_unique<cx4::SetSymmetryPlaneManip>(SymmetryFrame(), SymmetryFrame(), 3));
    edit.addManip(std::make_unique<cx4::SetFaceIsolatedManip>(1, false, true, -1));
    edit.addManip(std::make_unique<cx4::SetFaceIsolatedManip>(-1, false, true, 0));
    edit.addManip(std::make_unique<cx4::SetVertReflectionManip>(1, -1, 2, true, 7));
    EXPECT_EQ(fixture.state(), before);

    // Without a symmetry extension at all.
    cx4::CorvexSurface bare;
    cx4::TopologyManip onBare(bare);
    onBare.addManip(std::make_unique<cx4::RemoveSymmetryManip>(true));
    onBare.addManip(std::make_unique<cx4::SetEdgeReflectionManip>(1, -1, 2, true, 0));
    onBare.replay(false);
    // Neither adding the records nor replaying them may create the symmetry extension as a side
    // effect.
    EXPECT_TRUE(bare.extensions().empty());
}

TEST(SymmetryManips, RemovalKeepsACopyThatItsClonesShare)
{
    SymmetrySurface fixture;
    const std::string before = fixture.state();
    cx4::RemoveSymmetryManip removal(false);
    removal.apply(fixture.surface, true);
    ASSERT_EQ(fixture.symmetries->symmetryCount(), 2);
    // Cloned after apply, when the record already holds the removed symmetry. Both records then
    // point to the same kept object, as the equal addresses show.
    const std::unique_ptr<GeometryManip> clone = removal.clone();
    EXPECT_EQ(dynamic_cast<cx4::RemoveSymmetryManip&>(*clone).keptSymmetry(), removal.keptSymmetry());

    // The clone puts back a copy of its own each time, at the front.
    clone->apply(fixture.surface, false);
    EXPECT_EQ(fixture.state(), before);
    // What goes back into the list is a copy, not the kept object itself. The record keeps its
    // own, so the list and the record never hold the same symmetry.
    EXPECT_NE(fixture.symmetries->symmetryAt(0), removal.keptSymmetry());

    // Nothing left to remove: nothing is put back either.
    SymmetrySurface emptied;
    for (int i = 0; i < 3; ++i)
        emptied.symmetries->removeSymmetry(true);
    cx4::RemoveSymmetryManip nothing(true);
    // On an empty list the removal keeps nothing, so the undo that follows has nothing to insert
    // and the count stays 0.
    nothing.apply(emptied.surface, true);
    nothing.apply(emptied.surface, false);
    EXPECT_EQ(emptied.symmetries->symmetryCount(), 0);
}

TEST(SymmetryManips, PrintOneLineInTheirOwnWords)
{
    // Partner records print some indices as unsigned 32-bit numbers: a NewIndex of -2 reads
    // 4294967294, which is 2^32 - 2, and a ReflectionIdx of -1 reads 4294967295. OldIndex and the
    // isolation record's Index keep their sign. Vertex and face records share one name, so the
    // text does not tell them apart.
    const struct {
        std::unique_ptr<GeometryManip> manip;
        const char* text;
    } cases[] = {
        {std::make_unique<cx4::SetSymmetryPlaneManip>(
             SymmetryFrame(), SymmetryFrame(P{0, 0, 1, 1}, P{1, 0, 0, 0}, P{0, 1, 0, 0}), 1),
         "SetSymmetryPlaneManip( OldPlane=Origin:0 0 0 1 XAxis: 1 0 0 0 YAxis:0 1 0 0 Normal: 0 0 "
         "1 0 NewPlane=Origin:0 0 1 1 XAxis: 1 0 0 0 YAxis:0 1 0 0 Normal: 0 0 1 0 Idx=1 )"},
        {std::make_unique<cx4::SetFaceIsolatedManip>(-1, true, false, 2),
         "SetFaceIsolatedManip( Index=-1 WasIsolated=true Isolate=false ReflIdx=2 )"},
        {std::make_unique<cx4::RemoveSymmetryManip>(true), "RemoveSymmetryManip( Last=true )"},
        {std::make_unique<cx4::SetVertReflectionManip>(3, -1, -2, false, 0),
         "SetTopoReflectionManip( Index=3 OldIndex=-1 NewIndex=4294967294 Forward=false "
         "ReflectionIdx=0 )"},
        {std::make_unique<cx4::SetFaceReflectionManip>(1, 2, 3, true, -1),
         "SetTopoReflectionManip( Index=1 OldIndex=2 NewIndex=3 Forward=true "
         "ReflectionIdx=4294967295 )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(*c.manip), c.text);
}

TEST(ExSymmetry, CopiesCloneEverySymmetryForTheirOwnList)
{
    SymmetrySurface fixture;
    // Set before copying, so that the false mark on the copy below proves it is not carried over.
    fixture.symmetries->setRemoveMark(true);
    cx4::CorvexSurface other;
    std::unique_ptr<cx4::Extension> copy = cx4::copyExtension(&other, *fixture.symmetries);
    auto& copied = dynamic_cast<ExSymmetry&>(*copy);
    EXPECT_EQ(copied.surface(), &other);
    EXPECT_FALSE(copied.removeMark());
    ASSERT_EQ(copied.symmetryCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        // A clone still pointing at the source extension would keep using the wrong surface, so
        // the owner must be the copy itself.
        EXPECT_EQ(copied.symmetryAt(i)->owner(), &copied);
        EXPECT_NE(copied.symmetryAt(i), fixture.symmetries->symmetryAt(i));
        EXPECT_EQ(dynamic_cast<FakeSymmetry*>(copied.symmetryAt(i))->state(),
                  dynamic_cast<FakeSymmetry*>(fixture.symmetries->symmetryAt(i))->state());
    }
    EXPECT_EQ(copied.indexOf(copied.symmetryAt(2)), 2);
    // The lookup goes by address, not content: the original has the same state as the copy's
    // symmetry 2 and is still not found.
    EXPECT_EQ(copied.indexOf(fixture.symmetries->symmetryAt(2)), -1);
    EXPECT_EQ(copied.symmetryAt(3), nullptr);
    // The leading digits give the type id, and the letters after them do not prevent the match.
    EXPECT_EQ(cx4::keywordToTypeId("105plane"), 105);
}
