// Star piece grids: a new grid in the star vertex's corner frame, refinement of a 2 x 2 grid,
// and the grids left alone.
#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "navigation/IFacePos.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/StarPieceGrid.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace cx4;

namespace {

using V = std::vector<double>;

// Elems on the middle face of 3 x 3 unit faces ([0, 1]^2 in its index space).
struct MiddleFace {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    FnBFun fn{&surface};
    uint32_t face = 0;

    MiddleFace()
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, 3, 3);
        manip.commitStep();
        face = static_cast<uint32_t>(mesh.gridFace(1, 1));
    }
    PatchGridHandle grid(ElementIndex e) { return ElemRef(e, &surface).patchGrid(); }
    V knots(ElementIndex e, int32_t direction)
    {
        const PatchGridHandle h = grid(e);
        V out;
        const int32_t first = direction == 1 ? 0 : h.getSCount() + 1;
        for (int32_t i = 0; i <= h.count(direction); ++i)
            out.push_back(h.knot(first + i));
        return out;
    }
    std::set<int32_t> patches(ElementIndex e)
    {
        std::set<int32_t> out;
        const PatchGridHandle h = grid(e);
        for (int32_t r = 0; r < h.getTCount(); ++r)
            for (int32_t c = 0; c < h.getSCount(); ++c)
                if (h.patchAt(c, r).index() != -1)
                    out.insert(h.patchAt(c, r).index());
        return out;
    }
    // An explicit Elem with knot lines at the given places in both directions, one patch per cell.
    ElementIndex explicitElem(const V& lines)
    {
        const ElementIndex e = fn.createExplicitElem(0, face).elem();
        const int32_t g = grid(e).index();
        FnPatch patches(&surface);
        for (double x : lines) {
            patches.insertGridKnot(g, 1, x, 1e-9);
            patches.insertGridKnot(g, 2, x, 1e-9);
        }
        const int32_t n = static_cast<int32_t>(lines.size()) - 1;
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c)
                patches.setGridCell(g, c, r, patches.createPatch(0x40004, 1, -1).index());
        return e;
    }
};

} // namespace

TEST(StarPieceGrid, NewGridInTheCornerFrame)
{
    struct Case {
        int32_t corner;
        ElemOrigin origin;
    };
    // Corners from the origin link at (0,0), (1,0), (1,1), (0,1); the corner frame always
    // sees the unit face as [0, 1]^2.
    const std::vector<Case> cases = {
        {0, {0.0, 0.0, 0}}, {1, {1.0, 0.0, 3}}, {2, {1.0, 1.0, 2}}, {3, {0.0, 1.0, 1}}};
    for (const Case& c : cases) {
        MiddleFace m;
        IFacePos walk(&m.surface, static_cast<int32_t>(m.face));
        const int32_t vert = walk.getVertIndex(c.corner);
        const ElementIndex e = m.fn.createElem(ElemOrigin{}, 0, m.face).elem();
        prepareStarPieceGrid(m.surface, e, vert);
        EXPECT_EQ(m.fn.getElemOrigin(e), c.origin) << "corner " << c.corner;
        EXPECT_EQ(m.knots(e, 1), (V{0.0, 0.25, 0.5, 1.0})) << "corner " << c.corner;
        EXPECT_EQ(m.knots(e, 2), (V{0.0, 0.25, 0.5, 1.0})) << "corner " << c.corner;
        EXPECT_EQ(m.patches(e).size(), 9u) << "corner " << c.corner;
    }
}

TEST(StarPieceGrid, QuarterGridIsRefinedOthersLeftAlone)
{
    {
        MiddleFace m;
        const ElementIndex e = m.explicitElem({0.0, 0.5, 1.0});
        prepareStarPieceGrid(m.surface, e, m.mesh.gridVert(1, 1));
        EXPECT_EQ(m.knots(e, 1), (V{0.0, 0.25, 0.5, 1.0}));
        EXPECT_EQ(m.knots(e, 2), (V{0.0, 0.25, 0.5, 1.0}));
        EXPECT_EQ(m.patches(e).size(), 9u);
    }
    for (const V& lines : {V{0.0, 1.0}, V{0.0, 0.25, 0.5, 1.0}}) {
        MiddleFace m;
        const ElementIndex e = m.explicitElem(lines);
        const std::set<int32_t> before = m.patches(e);
        prepareStarPieceGrid(m.surface, e, m.mesh.gridVert(1, 1));
        EXPECT_EQ(m.knots(e, 1), lines);
        EXPECT_EQ(m.knots(e, 2), lines);
        EXPECT_EQ(m.patches(e), before);
    }
    MiddleFace m;
    prepareStarPieceGrid(m.surface, kNoElem, m.mesh.gridVert(1, 1));
}

// A vertex that is no corner of the Elem's four-linked face (a T-junction, say) gives no corner
// frame: the Elem keeps no grid and its origin, instead of an empty grid that cannot take cells.
TEST(StarPieceGrid, NoCornerAtTheVertexLeavesTheElem)
{
    MiddleFace m;
    const ElementIndex e = m.fn.createElem(ElemOrigin{0.5, 0.5, 1}, 0, m.face).elem();
    EXPECT_NO_THROW(prepareStarPieceGrid(m.surface, e, m.mesh.gridVert(3, 3)));
    EXPECT_FALSE(m.grid(e).isValid());
    EXPECT_EQ(m.fn.getElemOrigin(e), (ElemOrigin{0.5, 0.5, 1}));
}

// A four-sided face with a T-junction on a side (face 2 of the T-junction grid, [0, 2] x [0, 1]
// with vertex 4 on its bottom side): corners are counted past the side vertex, so each corner
// gets its frame and the face's whole extent; the side vertex is no corner and gets nothing.
TEST(StarPieceGrid, SideVertexIsPassedOver)
{
    struct Case {
        int32_t vert; // fixture vertex
        ElemOrigin origin;
        V sKnots;
        V tKnots;
    };
    const V wide{0.0, 0.5, 1.0, 2.0};
    const V narrow{0.0, 0.25, 0.5, 1.0};
    const std::vector<Case> cases = {
        {3, {0.0, 0.0, 0}, wide, narrow},
        {5, {2.0, 0.0, 3}, narrow, wide},
        {7, {2.0, 1.0, 2}, wide, narrow},
        {6, {0.0, 1.0, 1}, narrow, wide},
    };
    for (const Case& c : cases) {
        CorvexSurface surface;
        TopologyManip manip(surface);
        const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
        manip.commitStep();
        FnBFun fn(&surface);
        const uint32_t face = static_cast<uint32_t>(mesh.face(2));
        const ElementIndex e = fn.createElem(ElemOrigin{}, 0, face).elem();
        prepareStarPieceGrid(surface, e, mesh.vert(c.vert));
        const PatchGridHandle grid = ElemRef(e, &surface).patchGrid();
        ASSERT_TRUE(grid.isValid()) << "vertex " << c.vert;
        EXPECT_EQ(fn.getElemOrigin(e), c.origin) << "vertex " << c.vert;
        V s, t;
        for (int32_t i = 0; i <= grid.getSCount(); ++i)
            s.push_back(grid.knot(i));
        for (int32_t i = 0; i <= grid.getTCount(); ++i)
            t.push_back(grid.rowKnot(i));
        EXPECT_EQ(s, c.sKnots) << "vertex " << c.vert;
        EXPECT_EQ(t, c.tKnots) << "vertex " << c.vert;
    }
    CorvexSurface surface;
    TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    manip.commitStep();
    FnBFun fn(&surface);
    const ElementIndex e = fn.createElem(ElemOrigin{0.5, 0.5, 1}, 0, static_cast<uint32_t>(mesh.face(2))).elem();
    prepareStarPieceGrid(surface, e, mesh.vert(4));
    EXPECT_FALSE(ElemRef(e, &surface).patchGrid().isValid());
    EXPECT_EQ(fn.getElemOrigin(e), (ElemOrigin{0.5, 0.5, 1}));
}
