/*
 * Tests the Bezier coefficient tables of single B-spline basis functions, their restriction to
 * part of a span, their accumulation into tensor-product patches, and the cache that shares tables
 * between knot lists of equal spacing. Expected values come from a separate Cox-de Boor recursion
 * and a plain Bernstein sum, so the tables are not checked against themselves. The cache is
 * global, so the fixtures empty it before and after each test, which the tests counting its
 * entries rely on.
 */
#include "geometry/BezierBasis.h"

#include "geometry/BezierCurve.h"
#include "geometry/ParamBox.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The piece on span `span` of the B-spline with knots t[0..p+1], at parameter u, by the
// Cox-de Boor recursion (degree-0 functions chosen by span index, so an end of the span
// evaluates the same piece).
double coxDeBoor(const std::vector<double>& t, int span, double u)
{
    // p + 2 knots carry one function of degree p, so five knots give a cubic with spans 0 to 3.
    const int p = static_cast<int>(t.size()) - 2;
    std::vector<double> n(t.size() - 1, 0.0);
    n[span] = 1.0;
    // Each pass raises the degree by one in place. Going up in i is what makes this work: n[i + 1]
    // still holds the lower-degree value when n[i] is computed.
    for (int k = 1; k <= p; ++k)
        for (int i = 0; i + k < static_cast<int>(t.size()) - 1; ++i) {
            double v = 0.0;
            // A zero knot difference drops its term, the usual convention for repeated knots,
            // which avoids dividing 0 by 0.
            if (t[i + k] != t[i])
                v += (u - t[i]) / (t[i + k] - t[i]) * n[i];
            if (t[i + k + 1] != t[i + 1])
                v += (t[i + k + 1] - u) / (t[i + k + 1] - t[i + 1]) * n[i + 1];
            n[i] = v;
        }
    return n[0];
}

double bernstein(const std::vector<double>& c, double x)
{
    const int n = static_cast<int>(c.size()) - 1;
    double sum = 0.0;
    double binom = 1.0;
    for (int i = 0; i <= n; ++i) {
        sum += binom * std::pow(x, i) * std::pow(1 - x, n - i) * c[i];
        // Steps from one binomial coefficient to the next: for n = 3 the factors run 1, 3, 3, 1.
        binom = binom * (n - i) / (i + 1);
    }
    return sum;
}

cx4::BezierBasis findBasis(const std::vector<double>& knots)
{
    // The count passed is that of the knots, two more than the degree.
    return cx4::BezierBasis::find(knots.data(), static_cast<int32_t>(knots.size()));
}

class BezierBasisTest : public ::testing::Test {
protected:
    void SetUp() override { cx4::resetBezierBasisCache(); }
    void TearDown() override { cx4::resetBezierBasisCache(); }

    static void expectTable(const std::vector<double>& knots, const std::vector<double>& table)
    {
        const cx4::BezierBasis b = findBasis(knots);
        EXPECT_EQ(b.mDegree, static_cast<int32_t>(knots.size()) - 2);
        // Stops here on a size mismatch, since the loop below indexes both tables.
        ASSERT_EQ(b.mCoefficients->size(), table.size());
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_NEAR((*b.mCoefficients)[i], table[i], 1e-15) << "entry " << i;
    }
};

// The tables list the inner spans only, neighbours sharing their end coefficient: for the uniform
// cubic, span 1 is 1/6, 1/3, 2/3, 2/3 and span 2 goes on from that last 2/3. This makes p * (p -
// 1) + 1 entries, 7 for a cubic and 1 for a hat. An outer span needs no entries, as its one
// nonzero coefficient equals the adjoining end entry.
TEST_F(BezierBasisTest, TablesOfKnownBases)
{
    expectTable({0, 1, 2, 3, 4}, {1.0 / 6, 1.0 / 3, 2.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 / 3, 1.0 / 6});
    expectTable({0, 1, 3, 4, 7}, {1.0 / 12, 1.0 / 4, 3.0 / 4, 25.0 / 36, 2.0 / 3, 1.0 / 2, 3.0 / 8});
    expectTable({0, 1, 2, 3}, {0.5, 1.0, 0.5});
    // Degree 1: the hat's peak serves as both end coefficients.
    expectTable({0, 1, 3}, {1.0});
}

// The second argument is local to the span, from 0 to 1. On span 0 of the uniform cubic the
// function is x^3 / 6, so x = 0.5 gives 1/48.
TEST_F(BezierBasisTest, EvaluatesOuterAndInnerSpans)
{
    const cx4::BezierBasis b = findBasis({0, 1, 2, 3, 4});
    EXPECT_NEAR(b.evaluate(0, 1), 1.0 / 6, 1e-15);
    EXPECT_NEAR(b.evaluate(1, 1), 2.0 / 3, 1e-15);
    EXPECT_NEAR(b.evaluate(3, 0), 1.0 / 6, 1e-15);
    EXPECT_NEAR(b.evaluate(0, 0.5), 1.0 / 48, 1e-15);
    EXPECT_NEAR(b.evaluate(2, 0.5), 23.0 / 48, 1e-15);
}

TEST_F(BezierBasisTest, AgreesWithCoxDeBoorOnRandomKnots)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> gap(0.0, 2.0);
    std::uniform_int_distribution<int> repeat(0, 4);
    for (int degree = 1; degree <= 11; ++degree)
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<double> t{gap(rng) - 1.0};
            // About one gap in five is zero, to cover repeated knots; the others are kept at 1e-3
            // or more, so that no near-zero span spoils the comparison.
            for (int i = 0; i <= degree; ++i)
                t.push_back(t.back() + (repeat(rng) == 0 ? 0.0 : gap(rng) + 1e-3));
            // All knots may have coincided, which would leave no span to compare.
            if (t.back() == t.front())
                t.back() += 1.0;
            const cx4::BezierBasis b = findBasis(t);
            for (int span = 0; span <= degree; ++span) {
                // An empty span has no interior to evaluate on.
                if (t[span + 1] == t[span])
                    continue;
                for (double x : {0.0, 0.1, 0.5, 0.77, 1.0}) {
                    const double u = t[span] + x * (t[span + 1] - t[span]);
                    EXPECT_NEAR(b.evaluate(span, x), coxDeBoor(t, span, u), 1e-12)
                        << "degree " << degree << " span " << span << " x " << x;
                }
            }
        }
}

// Span 0 has no length here. Its table must still hold finite numbers, while values are compared
// from span 1 on.
TEST_F(BezierBasisTest, ZeroLengthSpansBuildFiniteTables)
{
    const std::vector<double> t{0, 0, 1, 2, 3};
    const cx4::BezierBasis b = findBasis(t);
    for (double c : *b.mCoefficients)
        EXPECT_TRUE(std::isfinite(c));
    for (int span = 1; span <= 3; ++span)
        EXPECT_NEAR(b.evaluate(span, 0.4), coxDeBoor(t, span, t[span] + 0.4 * (t[span + 1] - t[span])), 1e-14);
}

TEST_F(BezierBasisTest, ScaledAndShiftedKnotsShareOneTable)
{
    const cx4::BezierBasis a = findBasis({0, 1, 2, 3, 4});
    EXPECT_EQ(cx4::gBezierBasisCache.size(), 1u);
    const cx4::BezierBasis b = findBasis({10, 20, 30, 40, 50});
    // Compares the pointers, not the numbers: 10, 20, 30, 40, 50 is 0, 1, 2, 3, 4 scaled by 10 and
    // shifted by 10, so both must hold the same table.
    EXPECT_EQ(a.mCoefficients, b.mCoefficients);
    EXPECT_EQ(cx4::gBezierBasisCache.size(), 1u);
    findBasis({0, 1, 2, 3});
    EXPECT_EQ(cx4::gBezierBasisCache.size(), 2u);
    cx4::resetBezierBasisCache();
    EXPECT_TRUE(cx4::gBezierBasisCache.empty());
}

// Length decides before any value does, so a shorter key comes first even with larger entries.
// Equal keys are not less than each other, as an ordered container requires.
TEST(KnotKeyLess, OrdersByLengthThenEntries)
{
    auto key = [](std::initializer_list<double> values) {
        cx4::KnotKey k;
        for (double v : values)
            k.push_back(v);
        return k;
    };
    const cx4::KnotKeyLess less;
    EXPECT_TRUE(less(key({0, 0.9, 1}), key({0, 0.1, 0.2, 1})));
    EXPECT_FALSE(less(key({0, 0.1, 0.2, 1}), key({0, 0.9, 1})));
    EXPECT_TRUE(less(key({0, 0.2, 1}), key({0, 0.3, 1})));
    EXPECT_FALSE(less(key({0, 0.3, 1}), key({0, 0.3, 1})));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The comparison ends at the first pair that differs, and a NaN counts as differing. If it
    // were skipped as equal, 0.1 < 0.9 in the last place would make both of these true.
    EXPECT_FALSE(less(key({0, nan, 0.1}), key({0, 0.5, 0.9})));
    EXPECT_FALSE(less(key({0, 0.5, 0.1}), key({0, nan, 0.9})));
}

// Restriction: the Bernstein form of the result must equal the span's piece on the
// sub-interval, on every span (the two outer ones have closed forms).
class BezierBasisRestrict : public BezierBasisTest {
protected:
    const std::vector<double> knots{0, 1, 3, 4, 7};
    cx4::BezierBasis basis;
    void SetUp() override
    {
        BezierBasisTest::SetUp();
        basis = findBasis(knots);
    }
    std::vector<double> run(void (cx4::BezierBasis::*op)(int32_t, double, double*) const, int span,
                            double x) const
    {
        // The filler 42 exposes a coefficient that the operation leaves unwritten.
        std::vector<double> out(4, 42.0);
        (basis.*op)(span, x, out.data());
        return out;
    }
};

TEST_F(BezierBasisRestrict, LeftAndRightPiecesOfEverySpan)
{
    // The left piece covers [0, x] and the right one [x, 1], each with its own parameter y. With x
    // = 0.3 and y = 0.6 they are compared at 0.18 and at 0.3 + 0.7 * 0.6 = 0.72. At x = 0 or 1 one
    // of the pieces shrinks to a point.
    for (int span = 0; span <= 3; ++span)
        for (double x : {0.0, 0.3, 1.0}) {
            const auto left = run(&cx4::BezierBasis::restrictLeft, span, x);
            const auto right = run(&cx4::BezierBasis::restrictRight, span, x);
            for (double y : {0.0, 0.6, 1.0}) {
                EXPECT_NEAR(bernstein(left, y), basis.evaluate(span, x * y), 1e-14);
                EXPECT_NEAR(bernstein(right, y), basis.evaluate(span, x + (1 - x) * y), 1e-14);
            }
        }
}

TEST_F(BezierBasisRestrict, IntervalsInBothDirections)
{
    std::vector<double> forward(4), backward(4), whole(4), own(4);
    for (int span = 0; span <= 3; ++span) {
        basis.restrict(span, 0.2, 0.7, forward.data());
        // Swapped ends describe the same piece run backwards, so its coefficients come out in
        // reverse order.
        basis.restrict(span, 0.7, 0.2, backward.data());
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(forward[i], backward[3 - i], 1e-15);
        for (double y : {0.0, 0.4, 1.0})
            EXPECT_NEAR(bernstein(forward, y), basis.evaluate(span, 0.2 + 0.5 * y), 1e-14);

        basis.restrict(span, 0, 1, whole.data());
        basis.restrictLeft(span, 1, own.data());
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(whole[i], own[i], 1e-15);
    }
}

// The two orders of cutting agree mathematically but may round differently, so exact equality pins
// which one is used. From an upper end of 0.5 on, the right end is cut first and the lower end
// rescaled to 0.1 / 0.5 = 0.2; just below 0.5 the left end goes first and the upper end becomes
// about 0.4 / 0.9.
TEST_F(BezierBasisRestrict, HalfIsTheThresholdForCuttingTheRightEndFirst)
{
    const int span = 1;
    std::vector<double> got(4), expected(4);
    basis.restrict(span, 0.1, 0.5, got.data());
    basis.restrictLeft(span, 0.5, expected.data());
    basis.keepRight(0.1 / 0.5, expected.data());
    EXPECT_EQ(got, expected);

    const double c = std::nextafter(0.5, 0.0);
    basis.restrict(span, 0.1, c, got.data());
    basis.restrictRight(span, 0.1, expected.data());
    cx4::keepLeftPart((c - 0.1) / (1 - 0.1), 3, expected.data(), 1, 0, 1);
    EXPECT_EQ(got, expected);
}

// The four cubic coefficients go after what the vector already holds, and the 5.0 in front must
// stay untouched.
TEST_F(BezierBasisRestrict, AppendGrowsByOneCurve)
{
    std::vector<double> out{5.0};
    basis.appendRestricted(2, 0.25, 0.5, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], 5.0);
    std::vector<double> direct(4);
    basis.restrict(2, 0.25, 0.5, direct.data());
    EXPECT_EQ(std::vector<double>(out.begin() + 1, out.end()), direct);
}

// Blending functions over parameter boxes: the tensor-product Bernstein form written out
// must be weight x N_S(s) x N_T(t) over the box, at whatever orders it was raised to.
class AccumulateBezierCoefficients : public BezierBasisTest {
protected:
    cx4::CorvexSurface surface;
    const std::vector<double> sKnots{0, 1, 2, 3, 4};
    const std::vector<double> tKnots{0, 1, 3, 4, 7};

    int32_t accumulate(const cx4::ParamBox& box, double weight, std::vector<double>& out, int sOrder,
                       int tOrder)
    {
        return cx4::accumulateBezierCoefficients(surface.tolerance(), sKnots.data(), 5, tKnots.data(),
                                                 5, box, weight, out.data(), sOrder, tOrder);
    }

    // The patch value at local (x, y) of a grid with nS coefficients per T row.
    static double patchValue(const std::vector<double>& grid, int nS, int nT, double x, double y)
    {
        // Collapses each row of nS coefficients at x, then treats the nT results as one curve in
        // y.
        std::vector<double> rows;
        for (int i = 0; i < nT; ++i)
            rows.push_back(bernstein(std::vector<double>(grid.begin() + i * nS, grid.begin() + (i + 1) * nS), x));
        return bernstein(rows, y);
    }
};

TEST_F(AccumulateBezierCoefficients, RaisedOrdersDescribeTheSameFunction)
{
    // S span [1, 2] (span 1), T span [3, 4] (span 2).
    const cx4::ParamBox box(3, 1.25, 1.75, 3.0, 4.0);
    struct Case {
        int sOrder, tOrder, nS, nT;
    };
    // The requested order is a minimum: asking for 3 in S still gives the cubic's own 4
    // coefficients, while 6 raises the grid to 6 in a row. The call returns the number of rows.
    for (const Case& c : {Case{4, 4, 4, 4}, Case{3, 4, 4, 4}, Case{6, 4, 6, 4}, Case{4, 7, 4, 7}, Case{7, 7, 7, 7}}) {
        // 64 zeros are more than the largest grid, 7 x 7 = 49, so a write past the grid is
        // noticed.
        std::vector<double> out(64, 0.0);
        EXPECT_EQ(accumulate(box, 2.5, out, c.sOrder, c.tOrder), c.nT);
        for (size_t k = c.nS * c.nT; k < out.size(); ++k)
            EXPECT_EQ(out[k], 0.0) << "written beyond the grid";
        for (double x : {0.0, 0.3, 1.0})
            for (double y : {0.0, 0.6, 1.0}) {
                const double s = 1.25 + 0.5 * x, t = 3.0 + y;
                EXPECT_NEAR(patchValue(out, c.nS, c.nT, x, y),
                            2.5 * coxDeBoor(sKnots, 1, s) * coxDeBoor(tKnots, 2, t), 1e-14)
                    << c.sOrder << "x" << c.tOrder;
            }
    }
}

// Coefficients are added to the output rather than assigned, so the caller has to zero the buffer
// first, and several functions can be summed into one patch.
TEST_F(AccumulateBezierCoefficients, AddsToWhatIsThere)
{
    const cx4::ParamBox box(3, 0.5, 1.0, 0.0, 1.0);
    std::vector<double> once(16, 0.0), twice(16, 0.0);
    accumulate(box, 1.0, once, 4, 4);
    accumulate(box, 1.0, twice, 4, 4);
    accumulate(box, 1.0, twice, 4, 4);
    for (int k = 0; k < 16; ++k)
        EXPECT_DOUBLE_EQ(twice[k], 2 * once[k]);
}

TEST_F(AccumulateBezierCoefficients, SpanSearchUsesTheSurfaceTolerance)
{
    // sMax a little beyond knot 2: within the tolerance it still closes span [1, 2].
    surface.setTolerance(1e-3);
    // The box ends 1e-4 past knot 2. A tolerance of 1e-3 still places it in span 1, whose
    // polynomial is simply continued to 2.0001; at 1e-5 another span is chosen and the
    // coefficients change.
    const cx4::ParamBox box(3, 1.0, 2.0 + 1e-4, 1.0, 3.0);
    std::vector<double> out(16, 0.0);
    accumulate(box, 1.0, out, 4, 4);
    for (double y : {0.0, 0.5})
        EXPECT_NEAR(patchValue(out, 4, 4, 1.0, y),
                    coxDeBoor(sKnots, 1, 2.0 + 1e-4) * coxDeBoor(tKnots, 1, 1.0 + 2 * y), 1e-14);

    surface.setTolerance(1e-5); // now the box reaches into span [2, 3]
    std::vector<double> other(16, 0.0);
    accumulate(box, 1.0, other, 4, 4);
    EXPECT_NE(other, out);
}

} // namespace

namespace {

// The cache keeps at most its capacity, dropping the least recently used table; a table held
// by a BezierBasis outlives its drop, and a table built again equals the dropped one bit for bit,
// whichever knots of the spacing ask.
TEST_F(BezierBasisTest, CacheIsBoundedByLeastRecentUse)
{
    cx4::gBezierBasisCache.setCapacity(3);
    const cx4::BezierBasis first = findBasis({0, 1, 3, 4, 7});
    // A copy of the numbers, so that the later comparisons do not lean on the table object itself.
    const std::vector<double> firstTable = *first.mCoefficients;
    findBasis({0, 2, 3, 5, 6});
    findBasis({0, 1, 2, 5, 6});
    findBasis({0, 10, 30, 40, 70}); // the first spacing again: now the most recent
    findBasis({0, 4, 5, 6, 9});     // drops {0, 2, 3, 5, 6}
    EXPECT_EQ(cx4::gBezierBasisCache.size(), 3u);
    // This lookup is also a use. It leaves {0, 1, 2, 5, 6} as the oldest entry, the one that the
    // rebuild on the next line pushes out.
    EXPECT_EQ(findBasis({0, 1, 3, 4, 7}).mCoefficients, first.mCoefficients) << "kept: used recently";
    const cx4::BezierBasis dropped = findBasis({0, 2, 3, 5, 6});
    EXPECT_EQ(cx4::gBezierBasisCache.size(), 3u);

    // Thousands of spacings leave the cache at its bound.
    std::mt19937 rng(5);
    // Gaps of at least 0.1 keep every span nonempty, and random spacings practically never repeat,
    // so the lookups keep adding new tables.
    std::uniform_real_distribution<double> gap(0.1, 1.0);
    for (int k = 0; k < 2000; ++k) {
        std::vector<double> t{0};
        for (int i = 0; i < 4; ++i)
            t.push_back(t.back() + gap(rng));
        findBasis(t);
        ASSERT_LE(cx4::gBezierBasisCache.size(), 3u);
    }
    EXPECT_EQ(*first.mCoefficients, firstTable) << "a held table outlives its drop";
    // These knots are the first list shifted by 5. Its entry was pushed out by the loop above, so
    // the table is computed anew and must match exactly, not just within a tolerance.
    EXPECT_EQ(*findBasis({5, 6, 8, 9, 12}).mCoefficients, firstTable) << "rebuilt from the key alone";
    EXPECT_EQ(*findBasis({0, 2, 3, 5, 6}).mCoefficients, *dropped.mCoefficients);
    cx4::resetBezierBasisCache();
    EXPECT_EQ(*first.mCoefficients, firstTable) << "a reset leaves held tables too";
    // The bound belongs to the shared cache, so the small one must not stay behind for later
    // tests.
    cx4::gBezierBasisCache.setCapacity(cx4::BezierBasisCache::kDefaultCapacity);
}

} // namespace
