/*
 * Compares the points and tangents of CurveEvaluator and PatchEvaluator with a plain de Casteljau
 * evaluation. randomNet supplies control points from fixed seeds, patchPoint runs the reference in
 * both directions, and the two derivative helpers build a net of differences and hand it to
 * patchPoint. The evaluators return tangents as bare differences of a point pair, without the
 * degree factor, so the polynomial tests multiply by the order minus one before comparing.
 */
#include "nurbs/PatchEvaluator.h"
#include "fixtures/PointNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;

// Plain de Casteljau on the homogeneous points: the reference.
HPoint casteljau(std::vector<HPoint> p, double t)
{
    // p is a by-value copy overwritten in place: ascending j reads p[j + 1] before this pass
    // changes it. Each pass leaves one point fewer, so three points take two passes. An empty
    // input skips the loops.
    for (std::size_t level = p.size(); level > 1; --level)
        for (std::size_t j = 0; j + 1 < level; ++j)
            p[j] = (1 - t) * p[j] + t * p[j + 1];
    return p.empty() ? HPoint{} : p[0];
}

// Control point (i, j) at j * c + i, i along u.
HPoint patchPoint(const std::vector<HPoint>& net, int c, int n, double u, double v)
{
    std::vector<HPoint> column(static_cast<std::size_t>(n));
    std::vector<HPoint> row(static_cast<std::size_t>(c));
    for (int i = 0; i < c; ++i) {
        for (int j = 0; j < n; ++j)
            column[j] = net[j * c + i];
        row[i] = casteljau(column, v);
    }
    return casteljau(row, u);
}

// The polynomial patch's partial derivatives, from the hodograph nets.
HPoint derivativeU(const std::vector<HPoint>& net, int c, int n, double u, double v)
{
    // The difference net has one column fewer, so its row stride is c - 1 while net keeps c. At c
    // = 2 a single column is left and the derivative is constant in u.
    std::vector<HPoint> d(static_cast<std::size_t>((c - 1) * n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i + 1 < c; ++i)
            d[j * (c - 1) + i] = (c - 1) * (net[j * c + i + 1] - net[j * c + i]);
    return patchPoint(d, c - 1, n, u, v);
}

HPoint derivativeV(const std::vector<HPoint>& net, int c, int n, double u, double v)
{
    std::vector<HPoint> d(static_cast<std::size_t>(c * (n - 1)));
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i < c; ++i)
            d[j * c + i] = (n - 1) * (net[(j + 1) * c + i] - net[j * c + i]);
    return patchPoint(d, c, n - 1, u, v);
}

std::vector<HPoint> randomNet(int count, unsigned seed, double weight = 1.0)
{
    // The seed alone fixes the draws, so two calls that differ only in weight give the same affine
    // points: x, y and z carry the factor and dividing by w removes it. RationalPatches relies on
    // that.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-2.0, 2.0);
    std::vector<HPoint> net(static_cast<std::size_t>(count));
    for (HPoint& p : net)
        p = HPoint{coord(rng) * weight, coord(rng) * weight, coord(rng) * weight, weight};
    return net;
}

using cxtest::expectNear;

TEST(CurveEvaluator, PairGivesThePointAndTheTangentAtEveryOrder)
{
    for (int n = 2; n <= 10; ++n) {
        const std::vector<HPoint> p = randomNet(n, 100u + static_cast<unsigned>(n));
        for (double t : {0.0, 1e-15, 0.3, 0.77, 1.0}) {
            SCOPED_TRACE(testing::Message() << "order " << n << " t " << t);
            cx4::CurveEvaluator curve;
            curve.setup(p.data(), 1, n, 0, t, 1.0);
            // A parameter this close to 0 is snapped and parameter() must equal 0, so the
            // reference uses the snapped value too.
            const double at = t == 1e-15 ? 0.0 : t;
            EXPECT_EQ(curve.parameter(), at);
            expectNear(curve.value(), casteljau(p, at), 1e-13, "point");
            // The derivative is (n - 1) times the pair's difference.
            std::vector<HPoint> hodograph(static_cast<std::size_t>(n - 1));
            for (int i = 0; i + 1 < n; ++i)
                hodograph[i] = (n - 1) * (p[i + 1] - p[i]);
            expectNear((n - 1) * (curve.second() - curve.first()), casteljau(hodograph, at), 1e-12,
                       "tangent");
            EXPECT_EQ(curve.onHeap(), n > 8);
        }
    }
}

TEST(CurveEvaluator, LowOrdersGiveTheirLegs)
{
    // Order 2 needs no pass before the final blend, so its pair is the two control points
    // unchanged. Order 3 needs one: at t = 0.25 the x values 0, 4, 8 become 1 and 5.
    const std::vector<HPoint> p{{0, 0, 0, 1}, {4, 2, 0, 1}, {8, -2, 6, 1}};
    cx4::CurveEvaluator line;
    line.setup(p.data(), 1, 2, 0, 0.4, 1.0);
    EXPECT_EQ(line.first(), p[0]);
    EXPECT_EQ(line.second(), p[1]);
    cx4::CurveEvaluator quadratic;
    quadratic.setup(p.data(), 1, 3, 0, 0.25, 1.0);
    expectNear(quadratic.first(), 0.75 * p[0] + 0.25 * p[1], 1e-15, "first leg");
    expectNear(quadratic.second(), 0.75 * p[1] + 0.25 * p[2], 1e-15, "second leg");
}

// Stepping must land on the same points as evaluating afresh, also from an inner start and
// with a stride through a larger array.
TEST(CurveEvaluator, SteppingEqualsSeparateEvaluations)
{
    struct Case {
        int order;
        int steps;
        double t0;
        double t1;
    };
    const Case cases[] = {{4, 12, 0.0, 1.0}, {4, 7, 0.2, 0.9}, {6, 10, 0.0, 1.0}, {9, 5, 0.1, 0.6}, {3, 4, 0.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " steps " << c.steps);
        // Only the even points belong to the curve; the random ones between them would spoil the
        // result if the stride of 2 were ignored.
        const std::vector<HPoint> strided = randomNet(2 * c.order, 7u + static_cast<unsigned>(c.order));
        std::vector<HPoint> p;
        for (int i = 0; i < c.order; ++i)
            p.push_back(strided[2 * i]);
        cx4::CurveEvaluator walk;
        walk.setup(strided.data(), 2, c.order, c.steps, c.t0, c.t1);
        int taken = 0;
        // The start is a sample before any step, hence do-while: 12 steps give 13 points, and the
        // step() that finds none left returns false and ends the loop.
        do {
            const double t = c.t0 + (c.t1 - c.t0) * taken / c.steps;
            EXPECT_NEAR(walk.parameter(), t, 1e-14);
            cx4::CurveEvaluator fresh;
            // Evaluated at the walker's own parameter rather than at t, so that rounding gathered
            // by stepping is not counted as an error of the point.
            fresh.setup(p.data(), 1, c.order, 0, walk.parameter(), 1.0);
            expectNear(walk.value(), fresh.value(), 1e-13, "stepped point");
            expectNear(walk.second() - walk.first(), fresh.second() - fresh.first(), 1e-13, "stepped pair");
            ++taken;
        } while (walk.step());
        EXPECT_EQ(taken, c.steps + 1);
        EXPECT_NEAR(walk.parameter(), c.t1, 1e-14);
        EXPECT_FALSE(walk.step()) << "steps past the end must not move";
    }
}

TEST(CurveEvaluator, SetStepsBeforeAnySetupDoesNothing)
{
    cx4::CurveEvaluator curve;
    curve.setSteps(4, 1.0);
    EXPECT_EQ(curve.stepCount(), -1);
    EXPECT_FALSE(curve.step());
    EXPECT_EQ(curve.parameter(), 0.0);
}

// Points and partial derivatives against the tensor-product de Casteljau algorithm, orders from
// linear to beyond the inline capacity in each direction.
TEST(PatchEvaluator, PointAndTangentsMatchDeCasteljau)
{
    // {9, 4} and {4, 9} pass the inline capacity of 8 in one direction only, which is enough to
    // need the heap.
    const std::pair<int, int> orders[] = {{4, 4}, {2, 3}, {3, 2}, {5, 7}, {8, 8}, {9, 4}, {4, 9}, {10, 10}};
    const std::pair<double, double> params[] = {{0, 0}, {0.3, 0.6}, {1, 0.25}, {0.9, 1}, {1, 1}};
    for (auto [c, n] : orders) {
        const std::vector<HPoint> net = randomNet(c * n, static_cast<unsigned>(c * 31 + n));
        for (auto [u, v] : params) {
            SCOPED_TRACE(testing::Message() << c << " x " << n << " at (" << u << ", " << v << ")");
            const cx4::PatchEvaluator eval(net.data(), c, c, n, u, v);
            expectNear(eval.interpolateEnds(), patchPoint(net, c, n, u, v), 1e-12, "point");
            expectNear((c - 1) * eval.tangentU(), derivativeU(net, c, n, u, v), 1e-11, "d/du");
            expectNear((n - 1) * eval.tangentV(), derivativeV(net, c, n, u, v), 1e-11, "d/dv");
            EXPECT_EQ(eval.tangentU().w, 0.0);
            EXPECT_EQ(eval.onHeap(), c > 8 || n > 8);
        }
    }
}

TEST(PatchEvaluator, BicubicCornersAreItsEndControlPoints)
{
    const std::vector<HPoint> net = randomNet(16, 5u);
    EXPECT_EQ(cx4::PatchEvaluator(net.data(), 4, 4, 4, 0, 0).interpolateEnds(), net.front());
    // The far corner is reached by forward differences: equal up to rounding.
    expectNear(cx4::PatchEvaluator(net.data(), 4, 4, 4, 1, 1).interpolateEnds(), net.back(), 1e-15, "last");
    // Within 1e-14 of 0 is 0 exactly.
    EXPECT_EQ(cx4::PatchEvaluator(net.data(), 4, 4, 4, -1e-15, 1e-15).interpolateEnds(), net.front());
}

TEST(PatchEvaluator, DegenerateBoundaryHasZeroTangentAlongIt)
{
    std::vector<HPoint> net = randomNet(16, 9u);
    for (int i = 0; i < 4; ++i)
        net[i] = HPoint{1, 2, 3, 1}; // the v = 0 row collapses to a pole
    // Along the pole the four equal points have no difference, so tangentU must be exactly zero,
    // without a substitute direction, while tangentV still sees the distance to the next row.
    for (double u : {0.0, 0.4, 1.0}) {
        const cx4::PatchEvaluator eval(net.data(), 4, 4, 4, u, 0);
        EXPECT_EQ(eval.tangentU(), (HPoint{0, 0, 0, 0})) << "u " << u;
        EXPECT_NE(eval.tangentV(), (HPoint{0, 0, 0, 0})) << "u " << u;
    }
}

// Scaling every weight moves nothing; a truly rational patch has its point at the affine form
// and tangents along the rational derivatives.
TEST(PatchEvaluator, RationalPatches)
{
    const std::vector<HPoint> plain = randomNet(20, 11u);
    for (double weight : {2.0, 0.5}) {
        const std::vector<HPoint> scaled = randomNet(20, 11u, weight);
        for (auto [u, v] : {std::pair{0.2, 0.7}, std::pair{1.0, 0.0}}) {
            const cx4::PatchEvaluator a(plain.data(), 5, 5, 4, u, v);
            const cx4::PatchEvaluator b(scaled.data(), 5, 5, 4, u, v);
            const HPoint pa = a.interpolateEnds(), pb = b.interpolateEnds();
            EXPECT_NEAR(pa.x / pa.w, pb.x / pb.w, 1e-13);
            EXPECT_NEAR(pa.y / pa.w, pb.y / pb.w, 1e-13);
            EXPECT_NEAR(pa.z / pa.w, pb.z / pb.w, 1e-13);
            // Equal without any factor: the tangents are already in affine space, since plain
            // homogeneous differences would come out doubled at weight 2.
            expectNear(a.tangentU(), b.tangentU(), 1e-12, "tangent u");
            expectNear(a.tangentV(), b.tangentV(), 1e-12, "tangent v");
        }
    }

    std::vector<HPoint> net = randomNet(16, 13u);
    const double weights[] = {1, 3, 0.5, 2, 1.5, 1, 4, 0.7, 2, 1, 1, 3, 0.8, 2.5, 1, 1};
    // Scaling all four coordinates changes the weight and leaves the affine point where it was, so
    // only the unequal weights make the patch rational.
    for (int k = 0; k < 16; ++k)
        net[k] = net[k] * weights[k];
    auto affinePoint = [&](double u, double v) {
        const HPoint p = patchPoint(net, 4, 4, u, v);
        return HPoint{p.x / p.w, p.y / p.w, p.z / p.w, 0};
    };
    const double u = 0.35, v = 0.6, h = 1e-6;
    const cx4::PatchEvaluator eval(net.data(), 4, 4, 4, u, v);
    const HPoint p = eval.interpolateEnds();
    expectNear(HPoint{p.x / p.w, p.y / p.w, p.z / p.w, 0}, affinePoint(u, v), 1e-12, "rational point");
    // Central differences: the two points are 2h apart in the parameter, hence the factor 0.5 / h.
    // Their error falls with h squared, but a much smaller h would magnify rounding.
    const HPoint du = (affinePoint(u + h, v) - affinePoint(u - h, v)) * (0.5 / h);
    const HPoint dv = (affinePoint(u, v + h) - affinePoint(u, v - h)) * (0.5 / h);
    for (auto [tangent, derivative] : {std::pair{eval.tangentU(), du}, std::pair{eval.tangentV(), dv}}) {
        const HPoint c = cx4::cross(tangent, derivative);
        // The cross product over the product of lengths is the sine of the angle between the two,
        // so only directions count here. An opposite vector would pass too, which is why the dot
        // product is checked as well.
        EXPECT_LT(std::sqrt(cx4::dot(c, c)), 1e-7 * std::sqrt(cx4::dot(tangent, tangent) * cx4::dot(derivative, derivative)));
        EXPECT_GT(cx4::dot(tangent, derivative), 0.0) << "same sense as the derivative";
    }
}

} // namespace
