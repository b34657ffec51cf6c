/*
 * Tests the splitting of a cubic blending function by an inserted knot, and the overwriting of its
 * outermost knot intervals. Each function is built from its S and T interval lists with weight 1
 * on a single grip, so the weight read back after a split is the very factor the split applied.
 * insertKnot turns the receiver into the back piece and writes the piece ahead into its front
 * argument. The tests compare interval lists and factors, then check numerically that the two
 * weighted pieces add up to the function they came from.
 */
#include "geometry/BFun.h"

#include "foundation/Enums.h"

#include "fixtures/CubicBasis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using cx4::BFun;
using cx4::EAST;
using cx4::KnotVector;
using cx4::NORTH;
using cx4::SOUTH;
using cx4::WEST;

constexpr int32_t kGrip = 7;

BFun makeFun(std::initializer_list<double> s, std::initializer_list<double> t)
{
    BFun f;
    f.mKnots = KnotVector(s, t);
    f.mComb = cx4::Comb(nullptr, kGrip, 1.0);
    return f;
}

// mIntervals holds the S intervals first and the T intervals from index mSCount on, so {1, 1, 1,
// 1} with {2, 3, 4, 5} is cut at index 4.
std::vector<double> listOf(const BFun& f, bool sList)
{
    const auto& v = f.mKnots.mIntervals;
    const int32_t n = f.mKnots.mSCount;
    return sList ? std::vector<double>(v.data(), v.data() + n)
                 : std::vector<double>(v.data() + n, v.data() + v.size());
}

// Knot coordinates of the direction's list, shifted by where the anchor lies.
std::vector<double> knotsOf(const BFun& f, int32_t direction, double anchor)
{
    // Four intervals bound five knots. The selector is 1 for the S list and 2 for the T list.
    cx4::mini_vector<double, 5> out;
    f.mKnots.getKnotPositions(direction == EAST || direction == WEST ? 1 : 2, out);
    std::vector<double> k(out.data(), out.data() + out.size());
    for (double& v : k)
        v += anchor;
    return k;
}

using V = std::vector<double>;

// The anchor is the middle knot, so {1, 1, 1, 1} has knots -2, -1, 0, 1, 2. A knot at 0.5 EAST
// leaves -2, -1, 0, 0.5, 1 behind, weighted (0.5 + 2) / 3 = 5/6, and -1, 0, 0.5, 1, 2 in front,
// weighted (2 - 0.5) / 3 = 0.5. WEST mirrors the lists, not the factors.
TEST(BFunInsertKnot, SplitsAUniformFunction)
{
    struct Case {
        int32_t direction;
        double offset;
        V back;
        V front;
        double backFactor;
        double frontFactor;
    } cases[] = {
        {EAST, 0.5, {1, 1, 0.5, 0.5}, {1, 0.5, 0.5, 1}, 5.0 / 6, 0.5},
        {WEST, 0.5, {0.5, 0.5, 1, 1}, {1, 0.5, 0.5, 1}, 5.0 / 6, 0.5},
        // On the far end of I0: a double knot there, and nothing to take off behind.
        {EAST, 1.0, {1, 1, 1, 0}, {1, 1, 0, 1}, 1.0, 1.0 / 3},
        {WEST, 1.0, {0, 1, 1, 1}, {1, 0, 1, 1}, 1.0, 1.0 / 3},
        // In the second interval: the receiver is not scaled.
        {EAST, 1.5, {1, 1, 1, 0.5}, {1, 1, 0.5, 0.5}, 1.0, 1.0 / 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " offset " << c.offset);
        BFun back = makeFun({1, 1, 1, 1}, {2, 3, 4, 5});
        // The front piece starts with one odd interval in each list, so anything insertKnot fails
        // to overwrite shows up, the S count included.
        BFun front = makeFun({9}, {9});
        back.insertKnot(c.direction, c.offset, front, 1e-9);
        EXPECT_EQ(listOf(back, true), c.back);
        EXPECT_EQ(listOf(front, true), c.front);
        EXPECT_EQ(listOf(back, false), (V{2, 3, 4, 5}));
        EXPECT_EQ(listOf(front, false), (V{2, 3, 4, 5}));
        EXPECT_EQ(front.mKnots.mSCount, 4);
        EXPECT_DOUBLE_EQ(back.mComb.getWeight(kGrip), c.backFactor);
        EXPECT_DOUBLE_EQ(front.mComb.getWeight(kGrip), c.frontFactor);
    }
}

// An offset within the tolerance of a knot must land exactly on it. The lists are compared
// exactly, so a sliver of 1e-12 in place of the 0 would fail. NORTH at 2 - 1e-12 gives knots -2,
// -1, 0, 2, 2 behind, which is {1, 1, 2, 0}.
TEST(BFunInsertKnot, OffsetsNearTheEndsSnap)
{
    struct Case {
        int32_t direction;
        double offset;
        V backT;
        V frontT;
    } cases[] = {
        {NORTH, 1e-12, {1, 1, 0, 2}, {1, 0, 2, 1}},
        {NORTH, 2 - 1e-12, {1, 1, 2, 0}, {1, 2, 0, 1}},
        // Stored order runs against SOUTH: the piece at the anchor comes second.
        {SOUTH, 1e-12, {1, 0, 2, 1}, {1, 1, 0, 2}},
        {SOUTH, 1 - 1e-12, {0, 1, 2, 1}, {1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " offset " << c.offset);
        BFun back = makeFun({1, 1, 1, 1}, {1, 1, 2, 1});
        BFun front;
        back.insertKnot(c.direction, c.offset, front, 1e-9);
        EXPECT_EQ(listOf(back, false), c.backT);
        EXPECT_EQ(listOf(front, false), c.frontT);
        EXPECT_EQ(listOf(front, true), (V{1, 1, 1, 1}));
    }
}

// The two pieces, weighted by their factors and placed at their anchors, add up to the
// function before the insertion, in every direction and both intervals ahead.
TEST(BFunInsertKnot, PiecesSumToTheOriginal)
{
    const double offsets[] = {0.1, 0.7, 1.3, 1.7, 2.9};
    for (int32_t direction : {NORTH, EAST, SOUTH, WEST}) {
        for (double offset : offsets) {
            SCOPED_TRACE(testing::Message() << "direction " << direction << " offset " << offset);
            const BFun original = makeFun({0.5, 1.5, 2, 1}, {1, 1.3, 0.7, 2});
            BFun back = original;
            BFun front;
            // Offsets past the second interval ahead are skipped, as they leave the function's
            // support. Of the directions here only EAST, with 2 + 1, reaches 2.9.
            const double i0 = original.getInterval(direction, 0);
            if (offset > i0 + original.getInterval(direction, 1))
                continue;
            back.insertKnot(direction, offset, front, 1e-9);

            const bool forwards = direction == NORTH || direction == EAST;
            // The front piece is anchored at the new knot when that lies in the first interval,
            // otherwise at the old knot ending that interval. SOUTH and WEST run towards smaller
            // coordinates, hence the negated step below.
            const double step = offset <= i0 ? offset : i0;
            const V k = knotsOf(original, direction, 0);
            const V kb = knotsOf(back, direction, 0);
            const V kf = knotsOf(front, direction, forwards ? step : -step);
            const double wb = back.mComb.getWeight(kGrip);
            const double wf = front.mComb.getWeight(kGrip);
            for (double x = k.front() - 0.05; x < k.back() + 0.1; x += 0.0731)
                EXPECT_NEAR(wb * cxtest::cubicBasis(kb, x) + wf * cxtest::cubicBasis(kf, x),
                            cxtest::cubicBasis(k, x), 1e-12)
                    << "x " << x;
        }
    }
}

// The back factor divides by Im2 + Im1 + I0 and the front factor by Im1 + I0 + I1. Either sum can
// be 0 when knots coincide, and the result must then be a plain weight or an empty comb.
TEST(BFunInsertKnot, DegenerateIntervalsGiveNoNaN)
{
    // I1 + I0 + Im1 = 0: the front piece vanishes.
    BFun back = makeFun({1, 0, 0, 0}, {1, 1, 1, 1});
    BFun front;
    back.insertKnot(EAST, 0.0, front, 1e-9);
    EXPECT_TRUE(front.mComb.empty());
    EXPECT_DOUBLE_EQ(back.mComb.getWeight(kGrip), 1.0);

    // Im1 + I0 + Im2 = 0: the receiver is unscaled.
    BFun back2 = makeFun({0, 0, 0, 1}, {1, 1, 1, 1});
    back2.insertKnot(EAST, 0.0, front, 1e-9);
    EXPECT_DOUBLE_EQ(back2.mComb.getWeight(kGrip), 1.0);
    EXPECT_DOUBLE_EQ(front.mComb.getWeight(kGrip), 1.0);

    // A negative inner interval suppresses both scalings.
    BFun back3 = makeFun({1, -1, 1, 1}, {1, 1, 1, 1});
    back3.insertKnot(EAST, 0.5, front, 1e-9);
    EXPECT_DOUBLE_EQ(back3.mComb.getWeight(kGrip), 1.0);
    EXPECT_DOUBLE_EQ(front.mComb.getWeight(kGrip), 1.0);

    // A negative outer interval counts as 0.
    BFun back4 = makeFun({-1, 1, 1, 1}, {1, 1, 1, 1});
    // Taken as 0, the outer interval gives (0.5 + 1 + 0) / (0 + 1 + 1) = 0.75; taken as -1 it
    // would give 0.5.
    back4.insertKnot(EAST, 0.5, front, 1e-9);
    EXPECT_DOUBLE_EQ(back4.mComb.getWeight(kGrip), 0.75);
}

// With fewer than four intervals in a direction there is nothing to split: the receiver keeps its
// knots and weight, while the front piece gets the same knots but an empty comb.
TEST(BFunInsertKnot, ShortListsLeaveTheFunctionWhole)
{
    for (int32_t direction : {NORTH, EAST, SOUTH, WEST}) {
        SCOPED_TRACE(direction);
        for (const BFun& start : {makeFun({}, {}), makeFun({1, 1, 1}, {1, 1}), BFun{}}) {
            BFun back = start;
            BFun front = makeFun({5, 5, 5, 5}, {5, 5, 5, 5});
            back.insertKnot(direction, 0.5, front, 1e-9);
            EXPECT_TRUE(back.mKnots.equals(start.mKnots, 0));
            EXPECT_EQ(back.mComb.getWeight(kGrip), start.mComb.getWeight(kGrip));
            EXPECT_TRUE(front.mComb.empty());
            EXPECT_TRUE(front.mKnots.equals(start.mKnots, 0));
        }
    }
}

} // namespace

// Each list is stored from its low end to its high end, S before T, so WEST and EAST own slots 0
// and 3, SOUTH and NORTH slots 4 and 7.
TEST(BFunSetOuterInterval, WritesTheOutermostIntervalOfEachSide)
{
    const struct {
        int32_t direction;
        int32_t index;
    } cases[] = {{NORTH, 7}, {EAST, 3}, {SOUTH, 4}, {WEST, 0}};
    for (const auto& c : cases) {
        // Slot k starts as k + 1, so a write to a wrong slot is seen at once.
        BFun f = makeFun({1, 2, 3, 4}, {5, 6, 7, 8});
        f.setOuterInterval(c.direction, 9.5);
        for (int32_t k = 0; k < 8; ++k)
            EXPECT_EQ(f.mKnots.mIntervals[static_cast<size_t>(k)], k == c.index ? 9.5 : k + 1.0)
                << "direction " << c.direction << " index " << k;
    }
    // Any other direction leaves the knots alone.
    for (const int32_t direction : {-1, 4, 6}) {
        BFun f = makeFun({1, 2, 3, 4}, {5, 6, 7, 8});
        f.setOuterInterval(direction, 9.5);
        for (int32_t k = 0; k < 8; ++k)
            EXPECT_EQ(f.mKnots.mIntervals[static_cast<size_t>(k)], k + 1.0) << "direction " << direction;
    }
}
