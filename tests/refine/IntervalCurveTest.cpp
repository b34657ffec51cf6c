#include "refine/IntervalCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using cx4::IntervalCurve;
using P = cx4::Point<3, double, 1>;

IntervalCurve curveOf(const std::vector<double>& intervals, const std::vector<P>& points)
{
    IntervalCurve curve;
    double at = 0.0;
    for (const double d : intervals) {
        // Spans may run backwards: only the length counts.
        curve.spans.push_back({0.0, at + d, at});
        at += d;
    }
    curve.points = points;
    return curve;
}

void expectPoint(const P& actual, const P& expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// Cubic de Boor on span a, with knot values u(i) = d(0) + ... + d(i - 1) and the points
// P(a - 2) .. P(a + 1) as the B-spline coefficients of that span.
P deBoor(const std::vector<double>& d, const std::vector<P>& pts, int a, double x)
{
    const auto knot = [&](int i) {
        double u = 0.0;
        for (int k = 0; k < i; ++k)
            u += d[static_cast<size_t>(k)];
        return u;
    };
    P c[4];
    for (int j = 0; j < 4; ++j)
        c[j] = pts[static_cast<size_t>(a - 2 + j)];
    for (int r = 1; r <= 3; ++r) {
        for (int j = 3; j >= r; --j) {
            const double lo = knot(j + a - 3);
            const double hi = knot(j + 1 + a - r);
            const double alpha = (x - lo) / (hi - lo);
            c[j] = {(1 - alpha) * c[j - 1].x + alpha * c[j].x, (1 - alpha) * c[j - 1].y + alpha * c[j].y,
                    (1 - alpha) * c[j - 1].z + alpha * c[j].z, (1 - alpha) * c[j - 1].w + alpha * c[j].w};
        }
    }
    return c[3];
}

} // namespace

TEST(IntervalCurve, InteriorSpansAgreeWithDeBoor)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> length(0.2, 3.0);
    std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
    std::uniform_real_distribution<double> weight(0.5, 2.0);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> d(9);
        std::vector<P> pts(9);
        for (size_t i = 0; i < d.size(); ++i) {
            d[i] = length(random);
            pts[i] = {coordinate(random), coordinate(random), coordinate(random), weight(random)};
        }
        const IntervalCurve curve = curveOf(d, pts);
        double start = 0.0;
        for (int a = 0; a < 2; ++a)
            start += d[static_cast<size_t>(a)];
        for (int a = 2; a + 2 < static_cast<int>(d.size()); ++a) {
            for (const double r : {0.0, 0.3, 0.77, 1.0}) {
                const double x = start + r * d[static_cast<size_t>(a)];
                SCOPED_TRACE(testing::Message() << "trial " << trial << " span " << a << " r " << r);
                P h;
                ASSERT_TRUE(curve.evaluate(x, h));
                expectPoint(h, deBoor(d, pts, a, x), 1e-9);
                P affine{9, 9, 9, 9};
                ASSERT_TRUE(curve.evaluatePoint(x, affine));
                expectPoint(affine, {h.x / h.w, h.y / h.w, h.z / h.w, 1.0}, 1e-12);
            }
            start += d[static_cast<size_t>(a)];
        }
    }
}

TEST(IntervalCurve, EqualIntervalsGiveTheUniformBezierPoints)
{
    const std::vector<P> pts = {{1, 0, 0, 1}, {2, 4, 0, 1}, {5, 1, 2, 1}, {3, 3, 3, 2}, {0, 7, 1, 1}};
    const double d[5] = {2, 2, 2, 2, 2};
    P b[4];
    cx4::intervalSegmentToBezier(d, pts.data(), b);
    const auto mix = [](const P& p, double wp, const P& q, double wq) {
        return P{wp * p.x + wq * q.x, wp * p.y + wq * q.y, wp * p.z + wq * q.z, wp * p.w + wq * q.w};
    };
    // P(a - 2) .. P(a + 1) are pts[0] .. pts[3].
    expectPoint(b[1], mix(pts[2], 1.0 / 3, pts[1], 2.0 / 3));
    expectPoint(b[2], mix(pts[2], 2.0 / 3, pts[1], 1.0 / 3));
    const P left = mix(pts[0], 1.0 / 3, pts[1], 2.0 / 3);
    expectPoint(b[0], mix(left, 0.5, b[1], 0.5));

    // All weights of a blend zero: the zero point, not a division by zero.
    const double zero[5] = {0, 0, 0, 0, 0};
    cx4::intervalSegmentToBezier(zero, pts.data(), b);
    for (const P& p : b)
        expectPoint(p, {0, 0, 0, 0});
}

TEST(IntervalCurve, ParametersAtTheEdgesOfTheCurveAndItsSpans)
{
    const std::vector<double> d = {1, 2, 0, 1.5, 1};
    const std::vector<P> pts = {{1, 0, 0, 1}, {2, 4, 0, 1}, {5, 1, 2, 1}, {3, 3, 3, 1}, {0, 7, 1, 1}};
    const IntervalCurve curve = curveOf(d, pts);
    P b[4];
    double r = -1;
    P atZero;
    ASSERT_TRUE(curve.evaluate(0.0, atZero));

    struct Case {
        double x;
        bool found;
        double local; // when found
    };
    const Case cases[] = {
        {-5e-11, true, 0.0},      // taken as 0
        {-2e-10, false, 0},       // below the start
        {1.0, true, 1.0},         // the end of span 0 belongs to span 0
        {1.0 + 5e-11, true, 1.0}, // within the tolerance of that end
        {3.0, true, 1.0},         // end of span 1, also where the zero span 2 sits
        {5.5, true, 1.0},         // the very end
        {5.5 + 2e-10, false, 0},  // beyond the end
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x);
        r = -1;
        EXPECT_EQ(curve.locateSegment(c.x, b, r), c.found);
        if (c.found)
            EXPECT_NEAR(r, c.local, 1e-9);
    }
    P h;
    ASSERT_TRUE(curve.evaluate(-5e-11, h));
    expectPoint(h, atZero, 0.0);

    // The evaluation stays put on failure except for the weight.
    P out{7, 8, 9, 0};
    EXPECT_FALSE(curve.evaluatePoint(-1.0, out));
    expectPoint(out, {7, 8, 9, 1});
    double px = 0, py = 0, pz = 0;
    EXPECT_FALSE(curve.evaluateAffine(6.0, px, py, pz));
}

TEST(IntervalCurve, ZeroLengthSpansBorrowALongerNeighbour)
{
    const std::vector<P> pts = {{1, 0, 0, 1}, {2, 4, 0, 1}, {5, 1, 2, 1}, {3, 3, 3, 1}};
    P b[4];
    P nb[4];
    double r = -1;
    double nr = -1;

    // Span 2 is shorter than the tolerance: a parameter just past span 1's end lands on it and
    // is read on span 1, the one before.
    const IntervalCurve middle = curveOf({1, 2, 0.9e-10, 1}, pts);
    ASSERT_TRUE(middle.locateSegment(3.0 + 1.5e-10, b, r));
    ASSERT_TRUE(middle.locateSegment(3.0, nb, nr));
    EXPECT_NEAR(r, 1.0, 1e-9);
    EXPECT_NEAR(nr, 1.0, 1e-12);
    for (int k = 0; k < 4; ++k)
        expectPoint(b[k], nb[k]);

    // Leading zero spans: the first longer span after them, from its start.
    const IntervalCurve leading = curveOf({0, 0, 2, 1}, pts);
    ASSERT_TRUE(leading.locateSegment(0.0, b, r));
    EXPECT_NEAR(r, 0.0, 1e-12);

    // No span longer than the tolerance: nothing to divide by.
    for (const auto& intervals : {std::vector<double>{0, 0, 0}, std::vector<double>{5e-11, 0}, std::vector<double>{}}) {
        const IntervalCurve flat = curveOf(intervals, pts);
        r = 42;
        EXPECT_FALSE(flat.locateSegment(0.0, b, r));
        EXPECT_EQ(r, 42);
        P h;
        EXPECT_FALSE(flat.evaluate(0.0, h));
    }

    // Fewer points than spans: the missing ones are zero points, read without going out of range.
    const IntervalCurve shortPoints = curveOf({1, 1, 1, 1, 1}, {{1, 1, 1, 1}});
    P h;
    EXPECT_TRUE(shortPoints.evaluate(4.5, h));
    expectPoint(h, {0, 0, 0, 0});
}
