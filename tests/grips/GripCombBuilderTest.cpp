/*
 * The builder under test expresses points of a mesh as weighted sums of grips, and these tests
 * compare the weights with values worked out from the knot intervals. They cover points on edges,
 * walker positions, face centres and the grips of a compound grip. The grid fixture puts grip v at
 * vertex v, so vertex indices serve directly as keys of the expected weights. Its intervals are
 * set per column and row before the centre gets its compound grip. Grips are expanded either by
 * force or only where a set of marked grips allows it.
 */
#include "grips/GripCombBuilder.h"

#include "GripTestSupport.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using cx4::Comb;
using cx4::GripCombBuilder;

namespace {

// Compass indices of grid vertices, which are oriented by their EAST link.
constexpr int32_t kNorth = 0;
// The same numbers serve as spokes and sectors of the centre's compound grip: sector s lies
// between spokes s and s + 1, so sector kNorth is the north-west one.
constexpr int32_t kWest = 1;
constexpr int32_t kSouth = 2;
constexpr int32_t kEast = 3;

// A 4 x 4 grid, one grip per vertex (grip v at vertex v), column i of interval du[i] and row j
// of interval dv[j]; vertex (2, 2) gets a compound grip of one grip per spoke and sector.
struct BuilderGrid {
    // The unoriented vertices are fixture numbers, five to a row, and have to enter the layout
    // before the mesh is built from it.
    BuilderGrid(const std::vector<double>& du, const std::vector<double>& dv,
                const std::set<int32_t>& unoriented = {})
    {
        cxtest::MeshLayout layout = cxtest::gridLayout(4, 4);
        for (const int32_t v : unoriented)
            layout.unorientedVerts.insert(v);
        grid = cxtest::buildMesh(manip, layout);
        grid.columns = 4;
        grid.rows = 4;
        grips = &griptest::giveVertGrips(surface);
        // Four columns of faces have five rows of horizontal edges. All edges of a column get the
        // same interval, so opposite sides of a face agree.
        for (int32_t j = 0; j <= 4; ++j)
            for (int32_t i = 0; i < 4; ++i)
                manip.setInterval(edge(i, j, i + 1, j), du[static_cast<size_t>(i)]);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i <= 4; ++i)
                manip.setInterval(edge(i, j, i, j + 1), dv[static_cast<size_t>(j)]);
        manip.commitStep();
        griptest::giveCompound(*grips, centre(), {1, 1, 1, 1});
    }
    int32_t vert(int32_t i, int32_t j) const { return grid.gridVert(i, j); }
    int32_t edge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        return grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1));
    }
    int32_t centre() const { return vert(2, 2); }
    int32_t gripAt(int32_t sector, int32_t i, int32_t j) const
    {
        return cx4::FnGrip(surface).getGripAt(centre(), sector, i, j);
    }

    cx4::CorvexSurface surface;
    // Declared after the surface it edits, because members are initialized in declaration order.
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
    // Points at the extension returned by giveVertGrips; the fixture does not own it.
    cx4::ExGrip* grips = nullptr;
};

} // namespace

// The second end's weight is x / d: with interval d = 4 and x = 1 it is 0.25. An interval of 0 has
// no such fraction, so the point is the midpoint.
TEST(GripCombBuilder, EdgePointsInterpolateTheEndsByTheKnotFraction)
{
    BuilderGrid g({4, 1, 1, 0}, {1, 1, 1, 1});
    const GripCombBuilder builder(g.surface);
    struct Case {
        int32_t column;
        double x;
        double firstWeight;
        double secondWeight;
    };
    const Case cases[] = {
        {0, 1.0, 0.75, 0.25}, {0, 0.0, 1.0, 0.0}, {0, 4.0, 0.0, 1.0}, {1, 0.5, 0.5, 0.5},
        {3, 0.0, 0.5, 0.5},   {3, 7.0, 0.5, 0.5}, // interval 0: the midpoint whatever x is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " x " << c.x);
        const cx4::EdgeHandle e(g.edge(c.column, 1, c.column + 1, 1), &g.surface);
        const Comb comb = builder.edgePointComb(e.index(), c.x);
        EXPECT_EQ(comb.getGeometry(), &g.surface);
        // The ends are taken from the edge itself, since x is measured from vert(true), whichever
        // grid vertex that is.
        griptest::expectCombWeights(comb, {{e.vert(true).index(), c.firstWeight}, {e.vert(false).index(), c.secondWeight}});
    }
}

// Both walkers stand at distance 1 on the same edge of interval 4 but start from opposite ends, so
// the weights swap. Measuring from the edge's first vertex in both cases would give equal combs.
TEST(GripCombBuilder, WalkerPointsReadTheDistanceFromTheWalkersOwnVertex)
{
    BuilderGrid g({4, 1, 1, 1}, {1, 1, 1, 1});
    const GripCombBuilder builder(g.surface);
    const cx4::EdgeHandle e(g.edge(0, 1, 1, 1), &g.surface);
    const int32_t p = e.vert(true).index();
    const int32_t q = e.vert(false).index();
    const cx4::LinkHandle fromP = e.firstLink();
    const cx4::LinkHandle fromQ = e.linkFromVert(q);
    ASSERT_NE(fromQ.index(), -1);

    griptest::expectCombWeights(builder.walkerPointComb(cx4::MeshWalker(fromP, 1.0)), {{p, 0.75}, {q, 0.25}});
    griptest::expectCombWeights(builder.walkerPointComb(cx4::MeshWalker(fromQ, 1.0)), {{p, 0.25}, {q, 0.75}});
    // A walker standing on a vertex has no edge fraction, and its comb is that vertex's grip
    // alone.
    const cx4::MeshWalker onVert(cx4::VertHandle(g.centre(), &g.surface), kNorth, 0, cx4::NO_HANDED);
    ASSERT_TRUE(onVert.isValid());
    griptest::expectCombWeights(builder.walkerPointComb(onVert), {{g.centre(), 1.0}});
}

TEST(GripCombBuilderFaces, CentresAverageTheCornersOnly)
{
    // Each of the n listed corners is expected to weigh 1 / n. The L-shape leaves out vertex 3, so
    // the other five weigh 1/5 each.
    struct Case {
        const char* name;
        cxtest::TestMesh (*build)(cx4::TopologyManip&);
        int32_t face;
        std::vector<int32_t> corners; // fixture vertices
    };
    const Case cases[] = {
        {"quad", [](cx4::TopologyManip& m) { return cxtest::buildRegularGrid(m, 1, 1); }, 0, {0, 1, 2, 3}},
        // Vertex 4 is a T-junction on face 2's side: no weight.
        {"T-junction", &cxtest::buildTJunctionGrid, 2, {3, 5, 7, 6}},
        {"pentagon", &cxtest::buildPentagon, 0, {0, 1, 2, 3, 4}},
        // The reflex corner's link has valence offset 2 and is passed over.
        {"L-shape", &cxtest::buildLShape, 0, {0, 1, 2, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip(surface);
        const cxtest::TestMesh mesh = c.build(manip);
        griptest::giveVertGrips(surface);
        std::map<int32_t, double> expected;
        // Fixture vertex numbers are translated to mesh indices, which are the grip indices here.
        for (const int32_t v : c.corners)
            expected[mesh.vert(v)] = 1.0 / static_cast<double>(c.corners.size());
        griptest::expectCombWeights(GripCombBuilder(surface).faceCenterComb(mesh.face(c.face)), expected);
    }
}

TEST(GripCombBuilder, SpokeGripsLieAThirdOfTheWayOrByTheIntervals)
{
    // Rows 2 and 3 (north of the centre) have intervals 1 and 2, columns 1 and 0 (west) 3 and 3.
    BuilderGrid g({3, 3, 1, 1}, {1, 1, 1, 2});
    const GripCombBuilder builder(g.surface);
    struct Case {
        int32_t spoke;
        int32_t next; // the vertex one step along the spoke
        // With e the interval next to the centre and d the one beyond it, the grip lies e / (2e +
        // d) along the spoke. North has e = 1 and d = 2, so the fraction is 1/4 and the centre
        // keeps 3/4. Equal intervals give 1/3 whatever their size, as on the west spoke with 3 and
        // 3.
        double vertWeight;
    };
    const Case cases[] = {
        {kNorth, g.vert(2, 3), 0.75}, // e = 1, d = 2
        {kWest, g.vert(1, 2), 2.0 / 3.0},
        {kSouth, g.vert(2, 1), 2.0 / 3.0},
        {kEast, g.vert(3, 2), 2.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spoke " << c.spoke);
        const int32_t grip = g.gripAt(c.spoke, 1, 0);
        griptest::expectCombWeights(builder.gripCombForced(grip), {{g.centre(), c.vertWeight}, {c.next, 1.0 - c.vertWeight}});
        // A spoke grip has no neighbour to expand: marking changes nothing.
        griptest::expectCombWeights(builder.gripCombMarked(grip, {}), {{g.centre(), c.vertWeight}, {c.next, 1.0 - c.vertWeight}});
    }
    griptest::expectCombWeights(builder.gripCombForced(g.centre()), {{g.centre(), 1.0}});
}

// The number 3 * 5 + 2 is column 2 of row 3, the end of the north spoke. The interval beyond that
// vertex is not used, and the fraction is 1/3, as if both intervals were equal.
TEST(GripCombBuilder, SpokeEndingAtAnUnorientedVertexTakesTheUniformWeights)
{
    // Vertex (2, 3) has no regular orientation; intervals 1 then 2 would otherwise give 3/4.
    BuilderGrid g({1, 1, 1, 1}, {1, 1, 1, 2}, {3 * 5 + 2});
    const GripCombBuilder builder(g.surface);
    griptest::expectCombWeights(builder.gripCombForced(g.gripAt(kNorth, 1, 0)), {{g.centre(), 2.0 / 3.0}, {g.vert(2, 3), 1.0 / 3.0}});
}

TEST(GripCombBuilder, InnerGripsAreTheBilinearPointOfTheirSector)
{
    struct Case {
        std::vector<double> du;
        std::vector<double> dv;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
        {{2, 3, 1, 0.5}, {1, 4, 2, 3}},
        {{1, 0.25, 5, 2}, {3, 1, 0.5, 1}},
    };
    for (const Case& c : cases) {
        BuilderGrid g(c.du, c.dv);
        const GripCombBuilder builder(g.surface);
        // Sector s lies between spoke s and spoke s + 1; its corners one, two and three links
        // round its face from the centre.
        struct Sector {
            int32_t sector;
            // c1 ends spoke s, c3 ends spoke s + 1, and c2 is the corner diagonally opposite the
            // centre.
            int32_t c1, c2, c3;
            double a, b; // fractions along spoke s and spoke s + 1
        };
        // The first argument is the interval touching the centre and the second the next one
        // outwards; swapping them changes the result unless they are equal.
        const auto fraction = [](double e, double d) { return e / (2 * e + d); };
        const Sector sectors[] = {
            {kNorth, g.vert(2, 3), g.vert(1, 3), g.vert(1, 2), fraction(c.dv[2], c.dv[3]), fraction(c.du[1], c.du[0])},
            {kWest, g.vert(1, 2), g.vert(1, 1), g.vert(2, 1), fraction(c.du[1], c.du[0]), fraction(c.dv[1], c.dv[0])},
            {kSouth, g.vert(2, 1), g.vert(3, 1), g.vert(3, 2), fraction(c.dv[1], c.dv[0]), fraction(c.du[2], c.du[3])},
            {kEast, g.vert(3, 2), g.vert(3, 3), g.vert(2, 3), fraction(c.du[2], c.du[3]), fraction(c.dv[2], c.dv[3])},
        };
        for (const Sector& s : sectors) {
            SCOPED_TRACE(testing::Message() << "intervals " << c.du[0] << "... sector " << s.sector);
            const double a = s.a;
            const double b = s.b;
            // In the second case sector kNorth has a = 2 / (4 + 3) = 2/7 and b = 3 / (6 + 2) =
            // 3/8. The centre, c1, c2 and c3 then weigh 25/56, 10/56, 6/56 and 15/56, which add up
            // to 1.
            griptest::expectCombWeights(builder.gripCombForced(g.gripAt(s.sector, 1, 1)),
                          {{g.centre(), (1 - a) * (1 - b)}, {s.c1, a * (1 - b)}, {s.c2, a * b}, {s.c3, (1 - a) * b}});
        }
    }
}

// Equal intervals make both fractions 1/3, so the centre weighs 2/3 * 2/3 = 4/9. Marking both
// spoke neighbours must give the same comb as forcing, because then neither of them is left
// standing for itself.
TEST(GripCombBuilder, InnerGripOfARegularQuadWeighsFourNinthsTwoNinthsAndOneNinth)
{
    BuilderGrid g({1, 1, 1, 1}, {1, 1, 1, 1});
    const int32_t left = g.gripAt(kNorth, 1, 0);
    const int32_t right = g.gripAt(kWest, 1, 0);
    const std::map<int32_t, double> expected = {
        {g.centre(), 4.0 / 9}, {g.vert(2, 3), 2.0 / 9}, {g.vert(1, 2), 2.0 / 9}, {g.vert(1, 3), 1.0 / 9}};
    const GripCombBuilder builder(g.surface);
    griptest::expectCombWeights(builder.gripCombForced(g.gripAt(kNorth, 1, 1)), expected);
    griptest::expectCombWeights(builder.gripCombMarked(g.gripAt(kNorth, 1, 1), {left, right}), expected);
}

// The marked set names the grips that are to be expanded into others. As soon as one spoke
// neighbour is missing from it, the inner grip is left + right - centre rather than the bilinear
// point. The weights still add up to 1, though the centre's is negative.
TEST(GripCombBuilder, InnerGripWithANeighbourLeftAsItIsIsTheParallelogramPoint)
{
    BuilderGrid g({1, 1, 1, 1}, {1, 1, 1, 2});
    const GripCombBuilder builder(g.surface);
    const int32_t inner = g.gripAt(kNorth, 1, 1);
    const int32_t left = g.gripAt(kNorth, 1, 0);
    const int32_t right = g.gripAt(kWest, 1, 0);
    // Nothing marked: the fourth corner of the parallelogram on the centre and both neighbours.
    griptest::expectCombWeights(builder.gripCombMarked(inner, {}), {{left, 1.0}, {right, 1.0}, {g.centre(), -1.0}});
    // Only the left one marked: it is expanded, but the right one stands for itself.
    griptest::expectCombWeights(builder.gripCombMarked(inner, {left}),
                  {{g.centre(), 0.75 - 1.0}, {g.vert(2, 3), 0.25}, {right, 1.0}});
}

// Without a face there are no other corners to interpolate between, so the whole weight falls on
// the grip of the border vertex.
TEST(GripCombBuilder, InnerGripOfAFacelessSectorIsItsVertexGrip)
{
    BuilderGrid g({1, 1, 1, 1}, {1, 1, 1, 1});
    // A boundary vertex with a compound grip: its sectors outside the surface have no face.
    const int32_t border = g.vert(2, 0);
    griptest::giveCompound(*g.grips, border, {1, 1, 1, 1});
    cx4::VertCompass compass(&g.surface, border);
    ASSERT_TRUE(compass.isValid());
    int32_t faceless = 0;
    const GripCombBuilder builder(g.surface);
    const cx4::FnGrip fn(g.surface);
    for (int32_t s = 0; s < 4; ++s) {
        // The compass index is used as the sector number as well, so the face found here is the
        // one that sector s would lie in.
        if (compass.seekCompass(s).getFaceIndex() != -1)
            continue;
        ++faceless;
        SCOPED_TRACE(testing::Message() << "sector " << s);
        griptest::expectCombWeights(builder.gripCombForced(fn.getGripAt(border, s, 1, 1)), {{border, 1.0}});
    }
    // Vertex (2, 0) lies in the middle of the bottom row, so two of its four sectors are outside.
    // The count also keeps the test from passing when the loop finds no such sector.
    EXPECT_EQ(faceless, 2);
}
