/*
 * Tests NURBS curves: evaluation, knot insertion, raw insertion and removal, appending, and the
 * reuse of cached bases between evaluations. Most tests build a curve by hand or from a seeded
 * generator, take a reference with classicOf, change or evaluate the curve and compare points at
 * sampled parameters. The reference has to be taken before an edit that should keep the shape, and
 * after one that should change it. The basis cache is global state shared by the tests, so the
 * fixture resets it around each one. Comparisons with the reference allow a small tolerance, while
 * those between two ways of evaluating the same curve demand equal bits.
 */
#include "NurbsReference.h"

#include "GeometryTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "geometry/BezierBasis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>

namespace {

using namespace nurbsref;

// The scope text expected in reports from eval. It spells out the template arguments, so it has to
// match the report as a whole.
const char* const kEval = "cx4::NurbsCurve<class cx4::Point<3,double,1> >::eval";

// Fills the arrays directly and checks nothing, so that tests can also build curves that fail
// isValid. A valid non-periodic curve needs points + order - 2 knots, a periodic one points + 1.
Curve makeCurve(std::vector<double> knots, int order, bool periodic, std::vector<HPoint> points)
{
    Curve c;
    c.mKnots[0].mVec = std::move(knots);
    c.mOrder[0] = order;
    c.mPeriodic[0] = periodic;
    c.mControlPoints = std::move(points);
    return c;
}

const HPoint A{1, 0, 0, 1}, B{0, 2, 0, 1}, C{0, 0, 3, 2}, D{4, 4, 4, 1}, E{-1, 5, 2, 1};

// A clamped cubic Bezier segment over [0, 1].
Curve bezierCubic() { return makeCurve({0, 0, 0, 1, 1, 1}, 4, false, {A, B, C, D}); }

// Resets the basis cache before and after each test, so that no result depends on which tests ran
// earlier in the process.
class NurbsCurveTest : public ::testing::Test {
protected:
    void SetUp() override { cx4::resetBezierBasisCache(); }
    void TearDown() override { cx4::resetBezierBasisCache(); }
};

// Evaluation on seeded random curves of every kind, orders 2 to 7 and one past the inline
// storage, against de Boor to 1e-13.
class NurbsCurveRandom : public NurbsCurveTest,
                         public ::testing::WithParamInterface<std::tuple<Kind, int>> {};

TEST_P(NurbsCurveRandom, EvaluatesAsDeBoor)
{
    const auto [kind, order] = GetParam();
    // The seed depends on the order alone, so a failing case can be run again by itself with the
    // same curves.
    std::mt19937 rng(100 + order);
    for (int trial = 0; trial < 6; ++trial) {
        const Curve c = randomCurve(rng, kind, order, 3 + trial);
        ASSERT_TRUE(c.isValid());
        const Classic<HPoint> ref = classicOf(c);
        for (double t : sampleParams(c.tMin(), c.tMax()))
            EXPECT_TRUE(near(c.eval(t), ref.eval(t), 1e-13)) << "trial " << trial << " t " << t;
        // Every knot inside the range: the span search must pick a span that holds it.
        for (double k : c.mKnots[0].mVec) {
            // Unclamped curves store knots outside their range, where eval would report instead of
            // giving a point. With order 4 and knots 0 to 5, only 2 and 3 are tested.
            if (k < c.tMin() || k > c.tMax())
                continue;
            EXPECT_TRUE(near(c.eval(k), ref.eval(k), 1e-13)) << "knot " << k;
        }
    }
}

TEST_P(NurbsCurveRandom, InsertionKeepsTheCurve)
{
    const auto [kind, order] = GetParam();
    std::mt19937 rng(200 + order);
    for (int trial = 0; trial < 6; ++trial) {
        Curve c = randomCurve(rng, kind, order, 3);
        // Taken once, before the first insertion. The four insertions pile up on the same curve,
        // so the later comparisons also catch errors that build up over several steps.
        const Classic<HPoint> ref = classicOf(c);
        const double lo = c.tMin(), hi = c.tMax();
        // Interior values, an existing knot (raising its multiplicity) and both range ends.
        std::vector<double> xs{lo + 0.37 * (hi - lo), c.mKnots[0].mVec[c.mKnots[0].size() / 2], lo, hi};
        for (double x : xs) {
            const size_t knotsBefore = c.mKnots[0].size();
            const size_t pointsBefore = c.mControlPoints.size();
            c.insertKnot(x);
            ASSERT_TRUE(c.isValid()) << "x " << x;
            EXPECT_EQ(c.tMin(), lo);
            EXPECT_EQ(c.tMax(), hi);
            // At a range end of a non-periodic curve the insertion keeps both counts, since an
            // outer knot gives way to the new one. Elsewhere, and at the seam of a periodic curve,
            // one knot and one point are added. The name covers unclamped curves too.
            const bool clampedEnd = kind != Kind::Periodic && (x == lo || x == hi);
            EXPECT_EQ(c.mKnots[0].size(), knotsBefore + (clampedEnd ? 0 : 1)) << "x " << x;
            EXPECT_EQ(c.mControlPoints.size(), pointsBefore + (clampedEnd ? 0 : 1));
            for (double t : sampleParams(lo, hi))
                EXPECT_TRUE(near(c.eval(t), ref.eval(t))) << "after inserting " << x << ", t " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KindsAndOrders, NurbsCurveRandom,
                         ::testing::Combine(::testing::Values(Kind::Clamped, Kind::Unclamped,
                                                              Kind::Periodic),
                                            ::testing::Values(2, 3, 4, 5, 6, 7, 12)),
                         [](const auto& info) {
                             // GoogleTest wants parameter names that are unique and made of
                             // letters, digits and underscores, which the kind followed by the
                             // order provides.
                             return std::string(nameOf(std::get<0>(info.param))) + "Order" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(NurbsCurveTest, ClampedCubicEndsAndRange)
{
    cxtest::DebugCapture capture;
    const Curve c = bezierCubic();
    EXPECT_EQ(c.getPointCount(0), 4);
    EXPECT_EQ(c.tMin(), 0.0);
    EXPECT_EQ(c.tMax(), 1.0);
    EXPECT_TRUE(near(c.eval(0), A, 1e-15));
    EXPECT_TRUE(near(c.eval(1), D, 1e-15));
    // Parameters a rounding error outside the range count as the end itself: 5e-14 too far gives
    // the end point without a report. At 1.1 or -0.1 the call reports and returns the zero point.
    EXPECT_TRUE(near(c.eval(1 + 5e-14), D, 1e-15));
    EXPECT_TRUE(near(c.eval(-5e-14), A, 1e-15));
    EXPECT_EQ(capture.count(), 0u);

    for (double t : {1.1, -0.1}) {
        capture.clear();
        EXPECT_EQ(c.eval(t), HPoint{});
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "t is out of range.", "include/cx4/Nurbs4",
                                     kEval, "[always fail]"));
    }
}

TEST_F(NurbsCurveTest, DegenerateCurvesReportOnEveryCall)
{
    cxtest::DebugCapture capture;
    // A range of zero length, and data that fail the validity test.
    const Curve flat = makeCurve({2, 2, 2, 2, 2, 2}, 4, false, {A, B, C, D});
    // Six knots at order 4 call for four points, and only two are given. The parameter 2 is also
    // outside 0 to 1, yet the degenerate report is the one expected, so that test has to come
    // first.
    const Curve broken = makeCurve({0, 0, 0, 1, 1, 1}, 4, false, {A, B});
    // The first curve is evaluated twice in a row, so a failure remembered from the first call
    // must not silence the second report.
    for (const Curve* c : {&flat, &flat, &broken}) {
        capture.clear();
        EXPECT_EQ(c->eval(2), HPoint{});
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Can't eval a degenerate curve",
                                     "include/cx4/Nurbs4", kEval, "[always fail]"));
    }
}

TEST_F(NurbsCurveTest, LinearCurveInterpolatesNeighbours)
{
    // At order 2 there are as many knots as points, and point i sits at knot i. So 1.5 lies
    // halfway between B at 1 and C at 2.
    const Curve c = makeCurve({0, 1, 2}, 2, false, {A, B, C});
    EXPECT_EQ(c.tMin(), 0.0);
    EXPECT_EQ(c.tMax(), 2.0);
    EXPECT_TRUE(near(c.eval(1.5), 0.5 * B + 0.5 * C, 1e-15));
    EXPECT_TRUE(near(c.eval(0.5), 0.5 * A + 0.5 * B, 1e-15));
    EXPECT_TRUE(near(c.eval(2.0), C, 1e-15));
}

TEST_F(NurbsCurveTest, ExtendedKnots)
{
    // Two spans make one period of length 3, and indices outside wrap by whole periods. Index 3 is
    // index 1 one period on, 1 + 3 = 4; index -3 is index 1 two periods back, 1 - 6 = -5.
    const Curve periodic = makeCurve({0, 1, 3}, 4, true, {A, B});
    struct Case {
        int i;
        double knot;
    };
    for (const Case& k : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 4}, Case{4, 6}, Case{-1, -2},
                          Case{-2, -3}, Case{-3, -5}})
        EXPECT_EQ(periodic.getKnot(0, k.i), k.knot) << k.i;

    // A non-periodic index is shifted by (order - 2) / 2, here 1, to reach the stored array, and
    // then held inside it. Index 2 reads stored knot 3, which is 1; indices -5 and 10 end up at
    // the first and last knot.
    const Curve cubic = makeCurve({0, 0, 0, 1, 1, 1}, 4, false, {A, B, C, D});
    for (const Case& k : {Case{-5, 0}, Case{0, 0}, Case{2, 1}, Case{1, 0}, Case{10, 1}})
        EXPECT_EQ(cubic.getKnot(0, k.i), k.knot) << k.i;
    const Curve quartic = makeCurve({0, 1, 2, 3, 4, 5, 6}, 5, false, {A, B, C, D});
    EXPECT_EQ(quartic.getKnot(0, 0), 1.0); // shifted by (5 - 2) / 2 = 1
}

TEST_F(NurbsCurveTest, InsertingIntoABezierSegment)
{
    Curve c = bezierCubic();
    const Classic<HPoint> ref = classicOf(c);
    // The result is in shifted indices: the new knot is stored at position 3, and the shift of 1
    // for order 4 makes that 2.
    EXPECT_EQ(c.insertKnot(0.5), 2);
    EXPECT_EQ(c.mKnots[0].mVec, (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));
    ASSERT_EQ(c.mControlPoints.size(), 5u);
    // Halving a Bezier segment: the classic subdivision points.
    EXPECT_TRUE(near(c.mControlPoints[1], 0.5 * A + 0.5 * B));
    EXPECT_TRUE(near(c.mControlPoints[2], 0.5 * B + 0.5 * C));
    EXPECT_TRUE(near(c.mControlPoints[3], 0.5 * C + 0.5 * D));
    for (double t : sampleParams(0, 1))
        EXPECT_TRUE(near(c.eval(t), ref.eval(t)));
}

TEST_F(NurbsCurveTest, InsertingOutsideTheKnotsChangesNothing)
{
    struct Case {
        bool periodic;
        double x;
        int index;
    };
    // Non-periodic cubic: the ends are -1 and K - 1 = 5 (shift (4 - 2) / 2).
    const Curve open = makeCurve({0, 1, 2, 3, 4, 5}, 4, false, {A, B, C, D});
    // The index returned is where the value would have gone. Before the first knot that is stored
    // position 0, less the shift of 1, so -1; past the last it is 6 - 1 = 5. The arrays stay as
    // they are.
    for (const Case& k : {Case{false, -0.5, -1}, Case{false, 5.5, 5}}) {
        Curve c = open;
        EXPECT_EQ(c.insertKnot(k.x), k.index);
        EXPECT_EQ(c.mKnots[0].mVec, open.mKnots[0].mVec);
        EXPECT_EQ(c.mControlPoints, open.mControlPoints);
    }
}

TEST_F(NurbsCurveTest, UnclampedEndInsertionClampsWithoutChangingTheRange)
{
    const Curve open = makeCurve({0, 1, 2, 3, 4, 5}, 4, false, {A, B, C, D});
    const Classic<HPoint> ref = classicOf(open);
    Curve c = open;
    // The range is 2 to 3. Inserting its end value 3 pushes out the last knot, 5, so the sizes
    // hold and the range does not move.
    EXPECT_EQ(c.insertKnot(3.0), 2);
    EXPECT_EQ(c.mKnots[0].mVec, (std::vector<double>{0, 1, 2, 3, 3, 4}));
    EXPECT_EQ(c.mControlPoints.size(), 4u);
    // Each further insertion at an end drops one more outer knot: the second 3 removes 4, and the
    // two 2s remove 0 and 1. After that both ends have the three equal knots that clamp a cubic.
    c.insertKnot(3.0);
    c.insertKnot(2.0);
    c.insertKnot(2.0);
    EXPECT_EQ(c.mKnots[0].mVec, (std::vector<double>{2, 2, 2, 3, 3, 3}));
    // Now a Bezier segment: its end points lie on the curve.
    EXPECT_TRUE(near(c.mControlPoints.front(), ref.eval(2.0)));
    EXPECT_TRUE(near(c.mControlPoints.back(), ref.eval(3.0)));
    for (double t : sampleParams(2, 3))
        EXPECT_TRUE(near(c.eval(t), ref.eval(t)));
}

TEST_F(NurbsCurveTest, PeriodicInsertionWrapsAndKeepsTheSeam)
{
    std::mt19937 rng(77);
    const Curve original = randomCurve(rng, Kind::Periodic, 4, 5);
    const Classic<HPoint> ref = classicOf(original);
    const double lo = original.tMin(), hi = original.tMax();
    // The seam knot itself, and values one and two periods away.
    for (double x : {lo, lo + 0.3 + (hi - lo), lo + 0.6 - 2 * (hi - lo)}) {
        Curve c = original;
        c.insertKnot(x);
        EXPECT_EQ(c.mKnots[0].size(), original.mKnots[0].size() + 1) << x;
        EXPECT_EQ(c.mControlPoints.size(), original.mControlPoints.size() + 1);
        for (double t : sampleParams(lo, hi))
            EXPECT_TRUE(near(c.eval(t), ref.eval(t))) << "x " << x << " t " << t;
    }
}

TEST_F(NurbsCurveTest, RawInsertionAndRemovalWorkOnTheSameIndex)
{
    const Curve open = makeCurve({0, 1, 2, 3, 4, 5}, 4, false, {A, B, C, D});
    Curve c = open;
    // The raw call moves no existing point: it only puts a zero point at the index beside the new
    // knot, so the curve changes shape until the caller sets it. Removal at the same index undoes
    // both steps.
    c.insertKnotRaw(1, 1.5); // stored index 2: between knots 1 and 2
    EXPECT_EQ(c.mKnots[0].mVec, (std::vector<double>{0, 1, 1.5, 2, 3, 4, 5}));
    EXPECT_EQ(c.mControlPoints, (std::vector<HPoint>{A, HPoint{}, B, C, D}));
    c.removeKnotRaw(1);
    EXPECT_EQ(c.mKnots[0].mVec, open.mKnots[0].mVec);
    EXPECT_EQ(c.mControlPoints, open.mControlPoints);

    // Illegal positions and an empty curve: silently nothing.
    cxtest::DebugCapture capture;
    // Three different refusals: 7 between the knots 1 and 2 would break the ascending order, index
    // 20 lies past the end, and index -9 lies before the start.
    c.insertKnotRaw(1, 7.0);
    c.insertKnotRaw(20, 7.0);
    c.insertKnotRaw(-9, -1.0);
    Curve empty;
    empty.insertKnotRaw(0, 1.0);
    empty.removeKnotRaw(0);
    EXPECT_EQ(c.mKnots[0].mVec, open.mKnots[0].mVec);
    EXPECT_EQ(c.mControlPoints, open.mControlPoints);
    EXPECT_TRUE(empty.mKnots[0].empty());
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(NurbsCurveTest, RawRemovalAtTheEndsDropsEndPoints)
{
    const Curve open = makeCurve({0, 1, 2, 3, 4, 5}, 4, false, {A, B, C, D});
    struct Case {
        int index;
        std::vector<double> knots;
        std::vector<HPoint> points;
    };
    // With the shift of 1, index -1 is the first stored knot and takes A with it, and index 4 is
    // the last and takes D. Indices -7 and 5 miss the array, so nothing changes.
    for (const Case& k : {Case{-1, {1, 2, 3, 4, 5}, {B, C, D}}, Case{-7, {0, 1, 2, 3, 4, 5}, {A, B, C, D}},
                          Case{4, {0, 1, 2, 3, 4}, {A, B, C}}, Case{5, {0, 1, 2, 3, 4, 5}, {A, B, C, D}}}) {
        Curve c = open;
        c.removeKnotRaw(k.index);
        EXPECT_EQ(c.mKnots[0].mVec, k.knots) << k.index;
        EXPECT_EQ(c.mControlPoints, k.points) << k.index;
    }
}

TEST_F(NurbsCurveTest, RemovingAnEndKnotKeepsTheRestOfTheCurve)
{
    std::mt19937 rng(31);
    for (int order = 2; order <= 6; ++order) {
        const Curve original = randomCurve(rng, Kind::Unclamped, order, 4);
        const Classic<HPoint> ref = classicOf(original);
        // Undoes the index shift of the raw calls, so that -shift means the first stored knot and
        // size - 1 - shift the last. The division rounds down: orders 4 and 5 both shift by 1.
        const int shift = (order - 2) / 2;
        Curve front = original;
        front.removeKnotRaw(-shift);
        Curve back = original;
        back.removeKnotRaw(static_cast<int>(original.mKnots[0].size()) - 1 - shift);
        ASSERT_TRUE(front.isValid() && back.isValid());
        // The first (last) span leaves the range; what stays is the same curve.
        EXPECT_EQ(front.tMin(), original.mKnots[0].mVec[order - 1]);
        // The shortened array has one knot less, so its range end at size - order + 1 is the
        // original knot at size - order. In the same way the new start is the original knot at
        // order - 1.
        EXPECT_EQ(back.tMax(), original.mKnots[0].mVec[original.mKnots[0].size() - order]);
        for (double t : sampleParams(front.tMin(), front.tMax()))
            EXPECT_TRUE(near(front.eval(t), ref.eval(t))) << order;
        for (double t : sampleParams(back.tMin(), back.tMax()))
            EXPECT_TRUE(near(back.eval(t), ref.eval(t))) << order;
    }
}

TEST_F(NurbsCurveTest, AppendingClampedSegments)
{
    Curve c = bezierCubic();
    const Curve second = makeCurve({0, 0, 0, 1, 1, 1}, 4, false, {D, E, B, A});
    c.append(second);
    // The second knots are moved by 1 to start where the first curve ends, and the knots at the
    // joint are stored three times, not six. The shared point D is kept once, so 4 + 4 points give
    // 7.
    EXPECT_EQ(c.mKnots[0].mVec, (std::vector<double>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(c.mControlPoints, (std::vector<HPoint>{A, B, C, D, E, B, A}));
    EXPECT_EQ(c.tMin(), 0.0);
    EXPECT_EQ(c.tMax(), 2.0);
}

TEST_F(NurbsCurveTest, AppendingUnclampedCurvesJoinsTheirRanges)
{
    std::mt19937 rng(8);
    for (int order = 2; order <= 5; ++order) {
        Curve first = randomCurve(rng, Kind::Unclamped, order, 3);
        Curve second = randomCurve(rng, Kind::Unclamped, order, 2);
        // The joint: the second curve starts where the first ends.
        const HPoint joint = classicOf(first).eval(first.tMax());
        const HPoint secondStart = classicOf(second).eval(second.tMin());
        // Moving all points by one offset moves the whole curve by it, because the bases sum to
        // one. Both end points were evaluated before this loop, so the offset stays the same while
        // the points change.
        for (HPoint& p : second.mControlPoints)
            p += joint - secondStart;
        const Classic<HPoint> ref1 = classicOf(first), ref2 = classicOf(second);
        const double end1 = first.tMax(), start2 = second.tMin(), end2 = second.tMax();

        Curve joined = first;
        joined.append(second);
        ASSERT_TRUE(joined.isValid()) << order;
        EXPECT_EQ(joined.tMin(), first.tMin());
        EXPECT_NEAR(joined.tMax(), end1 + (end2 - start2), 1e-12);
        for (double t : sampleParams(first.tMin(), end1))
            EXPECT_TRUE(near(joined.eval(t), ref1.eval(t))) << order << " t " << t;
        // The joined curve continues the parameter of the first, so t of the second curve is found
        // at t + end1 - start2. If the first ends at 3 and the second starts at 2, then 2.5
        // becomes 3.5.
        for (double t : sampleParams(start2, end2))
            EXPECT_TRUE(near(joined.eval(t + end1 - start2), ref2.eval(t))) << order << " t " << t;
    }
}

TEST_F(NurbsCurveTest, AppendingToAnEmptyCurveCopiesTheOther)
{
    Curve c;
    c.append(bezierCubic());
    EXPECT_EQ(c.mKnots[0].mVec, bezierCubic().mKnots[0].mVec);
    EXPECT_EQ(c.mControlPoints, bezierCubic().mControlPoints);
    c.append(Curve{});
    EXPECT_EQ(c.mControlPoints.size(), 4u);
}

} // namespace

namespace {

// Evaluation that finds its bases again for a repeated span, and under a cache too small to
// keep them, gives the same bits as evaluating with an empty cache each time.
TEST_F(NurbsCurveTest, RepeatedSpansAndDroppedTablesGiveTheSameBits)
{
    std::mt19937 rng(77);
    std::vector<Curve> curves;
    for (Kind kind : {Kind::Clamped, Kind::Unclamped, Kind::Periodic})
        for (int order : {3, 4, 6})
            curves.push_back(randomCurve(rng, kind, order, 5));
    // Two curves whose knot windows differ only in value, evaluated in turn: a memo keyed on the
    // wrong thing would hand one the other's bases.
    Curve shifted = curves[1];
    // Adds 0.25 per position on top of the scaling, so the knots stay in ascending order and equal
    // ones end up 0.25 apart. Order and counts stay those of curves[1], leaving the knot values as
    // the only difference.
    for (double& k : shifted.mKnots[0].mVec)
        k = k * 1.5 + 0.25 * (&k - shifted.mKnots[0].mVec.data());
    curves.push_back(shifted);

    std::vector<std::vector<HPoint>> cold(curves.size());
    for (std::size_t c = 0; c < curves.size(); ++c)
        for (double t : sampleParams(curves[c].tMin(), curves[c].tMax())) {
            // Emptied before each single evaluation, so that these expected points cannot come
            // from reused bases.
            cx4::resetBezierBasisCache();
            cold[c].push_back(curves[c].eval(t));
        }
    // One and three entries are too few for ten curves, so bases get dropped and computed again;
    // the default size lets more of them stay. The results must be the same bits in either case.
    for (std::size_t capacity : {std::size_t{1}, std::size_t{3}, cx4::BezierBasisCache::kDefaultCapacity}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        cx4::resetBezierBasisCache();
        cx4::gBezierBasisCache.setCapacity(capacity);
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t c = 0; c < curves.size(); ++c) {
                const std::vector<double> ts = sampleParams(curves[c].tMin(), curves[c].tMax());
                for (std::size_t k = 0; k < ts.size(); ++k) {
                    EXPECT_EQ(curves[c].eval(ts[k]), cold[c][k]) << "curve " << c << " t " << ts[k];
                    // Calling twice in a row with the same parameter is the case where the bases
                    // of the span just used can serve again.
                    EXPECT_EQ(curves[c].eval(ts[k]), cold[c][k]) << "again, curve " << c;
                }
                // Interleaved with another curve.
                const std::size_t o = (c + 1) % curves.size();
                EXPECT_EQ(curves[o].eval(sampleParams(curves[o].tMin(), curves[o].tMax())[5]), cold[o][5]);
                EXPECT_LE(cx4::gBezierBasisCache.size(), capacity);
            }
    }
    // The cache is global, so the normal size is put back for the tests that run after this one.
    cx4::gBezierBasisCache.setCapacity(cx4::BezierBasisCache::kDefaultCapacity);
}

} // namespace

namespace {

// The many-parameter call gives each point as eval gives it, bit for bit: along the curve (its
// held-span road), at every knot and both ends, backwards, scattered, and across spans of
// zero length, for every kind and order.
TEST_F(NurbsCurveTest, ManyParametersGiveEvalsBits)
{
    std::mt19937 rng(91);
    for (Kind kind : {Kind::Clamped, Kind::Unclamped, Kind::Periodic})
        for (int order : {2, 3, 4, 7, 8, 12}) {
            SCOPED_TRACE(testing::Message() << nameOf(kind) << " order " << order);
            Curve c = randomCurve(rng, kind, order, 5);
            // A double interior knot: a span of zero length inside the range.
            c.insertKnot(c.mKnots[0].mVec[c.mKnots[0].size() / 2]);
            std::vector<double> ts = sampleParams(c.tMin(), c.tMax(), 60);
            // Knots are the parameters where two spans meet, so both calls must choose the same
            // span there. The ones outside the range are left out, since they would be reported
            // and not evaluated.
            for (double k : c.mKnots[0].mVec)
                if (k >= c.tMin() && k <= c.tMax())
                    ts.push_back(k);
            ts.insert(ts.end(), ts.rbegin(), ts.rend());
            std::vector<double> shuffled = ts;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            ts.insert(ts.end(), shuffled.begin(), shuffled.end());
            std::vector<HPoint> many(ts.size());
            c.eval(ts.data(), ts.size(), many.data());
            for (std::size_t i = 0; i < ts.size(); ++i)
                ASSERT_EQ(many[i], c.eval(ts[i])) << "t " << ts[i];
        }
}

// A parameter out of range is reported and gives the zero point, and only that one.
TEST_F(NurbsCurveTest, ManyParametersReportEachBadOne)
{
    cxtest::DebugCapture capture;
    const Curve c = bezierCubic();
    // The range is 0 to 1, so 2.0 is outside. NaN compares false with everything, so it must not
    // slip through the range test. The good values between the bad ones show that a refused
    // parameter does not upset its neighbours.
    const double ts[] = {0.25, 2.0, 0.5, std::nan(""), 0.75};
    HPoint out[5];
    c.eval(ts, 5, out);
    EXPECT_EQ(capture.count(), 2u);
    for (int i : {1, 3})
        EXPECT_EQ(out[i], HPoint{});
    for (int i : {0, 2, 4})
        EXPECT_EQ(out[i], c.eval(ts[i]));
}

// Every kind of edit, through a mutator or straight on the arrays, shows in the next point at
// the same parameter: the span kept from before the edit is never reused. Held against de Boor
// on the edited curve.
TEST_F(NurbsCurveTest, EditedCurvesNeverReuseAStaleSpan)
{
    using Edit = void (*)(Curve&);
    // Each edit must leave a valid curve, or the check after it stops the test. The moved knot
    // goes halfway to the next one and so keeps the order. Reversing the points leaves knots,
    // sizes and storage in place, so only the point values show that anything changed.
    const std::pair<const char*, Edit> edits[] = {
        {"point moved", [](Curve& c) { c.mControlPoints[c.mControlPoints.size() / 2].y += 0.5; }},
        {"weight changed", [](Curve& c) {
             for (HPoint& q : c.mControlPoints)
                 q = 2.0 * q;
             c.mControlPoints[c.mControlPoints.size() / 2].w *= 3.0;
         }},
        {"knot moved", [](Curve& c) {
             std::vector<double>& k = c.mKnots[0].mVec;
             const std::size_t m = k.size() / 2;
             k[m] = 0.5 * (k[m] + k[m + 1]);
         }},
        {"knot and zero point inserted", [](Curve& c) { c.insertKnotRaw(2, c.getKnot(0, 2)); }},
        {"knot and point removed", [](Curve& c) { c.removeKnotRaw(c.getPointCount(0) / 2); }},
        {"replaced by another curve", [](Curve& c) {
             std::mt19937 other(5);
             c = randomCurve(other, Kind::Clamped, c.mOrder[0], 4);
         }},
        {"points reversed in place",
         [](Curve& c) { std::reverse(c.mControlPoints.begin(), c.mControlPoints.end()); }},
    };
    std::mt19937 rng(17);
    for (int order : {3, 4, 7, 8})
        for (const auto& [name, edit] : edits) {
            SCOPED_TRACE(testing::Message() << name << ", order " << order);
            Curve c = randomCurve(rng, Kind::Clamped, order, 4);
            // Chosen on the curve before the edit. Some edits move the range, so the comparisons
            // below skip the parameters that have fallen outside.
            const std::vector<double> ts = sampleParams(c.tMin(), c.tMax(), 9);
            std::vector<HPoint> many(ts.size());
            c.eval(ts.data(), ts.size(), many.data());
            const double t = ts[4];
            // Together with the call above, this leaves both forms of eval with a span from before
            // the edit, the situation in which stale data could be used.
            c.eval(t);
            edit(c);
            ASSERT_TRUE(c.isValid());
            // Taken after the edit, because most of these edits are meant to change the curve.
            const Classic<HPoint> ref = classicOf(c);
            if (t >= c.tMin() && t <= c.tMax()) {
                EXPECT_TRUE(near(c.eval(t), ref.eval(t), 1e-13));
                // The many-parameter call after the single one, and the reverse.
                HPoint one;
                c.eval(&t, 1, &one);
                EXPECT_TRUE(near(one, ref.eval(t), 1e-13));
            }
            c.eval(ts.data(), ts.size(), many.data());
            for (std::size_t i = 0; i < ts.size(); ++i)
                if (ts[i] >= c.tMin() && ts[i] <= c.tMax())
                    EXPECT_TRUE(near(many[i], ref.eval(ts[i]), 1e-13)) << "t " << ts[i];
        }
}

} // namespace
