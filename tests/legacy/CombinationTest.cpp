// Combinations of vertex control points and the 4 x 4 weight grids of the old extraction.
#include "fixtures/LegacyMeshes.h"
#include "legacy/BezierGrid4.h"
#include "legacy/Combination.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Terms = std::vector<cx::Combination::Term>;

cx::Combination combination(const Terms& terms)
{
    cx::Combination c;
    for (const auto& t : terms)
        c.addTerm(t.index, t.weight);
    return c;
}

TEST(LegacyCombination, Arithmetic)
{
    // Vertex 3 gets 1 + (-1) = 0 and keeps its term; addition alone drops nothing, and prune is
    // what removes it.
    cx::Combination sum = combination({{3, 1.0}}) + combination({{5, 2.0}, {3, -1.0}});
    EXPECT_EQ(sum.terms(), (Terms{{3, 0.0}, {5, 2.0}}));
    sum.prune(1e-10);
    EXPECT_EQ(sum.terms(), (Terms{{5, 2.0}}));
    EXPECT_EQ(sum.weightOf(5), 2.0);
    EXPECT_EQ(sum.weightOf(3), 0.0);

    EXPECT_EQ((combination({{3, 1.0}}) - combination({{5, 2.0}})).terms(), (Terms{{3, 1.0}, {5, -2.0}}));
    const cx::Combination two = combination({{3, 2.0}});
    // Division by zero leaves the weights as they were, so no infinity gets into a combination.
    EXPECT_EQ((two / 0.0).terms(), (Terms{{3, 2.0}}));
    EXPECT_EQ((two / 4.0).terms(), (Terms{{3, 0.5}}));
    EXPECT_EQ((two * 0.0).terms(), (Terms{{3, 0.0}}));
    EXPECT_EQ((0.5 * two).terms(), (Terms{{3, 1.0}}));
    // Position 4 is past the single term: the index reads as NO_VERTEX and the weight as 0.
    EXPECT_EQ(two.termAt(4).index, cx::NO_VERTEX);
    EXPECT_EQ(two.weightAt(4), 0.0);

    cx::Combination withNaN = combination({{1, std::nan("")}, {2, 0.0}});
    // A NaN compares false with any limit, so its term survives even a tolerance of 1.0, while the
    // 0.0 term goes.
    withNaN.prune(1.0);
    EXPECT_EQ(withNaN.termCount(), 1u);
    std::vector<uint32_t> indices{9, 9};
    // The list is replaced, not appended to: both 9s are gone afterwards.
    withNaN.indices(indices);
    EXPECT_EQ(indices, std::vector<uint32_t>{1});
}

TEST(LegacyCombination, EvaluatesAgainstTheVertices)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(1, 1); // (0,0) (1,0) (0,1) (1,1)
    // The weights sum to 1, so w stays 1, and x is 0.25 * (0 + 1 + 0 + 1) = 0.5.
    const cx::Combination mid = combination({{0, 0.25}, {1, 0.25}, {2, 0.25}, {3, 0.25}});
    EXPECT_EQ(mid.evaluate(grid), (cx::Vertex::Point{0.5, 0.5, 0.0, 1.0}));
}

// Entry k holds k + 1, so all 16 values differ and an entry moved to the wrong place shows up.
cx::BezierGrid4 numbered()
{
    cx::BezierGrid4 record;
    record.vertex = 2;
    for (int k = 0; k < 16; ++k)
        record.grid[k] = k + 1.0;
    return record;
}

TEST(LegacyBezierGrid4, QuarterTurnsAndBasisChanges)
{
    const cx::BezierGrid4 start = numbered();
    cx::BezierGrid4 g = start;
    // The argument is a code, not a number of quarter turns: 1 brings entry 15 to the front and is
    // its own inverse, 2 and 3 undo each other, and 7 changes nothing.
    g.rotate(1);
    EXPECT_EQ(g.grid[0], start.grid[15]);
    g.rotate(1);
    EXPECT_EQ(g.grid, start.grid);
    g.rotate(2);
    EXPECT_EQ(g.grid[0], start.grid[12]); // g'(0, 0) = g(3, 0)
    EXPECT_EQ(g.grid[1], start.grid[8]);  // g'(0, 1) = g(2, 0)
    g.rotate(3);
    EXPECT_EQ(g.grid, start.grid);
    g.rotate(7);
    EXPECT_EQ(g.grid, start.grid);

    const cx::BezierGrid4::Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const int mode : {0, 1, 2}) {
        g.applyMatrix(mode, identity);
        EXPECT_EQ(g.grid, start.grid);
    }
    // Mixing rows by m is evaluating with v taken through m's transpose (and columns, u).
    const cx::BezierGrid4::Matrix m = {1, 2, 0, 0, 0, 1, 3, 0, 0, 0, 1, 4, 5, 0, 0, 1};
    const std::array<double, 4> u = {0.1, 0.2, 0.3, 0.4};
    const std::array<double, 4> v = {0.5, -1.0, 2.0, 0.25};
    std::array<double, 4> mv{};
    for (int j = 0; j < 4; ++j) {
        // Sums down column j of m, which is the transpose applied to v: mv[0] = 0.5 * 1 + 0.25 * 5
        // = 1.75.
        for (int k = 0; k < 4; ++k)
            mv[j] += v[k] * m[4 * k + j];
    }
    cx::BezierGrid4 rows = start;
    rows.applyMatrix(0, m);
    EXPECT_NEAR(cx::evaluateTensorBlock(rows, u, v), cx::evaluateTensorBlock(start, u, mv), 1e-12);
    cx::BezierGrid4 columns = start;
    // Mode 1 mixes columns, so the transformed parameter values now go in the u place and the
    // plain ones in the v place.
    columns.applyMatrix(1, m);
    EXPECT_NEAR(cx::evaluateTensorBlock(columns, v, u), cx::evaluateTensorBlock(start, mv, u), 1e-12);
}

TEST(LegacyBezierGrid4, ControlPointsFromTheVertex)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(1, 1);
    const cx::BezierGrid4 record = numbered(); // vertex 2 at (0, 1)
    std::array<cx::Vertex::Point, 16> points{};
    cx::accumulateVertexPoints(record, points, grid);
    // The second call adds to the first: entry 3 weighs 4, so the point (0, 1, 0, 1) comes to 8 in
    // y and w.
    cx::accumulateVertexPoints(record, points, grid);
    EXPECT_EQ(points[3], (cx::Vertex::Point{0, 8, 0, 8}));
    EXPECT_EQ(record.controlPointTerm(3, grid), (cx::Vertex::Point{0, 4, 0, 4}));
    EXPECT_FALSE(record.isZero());
    EXPECT_TRUE(cx::BezierGrid4(0, {}).isZero());
    // The record keeps its weight of 4, but a deleted vertex contributes a zero point.
    grid.deleteVertex(2);
    EXPECT_EQ(record.controlPointTerm(3, grid), cx::Vertex::Point{});
}

} // namespace
