/*
 * Checks a two-direction surface through its accessors, validity test, clear, setData and raw knot
 * insertion. Most tests start from the same 4 x 3 grid, whose points carry their own indices as
 * coordinates, so a moved or lost row shows in the values. Tests of wrong arguments create a
 * DebugCapture before the call and then compare the report's message, source path, function name
 * and condition. A rejected insertion must also leave knots and points as they were.
 */
#include "NurbsReference.h"

#include "GeometryTestSupport.h"
#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace nurbsref;

// Reports name a function with its full template type; the tests append the bare method name.
const std::string kSurface = "cx4::Nurbs<2,class cx4::Point<3,double,1> >::";

// A non-periodic bicubic-by-quadratic surface: 4 x 3 points, point (i, j) = (i, j, 0, 1).
Surface gridSurface()
{
    Surface s;
    // Non-periodic directions have knots - order + 2 points: 6 - 4 + 2 = 4 and 4 - 3 + 2 = 3.
    // setData sizes the point array, so the loops can assign by index.
    s.setData({0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, 4, 3, false, false);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            s.mControlPoints[j * 4 + i] = {double(i), double(j), 0, 1};
    return s;
}

TEST(NurbsSurface, AccessorsReportADirectionOutOfRange)
{
    const Surface s = gridSurface();
    struct Case {
        std::function<void()> call;
        const char* message;
        const char* function;
    };
    // 2 is the first direction past the end, and -1 must be reported under the same condition.
    const Case cases[] = {
        {[&] { EXPECT_EQ(s.getOrder(2), 0); }, "Invalid dimension", "getOrder"},
        {[&] { EXPECT_TRUE(s.getKnots(5).empty()); }, "Invalid dimension", "getKnots"},
        {[&] { EXPECT_FALSE(s.isPeriodic(2)); }, "Illegal dimension", "isPeriodic"},
        {[&] { s.getPointCount(-1); }, "Illegal dimension", "getPointCount"},
    };
    for (const Case& c : cases) {
        cxtest::DebugCapture capture;
        c.call();
        ASSERT_EQ(capture.count(), 1u) << c.function;
        EXPECT_TRUE(cxtest::isReport(capture.texts()[0], c.message, "include/cx4/Nurbs4",
                                     kSurface + c.function, "dimension < Dimension"))
            << capture.texts()[0];
    }

    const Curve curve;
    cxtest::DebugCapture capture;
    curve.getOrder(1);
    curve.getKnots(1);
    ASSERT_EQ(capture.count(), 2u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Invalid dimension", "include/cx4/Nurbs4",
                                 "cx4::Nurbs<1,class cx4::Point<3,double,1> >::getOrder",
                                 "dimension < Dimension"));
    EXPECT_TRUE(cxtest::isReport(capture.texts()[1], "Invalid dimension", "include/cx4/Nurbs4",
                                 "cx4::Nurbs<1,class cx4::Point<3,double,1> >::getKnots",
                                 "dimension < Dimension"));
}

TEST(NurbsSurface, PointCountsAndValidity)
{
    Surface s = gridSurface();
    EXPECT_TRUE(s.isValid());
    EXPECT_EQ(s.getPointCount(0), 4);
    EXPECT_EQ(s.getPointCount(1), 3);
    EXPECT_EQ(s.getTotalPointCount(), 12);

    Surface periodic = s;
    periodic.mPeriodic[1] = true;
    // A periodic direction has one point fewer than knots, here 4 - 1 = 3, so the 12 points still
    // fit.
    periodic.mKnots[1].mVec = {0, 1, 2, 3};
    EXPECT_EQ(periodic.getPointCount(1), 3);
    EXPECT_TRUE(periodic.isValid());
    periodic.mKnots[1].clear();
    // Without knots the same rule gives 0 - 1 = -1; the count is not clamped to zero.
    EXPECT_EQ(periodic.getPointCount(1), -1);
    EXPECT_FALSE(periodic.isValid());

    EXPECT_FALSE(Surface{}.isValid());
    Surface missingPoint = s;
    missingPoint.mControlPoints.pop_back();
    EXPECT_FALSE(missingPoint.isValid());
    Surface orderZero = s;
    orderZero.mOrder[0] = 0;
    EXPECT_FALSE(orderZero.isValid());
    Surface noSpan = s;
    // Five equal knots at order 4 call for 3 points, and 3 x 3 = 9 are supplied, so the counts
    // match and only the missing span makes the surface invalid.
    noSpan.mKnots[0].mVec = {0, 0, 0, 0, 0};
    noSpan.mControlPoints.resize(9);
    EXPECT_EQ(noSpan.getPointCount(0), 3);
    EXPECT_FALSE(noSpan.isValid());
}

TEST(NurbsSurface, ClearKeepsThePeriodicFlags)
{
    Surface s = gridSurface();
    // One flag set and one not shows that clear leaves both as they were.
    s.mPeriodic[1] = true;
    s.clear();
    EXPECT_TRUE(s.mControlPoints.empty());
    EXPECT_TRUE(s.mKnots[0].empty() && s.mKnots[1].empty());
    EXPECT_EQ(s.mOrder[0], 0);
    EXPECT_EQ(s.mOrder[1], 0);
    EXPECT_FALSE(s.mPeriodic[0]);
    EXPECT_TRUE(s.mPeriodic[1]);
}

TEST(NurbsSurface, SetDataSizesTheGridOrClears)
{
    Surface s;
    // Periodic: 5 - 1 = 4 points; non-periodic: 5 - 3 + 2 = 4.
    s.setData({0, 1, 2, 3, 4}, {0, 0, 1, 2, 2}, 4, 3, true, false);
    EXPECT_TRUE(s.isValid());
    EXPECT_EQ(s.mControlPoints.size(), 4u * 4u);
    EXPECT_EQ(s.mControlPoints[5], HPoint{});

    // 2 - 4 + 2 = 0 points in direction 0 clears direction 1 as well, though its own knots are
    // usable.
    s.setData({0, 1}, {0, 0, 1, 1}, 4, 3, false, false); // no span in direction 0
    EXPECT_TRUE(s.mControlPoints.empty());
    EXPECT_TRUE(s.mKnots[0].empty());
    EXPECT_EQ(s.mOrder[1], 0);
}

TEST(NurbsSurface, RawInsertionAddsAZeroRowInEitherDirection)
{
    Surface s = gridSurface();
    // Direction 1 (quadratic, no index shift): stored index 2 lies between knots 0 and 1.
    s.insertKnotRaw(1, 2, 0.5);
    EXPECT_EQ(s.mKnots[1].mVec, (std::vector<double>{0, 0, 0.5, 1, 1}));
    ASSERT_EQ(s.getPointCount(1), 4);
    ASSERT_TRUE(s.isValid());
    // Old rows 0 and 1 stay, old row 2 moves to row 3, and the gap is zero: raw insertion makes
    // room but computes no points.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.mControlPoints[0 * 4 + i], (HPoint{double(i), 0, 0, 1}));
        EXPECT_EQ(s.mControlPoints[1 * 4 + i], (HPoint{double(i), 1, 0, 1}));
        EXPECT_EQ(s.mControlPoints[2 * 4 + i], HPoint{});
        EXPECT_EQ(s.mControlPoints[3 * 4 + i], (HPoint{double(i), 2, 0, 1}));
    }

    // Direction 0 (cubic, shift 1): extended index 2 is stored index 3.
    s.insertKnotRaw(0, 2, 0.25);
    EXPECT_EQ(s.mKnots[0].mVec, (std::vector<double>{0, 0, 0, 0.25, 1, 1, 1}));
    ASSERT_TRUE(s.isValid());
    for (int j = 0; j < 4; ++j) {
        // Row 3 holds old row 2, so its y is 3 - 1 = 2; row 2 is the zero row from the first
        // insertion.
        const double y = j < 2 ? j : j - 1;
        EXPECT_EQ(s.mControlPoints[j * 5 + 2], HPoint{});
        if (j == 2)
            continue;
        EXPECT_EQ(s.mControlPoints[j * 5 + 1], (HPoint{1, y, 0, 1}));
        EXPECT_EQ(s.mControlPoints[j * 5 + 3], (HPoint{2, y, 0, 1}));
    }
}

TEST(NurbsSurface, RawInsertionReportsWhatItCannotDo)
{
    const Surface original = gridSurface();
    struct Case {
        int dimension;
        int index;
        double x;
        const char* message;
        const char* expression;
    };
    const char* const illegal = "Knot index specifies an illegal position in knot insertion";
    // With the shift of 1, index 2 in direction 0 is stored index 3, whose knot 1 is below 2.0;
    // index 7 becomes 8, past the 6 knots.
    for (const Case& c : {Case{0, 2, 2.0, illegal, "[always fail]"},  // above the knot at its index
                          Case{0, 7, 2.0, illegal, "[always fail]"},  // beyond the knots
                          Case{1, 0, 0.5, illegal, "[always fail]"},  // above the first knot
                          Case{1, -3, -1.0, illegal, "[always fail]"}}) { // before the first knot
        Surface s = original;
        cxtest::DebugCapture capture;
        s.insertKnotRaw(c.dimension, c.index, c.x);
        ASSERT_EQ(capture.count(), 1u) << c.dimension << " " << c.index;
        EXPECT_TRUE(cxtest::isReport(capture.texts()[0], c.message, "include/cx4/Nurbs4",
                                     kSurface + "insertKnotRaw", c.expression));
        EXPECT_EQ(s.mKnots[c.dimension].mVec, original.mKnots[c.dimension].mVec);
        EXPECT_EQ(s.mControlPoints, original.mControlPoints);
    }

    Surface empty;
    cxtest::DebugCapture capture;
    empty.insertKnotRaw(1, 0, 1.0);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Can't insert into a curve that has no existing knots.",
                                 "include/cx4/Nurbs4", kSurface + "insertKnotRaw",
                                 "mKnots[dimension].size() != 0"));
    // Insertion does not seed an empty direction with its first knot.
    EXPECT_TRUE(empty.mKnots[1].empty());
}

} // namespace
