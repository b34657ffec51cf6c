#include "refine/ExactInsertion.h"

#include "bfun/StarQueries.h"
#include "foundation/Exception.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/EndConditions.h"
#include "fixtures/ExampleModels.h"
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
    const std::string before = cxtest::surfaceText(surface);
    engine.planRegion(manip, region);
    EXPECT_FALSE(engine.regionOverflow());
    expectValid(surface);
    cx4::TopologyEditor(surface).subdivideFaces(manip, region);
    expectValid(surface);
    manip.commitStep();
    const std::string after = cxtest::surfaceText(surface);
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(surface), before);
    manip.replay(true);
    EXPECT_EQ(cxtest::surfaceText(surface), after);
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
    std::set<int32_t> allFaces() const { return {grid.faces.begin(), grid.faces.end()}; }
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
        // No face outside, and no vertex with a single region face but on the boundary.
        {"every face of the grid", allFaces()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = cxtest::surfaceText(surface);
        ExactInsertion engine(&surface);
        engine.mNewVerts = {7, 8};
        engine.mRegionOverflow = true;
        engine.planRegion(manip, c.region);
        EXPECT_EQ(cxtest::surfaceText(surface), before);
        EXPECT_TRUE(engine.mNewVerts.empty());
        EXPECT_FALSE(engine.regionOverflow());
        EXPECT_TRUE(engine.mSplitEdges.empty());
    }
}

// One face inside the grid: each of its corners is convex, so the lines from the middles of its
// sides are carried across the quads beside it and end on the sides of the quads beyond, which
// keep a T-junction. No edge of the region is to be split as an inner edge.
TEST_F(PlanGrid, AFacesLinesRunOneFaceOutAtItsCorners)
{
    const int32_t facesBefore = cxtest::liveCount(surface.faces());
    ExactInsertion engine(&surface);
    engine.planRegion(manip, faces({{2, 2}}));
    EXPECT_EQ(cxtest::liveCount(surface.faces()), facesBefore + 4);
    // Four middles and four line ends.
    EXPECT_EQ(engine.mNewVerts.size(), 8u);
    EXPECT_TRUE(engine.mSplitEdges.empty());
    EXPECT_EQ(links(grid.gridFace(2, 2)), 8);
    for (const Cell& c : std::vector<Cell>{{2, 1}, {2, 3}, {1, 2}, {3, 2}, {1, 1}, {3, 3}})
        EXPECT_EQ(links(grid.gridFace(c.first, c.second)), 4) << c.first << ", " << c.second;
    for (const Cell& c : std::vector<Cell>{{2, 0}, {2, 4}, {0, 2}, {4, 2}})
        EXPECT_EQ(links(grid.gridFace(c.first, c.second)), 5) << c.first << ", " << c.second;
    expectValid(surface);
}

// An L of three faces in the grid's top right corner: the corner quad (4, 4) touches it on two
// adjacent sides. Both its sides towards the region are split in the middle and each line runs
// across it to the boundary, so it ends as four quads round a new centre. At the L's one
// convex corner inside the grid, (3, 3), the lines run on across (3, 2) and (2, 3).
TEST_F(PlanGrid, TheCornerQuadOfAnLIsCutIntoFour)
{
    const std::set<int32_t> region = faces({{3, 3}, {4, 3}, {3, 4}});
    const int32_t corner = grid.gridFace(4, 4);
    const int32_t facesBefore = cxtest::liveCount(surface.faces());
    ExactInsertion engine(&surface);
    engine.planRegion(manip, region);
    EXPECT_EQ(cxtest::liveCount(surface.faces()), facesBefore + 5);
    EXPECT_EQ(engine.mSplitEdges, (std::set<int32_t>{edge(4, 4, 4, 5), edge(4, 4, 5, 4)}));
    // Two splits, two boundary ends and the crossing in the middle; two splits and two line
    // ends at the convex corner.
    EXPECT_EQ(engine.mNewVerts.size(), 9u);
    EXPECT_EQ(links(corner), 4);
    // The region faces beside it take the T-junctions of the splits.
    EXPECT_EQ(links(grid.gridFace(3, 4)), 5);
    EXPECT_EQ(links(grid.gridFace(4, 3)), 5);
    EXPECT_EQ(links(grid.gridFace(3, 3)), 6);
    for (const Cell& c : std::vector<Cell>{{3, 2}, {2, 3}, {2, 4}, {4, 2}, {2, 2}, {0, 0}})
        EXPECT_EQ(links(grid.gridFace(c.first, c.second)), 4) << c.first << ", " << c.second;
    for (const Cell& c : std::vector<Cell>{{3, 1}, {1, 3}})
        EXPECT_EQ(links(grid.gridFace(c.first, c.second)), 5) << c.first << ", " << c.second;
    expectValid(surface);
}

// The same L inside the grid: the lines across the corner quad reach its convex far corner
// and run on across (2, 3) and (3, 2); they end on the sides of (2, 4) and (4, 2), which are
// left with five links. Merging such a face with the face across the junction would join the
// line's last edge and the side at a right angle, so both keep their T-junction.
TEST_F(PlanGrid, EndFacesOfLinesFromOutsideKeepTheirJunction)
{
    const std::set<int32_t> region = faces({{1, 1}, {2, 1}, {1, 2}});
    ExactInsertion engine(&surface);
    engine.planRegion(manip, region);
    EXPECT_EQ(links(grid.gridFace(2, 2)), 4);
    EXPECT_EQ(links(grid.gridFace(2, 3)), 4);
    EXPECT_EQ(links(grid.gridFace(3, 2)), 4);
    EXPECT_EQ(links(grid.gridFace(2, 4)), 5);
    EXPECT_EQ(links(grid.gridFace(4, 2)), 5);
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

// A star region of valence 3 or 5 with one more quad beside it: the plan runs lines into the
// quads round the region, the region is subdivided, the mesh stays valid and undo is exact.
TEST(PlanStar, AStarRegionWithAQuadBesideItPlansAndSubdivides)
{
    for (const int32_t valence : {3, 5}) {
        SCOPED_TRACE(valence);
        CorvexSurface surface;
        TopologyManip setup(surface);
        const cxtest::TestMesh mesh = cxtest::buildStarPatch(setup, valence, 4);
        griptest::giveVertGrips(surface);
        cxtest::addBoundaryEndConditions(setup);
        std::set<uint32_t> star;
        cx4::gatherStarEntriesOfVert(surface, static_cast<uint32_t>(mesh.vert(0)), star);
        std::set<int32_t> seed(star.begin(), star.end());
        // Face (2, 0) of sector 0, just outside the star region.
        seed.insert(mesh.face(2));
        TopologyManip manip(surface);
        ExactInsertion engine(&surface);
        std::set<int32_t> region;
        engine.expandPendingFaces(seed, region);
        const int32_t facesBefore = cxtest::liveCount(surface.faces());
        planAndSubdivide(surface, manip, engine, region);
        EXPECT_GT(cxtest::liveCount(surface.faces()), facesBefore);
        EXPECT_FALSE(engine.mNewVerts.empty());
        for (const int32_t v : engine.mNewVerts)
            EXPECT_TRUE(surface.verts().isLive(static_cast<uint32_t>(v))) << v;
    }
}

// Round nearby pairs of faces of the example models, closed as the engine closes its face
// sets: the plan keeps the mesh valid and one undo gives back the model exactly.
TEST(PlanExamples, EveryClosedPairOfFacesPlansToAValidMesh)
{
    for (const char* name : {"tjunctions.cxm", "stars3and5.cxm", "grid4x4.cxm"}) {
        CorvexSurface original;
        ASSERT_TRUE(original.readFromString(cxtest::exampleText(name))) << name;
        std::vector<int32_t> seeds;
        for (auto it = original.faces().begin(); !it.atEnd(); ++it)
            seeds.push_back(it.index());
        int32_t planned = 0;
        for (std::size_t a = 0; a < seeds.size(); ++a) {
            for (std::size_t b = a + 1; b < seeds.size() && b <= a + 3; ++b) {
                SCOPED_TRACE(std::string(name) + ", faces " + std::to_string(seeds[a]) + " and " +
                             std::to_string(seeds[b]));
                CorvexSurface surface;
                ASSERT_TRUE(surface.readFromString(cxtest::exampleText(name)));
                const std::string before = cxtest::surfaceText(surface);
                TopologyManip manip(surface);
                ExactInsertion engine(&surface);
                std::set<int32_t> region;
                engine.expandPendingFaces({seeds[a], seeds[b]}, region);
                engine.planRegion(manip, region);
                expectValid(surface);
                for (const int32_t v : engine.mNewVerts)
                    EXPECT_TRUE(surface.verts().isLive(static_cast<uint32_t>(v))) << v;
                planned += engine.mNewVerts.empty() ? 0 : 1;
                manip.commitStep();
                manip.replay(false);
                EXPECT_EQ(cxtest::surfaceText(surface), before);
            }
        }
        if (std::string(name) != "stars3and5.cxm")
            EXPECT_GT(planned, 10) << name;
    }
}

} // namespace
