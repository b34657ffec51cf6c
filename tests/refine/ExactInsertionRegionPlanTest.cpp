#include "refine/ExactInsertion.h"

#include "bfun/StarQueries.h"
#include "foundation/Exception.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "grips/GripTestSupport.h"
#include "navigation/IFace.h"
#include "refine/TopologyEditor.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using cx4::CorvexSurface;
using cx4::ExactInsertion;
using cx4::TopologyManip;
using Cell = std::pair<int32_t, int32_t>;

std::string modelText(const CorvexSurface& s)
{
    std::ostringstream os;
    s.writeText(os, "\n");
    return os.str();
}

int32_t liveCount(const auto& list)
{
    int32_t n = 0;
    for (auto it = list.begin(); !it.atEnd(); ++it)
        ++n;
    return n;
}

void expectValid(const CorvexSurface& s)
{
    std::ostringstream out;
    EXPECT_TRUE(cx4::checkSurface(s, out)) << out.str();
}

// Plans round the region, subdivides it as the refinement step does, checks the mesh and
// that one undo and redo give back the states exactly.
void planAndSubdivide(CorvexSurface& surface, TopologyManip& manip, ExactInsertion& engine,
                      const std::set<int32_t>& region)
{
    const std::string before = modelText(surface);
    engine.planRegion(manip, region);
    EXPECT_FALSE(engine.regionOverflow());
    expectValid(surface);
    cx4::TopologyEditor(surface).subdivideFaces(manip, region);
    expectValid(surface);
    manip.commitStep();
    const std::string after = modelText(surface);
    manip.replay(false);
    EXPECT_EQ(modelText(surface), before);
    manip.replay(true);
    EXPECT_EQ(modelText(surface), after);
}

class PlanGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = cxtest::buildRegularGrid(setup, 5, 5);
        griptest::giveVertGrips(surface);
        cxtest::addBoundaryEndConditions(setup);
    }
    std::set<int32_t> faces(const std::vector<Cell>& cells) const
    {
        std::set<int32_t> out;
        for (const Cell& c : cells)
            out.insert(grid.gridFace(c.first, c.second));
        return out;
    }
    int32_t edge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        return grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1));
    }
    int32_t links(int32_t face) const { return cx4::IFace(&surface, face).getLinkCount(); }

    CorvexSurface surface;
    // Building and editing take separate transactions, so that undo stops at the built mesh.
    TopologyManip setup{surface};
    TopologyManip manip{surface};
    cxtest::TestMesh grid;
};

// Regions with nothing round them to plan leave the mesh alone; the vertex list of the last
// plan and the overflow flag are cleared all the same.
TEST_F(PlanGrid, NothingToPlan)
{
    struct Case {
        const char* name;
        std::set<int32_t> region;
    };
    const Case cases[] = {
        {"an empty region", {}},
        {"indices that name no face", {-1, 100000}},
        {"a single face", faces({{2, 2}})},
        {"two faces side by side", faces({{2, 2}, {3, 2}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = modelText(surface);
        ExactInsertion engine(&surface);
        engine.mNewVerts = {7, 8};
        engine.mRegionOverflow = true;
        engine.planRegion(manip, c.region);
        EXPECT_EQ(modelText(surface), before);
        EXPECT_TRUE(engine.mNewVerts.empty());
        EXPECT_FALSE(engine.regionOverflow());
        EXPECT_TRUE(engine.mSplitEdges.empty());
    }
}

// An L of three faces in the grid's top right corner: the corner quad (4, 4) touches it on two
// adjacent sides. Both its sides towards the region are split in the middle and each line runs
// across it to the boundary, so it ends as four quads round a new centre; nothing else changes.
TEST_F(PlanGrid, TheCornerQuadOfAnLIsCutIntoFour)
{
    const std::set<int32_t> region = faces({{3, 3}, {4, 3}, {3, 4}});
    const int32_t corner = grid.gridFace(4, 4);
    const int32_t facesBefore = liveCount(surface.faces());
    ExactInsertion engine(&surface);
    engine.planRegion(manip, region);
    EXPECT_EQ(liveCount(surface.faces()), facesBefore + 3);
    EXPECT_EQ(engine.mSplitEdges, (std::set<int32_t>{edge(4, 4, 4, 5), edge(4, 4, 5, 4)}));
    // Two splits, two boundary ends and the crossing in the middle.
    EXPECT_EQ(engine.mNewVerts.size(), 5u);
    EXPECT_EQ(links(corner), 4);
    // The region faces beside it take the T-junctions of the splits.
    EXPECT_EQ(links(grid.gridFace(3, 4)), 5);
    EXPECT_EQ(links(grid.gridFace(4, 3)), 5);
    for (const Cell& c : std::vector<Cell>{{3, 3}, {2, 4}, {4, 2}, {2, 2}, {0, 0}})
        EXPECT_EQ(links(grid.gridFace(c.first, c.second)), 4) << c.first << ", " << c.second;
    expectValid(surface);
}

TEST_F(PlanGrid, TheCornerRegionPlansAndSubdividesWithExactUndo)
{
    ExactInsertion engine(&surface);
    planAndSubdivide(surface, manip, engine, faces({{3, 3}, {4, 3}, {3, 4}}));
}

// Two faces one quad apart are separate components: the quad between them is cut down its
// middle by a bridge, and the quads beside them get the lines their strips measured.
TEST_F(PlanGrid, APartedRegionIsBridged)
{
    const std::set<int32_t> region = faces({{1, 2}, {3, 2}});
    ExactInsertion engine(&surface);
    engine.planRegion(manip, region);
    EXPECT_DOUBLE_EQ(cx4::EdgeHandle(edge(2, 3, 3, 3), &surface).knotInterval(), 0.5);
    EXPECT_DOUBLE_EQ(cx4::EdgeHandle(edge(2, 2, 3, 2), &surface).knotInterval(), 0.5);
    EXPECT_EQ(links(grid.gridFace(2, 2)), 4);
    // The sides of the region faces that the bridge strips ran along are to be split.
    EXPECT_EQ(engine.mSplitEdges.count(edge(2, 2, 2, 3)), 1u);
    EXPECT_EQ(engine.mSplitEdges.count(edge(3, 2, 3, 3)), 1u);
    expectValid(surface);
}

TEST_F(PlanGrid, APartedRegionPlansAndSubdividesWithExactUndo)
{
    ExactInsertion engine(&surface);
    planAndSubdivide(surface, manip, engine, faces({{1, 2}, {3, 2}}));
}

} // namespace
