// The blending-function accessor's Elem operations and the Elem reference's walks, with the
// patch grids that explicit Elems own.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Exception.h"
#include "grips/GripHandle.h"
#include "patches/FnPatch.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cx4;

namespace {

// A committed mesh of four faces without Elems. The tests name the faces by index, 0 to 3, so the
// mesh description that the builder returns is not kept.
struct Grid2x2 {
    CorvexSurface surface;
    Grid2x2()
    {
        TopologyManip manip(surface);
        cxtest::buildRegularGrid(manip, 2, 2);
        manip.commitStep();
    }
};

} // namespace

TEST(FnBFun, ListsRunFromNewestToOldest)
{
    Grid2x2 mesh;
    FnBFun fn(&mesh.surface);
    const ElemRef a = fn.createElem(ElemOrigin{}, 4, 0);
    // Same grip but another face: the Elems share the list of grip 4, where b goes in front of a,
    // while each is alone in its face's list.
    const ElemRef b = fn.createElem(ElemOrigin{}, 4, 1);
    EXPECT_EQ(a.shape(), kNoElem) << "no function computed yet";
    EXPECT_EQ(fn.getGripHeadElem(4).elem(), b.elem());
    EXPECT_EQ(fn.getNextElemOnGrip(b.elem()).elem(), a.elem());
    EXPECT_EQ(b.nextOnGrip().elem(), a.elem());
    EXPECT_EQ(a.nextOnGrip().elem(), kNoElem);
    EXPECT_EQ(fn.getFaceHeadElem(1).elem(), b.elem());
    EXPECT_EQ(b.nextOnFace().elem(), kNoElem);
    // An index with no Elems, even one far beyond the mesh, gives an empty reference instead of an
    // error, so walks can start without a range check.
    EXPECT_EQ(fn.getGripHeadElem(1000).elem(), kNoElem);
    EXPECT_EQ(fn.getFaceHeadElem(1000).elem(), kNoElem);
    EXPECT_EQ(a.faceHandle().index(), 0);
    EXPECT_EQ(a.gripHandle().index(), 4);
    EXPECT_FALSE(a.isExplicit());
    EXPECT_EQ(a.patchGrid().index(), -1);
}

TEST(FnBFun, GridsComeAndGoWithExplicitElems)
{
    Grid2x2 mesh;
    FnBFun fn(&mesh.surface);
    const ElemRef implicit = fn.createElem(ElemOrigin{}, 2, 0);
    fn.removeElem(implicit.elem());
    // Must be looked up before the explicit Elem is made, because that brings the patch cache into
    // being.
    EXPECT_EQ(mesh.surface.findExtension(ExPatch::kTypeId), nullptr) << "an implicit Elem needs no patch cache";

    const ElemRef e = fn.createExplicitElem(2, 3);
    EXPECT_TRUE(fn.isExplicitElem(e.elem()));
    EXPECT_EQ(fn.getElemOrigin(e.elem()), (ElemOrigin{0.0, 0.0, 0}));
    const int32_t g = e.patchGrid().index();
    FnPatch patches(&mesh.surface);
    EXPECT_EQ(patches.get()->grid(g).mParent, static_cast<int32_t>(e.elem()));
    // A kept handle answers after the edits that created the cache.
    PatchGridHandle kept = e.patchGrid();
    const int32_t p = patches.createPatch(0x20002, 1).index();
    // Two knots each way bound exactly one cell, so they have to be in place before cell (0, 0)
    // can take the patch.
    patches.insertGridKnot(g, 1, 0, 1e-5);
    patches.insertGridKnot(g, 1, 1, 1e-5);
    patches.insertGridKnot(g, 2, 0, 1e-5);
    patches.insertGridKnot(g, 2, 1, 1e-5);
    patches.setGridCell(g, 0, 0, p);
    // This call also stores the count in the handle, which gives the check after touch() something
    // to forget.
    EXPECT_EQ(kept.patchCount(), 1);
    mesh.surface.touch();
    EXPECT_EQ(kept.cachedPatchCount(), -1) << "a new lookup forgets the count";
    EXPECT_EQ(kept.parentElem().elem(), e.elem());
    EXPECT_EQ(kept.face().index(), 3);

    // Takes the grid away from the Elem without replacing it. The same index is put back next, so
    // that removeElem finds the grid and has to delete it together with its patch.
    fn.setElemGrid(e.elem(), kNoElem);
    EXPECT_FALSE(ElemRef(e.elem(), &mesh.surface).isExplicit());
    fn.setElemGrid(e.elem(), static_cast<uint32_t>(g));
    fn.removeElem(e.elem());
    EXPECT_FALSE(patches.get()->isGridLive(g));
    EXPECT_FALSE(patches.get()->isPatchLive(p));
}

TEST(FnBFun, RemovingAnInheritingElemKeepsItsSourcesGrid)
{
    Grid2x2 mesh;
    FnBFun fn(&mesh.surface);
    const ElemRef source = fn.createExplicitElem(1, 0);
    const ElemRef heir = fn.createElem(ElemOrigin{}, 1, 1);
    // The link is written straight into the record. From here on heir has no grid of its own but
    // answers with the one belonging to source, so deleting it along with heir would leave source
    // pointing at a dead grid.
    fn.get()->elemCache().recordAs<FullElem>(heir.elem()).inherited = source.elem();
    ASSERT_TRUE(heir.isExplicit());
    const uint32_t grid = source.grid();
    EXPECT_EQ(heir.grid(), grid);
    fn.removeElem(heir.elem());
    FnPatch patches(&mesh.surface);
    EXPECT_TRUE(patches.get()->isGridLive(static_cast<int32_t>(grid)));
    EXPECT_EQ(ElemRef(source.elem(), &mesh.surface).grid(), grid);
    // Collects what checkValid reports, so that a failure prints the reason.
    std::ostringstream out;
    EXPECT_TRUE(patches.get()->checkValid(out)) << out.str();
}

TEST(FnBFun, ANewElemGridReplacesTheOldOneAndOnlyElemsWithAGridFieldGetOne)
{
    Grid2x2 mesh;
    FnBFun fn(&mesh.surface);
    const ElementIndex full = fn.createElem(ElemOrigin{0.0, 0.0, 0}, 1, 0).elem();
    fn.createElemGrid(full);
    FnPatch patches(&mesh.surface);
    const int32_t first = ElemRef(full, &mesh.surface).patchGrid().index();
    fn.createElemGrid(full);
    const int32_t second = ElemRef(full, &mesh.surface).patchGrid().index();
    // The new grid may reuse the old slot, and then first equals second and being live proves
    // nothing. The count of live grids below settles that case.
    EXPECT_FALSE(patches.get()->isGridLive(first) && first != second) << "the old grid is gone";
    int32_t live = 0;
    for (auto it = patches.get()->grids().begin(); !it.atEnd(); ++it)
        ++live;
    EXPECT_EQ(live, 1);
    EXPECT_EQ(patches.get()->grid(second).mParent, static_cast<int32_t>(full));

    // A packed plain piece has nowhere to keep a grid: refused before anything is made.
    fn.createElem(ElemOrigin{0.0, 0.0, 0}, 2, 1);
    fn.compactElems();
    ElementIndex packed = kNoElem;
    // Compacting can move an Elem to another list and so change its index. The one wanted is
    // therefore found again by its face and grip instead of by the index from its creation.
    for (ElemRef e = fn.getFaceHeadElem(1); e.exists(); e = e.nextOnFace())
        if (e.grip() == 2)
            packed = e.elem();
    ASSERT_NE(packed, kNoElem);
    // If the Elem were still in the full list it could hold a grid, and the refusal expected below
    // would not be put to the test.
    ASSERT_NE(elemList(packed), kFullElemList);
    ASSERT_NE(elemList(packed), 3u);
    EXPECT_THROW(fn.createElemGrid(packed), cxex);
    EXPECT_THROW(fn.createElemGrid(kNoElem), cxex);
    // Counted again after both refusals: the one grid left is that of the first Elem, so neither
    // failed call left a grid behind and compacting did not lose it.
    live = 0;
    for (auto it = FnPatch(&mesh.surface).get()->grids().begin(); !it.atEnd(); ++it)
        ++live;
    EXPECT_EQ(live, 1);
}
