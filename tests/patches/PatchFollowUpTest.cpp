// The patch cache following edits: grip moves drop the grids of the grip's faces once per
// structural change, appends of other surfaces with undo and redo, the pb/pr lines, and the
// services that later subsystems install.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Exception.h"
#include "patches/FnPatch.h"
#include "patches/PatchServices.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace cx4;

namespace {

// Four faces, numbered 0 to 3. The build is committed as a step of its own, so a replay(false) in
// a test takes back what the test did and leaves the mesh standing.
struct Grid2x2 {
    CorvexSurface surface;
    Grid2x2()
    {
        TopologyManip manip(surface);
        cxtest::buildRegularGrid(manip, 2, 2);
        manip.commitStep();
    }
};

// A face grid over [0, 1]^2 with one 2 x 2 point patch; its index.
int32_t faceGridWithPatch(FnPatch& fn, int32_t face)
{
    // Two knots in each direction bound exactly one cell, which is why (0, 0) is the cell that
    // gets the patch below. The returned index is the grid's, not the patch's.
    const int32_t g = fn.createGrid().index();
    for (double x : {0.0, 1.0}) {
        fn.insertGridKnot(g, 1, x, 1e-5);
        fn.insertGridKnot(g, 2, x, 1e-5);
    }
    fn.setFaceGrid(g, face);
    const int32_t p = fn.createPatch(0x20002, 4).index();
    fn.setGridCell(g, 0, 0, p);
    return g;
}

// checkValid writes its complaints to the stream, so an empty string means a valid cache. The
// cache is fetched from the surface on each call.
std::string report(Geometry& surface)
{
    std::ostringstream out;
    FnPatch(&surface).get()->checkValid(out);
    return out.str();
}

// Writes just the change record, with the grip as its payload, and notifies. No grip position
// changes, so a test sees only how the cache reacts to the record.
void logGripMove(TopologyManip& manip, int32_t grip)
{
    manip.beginChange(kGripMoved);
    manip.logInt(grip);
    manip.notifyChange();
}

} // namespace

TEST(PatchFollowUp, GripMovesDropTheirFacesGridsOncePerStructuralChange)
{
    Grid2x2 mesh;
    FnBFun bfun(&mesh.surface);
    // These Elems tie grip 3 to faces 0 and 2. Face 1 has none for that grip, so its grid g1 must
    // outlive the move.
    bfun.createElem(ElemOrigin{}, 3, 0);
    bfun.createElem(ElemOrigin{}, 3, 2);
    FnPatch fn(&mesh.surface);
    const int32_t g0 = faceGridWithPatch(fn, 0);
    const int32_t g1 = faceGridWithPatch(fn, 1);
    faceGridWithPatch(fn, 2);
    TopologyManip manip(mesh.surface);
    logGripMove(manip, 3);
    ExPatch& ext = *fn.get();
    EXPECT_EQ(ext.faceGrid(0), -1);
    EXPECT_EQ(ext.faceGrid(2), -1);
    EXPECT_EQ(ext.faceGrid(1), g1);
    EXPECT_TRUE(ext.handledGrips().contains(3));
    // Moved again without a structural change: nothing more is dropped.
    const int32_t again = faceGridWithPatch(fn, 0);
    // The dropped grid's slot is handed out again, so an index kept across a drop may name a
    // different grid.
    EXPECT_EQ(again, g0);
    EXPECT_FALSE(ext.handledGrips().contains(3)) << "a new grid empties the handled grips";
    // Creating the grid took grip 3 out of the handled set, so this move is processed afresh and
    // face 0 loses its grid a second time.
    logGripMove(manip, 3);
    EXPECT_EQ(fn.get()->faceGrid(0), -1);
    EXPECT_EQ(report(mesh.surface), "");
    manip.commitStep();
}

TEST(PatchFollowUp, AppendCarriesFaceGridsAndUndoLeavesAValidCache)
{
    Grid2x2 target, source;
    FnPatch mine(&target.surface), theirs(&source.surface);
    faceGridWithPatch(mine, 1);
    faceGridWithPatch(theirs, 2);
    ASSERT_EQ(report(target.surface), "");

    TopologyManip manip(target.surface);
    const OffsetMap offsets = manip.appendSurface(source.surface);
    manip.commitStep();
    // The target has four faces, so source face 2 arrives as face 2 + 4 = 6.
    ASSERT_EQ(offsets.at("face_offset"), 4);
    ExPatch& ext = *FnPatch(&target.surface).get();
    EXPECT_EQ(report(target.surface), "");
    const int32_t merged = ext.faceGrid(6);
    ASSERT_NE(merged, -1);
    // The parent stored in the grid has to shift along with the table entry, and the cell has to
    // name a live patch in the merged cache.
    EXPECT_EQ(ext.grid(merged).mParent, 6);
    EXPECT_TRUE(ext.isPatchLive(ext.grid(merged).cell(0)));
    manip.replay(false);
    EXPECT_EQ(report(target.surface), "");
    // Undo shrinks the face table back to the target's own four entries.
    EXPECT_EQ(FnPatch(&target.surface).get()->faceGrids().size(), 4u);
    manip.replay(true);
    EXPECT_EQ(report(target.surface), "");
}

TEST(PatchFollowUp, ElemGridsNeedTheElemOffsets)
{
    Grid2x2 target, source;
    FnBFun elems(&source.surface);
    // An explicit Elem brings a patch grid of its own, so the source holds one Elem grid besides
    // the grid of face 3.
    const ElemRef e = elems.createExplicitElem(0, 1);
    FnPatch theirs(&source.surface);
    faceGridWithPatch(theirs, 3);
    // This surface has no element table: the Elem grid cannot be carried over, so nothing is.
    ExPatch& ext = *FnPatch(&target.surface).get();
    // Merging directly allows the offset map to lack the Elem entry. The face grid could be
    // shifted with what is given, yet it is left behind too, and the face table stays at 4 instead
    // of growing to 8.
    ext.mergeFrom(theirs.get(), {{"face_offset", 4}});
    EXPECT_EQ(ext.grids().size(), 0u);
    EXPECT_EQ(ext.faceGrids().size(), 4u);
    EXPECT_EQ(report(target.surface), "");
    EXPECT_NE(e.patchGrid().index(), -1);
}

TEST(PatchFollowUp, ReadsPatchLinesInOrder)
{
    CorvexSurface surface;
    ExPatch& ext = *FnPatch(&surface).get();
    std::istringstream block(" 3 2.5 0");
    ext.readText("100004pb", block);
    std::istringstream entry(" 1 1 0 -1 -1 1");
    ext.readText("100004pr", entry);
    std::istringstream empty("");
    ext.readText("100004pr", empty);
    std::istringstream second(" 1 1 0 -1 -1 1");
    ext.readText("100004pr", second);
    ASSERT_TRUE(ext.isPatchLive(0));
    // The line's leading 1 1 are the two orders, packed into the high and low 16 bits.
    EXPECT_EQ(ext.patch(0).mOrders, 0x10001);
    EXPECT_EQ(ext.patchData(0).get(0), 2.5);
    EXPECT_FALSE(ext.isPatchLive(1));
    EXPECT_TRUE(ext.isPatchLive(2)) << "a line at the stream's end still moves the cursor";
    ext.afterRead();
    // A line with an unknown tag leaves the pool count as it was.
    std::istringstream other("1 2 3");
    ext.readText("100004xx", other);
    EXPECT_EQ(ext.pools().size(), 4u);
}

TEST(PatchServices, MissingServicesThrowNamingThem)
{
    // The services are shared by the whole process. The old set is kept here and put back at the
    // end, so that later tests don't run with the empty or stubbed ones.
    const PatchServices previous = installPatchServices({});
    CorvexSurface surface;
    FnPatch fn(&surface);
    const PatchHandle p = fn.createPatch(0x10001, 1);
    // A plain try block, because the message must be inspected for the name of the service.
    try {
        p.controlComb(0);
        ADD_FAILURE() << "no throw";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("ensureCombPatch"), std::string::npos);
    }
    // Once the comb patch exists, controlComb reads it directly and no longer needs the service
    // that threw above.
    fn.getCombPatch(p.index());
    fn.setCombPoint(p.index(), 0, CombData(7, 0.5));
    EXPECT_EQ(p.controlComb(0).getWeight(7), 0.5);
    EXPECT_THROW(getFacePatches(surface, 0), cxex);
    // A service that answers -1 means the face has no grid, so the iterator starts at its end.
    installPatchServices({nullptr, [](Geometry&, int32_t) { return -1; }});
    EXPECT_TRUE(PatchGridIterator(FaceHandle(0, &surface)).atEnd());
    installPatchServices(previous);
}

TEST(PatchFollowUp, AppendShiftsElemGridsWithTheElementTable)
{
    Grid2x2 target, source;
    FnBFun ours(&target.surface), theirs(&source.surface);
    ours.createExplicitElem(0, 0);
    const ElemRef e = theirs.createExplicitElem(1, 2);
    faceGridWithPatch(*std::make_unique<FnPatch>(&source.surface), 3);
    // Both caches are checked first, so that a complaint after the append can be put down to the
    // append.
    ASSERT_EQ(report(target.surface), "");
    ASSERT_EQ(report(source.surface), "");

    TopologyManip manip(target.surface);
    manip.appendSurface(source.surface);
    manip.commitStep();
    EXPECT_EQ(report(target.surface), "");
    ExPatch& ext = *FnPatch(&target.surface).get();
    // Grid 0 is the target's Elem grid. The source's Elem grid and face grid follow as 1 and 2,
    // and source face 3 becomes 3 + 4 = 7.
    EXPECT_EQ(ext.grids().size(), 3u);
    EXPECT_EQ(ext.faceGrid(7), 2);
    EXPECT_NE(ext.grid(1).mParent, static_cast<int32_t>(e.elem())) << "the Elem index moved";
    manip.replay(false);
    EXPECT_EQ(report(target.surface), "");
    manip.replay(true);
    EXPECT_EQ(report(target.surface), "");
}
