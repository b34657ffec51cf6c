/*
 * Runs the Bezier routines on CombData, where a control value is a set of weights keyed by grip
 * instead of a number. Two kinds of reference are used: random combinations are mirrored by one
 * plain numeric curve per grip, and patches or curves of single grips with weight 1 make the
 * resulting weights equal to the Bernstein weights themselves. Weights are compared with a
 * tolerance through getWeight. Where the exact set of terms matters, termsOf turns a value into a
 * map, so a surplus term with weight zero counts as a difference.
 */
#include "geometry/BezierPatchVariable.h"

#include "geometry/BezierCurve.h"
#include "geometry/CombBezierStepper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

using cx4::CombData;

// Terms as a map, for whole-value comparison.
std::map<int32_t, double> termsOf(const CombData& c)
{
    std::map<int32_t, double> m;
    // The map orders the terms by key, so two values compare equal whatever order their terms are
    // stored in.
    for (const auto& t : c)
        m[t.key] = t.value;
    return m;
}

double bernsteinWeight(int n, int i, double x)
{
    double binom = 1.0;
    // Builds the binomial factor by factor: for n = 5 and i = 2 it goes 1, 5, then 5 * 4 / 2 = 10.
    for (int k = 0; k < i; ++k)
        binom = binom * (n - k) / (k + 1);
    // At x = 0 and x = 1 this relies on pow giving 1 for a zero exponent, which leaves weight 1 on
    // the end value and 0 on the others.
    return binom * std::pow(x, i) * std::pow(1 - x, n - i);
}

// Random combinations over grips 0..9, and the same data as one numeric curve per grip.
struct CombCurve {
    std::vector<CombData> values;
    std::vector<std::vector<double>> perGrip; // perGrip[g][i]

    CombCurve(int order, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> w(-2, 2);
        std::uniform_int_distribution<int> grip(0, 9);
        // Grips that are not drawn for a value stay at 0 here, and getWeight is expected to report
        // 0 for them too.
        perGrip.assign(10, std::vector<double>(order, 0.0));
        for (int i = 0; i < order; ++i) {
            CombData c;
            for (int k = 0; k < 3; ++k) {
                const int g = grip(rng);
                const double x = w(rng);
                // The same grip can be drawn more than once for one value. Both sides add up, so
                // the numeric mirror stays equal to the summed weight.
                c.addWeight(g, x);
                perGrip[g][i] += x;
            }
            values.push_back(c);
        }
    }
};

void expectWeights(const CombData& c, const std::vector<double>& perGripValue, double tol, const char* what)
{
    // Runs over the grips of the numeric side, 0 to 9 in these tests, and so also covers grips
    // without a term.
    for (int g = 0; g < static_cast<int>(perGripValue.size()); ++g)
        EXPECT_NEAR(c.getWeight(g), perGripValue[g], tol) << what << " grip " << g;
}

// Combination curves behave as one numeric curve per grip.
TEST(BezierCurveCombs, PartsAndElevationActGripByGrip)
{
    const int order = 5;
    for (double x : {0.35, 0.8}) {
        CombCurve c(order, 3);
        // Copying the whole struct takes the combinations and their numeric mirror together, so
        // both are cut from the same start.
        CombCurve left = c, right = c;
        cx4::keepLeftPart(x, order - 1, left.values.data(), 1, 0, 1);
        cx4::keepRightPart(x, order - 1, right.values.data(), 1, 0, 1);
        for (int g = 0; g < 10; ++g) {
            // The numeric curves go through the same split with plain doubles, so this checks that
            // weights of different grips do not mix.
            cx4::keepLeftPart(x, order - 1, left.perGrip[g].data(), 1, 0, 1);
            cx4::keepRightPart(x, order - 1, right.perGrip[g].data(), 1, 0, 1);
        }
        for (int i = 0; i < order; ++i) {
            std::vector<double> l, r;
            for (int g = 0; g < 10; ++g) {
                l.push_back(left.perGrip[g][i]);
                r.push_back(right.perGrip[g][i]);
            }
            expectWeights(left.values[i], l, 1e-14, "left");
            expectWeights(right.values[i], r, 1e-14, "right");
        }
    }

    CombCurve c(3, 4);
    // Degree 5 needs six values. The vector is enlarged beforehand, since the raise works in place
    // on a bare pointer.
    c.values.resize(6);
    cx4::elevateDegreeCombs(2, 5, c.values.data(), 1, 0, 1);
    for (int g = 0; g < 10; ++g) {
        // The numeric side needs the same room before its raise.
        c.perGrip[g].resize(6);
        cx4::elevateDegree(2, 5, c.perGrip[g].data(), 1, 0, 1);
    }
    for (int i = 0; i < 6; ++i) {
        std::vector<double> e;
        for (int g = 0; g < 10; ++g)
            e.push_back(c.perGrip[g][i]);
        expectWeights(c.values[i], e, 1e-14, "elevated");
    }
}

TEST(BezierCurveCombs, ZeroFactorsAddNoTerms)
{
    // Single grips 0, 1, 2: splitting at an end keeps only the end grip's term.
    std::vector<CombData> v{CombData(0, 1.0), CombData(1, 1.0), CombData(2, 1.0)};
    std::vector<CombData> first = v, last = v;
    cx4::keepLeftPart(0.0, 2, first.data(), 1, 0, 1);
    cx4::keepRightPart(1.0, 2, last.data(), 1, 0, 1);
    for (int i = 0; i < 3; ++i) {
        // Comparing maps instead of weights is the point here: a term multiplied by 0 and kept
        // would pass getWeight but add an entry to the map.
        EXPECT_EQ(termsOf(first[i]), (std::map<int32_t, double>{{0, 1.0}}));
        EXPECT_EQ(termsOf(last[i]), (std::map<int32_t, double>{{2, 1.0}}));
    }
    // Exactly 1 (left) and 0 (right) change nothing at all.
    std::vector<CombData> same = v;
    cx4::keepLeftPart(1.0, 2, same.data(), 1, 0, 1);
    cx4::keepRightPart(0.0, 2, same.data(), 1, 0, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(termsOf(same[i]), termsOf(v[i]));
}

TEST(EvalCombCurve, GivesTheBernsteinWeightsAtEveryOrder)
{
    // The range starts at a straight line with two values and goes up to degree 9.
    for (int order = 2; order <= 10; ++order) {
        std::vector<CombData> v;
        for (int i = 0; i < order; ++i)
            v.push_back(CombData(100 + i, 1.0));
        // One grip per control value with weight 1 means that the weight of grip 100 + i in the
        // result is the Bernstein weight of value i.
        for (double x : {0.2, 0.5, 0.93}) {
            const CombData c = cx4::evalCombCurve(x, v.data(), order);
            double sum = 0;
            for (int i = 0; i < order; ++i) {
                EXPECT_NEAR(c.getWeight(100 + i), bernsteinWeight(order - 1, i, x), 1e-14)
                    << "order " << order << " x " << x;
                sum += c.getWeight(100 + i);
            }
            // Bernstein weights of one degree add up to 1, which would also expose a lost or
            // doubled share.
            EXPECT_NEAR(sum, 1.0, 1e-14);
        }
    }
}

TEST(EvalCombCurve, MatchesNumericCurvesOfRandomCombinations)
{
    for (int order : {4, 7, 9}) {
        const CombCurve c(order, 50 + order);
        const CombData got = cx4::evalCombCurve(0.37, c.values.data(), order);
        std::vector<double> expected;
        for (int g = 0; g < 10; ++g) {
            // The expected weight of a grip is the Bernstein sum over its numeric curve, computed
            // here without any Bezier routine.
            double sum = 0;
            for (int i = 0; i < order; ++i)
                sum += bernsteinWeight(order - 1, i, 0.37) * c.perGrip[g][i];
            expected.push_back(sum);
        }
        expectWeights(got, expected, 1e-13, "curve");
    }
}

TEST(EvalCombCurve, EndsAndTinyParametersCopyTheEndValues)
{
    const CombCurve c(4, 9);
    EXPECT_EQ(termsOf(cx4::evalCombCurve(0.0, c.values.data(), 4)), termsOf(c.values[0]));
    // A parameter of 1e-15 counts as 0, so the result has exactly the terms of the first value and
    // no tiny shares of the others.
    EXPECT_EQ(termsOf(cx4::evalCombCurve(1e-15, c.values.data(), 4)), termsOf(c.values[0]));
    EXPECT_EQ(termsOf(cx4::evalCombCurve(1.0, c.values.data(), 4)), termsOf(c.values[3]));
    // A single value is the curve at any parameter, and with order 0 the result has no terms.
    EXPECT_EQ(termsOf(cx4::evalCombCurve(0.5, c.values.data(), 1)), termsOf(c.values[0]));
    EXPECT_TRUE(cx4::evalCombCurve(0.5, c.values.data(), 0).empty());
}

TEST(CombBezierStepper, StepsAlongTheCurve)
{
    std::vector<CombData> v;
    for (int i = 0; i < 6; ++i)
        v.push_back(CombData(i, 1.0));
    cx4::BezierStepper<CombData> s;
    // Takes the order at run time and no stride. Four steps from 0.1 to 0.9 give five stops, 0.2
    // apart.
    s.start(v.data(), 6, 0.1, 0.9, 4);
    for (int k = 0; k <= 4; ++k) {
        const double t = 0.1 + 0.2 * k;
        EXPECT_NEAR(s.parameter(), t, 1e-14);
        // The stepper offers two combinations, and the caller blends them at the current parameter
        // to get the curve value.
        const CombData value = s.first() + (s.second() - s.first()) * s.parameter();
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(value.getWeight(i), bernsteinWeight(5, i, t), 1e-13) << k;
        s.advance();
    }
    // The fifth advance, made at the last stop, ends the walk.
    EXPECT_TRUE(s.isOver());
}

// A patch of single grips: value (i, j) is grip 10 j + i with weight 1.
cx4::BezierPatchVariable<CombData> gripPatch(int nu, int nv)
{
    cx4::BezierPatchVariable<CombData> p(nu, nv);
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            p.setPoint(i, j, CombData(10 * j + i, 1.0));
    return p;
}

TEST(BezierPatchVariable, EvaluatesToTensorProductWeights)
{
    const auto p = gripPatch(4, 3);
    for (double u : {0.25, 0.6})
        for (double v : {0.1, 0.7}) {
            const CombData c = p.value(u, v);
            double sum = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 4; ++i) {
                    // The share of a control value is the product of its weights in u (degree 3)
                    // and v (degree 2).
                    EXPECT_NEAR(c.getWeight(10 * j + i), bernsteinWeight(3, i, u) * bernsteinWeight(2, j, v), 1e-14);
                    sum += c.getWeight(10 * j + i);
                }
            EXPECT_NEAR(sum, 1.0, 1e-14);
        }
    EXPECT_EQ(termsOf(p.value(0, 0)), (std::map<int32_t, double>{{0, 1.0}}));
    // The far corner of a 4 x 3 patch is i = 3, j = 2, so grip 23.
    EXPECT_EQ(termsOf(p.value(1, 1)), (std::map<int32_t, double>{{23, 1.0}}));
    // The tiny u counts as 0, which leaves the corner i = 0, j = 2 as the sole term.
    EXPECT_EQ(termsOf(p.value(1e-15, 1)), (std::map<int32_t, double>{{20, 1.0}}));
}

TEST(BezierPatchVariable, RaisingOrdersKeepsTheSurface)
{
    const auto small = gripPatch(2, 2);
    auto p = small;
    // Both directions go from two to four values, and small is kept to compare the surface with.
    p.setOrders(4, 4);
    ASSERT_EQ(p.getOrderU(), 4);
    ASSERT_EQ(p.getOrderV(), 4);
    ASSERT_EQ(p.values().size(), 16u);
    // Middle values at 2/3 and 1/3 of the corners, and products of them.
    EXPECT_EQ(termsOf(p.getPoint(0, 0)), (std::map<int32_t, double>{{0, 1.0}}));
    const auto m = termsOf(p.getPoint(1, 0));
    // Point (1, 0) lies on the edge between grips 0 and 1, so the grips of the other edge must not
    // appear even with weight zero.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_NEAR(m.at(0), 2.0 / 3, 1e-15);
    EXPECT_NEAR(m.at(1), 1.0 / 3, 1e-15);
    // Grip 11 is the corner i = 1, j = 1. Point (1, 2) is one third of the way in u and two thirds
    // in v, so its share is 2/9.
    EXPECT_NEAR(p.getPoint(1, 2).getWeight(11), 1.0 / 3 * 2.0 / 3, 1e-15);
    for (double u : {0.0, 0.3, 0.85})
        for (double v : {0.2, 0.5, 1.0}) {
            const auto a = termsOf(p.value(u, v));
            const auto b = termsOf(small.value(u, v));
            // Equal sizes come first: they rule out surplus terms, and with them a.at(g) finds
            // each grip unless the sets differ.
            ASSERT_EQ(a.size(), b.size());
            for (const auto& [g, w] : b)
                EXPECT_NEAR(a.at(g), w, 1e-14);
        }

    // One direction only, and a larger step.
    auto wide = gripPatch(3, 2);
    // Goes from 3 to 7 values in u and leaves v at 2. Grip 12 is the corner i = 2, j = 1 of the
    // small patch.
    wide.setOrders(7, 2);
    for (double u : {0.1, 0.6})
        EXPECT_NEAR(wide.value(u, 0.4).getWeight(12), gripPatch(3, 2).value(u, 0.4).getWeight(12), 1e-14);
}

TEST(BezierPatchVariable, SettingOrdersWithoutGrowthOnlyCuts)
{
    auto p = gripPatch(4, 4);
    const auto before = p.values();
    p.setOrders(4, 4);
    ASSERT_EQ(p.values().size(), 16u);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(termsOf(p.values()[k]), termsOf(before[k]));

    // Lower orders keep the first 3 * 2 = 6 stored values in their old sequence. Entry 4 held
    // point (0, 1) with grip 10 and is now read as point (1, 1), so the surface does not survive
    // the cut.
    p.setOrders(3, 2);
    EXPECT_EQ(p.getOrderU(), 3);
    EXPECT_EQ(p.getOrderV(), 2);
    ASSERT_EQ(p.values().size(), 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(termsOf(p.values()[k]), termsOf(before[k])); // not re-laid

    // An empty patch has nothing to raise.
    cx4::BezierPatchVariable<CombData> empty;
    empty.setOrders(4, 4);
    // The storage still grows to 4 x 4, but the values carry no terms, and so neither does an
    // evaluation.
    EXPECT_EQ(empty.values().size(), 16u);
    EXPECT_TRUE(empty.value(0.5, 0.5).empty());
}

TEST(BezierPatchVariable, CopiesAreIndependentValues)
{
    auto big = gripPatch(7, 7);
    const auto small = gripPatch(4, 4);
    // Assigning over a larger patch must take over the orders and shrink the storage from 49
    // values to 16.
    big = small;
    EXPECT_EQ(big.getOrderU(), 4);
    EXPECT_EQ(big.values().size(), 16u);
    big.setPoint(0, 0, CombData(99, 2.0));
    // Changing the copy must not reach the patch it was assigned from.
    EXPECT_EQ(termsOf(small.getPoint(0, 0)), (std::map<int32_t, double>{{0, 1.0}}));
    const cx4::BezierPatchVariable<CombData> copy(big);
    // The copy made by the constructor carries the changed point, not the one from the first
    // patch.
    EXPECT_EQ(termsOf(copy.getPoint(0, 0)), (std::map<int32_t, double>{{99, 2.0}}));
}

} // namespace
