/*
 * Exercises the Bezier routines that split, restrict, raise, reverse and evaluate curves and
 * patches given as flat arrays with strides. The splitting and raising calls overwrite their
 * input, so each test holds on to a copy of the original values and compares against it. Curve
 * shapes are checked at a few parameters with the Bernstein form and a small tolerance, while
 * results that should need no rounding, or the same rounding as another call sequence, are
 * compared with EXPECT_EQ. Random data comes from generators with fixed seeds, so a failing case
 * can be repeated.
 */
#include "geometry/BezierCurve.h"
#include "fixtures/PointNear.h"

#include "GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;

using cxtest::bernstein;

// The generator is taken by reference and moves on with each draw, so two calls in a row give
// different values and the order of the calls is part of the test data.
std::vector<double> randomValues(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<double> dist(-5.0, 5.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = dist(rng);
    return v;
}

// Curve c of a block as a plain vector.
std::vector<double> curveOf(const std::vector<double>& block, int degree, int pointStride,
                            int curveStride, int c)
{
    std::vector<double> v;
    // Value i of curve c sits at c * curveStride + i * pointStride. For column 2 of a grid with
    // four values per row (point stride 4, curve stride 1) that reads entries 2, 6 and 10.
    for (int i = 0; i <= degree; ++i)
        v.push_back(block[c * curveStride + i * pointStride]);
    return v;
}

using cxtest::expectNear;

// A 4 x 3 grid stored row-major; blocks of its columns interleave, so a stray write or a
// wrong stride shows in the neighbouring curves.
struct ColumnBlock : ::testing::Test {
    static constexpr int kRowLength = 4;
    static constexpr int kRows = 3;
    // The declaration order matters: grid is filled from rng and original copies grid, and members
    // are initialised in the order they are declared.
    std::mt19937 rng{7};
    std::vector<double> grid = randomValues(rng, kRowLength * kRows);
    const std::vector<double> original = grid;
};

TEST_F(ColumnBlock, LeftAndRightPartsReparametriseEveryCurve)
{
    const int degree = kRows - 1;
    // The last two parameters lie outside 0 to 1, so splitting is also checked where it extends
    // the curve instead of cutting it.
    for (double x : {0.3, 0.8, 1.25, -0.5}) {
        std::vector<double> left = original;
        std::vector<double> right = original;
        // Arguments after the data are the step between points of one curve, the step between
        // curves and the number of curves. Here each column is a curve, so the point step is a
        // whole row.
        cx4::keepLeftPart(x, degree, left.data(), kRowLength, 1, kRowLength);
        cx4::keepRightPart(x, degree, right.data(), kRowLength, 1, kRowLength);
        for (int c = 0; c < kRowLength; ++c) {
            const auto before = curveOf(original, degree, kRowLength, 1, c);
            const auto l = curveOf(left, degree, kRowLength, 1, c);
            const auto r = curveOf(right, degree, kRowLength, 1, c);
            for (double y : {0.0, 0.2, 0.7, 1.0}) {
                // The left part runs over 0 to x and the right part over x to 1, each with its own
                // parameter y from 0 to 1. For x = 0.3 and y = 0.2 they meet the old curve at 0.06
                // and at 0.3 + 0.7 * 0.2 = 0.44.
                EXPECT_NEAR(bernstein(l, y), bernstein(before, x * y), 1e-12) << x << " " << y;
                EXPECT_NEAR(bernstein(r, y), bernstein(before, x + (1 - x) * y), 1e-12);
            }
        }
    }
}

TEST_F(ColumnBlock, SplitsAtTheEndsAreExact)
{
    const int degree = kRows - 1;
    cx4::keepLeftPart(1.0, degree, grid.data(), kRowLength, 1, kRowLength);
    cx4::keepRightPart(0.0, degree, grid.data(), kRowLength, 1, kRowLength);
    // A left part up to 1 and a right part from 0 are the whole curve, so the comparison allows no
    // rounding at all.
    EXPECT_EQ(grid, original);

    std::vector<double> first = original;
    std::vector<double> last = original;
    cx4::keepLeftPart(0.0, degree, first.data(), kRowLength, 1, kRowLength);
    cx4::keepRightPart(1.0, degree, last.data(), kRowLength, 1, kRowLength);
    for (int c = 0; c < kRowLength; ++c)
        for (int i = 0; i < kRows; ++i) {
            // A part of zero length repeats one end point: the left part at 0 fills each column
            // with its first row, the right part at 1 with its last row.
            EXPECT_EQ(first[i * kRowLength + c], original[c]);
            EXPECT_EQ(last[i * kRowLength + c], original[(kRows - 1) * kRowLength + c]);
        }
}

TEST_F(ColumnBlock, BlockTouchesOnlyItsOwnCurves)
{
    // Columns 1 and 2 only (base offset 1, count 2).
    cx4::keepLeftPart(0.4, kRows - 1, grid.data() + 1, kRowLength, 1, 2);
    // Raising from degree 1 to 2 reads the first two rows and writes the third as well, so the
    // outer columns are at risk in all three rows.
    cx4::elevateDegree(1, 2, grid.data() + 1, kRowLength, 1, 2);
    for (int r = 0; r < kRows; ++r) {
        EXPECT_EQ(grid[r * kRowLength], original[r * kRowLength]);
        EXPECT_EQ(grid[r * kRowLength + 3], original[r * kRowLength + 3]);
    }
}

// Each way of restricting is a fixed sequence of splits; the results must match it bit for
// bit, and describe the curve's piece between a and b.
struct RestrictCase {
    double a;
    double b;
    // True when the part beyond the upper end is cut off first, false when the part before the
    // lower end goes first.
    bool leftFirst;
    double firstAt;
    // Measured on the curve left by the first split, not on the original. For 0.25 to 0.75,
    // cutting at 0.75 first moves 0.25 to 0.25 / 0.75 = 1/3.
    double secondAt;
    // Set when a is greater than b: the splits are those of the ordered interval and the points
    // are then turned round.
    bool reversed;
};

class RestrictBezier : public ::testing::TestWithParam<RestrictCase> {};

TEST_P(RestrictBezier, FollowsItsSplitSequenceAndKeepsThePiece)
{
    const RestrictCase rc = GetParam();
    std::mt19937 rng(11);
    const int degree = 4;
    const std::vector<double> original = randomValues(rng, degree + 1);

    std::vector<double> expected = original;
    if (rc.leftFirst) {
        cx4::keepLeftPart(rc.firstAt, degree, expected.data(), 1, 0, 1);
        cx4::keepRightPart(rc.secondAt, degree, expected.data(), 1, 0, 1);
    } else {
        cx4::keepRightPart(rc.firstAt, degree, expected.data(), 1, 0, 1);
        cx4::keepLeftPart(rc.secondAt, degree, expected.data(), 1, 0, 1);
    }
    if (rc.reversed)
        std::reverse(expected.begin(), expected.end());

    std::vector<double> got = original;
    cx4::restrictBezier(rc.a, rc.b, degree, got.data(), 1, 0, 1);
    // Exact equality also pins down the order of the splits and the rounding of the second
    // parameter, which a tolerance would hide.
    EXPECT_EQ(got, expected);

    std::vector<HPoint> points;
    // The x coordinate carries the scalar value, so the point version can be held to the same
    // expected numbers; the other coordinates and the weight differ from it.
    for (double v : original)
        points.push_back({v, 2 * v, -v, 1 + v * v});
    cx4::restrictBezierPoints(rc.a, rc.b, degree, points.data(), 1, 0, 1);
    for (int i = 0; i <= degree; ++i)
        EXPECT_EQ(points[i].x, expected[i]);

    for (double y : {0.0, 0.35, 1.0})
        EXPECT_NEAR(bernstein(got, y), bernstein(original, rc.a + (rc.b - rc.a) * y), 1e-12);
}

// The upper end decides the order: 0.5 and above cut left first, 0.4999 cuts right first. In the
// second form the later split is at (b - a) / (1 - a), for 0.1 to 0.3 at 0.2 / 0.9.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictBezier,
    ::testing::Values(RestrictCase{0.25, 0.75, true, 0.75, 1.0 / 3, false},
                      RestrictCase{0.1, 0.3, false, 0.1, (0.3 - 0.1) / (1 - 0.1), false},
                      RestrictCase{0.2, 0.5, true, 0.5, 0.4, false}, // 0.5 itself cuts left first
                      RestrictCase{0.2, 0.4999, false, 0.2, (0.4999 - 0.2) / (1 - 0.2), false},
                      RestrictCase{0.75, 0.25, true, 0.75, 1.0 / 3, true},
                      RestrictCase{0.3, 0.1, false, 0.1, (0.3 - 0.1) / (1 - 0.1), true},
                      RestrictCase{0.0, 1.0, true, 1.0, 0.0, false},
                      RestrictCase{0.5, 0.5, true, 0.5, 1.0, false}));

TEST(RestrictBezierShapes, OnePointIntervalCollapsesTheCurve)
{
    const std::vector<double> original{1, 4, -2, 3};
    std::vector<double> v = original;
    cx4::restrictBezier(0.5, 0.5, 3, v.data(), 1, 0, 1);
    // After the left cut at 0.5 the last point is the curve point itself, and the right cut at 1
    // copies it over the others.
    for (double x : v)
        EXPECT_NEAR(x, bernstein(original, 0.5), 1e-15);
}

TEST(RestrictBezierShapes, FullReversalSwapsAroundTheMiddle)
{
    // restrict(1, 0) splits nothing and only reverses.
    std::vector<double> even{0, 1, 2, 3, 4};
    cx4::restrictBezier(1, 0, 4, even.data(), 1, 0, 1);
    EXPECT_EQ(even, (std::vector<double>{4, 3, 2, 1, 0}));
    std::vector<double> odd{0, 1, 2, 3};
    cx4::restrictBezier(1, 0, 3, odd.data(), 1, 0, 1);
    EXPECT_EQ(odd, (std::vector<double>{3, 2, 1, 0}));
}

TEST(ElevateDegree, KeepsTheCurveAndRaisesStepByStep)
{
    std::mt19937 rng(5);
    // Two cubic curves laid out for degree 6 (curve stride 7).
    std::vector<double> block(14, 99.0);
    const auto c0 = randomValues(rng, 4);
    const auto c1 = randomValues(rng, 4);
    std::copy(c0.begin(), c0.end(), block.begin());
    std::copy(c1.begin(), c1.end(), block.begin() + 7);
    // Copied before the first call, since that call raises block in place.
    std::vector<double> stepwise = block;

    cx4::elevateDegree(3, 6, block.data(), 1, 7, 2);
    for (int from = 3; from < 6; ++from)
        cx4::elevateDegree(from, from + 1, stepwise.data(), 1, 7, 2);
    // One call over three degrees must round exactly like three calls over one degree each.
    EXPECT_EQ(block, stepwise);

    for (double y : {0.0, 0.3, 0.9, 1.0}) {
        EXPECT_NEAR(bernstein(curveOf(block, 6, 1, 7, 0), y), bernstein(c0, y), 1e-12);
        EXPECT_NEAR(bernstein(curveOf(block, 6, 1, 7, 1), y), bernstein(c1, y), 1e-12);
    }
    // End points are carried over unchanged, so no tolerance is needed; the old last value moves
    // from slot 3 to slot 6.
    EXPECT_EQ(block[0], c0[0]);
    EXPECT_EQ(block[6], c0[3]);
}

TEST(ElevateDegree, DegreeZeroDuplicatesAndLowerTargetsChangeNothing)
{
    std::vector<double> v{2.5, 7.0, 8.0};
    cx4::elevateDegree(0, 1, v.data(), 1, 0, 1);
    // A constant becomes a line with two equal ends. The 8.0 lies behind the raised curve and must
    // survive.
    EXPECT_EQ(v, (std::vector<double>{2.5, 2.5, 8.0}));
    const std::vector<double> before = v;
    cx4::elevateDegree(2, 1, v.data(), 1, 0, 1);
    cx4::elevateDegree(1, 1, v.data(), 1, 0, 1);
    EXPECT_EQ(v, before);

    // Degree 0 is unchanged by every split.
    cx4::keepLeftPart(0.3, 0, v.data(), 1, 0, 1);
    cx4::restrictBezier(0.7, 0.2, 0, v.data(), 1, 0, 1);
    EXPECT_EQ(v, before);
}

TEST(ElevateBezierDegree, RaisesWeightsLikeCoordinates)
{
    // The empty fourth point is room for the cubic, as the raise happens in place; quad keeps the
    // three original points for comparison.
    std::vector<HPoint> pts{{0, 0, 0, 1}, {2, 4, 0, 2}, {3, 0, 1, 1}, {}};
    const std::vector<HPoint> quad(pts.begin(), pts.begin() + 3);
    cx4::elevateBezierDegree(2, 3, pts.data(), 1, 0, 1);
    // New point i is i/3 of old point i - 1 plus the rest of old point i, so point 1 takes 1/3 and
    // 2/3. The weight is blended in the same way, without dividing by it first.
    expectNear(pts[1], (1.0 / 3) * quad[0] + (2.0 / 3) * quad[1], 1e-15);
    for (double y : {0.25, 0.6})
        expectNear(bernstein(pts, y), bernstein(quad, y), 1e-14);
}

TEST(EvalBezierPoint, MatchesTheBernsteinFormAtAnyOrder)
{
    std::mt19937 rng(3);
    for (int order : {1, 2, 4, 7, 9}) {
        // Order counts the points, one more than the degree. The points sit at even indices and
        // the slots between keep default values, which a wrong stride would pick up.
        std::vector<HPoint> strided(2 * order);
        std::vector<HPoint> pts;
        for (int i = 0; i < order; ++i) {
            const auto v = randomValues(rng, 4);
            strided[2 * i] = {v[0], v[1], v[2], v[3]};
            pts.push_back(strided[2 * i]);
        }
        for (double x : {0.0, 0.45, 1.0}) {
            HPoint out;
            cx4::evalBezierPoint(strided.data(), order, x, 2, &out);
            expectNear(out, bernstein(pts, x), 1e-12);
        }
    }
    HPoint p{1, 2, 3, 4};
    cx4::evalBezierPoint(&p, 1, 0.5, 1, nullptr); // no target: nothing happens
}

// The patch value at (s, t) of kS x kT points (S fastest), by the Bernstein form.
HPoint patchAt(const std::vector<HPoint>& pts, int kS, int kT, double s, double t)
{
    std::vector<HPoint> rows;
    // Each row is reduced to one point at s, and those kT points then form a curve in t.
    for (int j = 0; j < kT; ++j)
        rows.push_back(bernstein(std::vector<HPoint>(pts.begin() + j * kS, pts.begin() + (j + 1) * kS), s));
    return bernstein(rows, t);
}

// A 3 (S) x 4 (T) patch of points with varying weights.
struct PointPatch : ::testing::Test {
    static constexpr int kS = 3;
    static constexpr int kT = 4;
    std::vector<HPoint> pts;

    void SetUp() override
    {
        std::mt19937 rng(17);
        for (int k = 0; k < kS * kT; ++k) {
            const auto v = randomValues(rng, 3);
            // Weights rise from 1.0 to 2.1, so they differ from point to point and a mix-up of
            // rows and columns shows in them too.
            pts.push_back({v[0], v[1], v[2], 1.0 + 0.1 * k});
        }
    }

    HPoint at(double s, double t) const { return patchAt(pts, kS, kT, s, t); }
};

TEST_F(PointPatch, IsoCurvesRunAlongTheRightParameter)
{
    // The point already in the vector shows that the curve is appended; the size becomes 1 + 4 and
    // the curve begins at index 1.
    std::vector<HPoint> out{{9, 9, 9, 9}};
    cx4::extractIsoCurve(pts.data(), kS, kT, 1, 0.3, out); // s = 0.3, running in T
    ASSERT_EQ(out.size(), 1u + kT);
    EXPECT_EQ(out[0], (HPoint{9, 9, 9, 9}));
    const std::vector<HPoint> alongT(out.begin() + 1, out.end());
    for (double t : {0.0, 0.5, 1.0})
        expectNear(bernstein(alongT, t), at(0.3, t), 1e-12);

    std::vector<HPoint> alongS;
    cx4::extractIsoCurve(pts.data(), kS, kT, 2, 0.7, alongS); // t = 0.7, running in S
    ASSERT_EQ(alongS.size(), static_cast<size_t>(kS));
    for (double s : {0.0, 0.4, 1.0})
        expectNear(bernstein(alongS, s), at(s, 0.7), 1e-12);
}

TEST_F(PointPatch, IsoCurvesAtTheEdgesAreTheBoundaryPoints)
{
    std::vector<HPoint> sZero;
    cx4::extractIsoCurve(pts.data(), kS, kT, 1, 0.0, sZero);
    std::vector<HPoint> tOne;
    cx4::extractIsoCurve(pts.data(), kS, kT, 2, 1.0, tOne);
    // At parameters 0 and 1 the curve is a copy of boundary points: the first column for s = 0,
    // the last row for t = 1.
    for (int j = 0; j < kT; ++j)
        EXPECT_EQ(sZero[j], pts[j * kS]);
    for (int i = 0; i < kS; ++i)
        EXPECT_EQ(tOne[i], pts[(kT - 1) * kS + i]);
}

TEST_F(PointPatch, KeepPatchSideCutsRowsOrColumns)
{
    // Rows are S curves (row length kS), columns T curves.
    struct Side {
        int side;
        double s0, s1, t0, t1; // the kept part of the patch
    };
    const double x = 0.4;
    // Sides 0 and 2 cut in t, sides 1 and 3 in s. Sides 0 and 3 keep what lies below x, sides 1
    // and 2 what lies above. For side 1, u = 0.5 must meet the old patch at s = 0.4 + 0.6 * 0.5 =
    // 0.7.
    for (const Side& c : {Side{0, 0, 1, 0, x}, Side{1, x, 1, 0, 1}, Side{2, 0, 1, x, 1},
                          Side{3, 0, x, 0, 1}}) {
        std::vector<HPoint> cut = pts;
        cx4::keepPatchSide(c.side, x, kS, kT, cut.data());
        for (double u : {0.0, 0.5, 1.0})
            for (double v : {0.0, 0.25, 1.0})
                expectNear(patchAt(cut, kS, kT, u, v), at(c.s0 + (c.s1 - c.s0) * u, c.t0 + (c.t1 - c.t0) * v), 1e-12);
    }
    // A side number outside 0 to 3 leaves the patch as it was.
    std::vector<HPoint> same = pts;
    cx4::keepPatchSide(5, x, kS, kT, same.data());
    EXPECT_EQ(same, pts);
}

} // namespace
