/*
 * Tests turning, opening and exporting periodic NURBS surfaces: rotate moves the seam,
 * slicePeriodic and prepareForClassic make periodic directions non-periodic, and getClassicData
 * hands out the arrays of the open form. Small hand-made surfaces pin exact knots and points,
 * while seeded random ones are sampled on a grid and compared with the surface before the change.
 * That comparison goes through rangeOf and expectSameSurface. Cases about reports create a
 * DebugCapture first, since it must exist before the call whose reports it counts.
 */
#include "NurbsReference.h"

#include "GeometryTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "geometry/BezierBasis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>

namespace {

using namespace nurbsref;

const std::string kSurface = "cx4::Nurbs<2,class cx4::Point<3,double,1> >::";

const HPoint A{1, 0, 0, 1}, B{0, 2, 0, 1}, C{0, 0, 3, 2};

// The range of one direction of a surface.
std::pair<double, double> rangeOf(const Surface& s, int d)
{
    const std::vector<double>& k = s.mKnots[d].mVec;
    if (s.mPeriodic[d])
        return {k.front(), k.back()};
    // A non-periodic direction stores points + order - 2 knots, and the range starts at the knot
    // with index order - 2, counted from either end. With order 4 and knots 0 to 5 this gives k[2]
    // = 2 and k[3] = 3.
    return {k[s.mOrder[d] - 2], k[k.size() - s.mOrder[d] + 1]};
}

void expectSameSurface(const Surface& got, const Surface& ref, double shift1 = 0.0)
{
    const auto [u0, u1] = rangeOf(got, 0);
    const auto [v0, v1] = rangeOf(got, 1);
    const auto [r0, r1] = rangeOf(ref, 1);
    for (double u : sampleParams(u0, u1, 7))
        for (double v : sampleParams(v0, v1, 7)) {
            // The reference may be parametrised from another seam in direction 1.
            double w = v + shift1;
            // Parameters past the end of the reference wrap by one period. With range 0 to 4 and
            // shift 1, v = 3.5 gives 4.5 and so 0.5. One subtraction is enough while the shift is
            // shorter than a period.
            if (w > r1)
                w -= r1 - r0;
            EXPECT_TRUE(near(evalSurface(got, u, v), evalSurface(ref, u, w)))
                << "u " << u << " v " << v;
        }
}

class NurbsClassicTest : public ::testing::Test {
protected:
    void SetUp() override { cx4::resetBezierBasisCache(); }
    void TearDown() override { cx4::resetBezierBasisCache(); }
};

TEST_F(NurbsClassicTest, RotateTurnsPointsAndIntervals)
{
    // Direction 0: three periodic points; direction 1: a single row.
    auto make = [] {
        Surface s;
        s.setData({0, 1, 3, 4}, {0, 1}, 2, 1, true, true);
        s.mControlPoints = {A, B, C};
        return s;
    };
    Surface s = make();
    s.rotate(0, 1);
    // The intervals 1, 2, 1 turn into 2, 1, 1 while the first knot stays 0, so the sums give 0, 2,
    // 3, 4. The points turn with them, A going from first to last.
    EXPECT_EQ(s.mKnots[0].mVec, (std::vector<double>{0, 2, 3, 4}));
    EXPECT_EQ(s.mControlPoints, (std::vector<HPoint>{B, C, A}));

    // No turn at all and full turns of the three points, either way round, must give back the
    // start exactly.
    for (int by : {0, 3, -3}) {
        Surface same = make();
        same.rotate(0, by);
        EXPECT_EQ(same.mKnots[0].mVec, (std::vector<double>{0, 1, 3, 4})) << by;
        EXPECT_EQ(same.mControlPoints, (std::vector<HPoint>{A, B, C})) << by;
    }
}

TEST_F(NurbsClassicTest, RotateOfANonPeriodicDirectionReports)
{
    Surface s;
    s.setData({0, 0, 1, 1}, {0, 1, 2, 3}, 3, 2, false, true);
    cxtest::DebugCapture capture;
    s.rotate(0, 1);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Rotation only makes sense on periodics",
                                 "include/cx4/Nurbs4", kSurface + "rotate", "isPeriodic( dimension )"));
}

TEST_F(NurbsClassicTest, RotatedSurfaceIsTheSameSurfaceFromAnotherSeam)
{
    std::mt19937 rng(41);
    const Surface original = randomSurface(rng, Kind::Clamped, 3, Kind::Periodic, 4);
    for (int by = 1; by < original.getPointCount(1); ++by) {
        Surface s = original;
        s.rotate(1, by);
        ASSERT_TRUE(s.isValid());
        const std::vector<double>& k = original.mKnots[1].mVec;
        EXPECT_NEAR(s.mKnots[1].mVec.back(), k.back(), 1e-12);
        // Since rotate keeps the first knot value, parameter v of the turned surface is v + k[by]
        // - k[0] on the original.
        expectSameSurface(s, original, k[by] - k[0]);
    }
}

// Slicing a periodic direction: the unclamped non-periodic form of the same surface.
class NurbsSlice : public NurbsClassicTest,
                   public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(NurbsSlice, OpensThePeriodicDirectionKeepingTheSurface)
{
    const auto [order0, order1] = GetParam();
    std::mt19937 rng(order0 * 10 + order1);
    const Surface original = randomSurface(rng, Kind::Unclamped, order0, Kind::Periodic, order1);
    ASSERT_TRUE(original.isValid());
    const int n = original.getPointCount(1);

    Surface s = original;
    cxtest::DebugCapture capture;
    s.slicePeriodic(1);
    EXPECT_EQ(capture.count(), 0u);
    ASSERT_TRUE(s.isValid());
    EXPECT_FALSE(s.mPeriodic[1]);
    // Opening repeats order - 1 rows, and the open form needs points + order - 2 knots. For order
    // 4 and n = 5 that is 8 rows and 10 knots, which leaves the same 5 spans in the range.
    EXPECT_EQ(s.getPointCount(1), n + order1 - 1);
    EXPECT_EQ(static_cast<int>(s.mKnots[1].size()), 2 * order1 + n - 3);
    const auto [t0, t1] = rangeOf(s, 1);
    EXPECT_EQ(t0, original.mKnots[1].mVec.front());
    EXPECT_NEAR(t1, original.mKnots[1].mVec.back(), 1e-12);
    expectSameSurface(s, original);
}

INSTANTIATE_TEST_SUITE_P(Orders, NurbsSlice,
                         ::testing::Combine(::testing::Values(2, 4), ::testing::Range(2, 7)));

TEST_F(NurbsClassicTest, SlicedCubicRepeatsTheLastRowFirstAndTheFirstRowsLast)
{
    std::mt19937 rng(5);
    const Surface original = randomSurface(rng, Kind::Periodic, 4, Kind::Clamped, 4);
    const int n = original.getPointCount(0);
    const int rows = original.getPointCount(1);
    Surface s = original;
    s.slicePeriodic(0);
    ASSERT_EQ(s.getPointCount(0), n + 3);
    EXPECT_EQ(static_cast<int>(s.mKnots[0].size()), n + 5);
    for (int j = 0; j < rows; ++j) {
        // Direction 0 runs fastest in the point array, so row j starts at j * n before and at j *
        // (n + 3) after. One point goes in front and two behind: for n = 5 the old indices read 4,
        // 0, 1, 2, 3, 4, 0, 1.
        const HPoint* before = &original.mControlPoints[j * n];
        const HPoint* after = &s.mControlPoints[j * (n + 3)];
        EXPECT_EQ(after[0], before[n - 1]);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(after[i + 1], before[i]);
        EXPECT_EQ(after[n + 1], before[0]);
        EXPECT_EQ(after[n + 2], before[1]);
    }
    expectSameSurface(s, original);
}

TEST_F(NurbsClassicTest, PrepareForClassicOpensBothDirections)
{
    std::mt19937 rng(9);
    const Surface original = randomSurface(rng, Kind::Periodic, 3, Kind::Periodic, 4);
    Surface s = original;
    s.prepareForClassic();
    EXPECT_FALSE(s.mPeriodic[0] || s.mPeriodic[1]);
    ASSERT_TRUE(s.isValid());
    expectSameSurface(s, original);

    // Nothing periodic: nothing changes.
    Surface open = randomSurface(rng, Kind::Clamped, 4, Kind::Unclamped, 3);
    const Surface copy = open;
    open.prepareForClassic();
    EXPECT_EQ(open.mKnots[0], copy.mKnots[0]);
    EXPECT_EQ(open.mKnots[1], copy.mKnots[1]);
    EXPECT_EQ(open.mControlPoints, copy.mControlPoints);
}

TEST_F(NurbsClassicTest, InvalidPeriodicSurfaceStaysAndIsReported)
{
    Surface s;
    s.setData({0, 1, 2, 3}, {0, 1, 2, 3}, 2, 2, true, true);
    // With one point too few, slicePeriodic changes nothing and stays silent. prepareForClassic
    // then finds both directions still periodic and reports once for each.
    s.mControlPoints.pop_back(); // no longer valid
    const Surface before = s;
    cxtest::DebugCapture capture;
    s.slicePeriodic(0);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(s.mControlPoints, before.mControlPoints);
    s.prepareForClassic();
    ASSERT_EQ(capture.count(), 2u);
    for (const std::string& text : capture.texts())
        EXPECT_TRUE(cxtest::isReport(text, "Should be nonperiodic", "include/cx4/Nurbs4",
                                     kSurface + "prepareForClassic", "!isPeriodic(i)"));
}

TEST_F(NurbsClassicTest, ClassicDataOfAnOpenSurfaceIsItsStoredData)
{
    std::mt19937 rng(12);
    const Surface s = randomSurface(rng, Kind::Clamped, 4, Kind::Unclamped, 3);
    std::vector<HPoint> points;
    // Odd starting values in the outputs show that they are overwritten and not appended to.
    std::vector<double> k0{42}, k1{43};
    int32_t c0 = -7, c1 = -7;
    s.getClassicData(points, k0, k1, c0, c1);
    EXPECT_EQ(points, s.mControlPoints);
    EXPECT_EQ(k0, s.mKnots[0].mVec);
    EXPECT_EQ(k1, s.mKnots[1].mVec);
    EXPECT_EQ(c0, s.getPointCount(0));
    EXPECT_EQ(c1, s.getPointCount(1));
}

TEST_F(NurbsClassicTest, ClassicDataOfAPeriodicSurfaceComesFromAnOpenedCopy)
{
    std::mt19937 rng(13);
    const Surface s = randomSurface(rng, Kind::Clamped, 4, Kind::Periodic, 4);
    std::vector<HPoint> points;
    std::vector<double> k0, k1;
    int32_t c0 = 0, c1 = 0;
    s.getClassicData(points, k0, k1, c0, c1);
    EXPECT_TRUE(s.mPeriodic[1]);

    // The source must stay periodic, so the expected arrays come from opening a copy by hand.
    Surface opened = s;
    opened.prepareForClassic();
    EXPECT_EQ(points, opened.mControlPoints);
    EXPECT_EQ(k1, opened.mKnots[1].mVec);
    EXPECT_EQ(c1, s.getPointCount(1) + 3);
    EXPECT_EQ(static_cast<size_t>(c0) * c1, points.size());
}

TEST_F(NurbsClassicTest, ClassicDataOfAnInvalidSurfaceLeavesTheOutputs)
{
    // A surface without data is invalid, so the outputs must keep the values they had before the
    // call.
    Surface s;
    std::vector<HPoint> points{A};
    std::vector<double> k0{1}, k1{2};
    int32_t c0 = 5, c1 = 6;
    s.getClassicData(points, k0, k1, c0, c1);
    EXPECT_EQ(points, std::vector<HPoint>{A});
    EXPECT_EQ(k0, std::vector<double>{1});
    EXPECT_EQ(k1, std::vector<double>{2});
    EXPECT_EQ(c0, 5);
    EXPECT_EQ(c1, 6);
}

} // namespace
