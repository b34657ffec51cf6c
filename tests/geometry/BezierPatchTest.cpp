/*
 * Exercises fixed-size Bezier patches and the steppers that walk a cubic grid or a single curve in
 * even steps. Patches are filled with random values and compared with a tensor product built from
 * the Bernstein form: rows first in u, then the row results in v. The steppers are started once
 * and then moved step by step, and at each stop their parameter and value are compared with a
 * direct evaluation. Exact comparisons mark the places where values are copied or a tiny parameter
 * is treated as zero.
 */
#include "geometry/BezierPatch.h"
#include "fixtures/PointNear.h"

#include "GeometryTestSupport.h"
#include "geometry/BezierCurve.h"
#include "geometry/BicubicGridStepper.h"
#include "geometry/ParamBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;

using cxtest::bernstein;

// Derivative of the Bernstein form.
template <class T>
T bernsteinDerivative(const std::vector<T>& c, double x)
{
    std::vector<T> d;
    // The derivative of a degree n curve is a curve of degree n - 1 with values n * (c[i + 1] -
    // c[i]); for a cubic the factor is 3. Writing i + 1 < size keeps the unsigned bound from
    // wrapping on an empty vector.
    for (size_t i = 0; i + 1 < c.size(); ++i)
        d.push_back(static_cast<double>(c.size() - 1) * (c[i + 1] - c[i]));
    return bernstein(d, x);
}

// Tensor-product value of a grid with `nu` values per row.
double gridValue(const double* data, int nu, int nv, double u, double v)
{
    std::vector<double> rows;
    for (int j = 0; j < nv; ++j)
        rows.push_back(bernstein(std::vector<double>(data + j * nu, data + (j + 1) * nu), u));
    return bernstein(rows, v);
}

template <class Patch>
void fillRandom(Patch& p, unsigned seed, double scale = 10.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-scale, scale);
    // Fills in storage order, u fastest, so a given seed yields the same patch for a given pair of
    // orders.
    for (int k = 0; k < p.getOrderU() * p.getOrderV(); ++k)
        p.data()[k] = d(rng);
}

using cxtest::expectNear;

template <int Order>
void checkStepperWalk()
{
    std::mt19937 rng(Order);
    std::uniform_real_distribution<double> d(-3, 3);
    // The curve uses the even entries and random numbers fill the odd ones, so a stepper that
    // ignored its stride of 2 would give other values.
    std::vector<double> values(2 * Order);
    for (double& v : values)
        v = d(rng);
    std::vector<double> curve;
    for (int i = 0; i < Order; ++i)
        curve.push_back(values[2 * i]);

    cx4::BezierStepper<double, Order> s;
    // Seven steps from 0.2 to 0.9 give eight stops, 0.1 apart, with both ends included.
    s.start(values.data(), 2, 0.2, 0.9, 7);
    for (int k = 0; k <= 7; ++k) {
        // The stepper is still valid at the last stop, k = 7; the advance after it is what ends
        // the walk.
        EXPECT_FALSE(s.isOver());
        EXPECT_NEAR(s.parameter(), 0.2 + 0.1 * k, 1e-14);
        EXPECT_NEAR(s.value(), bernstein(curve, 0.2 + 0.1 * k), 1e-12) << "order " << Order << " step " << k;
        s.advance();
    }
    EXPECT_TRUE(s.isOver());
    const double last = s.value();
    // Advancing past the end must leave the value alone.
    s.advance();
    EXPECT_EQ(s.value(), last);
}

TEST(BezierStepper, WalksEveryOrderByForwardDifferences)
{
    checkStepperWalk<4>();
    checkStepperWalk<5>();
    checkStepperWalk<6>();
    checkStepperWalk<7>();
}

TEST(BezierStepper, StartsWithinATinyParameterOfZeroAtZero)
{
    // The large values make the threshold visible: the curve falls by about 9e6 per unit of
    // parameter near 0, so even a start at 2e-14 changes the value by roughly 1.8e-7.
    const double values[4] = {1e6, -2e6, 3e6, 5.0};
    cx4::BezierStepper<double, 4> s;
    s.start(values, 1, 1e-15, 1.0, 0);
    EXPECT_EQ(s.parameter(), 0.0);
    EXPECT_EQ(s.value(), values[0]);
    s.start(values, 1, 2e-14, 1.0, 0);
    EXPECT_EQ(s.parameter(), 2e-14);
    EXPECT_NE(s.value(), values[0]);
}

template <class Patch>
void checkPatchValues(unsigned seed)
{
    Patch p;
    fillRandom(p, seed);
    const int nu = p.getOrderU(), nv = p.getOrderV();
    for (double u : {0.0, 0.3, 0.5, 1.0})
        for (double v : {0.0, 0.25, 0.8, 1.0}) {
            double out = 0;
            p.evaluate(u, v, &out);
            EXPECT_NEAR(out, gridValue(p.data(), nu, nv, u, v), 1e-12) << nu << "x" << nv;
            // Both ways of evaluating must agree to the last bit.
            EXPECT_EQ(p.value(u, v), out);
        }
    // Corners need no arithmetic.
    EXPECT_EQ(p.value(0, 0), p.data()[0]);
    // The last entry in storage belongs to the corner where u and v are both 1.
    EXPECT_EQ(p.value(1, 1), p.data()[nu * nv - 1]);
    EXPECT_EQ(p.value(1, 0), p.getPoint(nu - 1, 0));
    EXPECT_EQ(p.value(0, 1), p.getPoint(0, nv - 1));
}

TEST(BezierPatchFixed, EvaluatesAsTheTensorProduct)
{
    // The orders cover square and narrow patches; with order 2 in v there are just two rows.
    checkPatchValues<cx4::BezierPatchFixed<4, 4, double>>(1);
    checkPatchValues<cx4::BezierPatchFixed<4, 2, double>>(2);
    checkPatchValues<cx4::BezierPatchFixed<7, 2, double>>(3);
    checkPatchValues<cx4::BezierPatchFixed<7, 7, double>>(4);
}

TEST(BezierPatchFixed, TinyParametersEvaluateAsZero)
{
    cx4::BezierPatchFixed<4, 4, double> p;
    // The scale of 1e6 lifts the effect of a parameter of 1e-13 above rounding, so the two
    // comparisons tell a snapped parameter from a used one.
    fillRandom(p, 9, 1e6);
    EXPECT_EQ(p.value(1e-15, 0.4), p.value(0, 0.4));
    EXPECT_NE(p.value(1e-13, 0.4), p.value(0, 0.4));

    cx4::BezierPatchFixed<4, 2, double> strip;
    fillRandom(strip, 10, 1e6);
    EXPECT_EQ(strip.value(0.3, 1e-15), strip.value(0.3, 0));
    const double r0 = strip.value(0.3, 0), r1 = strip.value(0.3, 1);
    // With two rows the patch is linear in v, so the middle is the average of both edges.
    EXPECT_DOUBLE_EQ(strip.value(0.3, 0.5), 0.5 * (r0 + r1));
}

TEST(BezierPatchFixed, PointsAreAddressedUFastest)
{
    cx4::BezierPatchFixed<7, 2, double> p;
    for (int k = 0; k < 14; ++k)
        p.data()[k] = k;
    // Point (3, 1) is at 3 + 1 * 7 = 10, and each entry holds its own index.
    EXPECT_EQ(p.getPoint(3, 1), 10.0);
    p.setPoint(6, 0, -1.0);
    EXPECT_EQ(p.data()[6], -1.0);
}

TEST(BezierPatchFixed, AssignElevatedRaisesSmallerPatches)
{
    cx4::BezierPatchFixed<4, 2, double> strip;
    fillRandom(strip, 21);
    cx4::BezierPatchFixed<4, 4, double> p;
    // The orders in u agree, so just v is raised, from 2 to 4.
    p.assignElevated(strip);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.getPoint(i, 0), strip.getPoint(i, 0));
        EXPECT_EQ(p.getPoint(i, 3), strip.getPoint(i, 1));
        // A line raised to a cubic has its inner points at one and two thirds of the way, here
        // between the two rows of the strip.
        EXPECT_NEAR(p.getPoint(i, 1), (2 * strip.getPoint(i, 0) + strip.getPoint(i, 1)) / 3, 1e-14);
        EXPECT_NEAR(p.getPoint(i, 2), (strip.getPoint(i, 0) + 2 * strip.getPoint(i, 1)) / 3, 1e-14);
    }
    for (double u : {0.1, 0.7})
        for (double v : {0.2, 0.9})
            EXPECT_NEAR(p.value(u, v), strip.value(u, v), 1e-12);

    cx4::BezierPatchFixed<7, 7, double> big;
    big.assignElevated(p); // both directions
    for (double u : {0.15, 0.6})
        for (double v : {0.35, 0.95})
            EXPECT_NEAR(big.value(u, v), p.value(u, v), 1e-12);

    // A larger source is refused.
    cx4::BezierPatchFixed<4, 4, double> target;
    fillRandom(target, 23);
    // Taken before the call, to show that a 7 x 7 source leaves a 4 x 4 target untouched instead
    // of being cut down.
    const std::vector<double> before(target.data(), target.data() + 16);
    target.assignElevated(big);
    EXPECT_EQ(std::vector<double>(target.data(), target.data() + 16), before);
}

TEST(BezierPatchFixed, RestrictToBoxes)
{
    cx4::BezierPatchFixed<4, 4, double> original;
    fillRandom(original, 31);
    const std::vector<double> values(original.data(), original.data() + 16);

    cx4::BezierPatchFixed<4, 4, double> p = original;
    // The last four arguments are the s range and the t range. The full box must not alter a
    // single bit.
    p.restrict(cx4::ParamBox(3, 0.0, 1.0, 0.0, 1.0));
    EXPECT_EQ(std::vector<double>(p.data(), p.data() + 16), values);

    // Only the rows change: their left parts at 0.5.
    p.restrict(cx4::ParamBox(3, 0.0, 0.5, 0.0, 1.0));
    std::vector<double> rows = values;
    // Rows are the curves here: points are 1 apart, curves 4 apart, and there are four of them.
    cx4::keepLeftPart(0.5, 3, rows.data(), 1, 4, 4);
    EXPECT_EQ(std::vector<double>(p.data(), p.data() + 16), rows);

    struct Box {
        double s0, s1, t0, t1;
    };
    // The last box runs backwards in both directions, so the result is also mirrored: u = 0.4 must
    // meet s = 0.8 - 0.55 * 0.4 = 0.58.
    for (const Box& b : {Box{0.2, 1.0, 0.0, 0.6}, Box{0.1, 0.7, 0.3, 0.45}, Box{0.8, 0.25, 1.0, 0.0}}) {
        cx4::BezierPatchFixed<4, 4, double> r = original;
        r.restrict(cx4::ParamBox(3, b.s0, b.s1, b.t0, b.t1));
        for (double u : {0.0, 0.4, 1.0})
            for (double v : {0.0, 0.7, 1.0})
                EXPECT_NEAR(r.value(u, v),
                            original.value(b.s0 + (b.s1 - b.s0) * u, b.t0 + (b.t1 - b.t0) * v), 1e-12);
    }
}

// A bicubic patch of homogeneous points, control point (i, j) at i + 4 j (S fastest).
struct BicubicPatch : ::testing::Test {
    std::vector<HPoint> pts;
    void SetUp() override
    {
        std::mt19937 rng(44);
        std::uniform_real_distribution<double> d(-5, 5);
        for (int k = 0; k < 16; ++k)
            pts.push_back({d(rng), d(rng), d(rng), 1.0 + 0.05 * k});
    }
    // Value and derivatives at (s, t).
    HPoint at(double s, double t, int ds = 0, int dt = 0) const
    {
        std::vector<HPoint> rows;
        for (int j = 0; j < 4; ++j) {
            const std::vector<HPoint> row(pts.begin() + 4 * j, pts.begin() + 4 * j + 4);
            // ds and dt act as switches: a nonzero value selects the first derivative in that
            // direction.
            rows.push_back(ds ? bernsteinDerivative(row, s) : bernstein(row, s));
        }
        return dt ? bernsteinDerivative(rows, t) : bernstein(rows, t);
    }
};

TEST_F(BicubicPatch, GridStepperVisitsTheGridRowByRow)
{
    // The strides 1 and 4 make x run along s and y along t. Two steps in x and one in y give 3 x 2
    // stops between (0.1, 0.2) and (0.9, 0.6).
    cx4::BicubicGridStepper g(pts.data(), 1, 4, 2, 1, 0.1, 0.2, 0.9, 0.6);
    struct Expect {
        double x, y;
        bool rowStarted;
    };
    // The flag is false at the very first stop, since no step led there, and true at the first
    // stop of the second row.
    const Expect walk[] = {{0.1, 0.2, false}, {0.5, 0.2, false}, {0.9, 0.2, false},
                           {0.1, 0.6, true},  {0.5, 0.6, false}, {0.9, 0.6, false}};
    for (size_t k = 0; k < std::size(walk); ++k) {
        if (k > 0)
            g.step();
        ASSERT_FALSE(g.isOver()) << k;
        EXPECT_NEAR(g.x(), walk[k].x, 1e-14);
        EXPECT_NEAR(g.y(), walk[k].y, 1e-14);
        EXPECT_EQ(g.rowStarted(), walk[k].rowStarted) << k;
        const double s = walk[k].x, t = walk[k].y;
        expectNear(g.point(), at(s, t), 1e-12);
        // Results 3 and 1 are the two points whose blend at s gives the surface point. Their
        // difference times the degree 3 is the derivative in s; results 0 and 2 serve the same
        // purpose for t.
        expectNear((1 - s) * g.result(3) + s * g.result(1), at(s, t), 1e-12);
        expectNear(3.0 * (g.result(1) - g.result(3)), at(s, t, 1, 0), 1e-11);
        expectNear(3.0 * (g.result(2) - g.result(0)), at(s, t, 0, 1), 1e-11);
    }
    g.step();
    EXPECT_TRUE(g.isOver());
    // The step that leaves the grid also reports a new row, so a caller has to ask isOver first.
    EXPECT_TRUE(g.rowStarted());
}

TEST_F(BicubicPatch, GridStepperWalksEitherParameterFirst)
{
    // Strides (4, 1): x runs along t.
    cx4::BicubicGridStepper g(pts.data(), 4, 1, 3, 2, 0.0, 0.0, 1.0, 1.0);
    // Counting starts at 1 because the first row is not announced by rowStarted.
    int points = 0, rows = 1;
    while (!g.isOver()) {
        // With the strides swapped, x is the t parameter and y the s parameter, hence the
        // exchanged arguments.
        expectNear(g.point(), at(g.y(), g.x()), 1e-12);
        ++points;
        g.step();
        if (!g.isOver() && g.rowStarted())
            ++rows;
    }
    // Three steps along x and two along y make 4 * 3 stops.
    EXPECT_EQ(points, 12);
    EXPECT_EQ(rows, 3);

    // No steps along x: every step starts a row.
    cx4::BicubicGridStepper column(pts.data(), 1, 4, 0, 3, 0.5, 0.0, 0.5, 1.0);
    for (int k = 1; k <= 3; ++k) {
        column.step();
        EXPECT_TRUE(column.rowStarted());
        EXPECT_NEAR(column.y(), k / 3.0, 1e-14);
        expectNear(column.point(), at(0.5, k / 3.0), 1e-12);
    }
    // The three steps above used up the column, so this fourth one ends the walk.
    column.step();
    EXPECT_TRUE(column.isOver());
}

} // namespace
