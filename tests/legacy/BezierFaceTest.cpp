// The Bezier cell of the older mesh's knot grids: evaluation with its snapping at corners and
// sides, weights, de Casteljau splits, compaction, combinations; and the mesh's point and edge
// queries that read the cells.
#include "fixtures/LegacyMeshes.h"

#include "foundation/Exception.h"
#include "legacy/BezierFace.h"
#include "legacy/Corvex.h"
#include "legacy/FaceParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Point = cx::Vertex::Point;

// Four vertices with independent points; a cell whose 16 control points are distinct
// combinations of them (vertex v weighs (k + 1)^(v + 1) / 20^(v + 1) into point k).
struct CellFixture : testing::Test {
    void SetUp() override
    {
        const Point points[4] = {{1, 2, 3, 1}, {-2, 0.5, 1, 1}, {0.25, -1, 4, 2}, {3, 3, -3, 0.5}};
        for (uint32_t v = 0; v < 4; ++v)
            mesh.vertex(v).mPoint = points[v];
        cell.reserveTerms(4);
        for (uint32_t v = 0; v < 4; ++v) {
            cx::BezierGrid4::Grid g;
            for (int k = 0; k < 16; ++k)
                g[k] = std::pow((k + 1) / 20.0, v + 1.0) + 0.01 * v;
            cell.appendTerm(v, g);
        }
    }
    // Control point k summed by hand, deleted vertices included.
    Point net(int k) const
    {
        Point sum{};
        for (const cx::CellTerm& term : cell) {
            const Point& p = mesh.vertex(term.vertex).mPoint;
            sum.x += term.grid[k] * p.x, sum.y += term.grid[k] * p.y, sum.z += term.grid[k] * p.z,
                sum.w += term.grid[k] * p.w;
        }
        return sum;
    }
    // The tensor Bernstein sum of the hand-made net: the independent reference.
    Point plain(double u, double v) const
    {
        const auto b = [](int i, double x) {
            const double c[4] = {1, 3, 3, 1};
            return c[i] * std::pow(x, i) * std::pow(1 - x, 3 - i);
        };
        Point sum{};
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                const Point p = net(4 * j + i);
                const double w = b(i, u) * b(j, v);
                sum.x += w * p.x, sum.y += w * p.y, sum.z += w * p.z, sum.w += w * p.w;
            }
        }
        return sum;
    }
    cx::Corvex mesh = cxtest::buildLegacyMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    cx::BezierFace cell;
};

void expectNear(const Point& a, const Point& b, double tol = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

TEST_F(CellFixture, EvaluateSnapsCornersAndSidesAndMatchesTheBernsteinSum)
{
    const struct { double u, v; int k; } corners[] = {{0, 0, 0}, {1, 0, 3}, {0, 1, 12}, {1, 1, 15}, {1e-11, 1.00000000005, 12}};
    for (const auto& c : corners)
        EXPECT_EQ(cell.evaluate(mesh, c.u, c.v), net(c.k)) << c.k;
    // Near an end a side's curve is taken: equal to the plain sum at the snapped parameter.
    expectNear(cell.evaluate(mesh, 1e-11, 0.5), plain(0, 0.5));
    expectNear(cell.evaluate(mesh, 1.00000000005, 0.5), plain(1, 0.5));
    expectNear(cell.evaluate(mesh, 0.5, 0), plain(0.5, 0));
    for (const double u : {0.3, 1.5, -0.25})
        expectNear(cell.evaluate(mesh, u, 0.7), plain(u, 0.7), 1e-10);

    // A deleted vertex leaves corners and sides but still shapes the inside.
    mesh.deleteVertex(3);
    const Point corner = cell.evaluate(mesh, 0, 0);
    const cx::CellTerm* kept = cell.findTerm(3);
    ASSERT_NE(kept, nullptr);
    const Point& p3 = mesh.vertex(3).mPoint;
    expectNear(corner, Point{net(0).x - kept->grid[0] * p3.x, net(0).y - kept->grid[0] * p3.y,
                             net(0).z - kept->grid[0] * p3.z, net(0).w - kept->grid[0] * p3.w});
    expectNear(cell.evaluate(mesh, 0.5, 0.5), plain(0.5, 0.5));
}

TEST_F(CellFixture, WeightsUseTheEndBasisBeyondTheCellAndSumToOneForAPartition)
{
    std::vector<cx::VertexWeight> w;
    cell.weightsAt(1.5, 0.0, w);
    ASSERT_EQ(w.size(), 4u);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_DOUBLE_EQ(w[v].weight, cell.begin()[v].grid[3]) << v; // basis (0, 0, 0, 1), v basis (1, 0, 0, 0)
    w.clear();
    cell.weightsAt(-0.2, 2.0, w);
    EXPECT_DOUBLE_EQ(w[1].weight, cell.begin()[1].grid[12]);
    // Just past 1 the Bernstein values at u itself, no snapping.
    w.clear();
    const double u = 1.00000000005;
    cell.weightsAt(u, 0.0, w);
    const cx::BezierGrid4::Grid& g = cell.begin()[2].grid;
    const double a = 1 - u;
    EXPECT_DOUBLE_EQ(w[2].weight, a * a * a * g[0] + 3 * a * a * u * g[1] + 3 * a * u * u * g[2] + u * u * u * g[3]);

    // All-one coefficients weigh 1 everywhere; two terms of one vertex give two entries.
    cx::BezierFace one;
    one.reserveTerms(2);
    cx::BezierGrid4::Grid ones;
    ones.fill(1.0);
    one.appendTerm(9, ones);
    for (const double t : {0.0, 0.37, 1.0}) {
        w.clear();
        one.weightsAt(t, 1 - t, w);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NEAR(w[0].weight, 1.0, 1e-15);
    }
    one.appendTerm(9, ones);
    w.clear();
    one.weightsAt(0.5, 0.5, w);
    EXPECT_EQ(w.size(), 2u);
    w.clear();
    cx::BezierFace().weightsAt(0.5, 0.5, w);
    EXPECT_TRUE(w.empty());
}

TEST_F(CellFixture, SplitKeepsEachHalfOfTheSurface)
{
    for (const int side : {0, 1}) {
        for (const int direction : {0, 1}) {
            cx::BezierFace half = cell;
            half.split(direction, 0.3, side);
            for (const double x : {0.0, 0.25, 0.8, 1.0}) {
                const double along = side == 0 ? 0.3 * x : 0.3 + 0.7 * x;
                const Point expected = direction == 0 ? plain(along, 0.6) : plain(0.6, along);
                expectNear(direction == 0 ? half.evaluate(mesh, x, 0.6) : half.evaluate(mesh, 0.6, x), expected);
            }
        }
    }
    cx::BezierFace zero = cell;
    zero.split(0, 0.0, 0);
    for (const cx::CellTerm& term : zero)
        EXPECT_TRUE(term.isZero());
    EXPECT_EQ(zero.count, 4);
    cx::BezierFace whole = cell;
    whole.split(0, 1.0, 0);
    expectNear(whole.evaluate(mesh, 0.4, 0.4), cell.evaluate(mesh, 0.4, 0.4), 0.0);
    whole.split(1, 1.0, 1);
    EXPECT_TRUE(whole.begin()->isZero());
}

TEST(BezierCell, CompactMergesByVertexAndDropsZeroTerms)
{
    cx::BezierGrid4::Grid a, b, tiny;
    for (int k = 0; k < 16; ++k)
        a[k] = k + 1, b[k] = 0.5 * k - 2, tiny[k] = 1e-11;
    cx::BezierFace distinct;
    distinct.reserveTerms(3);
    distinct.appendTerm(7, a);
    distinct.appendTerm(3, b);
    EXPECT_FALSE(distinct.compact());
    EXPECT_EQ(distinct.begin()[0].vertex, 7u); // order kept
    EXPECT_EQ(distinct.capacity, 3);

    cx::BezierFace repeated;
    repeated.reserveTerms(4);
    repeated.appendTerm(7, a);
    repeated.appendTerm(3, b);
    repeated.appendTerm(7, b);
    repeated.appendTerm(5, tiny);
    EXPECT_TRUE(repeated.compact());
    ASSERT_EQ(repeated.count, 2);
    EXPECT_EQ(repeated.capacity, 2);
    EXPECT_EQ(repeated.begin()[0].vertex, 3u);
    EXPECT_EQ(repeated.begin()[1].vertex, 7u);
    EXPECT_DOUBLE_EQ(repeated.begin()[1].grid[5], a[5] + b[5]);

    // One combination term per vertex, weights summed; a zero weight still names its vertex.
    cx::BezierFace twice;
    twice.reserveTerms(3);
    twice.appendTerm(4, a);
    twice.appendTerm(4, b);
    twice.appendTerm(6, cx::BezierGrid4::Grid{});
    const cx::Combination c = twice.controlCombination(5);
    ASSERT_EQ(c.termCount(), 2u);
    EXPECT_DOUBLE_EQ(c.weightOf(4), a[5] + b[5]);
    EXPECT_EQ(c.termAt(1).index, 6u);
    std::array<cx::Combination, 4> side;
    twice.boundaryCombinations(1, side);
    EXPECT_DOUBLE_EQ(side[2].weightOf(4), a[11] + b[11]);
}

TEST(BezierCell, CopiesAreDeepSelfAssignmentKeepsTermsAndRoomIsChecked)
{
    cx::BezierFace cell;
    cell.reserveTerms(2);
    cx::BezierGrid4::Grid g{};
    g[0] = 2.0;
    cell.appendTerm(1, g);
    cx::BezierFace& alias = cell;
    cell = alias; // freed before copying, this read released memory
    ASSERT_EQ(cell.count, 1);
    EXPECT_EQ(cell.begin()->vertex, 1u);
    EXPECT_EQ(cell.begin()->grid[0], 2.0);

    cx::BezierFace copy = cell;
    copy.appendTerm(2, g);
    EXPECT_EQ(cell.count, 1);
    EXPECT_THROW(copy.appendTerm(3, g), cxex);
    EXPECT_EQ(copy.count, 2);
    copy.growBy(1);
    copy.appendTerm(3, g);
    EXPECT_EQ(copy.count, 3);
    EXPECT_THROW(cx::BezierFace().reserveTerms(256), cxex);
}

// Two unit faces side by side (face 0 left, 1 right), each with a knot grid of two cells along
// s (world y) whose coefficients tell face, cell and control point apart.
struct GridFixture : testing::Test {
    void SetUp() override
    {
        for (uint32_t f = 0; f < 2; ++f) {
            auto cells = std::make_shared<cx::KnotGrid::Patches>(2);
            for (uint32_t c = 0; c < 2; ++c) {
                (*cells)[c].reserveTerms(1);
                cx::BezierGrid4::Grid g;
                for (int k = 0; k < 16; ++k)
                    g[k] = 100 * f + 16 * c + k;
                (*cells)[c].appendTerm(0, g);
            }
            mesh.face(f).setKnotGrid(cx::safe_ptr<cx::KnotGrid>(std::make_shared<cx::KnotGrid>(
                std::vector<double>{0, 0.5, 1}, std::vector<double>{0, 1}, cx::safe_ptr<cx::KnotGrid::Patches>(cells))));
        }
    }
    cx::Corvex mesh = cxtest::buildLegacyGrid(2, 1);
};

TEST_F(GridFixture, EdgeControlPointsRunFromVertexZeroToVertexOne)
{
    // The shared edge joins vertices 1 (bottom) and 4 (top): side v = 0 of face 0 (its s
    // axis runs up from vertex 1), side v = 1 of face 1.
    const uint32_t e = cxtest::legacyEdgeBetween(mesh, 1, 4);
    const auto expected = [&](bool fromFace0) {
        std::vector<double> up = fromFace0 ? std::vector<double>{0, 1, 2, 3, 16, 17, 18, 19}
                                           : std::vector<double>{112, 113, 114, 115, 128, 129, 130, 131};
        if (mesh.edge(e).vertex(0) != 1)
            std::reverse(up.begin(), up.end());
        return up;
    };
    const auto weights = [](const std::vector<cx::Combination>& points) {
        std::vector<double> w;
        for (const cx::Combination& c : points)
            w.push_back(c.weightOf(0));
        return w;
    };
    std::vector<cx::Combination> points;
    ASSERT_EQ(mesh.edgeBezierPoints(e, points), 2u);
    EXPECT_EQ(weights(points), expected(mesh.edge(e).face(0) == 0));

    // A border face is passed over; with no grid on either side nothing is appended.
    mesh.face(mesh.edge(e).face(0)).setBorder(true);
    points.clear();
    EXPECT_EQ(mesh.edgeBezierPoints(e, points), 2u);
    EXPECT_EQ(weights(points), expected(mesh.edge(e).face(1) == 0));
    mesh.face(0).setKnotGrid({});
    mesh.face(1).setKnotGrid({});
    points.clear();
    EXPECT_EQ(mesh.edgeBezierPoints(e, points), 0u);
    EXPECT_TRUE(points.empty());
}

TEST_F(GridFixture, FacePointsEvaluateThroughTheirCellOnlyOnceCalculated)
{
    mesh.vertex(0).mPoint = {2, 0, 0, 1};
    const cx::FaceParameter p(0.75, 0.5, 1);
    cx::Vertex::Point out{-1, -1, -1, -1};
    const cx::Vertex::Point untouched = out;
    p.evaluatePoint(out, mesh); // the surface awaits its calculation
    EXPECT_EQ(out, untouched);
    p.evaluate(mesh, out);
    // Cell 1 of face 1 at (0.5, 0.5): coefficients 116 + i + 4j are linear, 116 + 3u + 12v.
    EXPECT_NEAR(out.x, 2 * 123.5, 1e-12);
    out = untouched;
    cx::FaceParameter().evaluate(mesh, out);
    EXPECT_EQ(out, untouched);
    mesh.mAllFacesDirty = false;
    p.evaluatePoint(out, mesh);
    EXPECT_NEAR(out.x, 2 * 123.5, 1e-12);
}

} // namespace
