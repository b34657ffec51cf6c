/*
 * Pins down the arithmetic of homogeneous points, where weight 0 marks a vector and another weight
 * a position scaled by it. Operations given the wrong kind of weight do not stop: they send a
 * report and still return a value, so the tests check both. A DebugCapture made before the calls
 * collects the reports, and a count of 0 shows that fitting input stays silent. The last tests
 * cover nearly equal scalars, a compensated parameter sum and the face test of a surface position.
 */
#include "cx4/Point"

#include "fixtures/DebugCapture.h"
#include "fixtures/PointNear.h"
#include "geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using P4 = cx4::Point<3, double, 1>;
using P3 = cx4::Point<3, double, 0>;
using P2 = cx4::Point<2, double, 1>;

using cxtest::expectNear;

} // namespace

TEST(Point, DefaultIsAllZeros)
{
    EXPECT_EQ(P4{}, (P4{0, 0, 0, 0}));
    EXPECT_EQ(P2::kZero, (P2{0, 0, 0}));
}

TEST(Point, ArithmeticActsOnTheWeightToo)
{
    const P4 a{1, 2, 3, 1};
    const P4 b{4, 6, 8, 2};
    EXPECT_EQ(a + b, (P4{5, 8, 11, 3}));
    EXPECT_EQ(b - a, (P4{3, 4, 5, 1}));
    EXPECT_EQ(0.5 * b, (P4{2, 3, 4, 1}));
    EXPECT_EQ(b * 0.5, (P4{2, 3, 4, 1}));
    // The midpoint of two rational points is blended in homogeneous space.
    EXPECT_EQ((0.5 * a + 0.5 * b).asAffine(), (P3{2.5 / 1.5, 4 / 1.5, 5.5 / 1.5}));
}

TEST(Point, NormalizedTable)
{
    // Weight 0 selects scaling to unit length: {3, 0, 4} has length 5 and becomes {0.6, 0, 0.8}.
    // The zero vector has no direction, so it yields the x axis instead of a division by zero.
    struct Case {
        P4 in;
        P4 want;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 0, 0, 0}},
        {{3, 0, 4, 0}, {0.6, 0, 0.8, 0}},
        {{2, 4, 6, 2}, {2, 4, 6, 2}},   // a point keeps position and weight
        {{0, 0, 0, 3}, {0, 0, 0, 3}},   // the origin at weight 3
        {{-5, 0, 0, 0}, {-1, 0, 0, 0}},
    };
    cxtest::DebugCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z << "," << c.in.w);
        expectNear(c.in.normalized(), c.want);
    }
    EXPECT_EQ(capture.count(), 0u);
}

TEST(Point, AsAffineAndAsVectorWithMatchingWeight)
{
    cxtest::DebugCapture capture;
    EXPECT_EQ((P4{2, 4, 6, 2}).asAffine(), (P3{1, 2, 3}));
    EXPECT_EQ((P4{2, 4, 6, 0}).asVector(), (P3{2, 4, 6}));
    EXPECT_EQ(capture.count(), 0u);
}

TEST(Point, AsAffineOfAVectorReportsAndDividesAnyway)
{
    cxtest::DebugCapture capture;
    const P3 r = (P4{1, -1, 0, 0}).asAffine();
    // The division by w = 0 follows IEEE rules: 1/0 and -1/0 give signed infinities and 0/0 gives
    // NaN, which needs isnan because NaN equals nothing.
    EXPECT_EQ(r.x, std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.y, -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(r.z));
    // ASSERT rather than EXPECT, because texts()[0] would be read from an empty list if no report
    // had arrived.
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Cannot call asAffine on a vector (w=0)",
                                 "include/cx4/Point", "cx4::Point<3,double,1>::asAffine", "w != 0"))
        << capture.texts()[0];
}

TEST(Point, AsVectorOfAPointReportsAndReturnsTheTriple)
{
    cxtest::DebugCapture capture;
    // The weight 2 is dropped, not divided out; asAffine would give {0.5, 1, 1.5} here.
    EXPECT_EQ((P4{1, 2, 3, 2}).asVector(), (P3{1, 2, 3}));
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Cannot call asVector on a point (w is not 0)",
                                 "include/cx4/Point", "cx4::Point<3,double,1>::asVector", "w == 0"))
        << capture.texts()[0];
}

TEST(Point, CrossAndDotOfVectors)
{
    cxtest::DebugCapture capture;
    EXPECT_EQ(cx4::cross(P4{1, 0, 0, 0}, P4{0, 1, 0, 0}), (P4{0, 0, 1, 0}));
    EXPECT_EQ(cx4::cross(P4{1, 2, 3, 0}, P4{4, 5, 6, 0}), (P4{-3, 6, -3, 0}));
    EXPECT_EQ(cx4::dot(P4{1, 2, 3, 0}, P4{4, 5, 6, 0}), 32.0);
    EXPECT_EQ(capture.count(), 0u);
}

TEST(Point, CrossAndDotOfPointsReportOnceAndIgnoreTheWeights)
{
    cxtest::DebugCapture capture;
    // Both weights are nonzero, yet one call gives one report, and the result is still a vector
    // with weight 0.
    EXPECT_EQ(cx4::cross(P4{1, 2, 3, 1}, P4{4, 5, 6, 7}), (P4{-3, 6, -3, 0}));
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Cross product is only defined for vectors (w=0).",
                                 "include/cx4/Point", "cx4::cross", "p1.w == 0 && p2.w == 0"))
        << capture.texts()[0];

    // Starts the count again, so that the next check sees the report of dot alone. One nonzero
    // weight out of two is enough to cause it.
    capture.clear();
    EXPECT_EQ(cx4::dot(P4{1, 2, 3, 0}, P4{4, 5, 6, 9}), 32.0);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Dot product is only defined for vectors (w=0).",
                                 "include/cx4/Point", "cx4::dot", "p1.w == 0 && p2.w == 0"))
        << capture.texts()[0];
}

TEST(Point, IsParallelTestsTheSquaredCrossLength)
{
    cxtest::DebugCapture capture;
    EXPECT_TRUE(cx4::isParallel(P4{1, 0, 0, 0}, P4{2, 0, 0, 0}, 0));
    EXPECT_TRUE(cx4::isParallel(P4{1, 0, 0, 0}, P4{-3, 0, 0, 0}, 0));
    // The cross product is {0, 0, 1e-4}. Its squared length lies between the two tolerances used
    // here, while the plain length 1e-4 would fail both.
    EXPECT_TRUE(cx4::isParallel(P4{1, 0, 0, 0}, P4{0, 1e-4, 0, 0}, 1e-7)); // squared length 1e-8
    EXPECT_FALSE(cx4::isParallel(P4{1, 0, 0, 0}, P4{0, 1e-4, 0, 0}, 1e-9));
    EXPECT_TRUE(cx4::isParallel(P4{0, 0, 0, 0}, P4{0.3, -2, 5, 0}, 0));
    EXPECT_FALSE(cx4::isParallel(P4{1, 0, 0, 0}, P4{0, 1, 0, 0}, 0.5));
    // Comparisons with NaN are false, so even a huge tolerance must not make the vectors parallel.
    EXPECT_FALSE(cx4::isParallel(P4{NAN, 0, 0, 0}, P4{0, 1, 0, 0}, 1e300));
    EXPECT_EQ(capture.count(), 0u);
}

TEST(Point, IsParallelOfPointsReportsOnce)
{
    cxtest::DebugCapture capture;
    EXPECT_TRUE(cx4::isParallel(P4{1, 0, 0, 1}, P4{2, 0, 0, 1}, 0));
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(cxtest::isReport(
        capture.texts()[0], "isParallel invalid because dot product is only defined for vectors (w=0).",
        "include/cx4/Point", "cx4::isParallel", "p1.w == 0 && p2.w == 0"))
        << capture.texts()[0];
}

TEST(Point, IsNearlyEqual)
{
    // In doubles 1.0 + 1e-9 lies about 1.00000008e-9 above 1.0, so a plain |a - b| <= tolerance
    // would fail here. The bound must hold when the tolerance is added to the smaller value.
    EXPECT_TRUE(cx4::isNearlyEqual(1.0, 1.0 + 1e-9, 1e-9));
    EXPECT_TRUE(cx4::isNearlyEqual(1.0 + 1e-9, 1.0, 1e-9));
    EXPECT_FALSE(cx4::isNearlyEqual(1.0, 1.0 + 1e-9, 0));
    EXPECT_TRUE(cx4::isNearlyEqual(2.5, 2.5, 0));
    const double inf = std::numeric_limits<double>::infinity();
    // inf - inf is NaN, so a test on the difference alone would reject equal infinities.
    EXPECT_TRUE(cx4::isNearlyEqual(inf, inf, 0));
    EXPECT_FALSE(cx4::isNearlyEqual(NAN, NAN, 1e300));
    EXPECT_FALSE(cx4::isNearlyEqual(NAN, 1.0, 1e300));
}

TEST(CompensatedParam, TenStepsOfOneTenthLandExactlyOnOne)
{
    cx4::CompensatedParam p;
    double plain = 0.0;
    for (int i = 0; i < 10; ++i) {
        p += P3{0.1, 0, -0.1};
        plain += 0.1;
    }
    EXPECT_NE(plain, 1.0); // what the compensation is for
    EXPECT_EQ(p.s, 1.0);
    // The double nearest 0.1 is slightly too large, and ten of them make about 1 + 5.55e-17. The
    // field holds the stored sum minus that true sum, hence the negative sign.
    EXPECT_NEAR(p.errS, -5.55e-17, 1e-19);
    EXPECT_EQ(p.u, -1.0);
    EXPECT_EQ(p.t, 0.0);
    EXPECT_EQ(p.errT, 0.0);
}

TEST(SurfacePos, IsFacePos)
{
    cx4::SurfacePos pos;
    EXPECT_FALSE(pos.isFacePos()); // the empty position
    pos.element = 3;
    EXPECT_TRUE(pos.isFacePos());
    pos.kind = 1;
    EXPECT_FALSE(pos.isFacePos());
    // Element 0 is a real face, so the empty position cannot be recognised by a zero element.
    pos.element = 0;
    pos.kind = 0;
    EXPECT_TRUE(pos.isFacePos());
}
