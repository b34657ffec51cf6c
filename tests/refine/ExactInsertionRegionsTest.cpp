#include "refine/ExactInsertion.h"

#include "bfun/StarQueries.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using cx4::ExactInsertion;
using Cell = std::pair<int32_t, int32_t>;

// A 5 x 5 grid of unit quads: no star regions, every face four-sided.
class RegionGrid : public ::testing::Test {
protected:
    void SetUp() override { grid = cxtest::buildRegularGrid(manip, 5, 5); }
    std::set<int32_t> faces(const std::vector<Cell>& cells) const
    {
        std::set<int32_t> out;
        for (const Cell& c : cells)
            out.insert(grid.gridFace(c.first, c.second));
        return out;
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
};

TEST_F(RegionGrid, PendingFacesCloseOverQuadsEnclosedOnOppositeSides)
{
    struct Case {
        const char* name;
        std::vector<Cell> input;
        std::vector<Cell> closed;
    };
    const Case cases[] = {
        {"a lone face stays alone", {{2, 2}}, {{2, 2}}},
        {"a quad between two faces left and right joins", {{1, 1}, {3, 1}}, {{1, 1}, {2, 1}, {3, 1}}},
        {"a quad between two faces below and above joins", {{1, 1}, {1, 3}}, {{1, 1}, {1, 2}, {1, 3}}},
        {"a quad touched on adjacent sides stays out", {{1, 2}, {2, 1}}, {{1, 2}, {2, 1}}},
        // (1, 0) joins between (0, 0) and (2, 0); then (1, 1) lies between (1, 0) and (1, 2).
        {"a joined quad encloses the next one",
         {{0, 0}, {2, 0}, {1, 2}},
         {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactInsertion engine(&surface);
        std::set<int32_t> out;
        engine.expandPendingFaces(faces(c.input), out);
        EXPECT_EQ(out, faces(c.closed));
        // Closing in place gives the same set.
        std::set<int32_t> same = faces(c.input);
        engine.expandPendingFaces(same, same);
        EXPECT_EQ(same, faces(c.closed));
        EXPECT_FALSE(engine.regionOverflow());
    }
}

TEST_F(RegionGrid, NoFaceIndexMinusOneSurvivesTheClosure)
{
    ExactInsertion engine(&surface);
    std::set<int32_t> out{-1};
    engine.expandPendingFaces({-1, grid.gridFace(2, 2)}, out);
    EXPECT_EQ(out, faces({{2, 2}}));
}

TEST_F(RegionGrid, ComponentsJoinOverEdgesAndCorners)
{
    struct Case {
        const char* name;
        std::vector<Cell> region;
        std::vector<int32_t> numbers; // by region face, in the order given
    };
    const Case cases[] = {
        {"two faces sharing a corner", {{1, 1}, {2, 2}}, {0, 0}},
        {"two faces sharing an edge", {{2, 2}, {3, 2}}, {0, 0}},
        {"two faces apart, numbered by their smallest face", {{3, 3}, {1, 1}}, {1, 0}},
        {"a diagonal chain and a face apart", {{1, 1}, {2, 2}, {3, 3}, {0, 3}}, {0, 0, 0, 1}},
        // Both origin links run along the bottom border: the walks go on past the border.
        {"border faces side by side", {{1, 0}, {2, 0}}, {0, 0}},
        {"border faces sharing a corner", {{0, 0}, {1, 1}}, {0, 0}},
        {"border faces apart", {{1, 0}, {3, 0}}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactInsertion engine(&surface);
        std::map<int32_t, int32_t> comp;
        engine.labelComponents(faces(c.region), comp);
        ASSERT_EQ(comp.size(), c.region.size());
        for (std::size_t k = 0; k < c.region.size(); ++k)
            EXPECT_EQ(comp[grid.gridFace(c.region[k].first, c.region[k].second)], c.numbers[k]) << k;
    }
    ExactInsertion engine(&surface);
    std::map<int32_t, int32_t> comp;
    engine.labelComponents({}, comp);
    EXPECT_TRUE(comp.empty());
}

TEST_F(RegionGrid, CornerFacesTouchTheRegionOnTwoAdjacentSides)
{
    struct Case {
        const char* name;
        std::vector<Cell> region;
        std::vector<Cell> corners;
    };
    const Case cases[] = {
        {"the inner corner of an L", {{1, 1}, {2, 1}, {1, 2}}, {{2, 2}}},
        {"a quad between opposite sides", {{1, 1}, {3, 1}}, {}},
        {"a quad touched on three sides", {{1, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}, {}},
        {"both inner corners of a diagonal pair", {{1, 1}, {2, 2}}, {{2, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactInsertion engine(&surface);
        std::set<int32_t> corners;
        engine.findCornerFaces(faces(c.region), corners);
        EXPECT_EQ(corners, faces(c.corners));
    }
}

// A strip starts at the middle of the bottom edge of face (2, 2) and heads north into it.
TEST_F(RegionGrid, StripsRunBetweenRegionFaces)
{
    struct Case {
        const char* name;
        std::vector<Cell> region;
        double length;
        std::vector<std::pair<Cell, Cell>> splitEdges; // by grid vertices
        std::vector<Cell> endFaces;
    };
    const Case cases[] = {
        {"the first face ahead is in the region", {{2, 2}}, 0.0, {}, {}},
        {"across one quad with the region left and right",
         {{1, 2}, {3, 2}},
         1.0,
         {{{2, 2}, {2, 3}}, {{3, 2}, {3, 3}}},
         {{2, 3}}},
        {"and on to a region face beyond the next quad",
         {{1, 2}, {3, 2}, {2, 4}},
         2.0,
         {{{2, 2}, {2, 3}}, {{3, 2}, {3, 3}}},
         {}},
        {"a region face on the left only", {{1, 2}, {1, 3}}, 2.0, {{{2, 2}, {2, 3}}, {{2, 3}, {2, 4}}}, {{2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactInsertion engine(&surface);
        std::set<int32_t> endFaces;
        const cx4::LinkHandle start(grid.link(2 * 5 + 2, 0), &surface);
        EXPECT_DOUBLE_EQ(engine.measureStrip(faces(c.region), start, 0.5, endFaces), c.length);
        std::set<int32_t> edges;
        for (const auto& e : c.splitEdges)
            edges.insert(grid.edge(grid.gridVertNumber(e.first.first, e.first.second),
                                   grid.gridVertNumber(e.second.first, e.second.second)));
        EXPECT_EQ(engine.mSplitEdges, edges);
        EXPECT_EQ(endFaces, faces(c.endFaces));
    }
}

// One quad beside a pentagon: a neighbour that is not four-sided always joins, and stops the
// corner scan.
class QuadBesidePentagon : public ::testing::Test {
protected:
    void SetUp() override
    {
        cxtest::MeshLayout layout;
        layout.vertCount = 7;
        layout.positions = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {1.5, 1.5}};
        layout.faces = {{{0, 1, 4, 3}}, {{1, 2, 5, 6, 4}}};
        mesh = cxtest::buildMesh(manip, layout);
    }
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh mesh;
};

TEST_F(QuadBesidePentagon, ThePentagonJoinsAndIsNoCorner)
{
    ExactInsertion engine(&surface);
    std::set<int32_t> out;
    engine.expandPendingFaces({mesh.face(0)}, out);
    EXPECT_EQ(out, (std::set<int32_t>{mesh.face(0), mesh.face(1)}));
    std::set<int32_t> corners;
    engine.findCornerFaces({mesh.face(0)}, corners);
    EXPECT_TRUE(corners.empty());
}

// Two quads below a third that spans both: vertex 4 is an interior T-junction whose link in
// the upper face spans the gap. Its three edges have different intervals.
TEST(RegionVertExtension, RunsAlongTheEdgeBeforeTheGap)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::MeshLayout layout;
    layout.vertCount = 8;
    layout.positions = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {2, 2}};
    layout.faces = {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}, {{3, 4, 5, 7, 6}, {0, 1, 0, 0, 0}}};
    layout.intervals = {{{4, 5}, 2.5}, {{3, 4}, 1.5}, {{1, 4}, 0.75}};
    // Oriented by its link to the west, so that the walk round it meets the gap later.
    layout.orients[4] = {0, 2, cx4::WEST};
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    for (const std::set<int32_t>& region : {std::set<int32_t>{}, std::set<int32_t>{mesh.face(1)}}) {
        ExactInsertion engine(&surface);
        std::set<int32_t> endFaces;
        EXPECT_DOUBLE_EQ(engine.measureVertExtension(region, mesh.vert(4), endFaces), 2.5);
        EXPECT_TRUE(endFaces.empty());
    }
}

// Around a valence-5 star vertex with four rings of quads per sector; the star region covers
// the first two rings.
class RegionStar : public ::testing::Test {
protected:
    void SetUp() override { mesh = cxtest::buildStarPatch(manip, 5, 4); }
    // Face (i, j) of sector k.
    int32_t face(int32_t k, int32_t i, int32_t j) const { return mesh.face((k * 4 + j) * 4 + i); }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh mesh;
};

TEST_F(RegionStar, AQuadOnAdjacentSidesBringsOnlyItsStarRegion)
{
    std::set<uint32_t> region;
    cx4::gatherStarEntriesOfVert(surface, static_cast<uint32_t>(mesh.vert(0)), region);
    ASSERT_EQ(region.count(static_cast<uint32_t>(face(0, 1, 1))), 1u);
    ASSERT_EQ(region.count(static_cast<uint32_t>(face(0, 2, 1))), 0u);
    ASSERT_EQ(region.count(static_cast<uint32_t>(face(0, 1, 2))), 0u);

    // Quad (2, 1) of sector 0 touches (3, 1) and (2, 2) on adjacent sides, and the star
    // region across its left side; neither of the two touches the region.
    ExactInsertion engine(&surface);
    std::set<int32_t> out;
    engine.expandPendingFaces({face(0, 3, 1), face(0, 2, 2)}, out);
    std::set<int32_t> expected{face(0, 3, 1), face(0, 2, 2)};
    cx4::VertStar(&surface, mesh.vert(0)).collectFaces(expected);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.count(face(0, 2, 1)), 0u);

    // Across from the edge between the first two rings of sector 0 lies the star region: the
    // faces round the star vertex, and (1, 0) between them and (2, 0).
    std::set<int32_t> fromEdge{face(0, 2, 0)};
    engine.collectStarFaces(mesh.edge(1, 2), fromEdge);
    EXPECT_TRUE(fromEdge.count(face(0, 1, 0)));
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_TRUE(fromEdge.count(face(k, 0, 0))) << k;
    EXPECT_FALSE(engine.regionOverflow());
}

// A closed torus of quads cut along their diagonals: every vertex a star of valence 6, every
// face a triangle. Any face brings its neighbours and the faces of its stars, so whatever it
// starts from, the closure spreads over the whole mesh, one ring at a time.
TEST(RegionTriangleTorus, PendingFacesCloseOverEveryFace)
{
    constexpr int32_t columns = 6;
    constexpr int32_t rows = 4;
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, cxtest::triangleTorusLayout(columns, rows));
    const std::set<int32_t> all(mesh.faces.begin(), mesh.faces.end());
    ASSERT_EQ(all.size(), 2u * columns * rows);

    const std::vector<std::vector<int32_t>> inputs = {{0}, {47}, {0, 1}, {5, 30}};
    for (const std::vector<int32_t>& input : inputs) {
        std::set<int32_t> start;
        for (const int32_t f : input)
            start.insert(mesh.face(f));
        ExactInsertion engine(&surface);
        std::set<int32_t> out;
        engine.expandPendingFaces(start, out);
        EXPECT_EQ(out, all) << "from face " << input.front();
        engine.expandPendingFaces(start, start);
        EXPECT_EQ(start, all) << "in place, from face " << input.front();
        EXPECT_FALSE(engine.regionOverflow());
    }
}

} // namespace

