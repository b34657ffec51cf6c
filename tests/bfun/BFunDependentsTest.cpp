#include "bfun/BFunDependents.h"

#include "bfun/ExBFun.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace cx4;

// A mesh (a 3 x 3 grid unless told) with grip v on vertex v, without a blending-function
// extension yet.
struct DependentsGrid {
    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::TestMesh mesh;

    explicit DependentsGrid(cxtest::TestMesh (*build)(TopologyManip&) = nullptr)
    {
        mesh = build ? build(manip) : cxtest::buildRegularGrid(manip, 3, 3);
        FnGrip grips(surface);
        for (int32_t v = 0; v < static_cast<int32_t>(surface.verts().size()); ++v) {
            int32_t grip = v;
            grips.createGrip(manip, {double(v), 0.0, 0.0}, v, grip);
        }
        manip.commitStep();
    }
    int32_t rowEdge(int32_t i, int32_t j) const
    {
        return mesh.edge(mesh.gridVertNumber(i, j), mesh.gridVertNumber(i + 1, j));
    }
    std::set<int32_t> edgeDependents(int32_t edge)
    {
        std::vector<int32_t> list;
        collectEdgeDependents(surface, edge, list);
        return {list.begin(), list.end()};
    }
};

} // namespace

TEST(BFunDependents, AnEdgeIsReadByTheGripsOnItsLine)
{
    DependentsGrid grid;
    ASSERT_EQ(grid.surface.findExtension(ExBFun::kTypeId), nullptr);
    const std::set<int32_t> found = grid.edgeDependents(grid.rowEdge(1, 1));
    EXPECT_NE(grid.surface.findExtension(ExBFun::kTypeId), nullptr) << "created on demand";
    for (int32_t i = 0; i <= 3; ++i)
        EXPECT_EQ(found.count(grid.mesh.gridVert(i, 1)), 1u) << "grip " << i << " of row 1";
    for (int32_t i = 0; i <= 3; ++i)
        EXPECT_EQ(found.count(grid.mesh.gridVert(i, 3)), 0u) << "grip " << i << " of row 3";

    // An edit stales the functions that read the edge; they are derived again before the
    // lists are read, so the answer does not shrink.
    grid.manip.setInterval(grid.rowEdge(1, 1), 2.0);
    grid.manip.commitStep();
    EXPECT_EQ(grid.edgeDependents(grid.rowEdge(1, 1)), found);
}

TEST(BFunDependents, FacesAppendAndElementsBeyondTheTableGiveNothing)
{
    // The T-junction's grip reads its NORTH interval across the wide face 2.
    DependentsGrid grid(&cxtest::buildTJunctionGrid);
    std::vector<int32_t> list = {-7};
    collectFaceDependents(grid.surface, grid.mesh.face(2), list);
    ASSERT_GT(list.size(), 1u);
    EXPECT_EQ(list[0], -7) << "appended, not replaced";
    const std::set<int32_t> faceGrips(list.begin() + 1, list.end());
    EXPECT_EQ(faceGrips.count(grid.mesh.vert(4)), 1u);

    std::vector<int32_t> none;
    collectEdgeDependents(grid.surface, 100000, none);
    collectFaceDependents(grid.surface, 100000, none);
    collectEdgeDependents(grid.surface, -1, none);
    EXPECT_TRUE(none.empty());
}
