// Batch knot insertion: the same knots and points as inserting one knot at a time, the same
// curve or surface by the reference evaluator, and what is left out; rows moved by raw
// insertion on surfaces with short or odd point arrays.
#include "NurbsReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace nurbsref;

// Draws n values from [lo, hi), then appends the first knot strictly inside the range, if there is
// one, and a copy of the first drawn value. The result has n + 1 or n + 2 unsorted entries, so
// callers take the count from its size. n must be at least 1, because front() needs an element.
std::vector<double> insideValues(std::mt19937& rng, double lo, double hi, int n, const std::vector<double>& knots)
{
    std::uniform_real_distribution<double> at(lo, hi);
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(at(rng));
    // An existing knot inside the range and a repeat of a new one.
    for (double k : knots)
        if (k > lo && k < hi) {
            v.push_back(k);
            break;
        }
    v.push_back(v.front());
    return v;
}

} // namespace

TEST(NurbsRefine, BatchEqualsOneKnotAtATimeOnCurves)
{
    std::mt19937 rng(7);
    for (const Kind kind : {Kind::Clamped, Kind::Unclamped}) {
        for (int order = 2; order <= 6; ++order) {
            const Curve c = randomCurve(rng, kind, order, 5);
            const std::vector<double> values = insideValues(rng, c.tMin(), c.tMax(), 6, c.mKnots[0].mVec);
            Curve batch = c, single = c;
            // The return value counts inserted knots, and the repeated value and the existing knot
            // count too.
            EXPECT_EQ(batch.refineKnots(0, values), static_cast<int32_t>(values.size()));
            for (double v : values)
                single.insertKnot(v);
            ASSERT_TRUE(batch.isValid());
            ASSERT_EQ(batch.mKnots[0].mVec.size(), single.mKnots[0].mVec.size()) << nameOf(kind) << order;
            // Knots are compared exactly, points within a relative 1e-11 that leaves room for
            // rounding.
            for (std::size_t k = 0; k < batch.mKnots[0].mVec.size(); ++k)
                EXPECT_EQ(batch.mKnots[0].mVec[k], single.mKnots[0].mVec[k]);
            ASSERT_EQ(batch.mControlPoints.size(), single.mControlPoints.size());
            for (std::size_t k = 0; k < batch.mControlPoints.size(); ++k)
                EXPECT_TRUE(near(batch.mControlPoints[k], single.mControlPoints[k], 1e-11)) << nameOf(kind) << order << " " << k;
            // Batch and single insertion could agree and both be wrong, so the refined curve is
            // also held against the original through the reference evaluator, at 24 parameters
            // from tMin to tMax.
            const Classic<HPoint> before = classicOf(c), after = classicOf(batch);
            for (double t : sampleParams(c.tMin(), c.tMax()))
                EXPECT_TRUE(near(after.eval(t), before.eval(t), 1e-11)) << nameOf(kind) << order << " t " << t;
        }
    }
}

TEST(NurbsRefine, LeavesOutWhatIsNotInsideAndPeriodicDirections)
{
    std::mt19937 rng(3);
    const Curve c = randomCurve(rng, Kind::Clamped, 4, 3);
    Curve d = c;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(d.refineKnots(0, {c.tMin(), c.tMax(), c.tMin() - 1, c.tMax() + 1, nan}), 0);
    EXPECT_EQ(d.mKnots[0].mVec, c.mKnots[0].mVec);
    EXPECT_EQ(d.mControlPoints, c.mControlPoints);
    const double mid = 0.5 * (c.tMin() + c.tMax());
    EXPECT_EQ(d.refineKnots(0, {c.tMax(), mid, nan}), 1);
    EXPECT_EQ(d.mKnots[0].mVec.size(), c.mKnots[0].mVec.size() + 1);
    EXPECT_EQ(d.refineKnots(0, {}), 0);

    Curve p = randomCurve(rng, Kind::Periodic, 4, 5);
    const Curve q = p;
    // The value is the middle of the knot range, so it is the periodic flag and not its position
    // that keeps it out.
    EXPECT_EQ(p.refineKnots(0, {0.5 * (p.mKnots[0].mVec.front() + p.mKnots[0].mVec.back())}), 0);
    EXPECT_EQ(p.mControlPoints, q.mControlPoints);
    // An invalid curve changes nothing.
    Curve broken = c;
    // One point fewer than knots and order call for makes the curve invalid; the same mid was
    // accepted on the intact curve.
    broken.mControlPoints.pop_back();
    EXPECT_EQ(broken.refineKnots(0, {mid}), 0);
}

TEST(NurbsRefine, SurfaceBatchRefinesEveryRowAlikeInEitherDirection)
{
    std::mt19937 rng(11);
    for (int dimension = 0; dimension < 2; ++dimension) {
        const Surface s = randomSurface(rng, Kind::Unclamped, 4, Kind::Clamped, 3);
        Surface r = s;
        const int n0 = s.getPointCount(0), n1 = s.getPointCount(1);
        // The range of the direction from a curve with its knots.
        Curve line;
        line.mOrder[0] = s.mOrder[dimension];
        line.mKnots[0] = s.mKnots[dimension];
        const int count = dimension == 0 ? n0 : n1;
        // The points only have to be as many as the knots call for; their values are filled in row
        // by row below.
        line.mControlPoints.assign(count, HPoint{});
        const std::vector<double> values = insideValues(rng, line.tMin(), line.tMax(), 4, line.mKnots[0].mVec);
        EXPECT_EQ(r.refineKnots(dimension, values), static_cast<int32_t>(values.size()));
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.getPointCount(dimension), count + static_cast<int>(values.size()));
        // Every row along the direction is that row's curve refined alone.
        const int other = dimension == 0 ? n1 : n0;
        for (int k = 0; k < other; ++k) {
            Curve row = line;
            // Direction 0 runs fastest in storage. With n0 = 6, point 1 of row 2 is at 2 * 6 + 1 =
            // 13 along direction 0 and at 1 * 6 + 2 = 8 along direction 1.
            for (int i = 0; i < count; ++i)
                row.mControlPoints[i] = s.mControlPoints[dimension == 0 ? k * n0 + i : i * n0 + k];
            row.refineKnots(0, values);
            // The row length after refinement: it has grown for dimension 0 and is still n0 for
            // dimension 1.
            const int m0 = r.getPointCount(0);
            for (int i = 0; i < static_cast<int>(row.mControlPoints.size()); ++i)
                EXPECT_EQ(r.mControlPoints[dimension == 0 ? k * m0 + i : i * m0 + k], row.mControlPoints[i]);
        }
        // The same surface by the reference evaluator.
        Curve l0, l1;
        l0.mOrder[0] = s.mOrder[0];
        l0.mKnots[0] = s.mKnots[0];
        l0.mControlPoints.assign(n0, HPoint{});
        l1.mOrder[0] = s.mOrder[1];
        l1.mKnots[0] = s.mKnots[1];
        l1.mControlPoints.assign(n1, HPoint{});
        for (double u : sampleParams(l0.tMin(), l0.tMax(), 7))
            for (double v : sampleParams(l1.tMin(), l1.tMax(), 7))
                EXPECT_TRUE(near(evalSurface(r, u, v), evalSurface(s, u, v), 1e-11)) << dimension << " " << u << "," << v;
    }
}

TEST(NurbsRefine, RawInsertionMovesRowsOfShortAndLongPointArrays)
{
    // Points missing at the end read as zero; extra points beyond the grid are dropped.
    Surface s;
    s.setData({0, 0, 1, 1}, {0, 0, 1, 1}, 3, 3, false, false); // 3 x 3 points
    // x holds the point's old index, so the expected arrays below show where it moved.
    for (int k = 0; k < 9; ++k)
        s.mControlPoints[k] = {double(k), 0, 0, 1};
    Surface shortArray = s;
    // Old row 2 keeps only point 6. The new zero row lands at index 2, so old row 2 moves to row 3
    // as 6, 0, 0.
    shortArray.mControlPoints.resize(7);
    shortArray.insertKnotRaw(1, 2, 0.5);
    ASSERT_EQ(shortArray.mControlPoints.size(), 12u);
    const double expected[12] = {0, 1, 2, 3, 4, 5, 0, 0, 0, 6, 0, 0};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(shortArray.mControlPoints[k].x, expected[k]) << k;
    Surface longArray = s;
    longArray.mControlPoints.resize(14, HPoint{99, 0, 0, 1});
    // A new point goes in at position 3, the end of each row, and the five points with x = 99
    // beyond the 9 of the grid disappear: 3 rows of 4 give 12.
    longArray.insertKnotRaw(0, 3, 1.0);
    ASSERT_EQ(longArray.mControlPoints.size(), 12u);
    const double rows[12] = {0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(longArray.mControlPoints[k].x, rows[k]) << k;
}
