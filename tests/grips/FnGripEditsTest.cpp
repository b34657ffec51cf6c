/*
 * Runs the edits of FnGrip on small surfaces and compares the grip positions, the bindings between
 * grips and vertices, the undo records and the logged changes exactly. An edit goes through a
 * TopologyManip, which keeps two separate lists: the records, counted by manipCount and played
 * back by replay, and the change log, counted by changeCount and read with changesOf. An edit can
 * add to one list and not to the other, so the tests check them apart. Where counts matter, a
 * fresh TopologyManip or a count taken beforehand keeps earlier edits out. The symmetry tests also
 * share a globally installed function that supplies the mirror images.
 */
#include "grips/FnGrip.h"

#include "GripTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "foundation/Exception.h"
#include "geometry/Matrix4.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/FnSymmetry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using cx4::CompoundGrip;
using cx4::FnGrip;
using cx4::GripMove;
using cx4::TopologyManip;
using griptest::changesOf;
using griptest::compoundOf;
using griptest::GripSurface;
using griptest::point;
using griptest::recordsOf;

namespace {

// Grips 0..5 at (v, 0, 0, 1) for vertices 0..5; slot 4 deleted.
struct EditSurface : GripSurface {
    // The hole lies below the live grip 5, so a test can tell the reuse of a deleted slot (4) from
    // a new slot at the end (6).
    EditSurface() : GripSurface(6) { grips->grips().erase(4); }
};

// Mirror images in x of the test: grips 0 <-> 1 and 2 <-> 3; grip 5 lies on the plane and
// moves to the mean of the target and its image.
void mirrorGripMoves(cx4::Geometry&, int32_t grip, const cx4::Point<3, double, 1>& target,
                     std::vector<GripMove>& moves)
{
    const std::map<int32_t, int32_t> partner = {{0, 1}, {1, 0}, {2, 3}, {3, 2}};
    const cx4::Point<3, double, 1> image{-target.x, target.y, target.z, target.w};
    const auto found = partner.find(grip);
    if (found == partner.end()) {
        // The mean of x and -x is 0 while y, z and w are the same in both points, so only x
        // changes: (5, 5, 0) becomes (0, 5, 0). Any grip without a partner in the map is treated
        // this way.
        moves.push_back({grip, point(0, target.y, target.z, target.w)});
        return;
    }
    const GripMove own{grip, target};
    const GripMove other{found->second, image};
    // The lower grip index always comes first, so a pair gives the same order of moves whichever
    // of its grips was asked for. Grip 3 to (4, 1, 0) yields grip 2 to (-4, 1, 0) and then grip 3.
    moves.push_back(grip < found->second ? own : other);
    moves.push_back(grip < found->second ? other : own);
}

// Installs the mirror images for one test and takes them out again.
struct MirrorImages {
    // The function is installed for the whole program, not for one surface. The destructor clears
    // it however the test ends, which matters to the test that expects an error when no images are
    // installed.
    MirrorImages() { cx4::installSymmetricGripMoves(&mirrorGripMoves); }
    ~MirrorImages() { cx4::installSymmetricGripMoves(nullptr); }
};

// Adds the symmetry extension with one axial symmetry in it. The symmetry is given a pointer to
// the extension that takes ownership of it. The cast to a reference throws if type 105 gives some
// other extension.
cx4::ExSymmetry& addSymmetry(cx4::Geometry& surface)
{
    auto& symmetries = dynamic_cast<cx4::ExSymmetry&>(*surface.addExtension(105));
    symmetries.addSymmetry(std::make_unique<cx4::AxialSymmetry>(&symmetries), true);
    return symmetries;
}

} // namespace

TEST(FnGripEdits, CreateGripChoosesItsSlotAndBindsThroughTheMap)
{
    // The wanted slot goes in through the grip argument and the chosen one comes back both there
    // and as the return value; -1 leaves the choice to createGrip. The records are one for the
    // grip alone and two more for a binding through the map, one for each direction.
    const struct {
        const char* name;
        bool withMap;
        int32_t vert;
        int32_t wanted;
        int32_t chosen;
        int32_t records;
    } cases[] = {
        {"vertex, no map: the vertex's index", false, 7, -1, 7, 1},
        {"vertex, map: lowest deleted slot, bound", true, 7, -1, 4, 3},
        {"no vertex: lowest deleted slot", false, -1, -1, 4, 1},
        {"wanted slot deleted: kept", false, -1, 4, 4, 1},
        {"wanted slot past the end: kept", false, -1, 9, 9, 1},
        {"wanted slot live: next deleted above it", false, -1, 2, 4, 1},
        {"wanted slot live, none deleted above: after it", false, -1, 5, 6, 1},
    };
    for (const auto& c : cases) {
        EditSurface fixture;
        // The map is created through a manip of its own, so that its records do not count among
        // those of the creation under test.
        TopologyManip setup(fixture.surface);
        FnGrip fn(fixture.surface);
        if (c.withMap)
            fn.createOddGripMap(setup);
        TopologyManip edit(fixture.surface);
        int32_t grip = c.wanted;
        EXPECT_EQ(fn.createGrip(edit, point(1, 2, 3), c.vert, grip), c.chosen) << c.name;
        EXPECT_EQ(grip, c.chosen) << c.name;
        EXPECT_EQ(edit.manipCount(), c.records) << c.name << "\n" << recordsOf(edit);
        EXPECT_EQ(changesOf(edit), "3: " + std::to_string(c.chosen) + "\n") << c.name;
        EXPECT_EQ(fn.getGripPoint(c.chosen), point(1, 2, 3)) << c.name;
        if (c.vert != -1) {
            // Both directions must agree. Without a map vertex 7 and grip 7 belong together by
            // their equal index; with a map grip 4 is found only through the recorded binding.
            EXPECT_EQ(fn.getVertGrip(c.vert), c.chosen) << c.name;
            EXPECT_EQ(fn.getGripVert(c.chosen), c.vert) << c.name;
        }
    }
}

TEST(FnGripEdits, CreateGripMakesTheGripExtensionWhenThereIsNone)
{
    cx4::CorvexSurface surface;
    TopologyManip edit(surface);
    FnGrip fn(surface);
    int32_t grip = -1;
    fn.createGripForVert(edit, point(1, 2, 3, 2), 3, grip);
    EXPECT_EQ(grip, 3);
    // One grip was created, yet the count is 4: it covers the slots 0 to 3 and not just the live
    // grips.
    EXPECT_EQ(fn.getGripCount(), 4);
    EXPECT_EQ(changesOf(edit), "3: 3\n19: 3 ; 1 2 3 2\n");
    edit.replay(false);
    // The extension was made by the same edit, so undoing the edit must leave the surface without
    // one.
    EXPECT_FALSE(fn.hasGrips());
}

// A vertex whose grip lives in its slot already keeps it: the new grip gets a slot of its own
// through a new odd-grip map and becomes the primary grip; the old one stays bound.
TEST(FnGripEdits, CreatingAGripForAVertexThatHasOneKeepsTheOldGrip)
{
    EditSurface fixture;
    const std::string before = fixture.state();
    TopologyManip edit(fixture.surface);
    FnGrip fn(fixture.surface);
    int32_t grip = -1;
    // Slot 1 is taken by the vertex's own grip, so the new grip goes to the lowest deleted slot,
    // 4. Its index then differs from the vertex's, which only an odd-grip map can express.
    EXPECT_EQ(fn.createGrip(edit, point(9, 9, 9), 1, grip), 4);
    EXPECT_EQ(fn.getGripPoint(1), point(1, 0, 0)) << "not overwritten";
    EXPECT_TRUE(fn.isGripAlive(1));
    // The two directions are not inverse here: grips 1 and 4 both name vertex 1, while the vertex
    // names only its primary grip, 4.
    EXPECT_EQ(fn.getVertGrip(1), 4);
    EXPECT_EQ(fn.getGripVert(1), 1);
    EXPECT_EQ(fn.getVertGrip(3), 3) << "the other grips keep their binding";
    edit.replay(false);
    EXPECT_EQ(fixture.state(), before);
    EXPECT_EQ(fixture.grips->oddGripMap(), nullptr);
}

TEST(FnGripEdits, CreateGripAtACombinationLogsItsTerms)
{
    EditSurface fixture;
    TopologyManip edit(fixture.surface);
    FnGrip fn(fixture.surface);
    // Half of (1, 0, 0, 1) and half of (3, 0, 0, 1) add up to (2, 0, 0, 1). The log line has the
    // new grip, then the grips of the terms, then their weights.
    cx4::Comb comb(&fixture.surface, 1, 0.5);
    comb += cx4::Comb(&fixture.surface, 3, 0.5);
    int32_t grip = -1;
    fn.createGripAtComb(edit, comb, -1, grip);
    EXPECT_EQ(grip, 4);
    EXPECT_EQ(fn.getGripPoint(4), point(2, 0, 0));
    EXPECT_EQ(changesOf(edit), "3: 4\n18: 4 1 3 ; 0.5 0.5\n");
}

TEST(FnGripEdits, DeleteGripUnbindsItAndSkipsGripsThatAreNotAlive)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    FnGrip fn(fixture.surface);
    // Catches the debug reports from here on, so that the end of the test can tell a call that is
    // skipped silently from one that is reported.
    cxtest::DebugCapture reports;

    TopologyManip edit(fixture.surface);
    fn.deleteGrip(edit, 3); // a primary grip
    EXPECT_EQ(recordsOf(edit), "DeleteGrip3d( Index=G3 OldPosition=3 0 0 1 )\n"
                               "SetGripVertManip( Grip=G3 OldVert=V3 NewVert=V-1 GripExtensionId=0 )\n"
                               "SetVertPrimaryGripManip( Vert=V3 OldPrimary=G3 NewPrimary=G-1 "
                               "GripExtensionId=0 )\n");
    EXPECT_EQ(changesOf(edit), "11: 3\n");

    // Grip 5 is not the primary grip of vertex 2, so its deletion needs no record for the vertex's
    // side: two records instead of three.
    const int32_t from = edit.manipCount();
    fn.deleteGrip(edit, 5); // an entry of vertex 2's compound grip
    EXPECT_EQ(recordsOf(edit, from), "DeleteGrip3d( Index=G5 OldPosition=5 1 0 1 )\n"
                                     "SetGripVertManip( Grip=G5 OldVert=V2 NewVert=V-1 "
                                     "GripExtensionId=0 )\n");
    EXPECT_TRUE(fn.getCompoundGrip(2).containsGrip(5)) << "callers replace the compound grip";

    // The grip of a vertex that has none, and a grip deleted already.
    const int32_t count = edit.manipCount();
    // Two calls that must do nothing: -1 is the normal answer for a vertex without a grip and
    // passes silently, while a grip that is already deleted is reported once. Neither leaves a
    // record.
    fn.deleteGrip(edit, -1);
    EXPECT_EQ(reports.count(), 0u);
    fn.deleteGrip(edit, 5);
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(edit.manipCount(), count);
}

TEST(FnGripEdits, MovesRecordOnlyRealChanges)
{
    EditSurface fixture;
    TopologyManip edit(fixture.surface);
    FnGrip fn(fixture.surface);
    // The target equals the present position, so the call returns false and leaves neither a
    // record nor a log entry.
    EXPECT_FALSE(fn.moveGrip(edit, 2, point(2, 0, 0)));
    fn.moveGripLogged(edit, 2, point(2, 0, 0));
    EXPECT_EQ(edit.manipCount(), 0);
    EXPECT_EQ(edit.changeCount(), 0);

    // The point (2, 0, 0) with weight 3 differs from the old one in w alone. That counts as a
    // change, so the comparison has to cover all four coordinates.
    fn.moveGripLogged(edit, 2, point(2, 0, 0, 3)); // only w
    EXPECT_EQ(changesOf(edit), "19: 2 ; 2 0 0 3\n");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(fn.moveGrip(edit, 3, point(nan, 0, 0)));
    EXPECT_TRUE(fn.moveGrip(edit, 3, point(nan, 0, 0))) << "a NaN never compares equal";

    // Grip 1 is already at its target and is passed over. Grip 0 is listed twice and is moved and
    // logged twice, in order. The log is read from entry 1 on, right behind the earlier move of
    // grip 2, so the two plain moveGrip calls with NaN logged nothing.
    fn.moveGripsLogged(edit, {{0, point(5, 5, 5)}, {1, point(1, 0, 0)}, {0, point(6, 6, 6)}});
    EXPECT_EQ(changesOf(edit, 1), "19: 0 ; 5 5 5 1\n19: 0 ; 6 6 6 1\n");
}

TEST(FnGripEdits, TransformGripsMultipliesEveryLiveGripIncludingItsWeight)
{
    EditSurface fixture;
    fixture.grips->grips()[0] = point(0, 0, 0, 0); // a zero stays zero: no record
    TopologyManip edit(fixture.surface);
    FnGrip fn(fixture.surface);

    cx4::Matrix4 nearIdentity = cx4::Matrix4::identity();
    // 5e-16 is more than the spacing of doubles just above 1 (about 2.2e-16), so this matrix is
    // not exactly the identity and its products differ from the grips in the last bits. That no
    // record follows needs a tolerance.
    for (int k = 0; k < 4; ++k)
        nearIdentity(k, k) = 1.0 + 5e-16;
    fn.transformGrips(edit, nearIdentity);
    EXPECT_EQ(edit.manipCount(), 0);

    cx4::Matrix4 doubling = cx4::Matrix4::identity();
    for (int k = 0; k < 4; ++k)
        doubling(k, k) = 2.0;
    // The weight is doubled as well: grip 3 goes from (3, 0, 0, 1) to (6, 0, 0, 2), which is still
    // the affine point 3. Grip 0 is all zero and does not change, and slot 4 is deleted, so
    // neither has a log line.
    fn.transformGrips(edit, doubling);
    EXPECT_EQ(changesOf(edit), "19: 1 ; 2 0 0 2\n19: 2 ; 4 0 0 2\n19: 3 ; 6 0 0 2\n"
                               "19: 5 ; 10 0 0 2\n");
    EXPECT_EQ(fn.getGripPoint(3).asAffine().x, 3.0) << "the affine point stays";
    EXPECT_FALSE(fn.isGripAlive(4));

    cx4::Matrix4 shift = cx4::Matrix4::identity();
    // The entry in row 0, column 3 multiplies w, so the shift grows with the weight: grip 1 at (2,
    // 0, 0, 2) gets x = 2 + 1 * 2 = 4, which moves its affine x from 1 to 2.
    shift(0, 3) = 1.0; // x += w
    TopologyManip move(fixture.surface);
    fn.transformGrips(move, shift);
    EXPECT_EQ(fn.getGripPoint(1), point(4, 0, 0, 2));
}

// The combinations of a batch refer to the grips as they were before it. Grip 2 must get grip 1's
// old point (1, 0, 0); evaluated after grip 1 had moved, it would land on (3, 0, 0).
TEST(FnGripEdits, SetGripsToCombsEvaluatesEveryCombinationBeforeMoving)
{
    EditSurface fixture;
    TopologyManip edit(fixture.surface);
    FnGrip fn(fixture.surface);
    cx4::Geometry* s = &fixture.surface;
    fn.setGripsToCombs(edit, {{1, cx4::Comb(s, 3, 1.0)},          // grip 1 to grip 3's point
                              {2, cx4::Comb(s, 1, 1.0)},          // to grip 1's old point
                              {5, cx4::Comb(s, 5, 1.0)}});        // already there
    EXPECT_EQ(fn.getGripPoint(1), point(3, 0, 0));
    EXPECT_EQ(fn.getGripPoint(2), point(1, 0, 0));
    // Only grips 1 and 2 really move, hence two records. The log still lists all three
    // combinations, grouped in one scope that must be closed again at the end.
    EXPECT_EQ(edit.manipCount(), 2);
    EXPECT_EQ(changesOf(edit), "20:\n  18: 1 3 ; 1\n  18: 2 1 ; 1\n  18: 5 5 ; 1\n");
    EXPECT_EQ(edit.openScopeCount(), 0);

    TopologyManip single(fixture.surface);
    // A single combination that changes nothing is not logged, unlike the same entry within a
    // batch.
    fn.setGripToComb(single, 5, cx4::Comb(s, 5, 1.0));
    fn.setGripsToCombs(single, {});
    EXPECT_EQ(single.changeCount(), 0) << "already there, and an empty batch";
    // The weights of a combination need not add up to 1. Grip 2 is at (1, 0, 0, 1) by now, and
    // twice that is (2, 0, 0, 2).
    fn.setGripToComb(single, 5, cx4::Comb(s, 2, 2.0));
    EXPECT_EQ(changesOf(single), "18: 5 2 ; 2\n");
    EXPECT_EQ(fn.getGripPoint(5), point(2, 0, 0, 2));
}

TEST(FnGripEdits, SymmetricMovesFollowTheSymmetryExtension)
{
    EditSurface fixture;
    FnGrip fn(fixture.surface);
    MirrorImages mirror;

    // No extension, an empty one, one marked for removal: plain moves.
    TopologyManip plain(fixture.surface);
    fn.moveGripSymmetric(plain, 0, point(7, 0, 0));
    // The extension is added by hand rather than with addSymmetry, because the move after it needs
    // the extension without any symmetry in it.
    auto& symmetries = dynamic_cast<cx4::ExSymmetry&>(*fixture.surface.addExtension(105));
    fn.moveGripsSymmetric(plain, {{2, point(8, 0, 0)}});
    symmetries.addSymmetry(std::make_unique<cx4::AxialSymmetry>(&symmetries), true);
    symmetries.setRemoveMark(true);
    fn.moveGripSymmetric(plain, 3, point(9, 0, 0));
    // One line for each call: had a mirror image been used, the partner grips 1, 3 and 2 would
    // appear as well.
    EXPECT_EQ(changesOf(plain), "19: 0 ; 7 0 0 1\n19: 2 ; 8 0 0 1\n19: 3 ; 9 0 0 1\n");
    EXPECT_FALSE(cx4::FnSymmetry(fixture.surface).isSymmetryActive(0));

    symmetries.setRemoveMark(false);
    // With the mark taken off the one symmetry at index 0 is active again. The indices 1 and -1
    // lie outside the list and must give false, not an error.
    EXPECT_TRUE(cx4::FnSymmetry(fixture.surface).isSymmetryActive(0));
    EXPECT_FALSE(cx4::FnSymmetry(fixture.surface).isSymmetryActive(1));
    EXPECT_FALSE(cx4::FnSymmetry(fixture.surface).isSymmetryActive(-1));
    TopologyManip mirrored(fixture.surface);
    // Grip 3 and then its image 2: the pair moves once, by the first entry.
    fn.moveGripsSymmetric(mirrored, {{3, point(4, 1, 0)}, {2, point(-9, 9, 9)}, {5, point(5, 5, 0)}});
    // The target (-9, 9, 9) for grip 2 is dropped, because the entry for grip 3 has already moved
    // both grips of the pair. Grip 5 has no partner and lands on the plane with x = 0.
    EXPECT_EQ(changesOf(mirrored), "19: 2 ; -4 1 0 1\n19: 3 ; 4 1 0 1\n19: 5 ; 0 5 0 1\n");
}

// When a symmetry is active but no function supplies the images, the move must fail as a whole.
// The grip stays where it was and is not moved alone, which would break the symmetry.
TEST(FnGripEdits, AnActiveSymmetryWithoutItsImagesIsAnError)
{
    EditSurface fixture;
    addSymmetry(fixture.surface);
    TopologyManip edit(fixture.surface);
    FnGrip fn(fixture.surface);
    EXPECT_THROW(fn.moveGripSymmetric(edit, 0, point(1, 1, 1)), cxex);
    EXPECT_EQ(fn.getGripPoint(0), point(0, 0, 0));
}

TEST(FnGripEdits, BindingCreatesTheMapAndRecordsOnlyWhatChanges)
{
    EditSurface fixture;
    TopologyManip edit(fixture.surface);
    FnGrip fn(fixture.surface);
    fn.bindGripToVert(edit, 1, 3);
    // The map, one record binding the live grips (slot 4 is deleted) to their vertices, then
    // the binding.
    EXPECT_EQ(edit.manipCount(), 1 + 1 + 2);
    EXPECT_EQ(fn.getVertGrip(1), 3);
    EXPECT_EQ(fn.getGripVert(3), 1);
    // Binding grip 3 to vertex 1 replaces only the vertex's primary grip. Grip 1 still names the
    // vertex, so two grips now do.
    EXPECT_EQ(fn.getGripVert(1), 1) << "the old primary grip keeps its vertex";
    EXPECT_EQ(fn.getGripVert(4), -1);

    const int32_t count = edit.manipCount();
    // Repeating the binding, and asking for a map that exists, must add no record.
    fn.bindGripToVert(edit, 1, 3);
    fn.createOddGripMap(edit);
    EXPECT_EQ(edit.manipCount(), count);
    // A single record: the primary grip of vertex 2 is not changed here, whereas deleteGrip clears
    // that side too.
    fn.bindGripToVert(edit, -1, 2); // the grip loses its vertex only
    EXPECT_EQ(recordsOf(edit, count),
              "SetGripVertManip( Grip=G2 OldVert=V2 NewVert=V-1 GripExtensionId=0 )\n");
}

TEST(FnGripEdits, SetCompoundGripBindsItsGripsAndUndoGivesThemBack)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    FnGrip fn(fixture.surface);
    TopologyManip edit(fixture.surface);
    // Neither call changes anything, so neither is recorded: vertex 2 gets the compound grip it
    // already has, and vertex 3, which has none, gets an empty one.
    fn.setCompoundGrip(edit, 2, fn.getCompoundGrip(2));
    fn.setCompoundGrip(edit, 3, CompoundGrip{});
    EXPECT_EQ(edit.manipCount(), 0);

    GripSurface plain(2);
    TopologyManip none(plain.surface);
    FnGrip(plain.surface).setCompoundGrip(none, 1, CompoundGrip{});
    EXPECT_EQ(none.manipCount(), 0);
    EXPECT_EQ(plain.grips->oddGripMap(), nullptr) << "no map for nothing";

    // Vertex 3 takes grips 1 (vertex 1's primary grip), 6 (of vertex 2) and grip 12 that
    // belongs to no vertex; -1 entries bind nothing.
    fixture.grips->grips().createAt(12, point(0, 0, 0));
    // Taken after grip 12 was created directly in the grip list. That creation has no record, so
    // the undo could not lead back to a state before it.
    const std::string before = griptest::mapState(*fixture.grips);
    // Three spokes of length 1 make three sectors of two entries, a spoke entry and an inner one,
    // so the list has six places. Only 1, 6 and 12 are grips to bind.
    fn.setCompoundGrip(edit, 3, compoundOf({1, 1, 1}, {1, -1, 6, -1, 12, -1}));
    EXPECT_EQ(fn.getGripVert(1), 3);
    EXPECT_EQ(fn.getGripVert(6), 3);
    EXPECT_EQ(fn.getGripVert(12), 3);
    EXPECT_EQ(fn.getVertGrip(1), 1) << "primary grips are not touched";
    EXPECT_EQ(fn.getCompoundGrip(2).getGrip(2), 6) << "nor the compound grip it came from";
    // Undo gives each grip its vertex back, -1 included (GripVert keeps the room it grew to).
    edit.replay(false);
    EXPECT_EQ(griptest::mapState(*fixture.grips), before);
    EXPECT_EQ(fn.getGripVert(12), -1);
}

TEST(FnGripEdits, RotationMovesSectorsAndMirroringTurnsTheOtherWay)
{
    CompoundGrip rotated;
    // A sector has as many entries as its spoke length times one more than the length of the next
    // spoke, the last sector being followed by spoke 0. Lengths 1, 2, 0 give 1 * 3 = 3, 2 * 1 = 2
    // and 0 * 2 = 0 entries, five in all.
    const CompoundGrip source = compoundOf({1, 2, 0}, {10, 11, 12, 20, 21});
    FnGrip::rotateCompoundGrip(source, rotated, 1);
    // Lengths (2, 0, 1); source sector 1 (2 x 1 entries) -> 0, sector 2 (empty) -> 1,
    // sector 0 (1 x 3 entries) -> 2.
    EXPECT_EQ(rotated, compoundOf({2, 0, 1}, {20, 21, 10, 11, 12}));
    // Source and result are the same object here, so the entries must not be overwritten before
    // they are read.
    FnGrip::rotateCompoundGrip(rotated, rotated, -1);
    EXPECT_EQ(rotated, source) << "in place, back again";
    FnGrip::rotateCompoundGrip(CompoundGrip{}, rotated, 2);
    EXPECT_EQ(rotated.Valence, 0);

    // Valence 3, lengths 1: (I, J) of sector i goes to (J, I) of sector 2 - i, the spoke
    // entries of spoke i onto spoke -i.
    const CompoundGrip three = compoundOf({1, 1, 1}, {0, 1, 2, 3, 4, 5});
    CompoundGrip mirrored;
    FnGrip::mirrorCompoundGrip(three, mirrored);
    // The spoke entries stand at places 0, 2 and 4: spoke 0 keeps its 0, and spokes 1 and 2
    // exchange 2 and 4. The inner entries stand at 1, 3 and 5: sectors 0 and 2 exchange 1 and 5,
    // and sector 1 keeps its 3.
    EXPECT_EQ(mirrored, compoundOf({1, 1, 1}, {0, 5, 4, 3, 2, 1}));
    CompoundGrip twice;
    FnGrip::mirrorCompoundGrip(mirrored, twice);
    EXPECT_EQ(twice, three);

    // Lengths 2, 0, 1, 3 give sectors of 2, 0, 4 and 9 entries. Mirrored, the lengths are 2, 3, 1,
    // 0 and the sectors 8, 6, 1 and 0: again 15 entries, but cut up differently, so copying sector
    // by sector would not do.
    const CompoundGrip uneven = compoundOf({2, 0, 1, 3}, {});
    CompoundGrip filled = uneven;
    for (int32_t e = 0; e < filled.gripCount(); ++e)
        filled.setGrip(e, 100 + e);
    FnGrip::mirrorCompoundGrip(filled, mirrored);
    EXPECT_EQ(mirrored.spokeLength(0), 2);
    EXPECT_EQ(mirrored.spokeLength(1), 3);
    EXPECT_EQ(mirrored.spokeLength(3), 0);
    for (int32_t e = 0; e < mirrored.gripCount(); ++e)
        EXPECT_NE(mirrored.getGrip(e), -1) << "every entry lands somewhere: " << e;
    FnGrip::mirrorCompoundGrip(mirrored, twice);
    EXPECT_EQ(twice, filled);

    // Spokes that all have length 0 hold no grips, and the result is the empty compound grip with
    // Valence 0, not one with three empty spokes.
    FnGrip::mirrorCompoundGrip(compoundOf({0, 0, 0}, {}), mirrored);
    EXPECT_EQ(mirrored.Valence, 0);
}

TEST(FnGripEdits, ReleasingACompoundGripLogsTheVertexWithItsGripsAndDeletesThem)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    // Replaces the list directly in the map, without a record, so that the place of grip 6 is
    // empty while grip 6 itself stays alive.
    fixture.grips->oddGripMap()->setCompoundGrip(2, compoundOf({1, 1, 1}, {4, 5, -1, 7, 8, 9}));
    FnGrip fn(fixture.surface);
    TopologyManip edit(fixture.surface);
    fn.releaseCompoundGrip(edit, 2);
    // The vertex with its grips in slot order, the primary grip last; then the deletions.
    EXPECT_EQ(changesOf(edit), "36: 2 4 5 7 8 9 2\n11: 4\n11: 5\n11: 7\n11: 8\n11: 9\n");
    EXPECT_FALSE(fn.hasCompoundGrip(2));
    EXPECT_FALSE(fn.isGripAlive(7));
    EXPECT_TRUE(fn.isGripAlive(6)) << "an empty position names no grip to delete";

    TopologyManip again(fixture.surface);
    // The vertex has no compound grip any more, so a second release must log nothing.
    fn.releaseCompoundGrip(again, 2);
    EXPECT_EQ(again.changeCount(), 0);
}

// Every edit, undone and redone, gives back the whole state before and after it.
TEST(FnGripEdits, UndoAndRedoOfEveryEditRestoreTheWholeState)
{
    using Edit = std::function<void(FnGrip&, TopologyManip&)>;
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {
        {"createGrip", [](FnGrip& fn, TopologyManip& m) { int32_t g = -1; fn.createGrip(m, point(1, 1, 1), 11, g); }},
        {"createGripForVert", [](FnGrip& fn, TopologyManip& m) { int32_t g = 20; fn.createGripForVert(m, point(1, 1, 1), 1, g); }},
        {"createGripAtComb", [](FnGrip& fn, TopologyManip& m) { int32_t g = -1; fn.createGripAtComb(m, cx4::Comb(fn.surface(), 3, 2.0), -1, g); }},
        {"deleteGrip", [](FnGrip& fn, TopologyManip& m) { fn.deleteGrip(m, 2); }},
        {"deleteGrip of an entry", [](FnGrip& fn, TopologyManip& m) { fn.deleteGrip(m, 9); }},
        {"moveGrip", [](FnGrip& fn, TopologyManip& m) { fn.moveGrip(m, 1, point(0, 0, 0, 0)); }},
        {"moveGripsLogged", [](FnGrip& fn, TopologyManip& m) { fn.moveGripsLogged(m, {{1, point(1, 2, 3)}, {9, point(4, 5, 6)}}); }},
        {"setGripsToCombs", [](FnGrip& fn, TopologyManip& m) { fn.setGripsToCombs(m, {{0, cx4::Comb(fn.surface(), 9, 1.0)}}); }},
        {"transformGrips", [](FnGrip& fn, TopologyManip& m) { cx4::Matrix4 t; t.makeScale(2, 3, 4); fn.transformGrips(m, t); }},
        {"moveGripsSymmetric", [](FnGrip& fn, TopologyManip& m) { fn.moveGripsSymmetric(m, {{5, point(0, 1, 0)}}); }},
        {"bindGripToVert", [](FnGrip& fn, TopologyManip& m) { fn.bindGripToVert(m, 3, 8); }},
        {"setCompoundGrip", [](FnGrip& fn, TopologyManip& m) { fn.setCompoundGrip(m, 1, compoundOf({1, 0, 0}, {3})); }},
        {"removeCompoundGrip", [](FnGrip& fn, TopologyManip& m) { fn.removeCompoundGrip(m, 2); }},
        {"releaseCompoundGrip", [](FnGrip& fn, TopologyManip& m) { fn.releaseCompoundGrip(m, 2); }},
        {"mirrorVertCompoundGrip", [](FnGrip& fn, TopologyManip& m) { fn.mirrorVertCompoundGrip(m, 2); }},
    };
    for (const auto& e : edits) {
        // A new surface for each edit, so that the state before is the same for all of them and no
        // edit builds on another.
        GripSurface fixture(4);
        fixture.giveCompoundGrip();
        const std::string before = fixture.state();
        FnGrip fn(fixture.surface);
        TopologyManip edit(fixture.surface);
        e.edit(fn, edit);
        const std::string after = fixture.state();
        // An edit that did nothing would pass the undo and redo checks below without testing
        // anything.
        EXPECT_NE(after, before) << e.name;
        edit.replay(false);
        EXPECT_EQ(fixture.state(), before) << e.name;
        edit.replay(true);
        EXPECT_EQ(fixture.state(), after) << e.name;
    }

    // The map that the first edit of a surface without one creates goes with its undo.
    GripSurface plain(3);
    const std::string before = plain.state();
    FnGrip fn(plain.surface);
    TopologyManip edit(plain.surface);
    fn.setCompoundGrip(edit, 1, compoundOf({1, 0, 0}, {2}));
    const std::string after = plain.state();
    edit.replay(false);
    EXPECT_EQ(plain.state(), before);
    EXPECT_EQ(plain.grips->oddGripMap(), nullptr);
    edit.replay(true);
    EXPECT_EQ(plain.state(), after);
}
