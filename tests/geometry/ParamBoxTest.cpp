/*
 * Checks a box over the parameter axes S, T and U, of which a bit mask selects those in use. Most
 * tests build a box from a mask and (min, max) pairs, call an operation and compare the results
 * exactly. An empty range is stored as min = DBL_MAX and max = -DBL_MAX, and growing, merging and
 * intersecting are checked against that form. Where a tolerance comes with an inclusive or strict
 * flag, inclusive comparison widens the range by the tolerance and strict comparison narrows it.
 */
#include "geometry/ParamBox.h"

#include "geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using Box = cx4::ParamBox;

// One bit per axis, combined by addition: TU = 2 + 4 = 6.
constexpr int32_t S = 1, T = 2, ST = 3, U = 4, SU = 5, TU = 6, STU = 7;

// The empty range is inverted, so taking the minimum and maximum with a first value v gives v for
// both bounds.
void expectEmptyRange(double min, double max)
{
    EXPECT_EQ(min, DBL_MAX);
    EXPECT_EQ(max, -DBL_MAX);
}

void expectEmpty(const Box& b)
{
    expectEmptyRange(b.sMin, b.sMax);
    expectEmptyRange(b.tMin, b.tMax);
    expectEmptyRange(b.uMin, b.uMax);
}

} // namespace

TEST(ParamBox, ConstructorFillsThePresentAxesInOrder)
{
    // Pairs go to the axes of the mask in the order S, T, U, so the first pair is T's here; the
    // axis left out stays empty.
    const Box tu(TU, 1, 2, 3, 4);
    expectEmptyRange(tu.sMin, tu.sMax);
    EXPECT_EQ(tu.tMin, 1);
    EXPECT_EQ(tu.tMax, 2);
    EXPECT_EQ(tu.uMin, 3);
    EXPECT_EQ(tu.uMax, 4);
    EXPECT_EQ(tu.getDimension(), 2);

    const Box su(SU, 1, 2, 3, 4);
    EXPECT_EQ(su.sMin, 1);
    EXPECT_EQ(su.uMax, 4);
    expectEmptyRange(su.tMin, su.tMax);

    const Box t(T, 5, 6);
    EXPECT_EQ(t.tMin, 5);
    expectEmptyRange(t.sMin, t.sMax);

    const Box stu(STU, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(stu.sMax, 2);
    EXPECT_EQ(stu.tMax, 4);
    EXPECT_EQ(stu.uMax, 6);
    EXPECT_EQ(stu.getDimension(), 3);

    expectEmpty(Box());
    EXPECT_EQ(Box().getDimension(), 0);
}

TEST(ParamBox, CompactMovesUsedAxesToTheFront)
{
    // T's range moves to S and U's to T, and the mask changes with them. The vacated U must be
    // empty.
    const Box c = Box(TU, 1, 2, 3, 4).compact();
    EXPECT_EQ(c.mAxes, ST);
    EXPECT_EQ(c.sMin, 1);
    EXPECT_EQ(c.sMax, 2);
    EXPECT_EQ(c.tMin, 3);
    EXPECT_EQ(c.tMax, 4);
    expectEmptyRange(c.uMin, c.uMax);

    const Box u = Box(U, 7, 8).compact();
    EXPECT_EQ(u.mAxes, S);
    EXPECT_EQ(u.sMin, 7);
    expectEmptyRange(u.tMin, u.tMax);
    expectEmptyRange(u.uMin, u.uMax);

    const Box su = Box(SU, 1, 2, 3, 4).compact();
    EXPECT_EQ(su.mAxes, ST);
    EXPECT_EQ(su.tMax, 4);

    const Box st(ST, 1, 2, 3, 4);
    EXPECT_TRUE(st.compact().equals(st, 0));
    EXPECT_EQ(st.compact().mAxes, ST);
}

TEST(ParamBox, ExpandGrowsEmptyRangesToTheValue)
{
    Box b;
    // The default box has no axes in use, yet expand grows S, T and U alike.
    b.expand(0.5, 0.25, 0);
    EXPECT_EQ(b.sMin, 0.5);
    EXPECT_EQ(b.sMax, 0.5);
    EXPECT_EQ(b.tMin, 0.25);
    EXPECT_EQ(b.tMax, 0.25);
    EXPECT_EQ(b.uMin, 0);
    EXPECT_EQ(b.uMax, 0);
    // NaN leaves its own axis alone while S and U still grow in the same call.
    b.expand(-1, NAN, 2);
    EXPECT_EQ(b.sMin, -1);
    EXPECT_EQ(b.tMin, 0.25);
    EXPECT_EQ(b.tMax, 0.25);
    EXPECT_EQ(b.uMax, 2);
}

TEST(ParamBox, ExpandInPlaneFollowsTheBoxPlane)
{
    Box tu(TU);
    tu.expandInPlane(1, 2);
    expectEmptyRange(tu.sMin, tu.sMax);
    EXPECT_EQ(tu.tMin, 1);
    EXPECT_EQ(tu.uMin, 2);

    Box su(SU);
    su.expandInPlane(1, 2);
    EXPECT_EQ(su.sMin, 1);
    EXPECT_EQ(su.uMin, 2);
    expectEmptyRange(su.tMin, su.tMax);

    Box st(ST);
    st.expandInPlane(1, 2);
    EXPECT_EQ(st.sMin, 1);
    EXPECT_EQ(st.tMin, 2);
    expectEmptyRange(st.uMin, st.uMax);
}

TEST(ParamBox, RectangleConversions)
{
    EXPECT_EQ(Box(TU, 1, 2, 3, 4).toRect(), (cx4::ParamRect{1, 2, 3, 4}));
    EXPECT_EQ(Box(SU, 1, 2, 3, 4).toRect(), (cx4::ParamRect{1, 2, 3, 4}));
    EXPECT_EQ(Box(STU, 1, 2, 3, 4, 5, 6).toRect(), (cx4::ParamRect{1, 2, 3, 4}));

    Box b(U, 5, 6);
    b.assignRect({1, 2, 3, 4});
    EXPECT_EQ(b.mAxes, ST);
    EXPECT_EQ(b.sMin, 1);
    EXPECT_EQ(b.tMax, 4);
    EXPECT_EQ(b.uMin, 5); // U keeps what it held
}

TEST(ParamBox, MergeAndIntersect)
{
    Box a(S, 0, 1);
    // S becomes min(0, 2) = 0 to max(1, 3) = 3, so the gap between 1 and 2 is covered too.
    a.merge(Box(ST, 2, 3, -5, 5));
    EXPECT_EQ(a.sMin, 0);
    EXPECT_EQ(a.sMax, 3);
    expectEmptyRange(a.tMin, a.tMax); // only this box's axes

    // The larger minimum and the smaller maximum win: S gives 1 to 2, T gives 3 to 2. Callers must
    // check for such an inverted range themselves.
    const Box i = Box(ST, 0, 2, 0, 2).intersect(Box(STU, 1, 3, 3, 4, 0, 1));
    EXPECT_EQ(i.mAxes, ST);
    EXPECT_EQ(i.sMin, 1);
    EXPECT_EQ(i.sMax, 2);
    EXPECT_EQ(i.tMin, 3); // no emptiness test
    EXPECT_EQ(i.tMax, 2);
    expectEmptyRange(i.uMin, i.uMax); // this box's empty U wins both ways
}

TEST(ParamBox, Reading)
{
    const Box b(STU, 0, 2, -1, 5, 3, 4);
    // Sides 0 to 5 stand for tMax, sMax, tMin, sMin, uMax and uMin. The other numbers tried give
    // 0, which cannot be told from a real bound of 0 such as sMin here.
    const int32_t sides[] = {0, 1, 2, 3, 4, 5, 6, -1};
    const double want[] = {5, 2, -1, 0, 4, 3, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b.getSide(sides[i]), want[i]) << sides[i];

    EXPECT_EQ(Box(ST, 0, 2, 0, 5).getMax(ST), 5);
    // Mask 0 reads the three axes together; the empty U's -DBL_MAX loses to 5.
    EXPECT_EQ(Box(ST, 0, 2, 0, 5).getMax(0), 5); // U empty
    EXPECT_EQ(b.getMax(S), 2);
    EXPECT_EQ(b.getMax(SU), 4);
    EXPECT_EQ(b.getMax(7), 5);
    EXPECT_EQ(b.getMin(ST), -1);
    EXPECT_EQ(b.getMin(TU), -1);
    EXPECT_EQ(b.getMin(U), 3);
    EXPECT_EQ(b.getMin(0), -1);

    EXPECT_EQ(b.getCenter(), (cx4::Point<3, double, 1>{1, 2, 3.5, 1}));
    EXPECT_EQ(Box(S, 0, 2).getCenter(), (cx4::Point<3, double, 1>{1, 0, 0, 1}));
}

TEST(ParamBox, DiagonalAndExtentAreMeasuredOnTheCompactedBox)
{
    EXPECT_EQ(Box(ST, 0, 3, 0, 4).getDiagonal(), 5);
    EXPECT_EQ(Box(T, 0, 4).getDiagonal(), 4);
    EXPECT_EQ(Box(TU, 0, 3, 1, 5).getDiagonal(), 5);
    EXPECT_DOUBLE_EQ(Box(STU, 0, 1, 0, 2, 0, 2).getDiagonal(), 3);
    // The inverted empty ranges must not enter the length; a box without axes has length 0.
    EXPECT_EQ(Box().getDiagonal(), 0);

    EXPECT_EQ(Box(ST, 0, 3, 0, 4).getMaxExtent(), 4);
    EXPECT_EQ(Box(U, 1, 1.5).getMaxExtent(), 0.5);
    EXPECT_EQ(Box().getMaxExtent(), 0);
}

TEST(ParamBox, InRangeInclusiveAndStrict)
{
    const Box b(STU, 0, 1, 10, 20, -2, -1);
    for (double tol : {0.0, 1e-9, 0.25}) {
        EXPECT_TRUE(b.inRange(1, S, tol, true));
        EXPECT_FALSE(b.inRange(1, S, tol, false));
    }
    // Inclusive widens: 1.1 is within 1 + 0.2 but not within 1 + 0.05.
    EXPECT_TRUE(b.inRange(1.1, S, 0.2, true));
    EXPECT_FALSE(b.inRange(1.1, S, 0.05, true));
    // Strict narrows: 0.5 lies between 0.4 and 0.6, but a tolerance of 0.5 leaves nothing between
    // 0.5 and 0.5.
    EXPECT_TRUE(b.inRange(0.5, S, 0.4, false));
    EXPECT_FALSE(b.inRange(0.5, S, 0.5, false));
    EXPECT_TRUE(b.inRange(15, T, 0, false));
    EXPECT_TRUE(b.inRange(-1.5, U, 0, false));
    // The mask has to name a single axis; ST and 0 give false even though the value would fit.
    EXPECT_FALSE(b.inRange(0.5, ST, 1, true));
    EXPECT_FALSE(b.inRange(0.5, 0, 1, true));
}

TEST(ParamBox, ContainsPointTakesCoordinatesInTheOrderOfTheUsedAxes)
{
    // Without axes there is nothing to fail, so even strict containment accepts the point.
    EXPECT_TRUE(Box().containsPoint(1e300, -7, 3, 0, false));

    const Box stu(STU, 0, 1, 0, 1, 0, 1);
    EXPECT_TRUE(stu.containsPoint(1, 0, 0.5, 0, true));
    EXPECT_FALSE(stu.containsPoint(1, 0, 0.5, 0, false));
    EXPECT_FALSE(stu.containsPoint(0.5, 0.5, 1.5, 0.1, true));
    EXPECT_TRUE(stu.containsPoint(0.5, 0.5, 1.05, 0.1, true));

    // T and U: s is tested against T, t against U.
    const Box tu(TU, 10, 11, 20, 21);
    EXPECT_TRUE(tu.containsPoint(10.5, 20.5, 999, 0, false));
    EXPECT_FALSE(tu.containsPoint(20.5, 10.5, 0, 0, true));

    // One axis: only s counts.
    const Box u(U, 5, 6);
    EXPECT_TRUE(u.containsPoint(5.5, 100, 100, 0, false));

    // ST ignores U; the ST test of a three-axis box ignores U too.
    EXPECT_TRUE(Box(ST, 0, 1, 0, 1).containsPoint(0.5, 0.5, 99, 0, false));
    EXPECT_TRUE(stu.containsPointST(0.5, 0.5, 0, false));
    EXPECT_FALSE(Box(STU, 0, 1, 0, 1, 5, 6).containsPoint(0.5, 0.5, 0, 0, true));
    EXPECT_TRUE(Box(STU, 0, 1, 0, 1, 5, 6).containsPointST(0.5, 0.5, 0, true));
}

TEST(ParamBox, ContainsAffineDividesUnlessTheWeightIsZeroOrOne)
{
    const Box b(ST, 0.9, 1.1, 1.9, 2.1);
    EXPECT_TRUE(b.containsAffine({2, 4, 2}, 0));
    EXPECT_TRUE(b.containsAffine({1, 2, 1}, 0));
    // Weight 0 cannot divide, so (1, 2) is tested as it stands.
    EXPECT_TRUE(b.containsAffine({1, 2, 0}, 0));
    EXPECT_FALSE(b.containsAffine({2, 4, 1}, 0));
    EXPECT_TRUE(b.containsAffine({1.1, 2.1, 1}, 0)); // inclusive
}

TEST(ParamBox, EqualsComparesOnlyThisBoxsAxes)
{
    const Box s(S, 0, 1);
    // Only S is compared: 1e-7 is within 1e-6, and T's 50 to 60 is ignored. Swapping the operands
    // can change the answer, as the last check shows.
    EXPECT_TRUE(s.equals(Box(ST, 1e-7, 1, 50, 60), 1e-6));
    EXPECT_FALSE(s.equals(Box(ST, 1e-5, 1, 50, 60), 1e-6));
    EXPECT_FALSE(Box(ST, 0, 1, 0, 1).equals(s, 1e-6)); // s's empty T range differs
}

TEST(ParamBox, OverlapsOnCommonAxes)
{
    const Box a(S, 0, 1);
    EXPECT_TRUE(a.overlaps(Box(S, 1, 2), true, 0));
    EXPECT_FALSE(a.overlaps(Box(S, 1, 2), false, 0));
    EXPECT_TRUE(a.overlaps(Box(S, 1.00001, 2), true, 1e-4));
    EXPECT_FALSE(a.overlaps(Box(S, 1.00001, 2), true, 1e-6));
    // Strict needs a common length above the tolerance: 0.5 exceeds 0.1 but not 0.5.
    EXPECT_TRUE(a.overlaps(Box(S, 0.5, 2), false, 0.1));
    EXPECT_FALSE(a.overlaps(Box(S, 0.5, 2), false, 0.5));
    EXPECT_TRUE(a.overlaps(Box(T, 5, 6), false, 0)); // no common axis
    EXPECT_TRUE(Box(ST, 0, 1, 0, 1).overlaps(Box(SU, 0.5, 2, 100, 200), false, 0));
}

TEST(ParamBox, SharedBoundaryAndTouches)
{
    const double tol = 1e-9;
    const Box square(ST, 0, 1, 0, 1);
    // What is shared is a segment of positive length, so a corner or a point gives none. The
    // expected box is read only where shared is true.
    struct Case {
        const char* name;
        Box other;
        bool shared;
        Box expected;
    } cases[] = {
        {"side by side", Box(ST, 1, 2, 0, 1), true, Box(ST, 1, 1, 0, 1)},
        {"offset along the side", Box(ST, 1, 2, 0.5, 3), true, Box(ST, 1, 1, 0.5, 1)},
        {"corner only", Box(ST, 1, 2, 1, 2), false, {}},
        {"overlapping", Box(ST, 0.5, 2, 0, 1), false, {}},
        {"apart", Box(ST, 1.5, 2, 0, 1), false, {}},
        {"segment on the side", Box(ST, 1, 1, 0, 1), true, Box(ST, 1, 1, 0, 1)},
        {"segment across the inside", Box(ST, 0.5, 0.5, 0, 1), false, {}},
        {"point", Box(ST, 1, 1, 1, 1), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Box got = square.sharedBoundary(c.other, tol);
        // The mask stays ST even when nothing is shared, so callers must look at the ranges to
        // tell.
        EXPECT_EQ(got.mAxes, ST);
        if (c.shared)
            EXPECT_TRUE(got.equals(c.expected, 0));
        else
            expectEmpty(got);
        EXPECT_EQ(square.touches(c.other, tol), c.shared);
    }
    // A segment lying on the square's side, seen from the segment.
    EXPECT_TRUE(Box(ST, 1, 1, 0, 1).sharedBoundary(square, tol).equals(Box(ST, 1, 1, 0, 1), 0));
    // Within tolerance of the side.
    EXPECT_TRUE(square.touches(Box(ST, 1 + 1e-10, 2, 0, 1), tol));
}

TEST(ParamBox, ClipTowardsCutsTheSideOfThePoint)
{
    cx4::ParamRect r{-1, 1, -1, 1};
    // A positive coordinate pulls the maximum in to 0.5, a negative one pulls the minimum in to
    // -0.5.
    cx4::ParamBox::clipTowards(r, 0.5, -0.5, 0.01);
    EXPECT_EQ(r, (cx4::ParamRect{-1, 0.5, -0.5, 1}));

    r = {-1, 1, -1, 1};
    // Both coordinates lie within 0.01 of zero, so the rectangle collapses to the origin.
    cx4::ParamBox::clipTowards(r, 0, 0.005, 0.01);
    EXPECT_EQ(r, (cx4::ParamRect{0, 0, 0, 0}));

    // A point beyond a bound already closer to the origin cuts nothing.
    r = {-1, 0.25, -1, 1};
    // 0.005 is in the band, but the collapse needs both coordinates there.
    cx4::ParamBox::clipTowards(r, 0.5, 0.005, 0.01);
    EXPECT_EQ(r, (cx4::ParamRect{-1, 0.25, -1, 1}));

    // A rectangle with a bound inside the band is not collapsed.
    r = {0, 1, -1, 1};
    cx4::ParamBox::clipTowards(r, 0, 0, 0.01);
    EXPECT_EQ(r, (cx4::ParamRect{0, 1, -1, 1}));
}
