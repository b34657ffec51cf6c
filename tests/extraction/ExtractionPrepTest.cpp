// Type 1's preparation of the older mesh: the region grown across zero intervals, the point an
// inserted vertex takes from its neighbours, the split pass, the candidate searches, and the
// extensions and subdivisions it runs from the mesh's calculation.
#include "fixtures/LegacyMeshes.h"

#include "extraction/ExtractionPrep.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using cxtest::legacyEdgeBetween;
using cxtest::setLegacyInterval;

cx::Vertex::Point blend(const cx::Vertex::Point& a, const cx::Vertex::Point& b, double s)
{
    return {(1 - s) * a.x + s * b.x, (1 - s) * a.y + s * b.y, (1 - s) * a.z + s * b.z, (1 - s) * a.w + s * b.w};
}

void expectPointNear(const cx::Vertex::Point& got, const cx::Vertex::Point& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-14);
    EXPECT_NEAR(got.y, want.y, 1e-14);
    EXPECT_NEAR(got.z, want.z, 1e-14);
    EXPECT_NEAR(got.w, want.w, 1e-14);
}

bool anyTJunction(const cx::Corvex& mesh)
{
    for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
        if (mesh.isFaceValid(f) && mesh.face(f).hasTJunction())
            return true;
    }
    return false;
}

TEST(ExtractionPrep, TheRegionGrowsAcrossFacesBesideAZeroInterval)
{
    // Face 4 is the middle of a 3 x 3 grid: edge 0 below, 1 right, 2 above, 3 left of it.
    struct Case {
        uint32_t edge;
        double interval;
        std::set<uint32_t> region;
    };
    const Case cases[] = {
        {1, 0.0, {1, 4, 7}}, {1, 1e-11, {1, 4, 7}}, {1, 1e-9, {4}}, {2, 0.0, {3, 4, 5}}, {3, 0.0, {4}},
    };
    for (const Case& c : cases) {
        cx::Corvex grid = cxtest::buildLegacyGrid(3, 3);
        setLegacyInterval(grid, grid.face(4).edgeAt(c.edge), c.interval);
        std::set<uint32_t> region{4};
        cx::ExtractionPrep::growRegion(region, grid);
        EXPECT_EQ(region, c.region) << "edge " << c.edge << " at " << c.interval;
    }
}

TEST(ExtractionPrep, AnInsertedVertexTakesAThirdWeightedBlendOfItsNeighbours)
{
    // Vertex 1 between 0 and 2 on the lower side of a 2 x 1 grid, vertex 4 above it. With
    // intervals 1 and 3 beside it, S = k/3 + 1/3 from either side gives the nearer neighbour
    // 7/12; with both 0, the midpoint.
    struct Case {
        double nearInterval, farInterval, nearWeight;
    };
    for (const Case& c : {Case{1, 3, 7.0 / 12}, Case{3, 1, 5.0 / 12}, Case{0, 0, 0.5}, Case{2, 2, 0.5}}) {
        cx::Corvex grid = cxtest::buildLegacyGrid(2, 1);
        grid.vertex(0).mPoint = {1, 2, 3, 1};
        grid.vertex(2).mPoint = {5, -2, 7, 2};
        setLegacyInterval(grid, legacyEdgeBetween(grid, 0, 1), c.nearInterval);
        setLegacyInterval(grid, legacyEdgeBetween(grid, 1, 2), c.farInterval);
        cx::ExtractionPrep prep(grid);
        prep.placeInsertedVertex(4, 1);
        expectPointNear(grid.vertex(1).mPoint, blend(grid.vertex(2).mPoint, grid.vertex(0).mPoint, c.nearWeight));
    }
    // A reference that is no neighbour says nothing about the line, and a neighbour of the
    // virtual ring has no point: the point stays as it was.
    cx::Corvex grid = cxtest::buildLegacyGrid(2, 1);
    const cx::Vertex::Point before = grid.vertex(1).mPoint;
    cx::ExtractionPrep(grid).placeInsertedVertex(5, 1);
    EXPECT_EQ(grid.vertex(1).mPoint, before);
    ASSERT_TRUE(grid.buildVirtualBorder(1.0));
    for (const uint32_t reference : {0u, 2u}) { // the neighbours beside: 4 and a ring vertex
        cx::ExtractionPrep(grid).placeInsertedVertex(reference, 1);
        EXPECT_EQ(grid.vertex(1).mPoint, before) << reference;
    }
}

TEST(ExtractionPrep, AStarFreeQuadMeshIsLeftAsItIs)
{
    cx::Corvex torus = cxtest::buildLegacyTorus(4);
    const cx::Corvex before(torus);
    cx::ExtractionPrep prep(torus);
    EXPECT_TRUE(prep.mExtraordinary.empty());
    prep.mStepBudget = 1; // one iteration, which finds nothing to do
    prep.run();
    ASSERT_EQ(torus.liveFaceCount(), before.liveFaceCount());
    ASSERT_EQ(torus.edgeCount(), before.edgeCount());
    for (uint32_t v = 0; v < torus.vertexCount(); ++v)
        EXPECT_EQ(torus.vertex(v).mPoint, before.vertex(v).mPoint);
}

TEST(ExtractionPrep, TheSplitPassCutsEveryFaceWhoseOppositeSidesShareAKnot)
{
    // Two 2 x 1 faces stacked, each with T-junctions in the middle of its long sides; the
    // middle one (vertex 4) is shared. Both are cut, the second after the walk restarts.
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                     {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    cx::Corvex mesh = cxtest::buildLegacyMesh(points, {{0, 1, 2, 5, 4, 3}, {3, 4, 5, 8, 7, 6}},
                                              {{true, false, false, true, false, false},
                                               {true, false, false, true, false, false}});
    cx::ExtractionPrep(mesh).run();
    EXPECT_EQ(mesh.liveFaceCount(), 4u);
    EXPECT_FALSE(anyTJunction(mesh));
    EXPECT_EQ(mesh.vertex(4).mValence, 4);
}

TEST(ExtractionPrep, TheLaterSearchesLookOnlyWhenTheEarlierFindNothing)
{
    // Every corner of the cube is a star; vertex 8 splits the edge from 1 to 2 into a
    // T-junction of faces 0 and 3. Face 1 (the top) does not touch it, face 2 does not either,
    // but a face beside face 1's corners does.
    cx::Corvex cube = cxtest::buildLegacyCube();
    uint32_t middle = cx::NO_VERTEX;
    uint32_t piece = cx::NO_EDGE;
    ASSERT_TRUE(cube.splitEdge(legacyEdgeBetween(cube, 1, 2), 0.5, middle, piece));
    const cx::ExtractionPrep prep(cube);
    std::vector<uint32_t> found;
    EXPECT_EQ(prep.collectCandidates({0, 1}, found), 1);
    EXPECT_EQ(found, std::vector<uint32_t>{middle});
    EXPECT_EQ(prep.collectCandidates({1}, found), 3);
    EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()), std::set<uint32_t>{middle});
    EXPECT_EQ(prep.collectCandidates({}, found), 0);
    EXPECT_TRUE(found.empty());
}

TEST(ExtractionPrep, TheCalculationExtendsATJunctionBesideStarsAndPlacesTheVerticesItInserts)
{
    // The cube's edge from 1 to 2 split a quarter of the way: the extensions across faces 0
    // and 3 insert T-junctions a quarter along edges 0-3 and 5-6, and theirs one along 4-7,
    // closing the line round the cube. Each inserted vertex takes 7/12 of its nearer
    // neighbour and 5/12 of the other.
    cx::Corvex cube = cxtest::buildLegacyCube();
    uint32_t middle = cx::NO_VERTEX;
    uint32_t piece = cx::NO_EDGE;
    const uint32_t e = legacyEdgeBetween(cube, 1, 2);
    const double x = cube.edge(e).mVertex[0] == 1 ? 0.25 : 0.75;
    ASSERT_TRUE(cube.splitEdge(e, x, middle, piece));
    const cx::Corvex before(cube);
    cube.calculateSurfaceSafely(); // the extraction after the preparation may refuse the stars
    EXPECT_FALSE(anyTJunction(cube));
    EXPECT_EQ(cube.liveFaceCount(), 10u);
    for (const auto& [nearEnd, farEnd] : {std::pair{0u, 3u}, std::pair{5u, 6u}, std::pair{4u, 7u}}) {
        uint32_t inserted = cx::NO_VERTEX;
        for (uint32_t v = before.vertexCount(); v < cube.vertexCount(); ++v) {
            if (legacyEdgeBetween(cube, v, nearEnd) != cx::NO_EDGE && legacyEdgeBetween(cube, v, farEnd) != cx::NO_EDGE)
                inserted = v;
        }
        ASSERT_NE(inserted, cx::NO_VERTEX) << nearEnd << "-" << farEnd;
        expectPointNear(cube.vertex(inserted).mPoint,
                        blend(cube.vertex(farEnd).mPoint, cube.vertex(nearEnd).mPoint, 7.0 / 12));
    }
}

TEST(ExtractionPrep, ARunThatNeedsMoreStepsThanItsBudgetIsRefused)
{
    // The cube's split edge needs some iterations and extensions: exactly that many steps
    // pass, one fewer is a cxex and the run stops there.
    cx::Corvex cube = cxtest::buildLegacyCube();
    uint32_t middle = cx::NO_VERTEX;
    uint32_t piece = cx::NO_EDGE;
    ASSERT_TRUE(cube.splitEdge(legacyEdgeBetween(cube, 1, 2), 0.25, middle, piece));
    uint64_t needed = 0;
    for (uint64_t budget = 1; budget < 64 && needed == 0; ++budget) {
        cx::Corvex copy(cube);
        cx::ExtractionPrep prep(copy);
        prep.mStepBudget = budget;
        try {
            prep.run();
            needed = budget;
            EXPECT_FALSE(anyTJunction(copy));
        } catch (const cxex& e) {
            EXPECT_NE(e.getFullMessage().find("The type-1 preparation does not settle"), std::string::npos)
                << e.getFullMessage();
        }
    }
    EXPECT_GE(needed, 3u); // an iteration, an extension, and the iteration that finds nothing
}

TEST(ExtractionPrep, ATJunctionOnATriangleOrPentagonSubdividesItFirst)
{
    // A triangle (0, 1, 2) or pentagon (0, 1, 2, 7, 8) whose side from 1 to 2 holds vertex 3 as
    // its T-junction; two quads beyond that side have 3 as a corner. The face becomes one quad
    // per corner round a new centre; the middles of its other sides sit halfway between their
    // ends.
    struct Case {
        std::vector<uint32_t> face;
        std::vector<std::pair<uint32_t, uint32_t>> sides;
    };
    const Case cases[] = {
        {{0, 1, 3, 2}, {{0, 1}, {2, 0}}},
        {{0, 1, 3, 2, 7, 8}, {{0, 1}, {2, 7}, {7, 8}, {8, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, 0.5},
                                                   {3, 1, 0}, {2, 2, 1}, {1, 3, 0}};
        if (c.face.size() > 4)
            points.insert(points.end(), {{-1, 1.5, 0.25}, {-1, 0.5, 0}});
        std::vector<bool> tjunctions(c.face.size(), false);
        tjunctions[1] = true; // the vertex after edge 1, from 1 to 3
        cx::Corvex mesh = cxtest::buildLegacyMesh(points, {c.face, {1, 4, 5, 3}, {3, 5, 6, 2}}, {tjunctions, {}, {}});
        const uint32_t vertices = mesh.vertexCount();
        cx::ExtractionPrep(mesh).run();
        EXPECT_EQ(mesh.liveFaceCount(), c.sides.size() + 3) << c.face.size();
        for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
            if (mesh.isFaceValid(f))
                EXPECT_EQ(mesh.face(f).cornerCount(), 4u) << "face " << f;
        }
        EXPECT_FALSE(anyTJunction(mesh));
        uint32_t placed = 0;
        for (uint32_t m = vertices; m < mesh.vertexCount(); ++m) {
            for (const auto& [a, b] : c.sides) {
                if (legacyEdgeBetween(mesh, m, a) != cx::NO_EDGE && legacyEdgeBetween(mesh, m, b) != cx::NO_EDGE) {
                    expectPointNear(mesh.vertex(m).mPoint, blend(mesh.vertex(a).mPoint, mesh.vertex(b).mPoint, 0.5));
                    ++placed;
                }
            }
        }
        EXPECT_EQ(placed, c.sides.size()) << c.face.size();
    }
}

} // namespace
