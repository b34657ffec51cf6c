/*
 * Checks knot vectors, which keep an S and a T list of intervals in one array, with mSCount
 * marking where T begins. Intervals are addressed by direction and by steps outward from the
 * centre of a list, and most tests follow from that scheme: reads and writes, support boxes, knot
 * positions, quarter turns and ordering. Ahead of them come sorted insertion with a tolerance and
 * the one-axis KnotVectorBase. The last tests place knots in surface coordinates and check two
 * small helpers, for direction vectors and periodic wrapping. Expected numbers are mostly small
 * integers and halves, so exact comparison works.
 */
#include "cx4/KnotVector"

#include "fixtures/DebugCapture.h"
#include "foundation/Enums.h"
#include "geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

// Reads through data() and size(), so it works the same once the items have spilled past the five
// held inline.
std::vector<double> toVector(const cx4::mini_vector<double, 5>& v)
{
    return std::vector<double>(v.data(), v.data() + v.size());
}

// Axis 1 is S and axis 2 is T. The output starts empty because getKnotPositions appends.
std::vector<double> knotPositions(const cx4::KnotVector& k, int32_t axis)
{
    cx4::mini_vector<double, 5> out;
    k.getKnotPositions(axis, out);
    return toVector(out);
}

// Exposes the raw storage: S from west to east, then T from south to north. Tests that use it also
// catch a write that lands in the wrong list.
std::vector<double> intervals(const cx4::KnotVector& k)
{
    return std::vector<double>(k.mIntervals.data(), k.mIntervals.data() + k.mIntervals.size());
}

std::string text(const cx4::KnotVector& k)
{
    std::ostringstream os;
    os << k;
    return os.str();
}

using V = std::vector<double>;

} // namespace

// Insertion always happens here, even next to an equal value. A value within the tolerance of a
// present one is stored as that present value, so 0.9999999 becomes a second exact 1. The position
// falls before an equal run inside the list, but after the last element when that is the one
// matched.
TEST(InsertSorted, Table)
{
    struct Case {
        V start;
        double x;
        double tol;
        V want;
        std::size_t position;
    } cases[] = {
        {{0, 1}, 0.5, 0, {0, 0.5, 1}, 1},
        {{0, 1}, 1.0, 0, {0, 1, 1}, 2},
        {{0, 1}, 0.9999999, 1e-6, {0, 1, 1}, 2},    // the present value is repeated
        {{0, 1, 2}, 1.0000001, 1e-6, {0, 1, 1, 2}, 1},
        {{0, 1, 2}, 0.9999999, 0, {0, 0.9999999, 1, 2}, 1},
        {{0, 1, 1, 2}, 1.0, 0, {0, 1, 1, 1, 2}, 1}, // before the equal run
        {{1, 2}, -3, 0, {-3, 1, 2}, 0},
        {{}, 4.5, 0, {4.5}, 0},
        {{0, 1}, 3, 0, {0, 1, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        V values = c.start;
        const auto [position, inserted] = cx4::insertSorted(values, c.x, c.tol);
        EXPECT_EQ(values, c.want);
        EXPECT_EQ(position, c.position);
        EXPECT_TRUE(inserted);
    }
}

// Takes the same inputs as insertSorted, but a value within the tolerance leaves the list alone.
// The position then names the knot already there, so a caller can use it whether or not anything
// was inserted.
TEST(KnotVector, InsertSortedUniqueSkipsNearValues)
{
    struct Case {
        V start;
        double x;
        double tol;
        V want;
        std::size_t position;
        bool inserted;
    } cases[] = {
        {{0, 1}, 0.5, 0, {0, 0.5, 1}, 1, true},
        {{0, 1, 2}, 1.0, 0, {0, 1, 2}, 1, false},              // exact duplicate inside
        {{0, 1, 2}, 0.9999999, 0, {0, 0.9999999, 1, 2}, 1, true}, // tolerance 0: only exact
        {{0, 1, 2}, 1.0000001, 1e-6, {0, 1, 2}, 1, false},     // within tol above
        {{0, 1, 2}, 0.9999999, 1e-6, {0, 1, 2}, 1, false},     // within tol below
        {{0, 1, 2}, 1.0 + 1e-6, 1e-6, {0, 1, 2}, 1, false},    // the bound is inclusive
        {{0, 1}, 1.0, 0, {0, 1}, 1, false},                    // equal to the last
        {{0, 1}, 1.0000001, 1e-6, {0, 1}, 1, false},           // just above the last
        {{0, 1}, 0.9999999, 1e-6, {0, 1}, 1, false},           // just below the last
        {{0, 1}, 3, 0, {0, 1, 3}, 2, true},                    // appended
        {{1, 2}, -3, 0, {-3, 1, 2}, 0, true},
        {{}, 4.5, 0, {4.5}, 0, true},
        {{0, 1, 1, 2}, 1.0, 0, {0, 1, 1, 2}, 1, false},        // first of an equal run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        V values = c.start;
        const auto [position, inserted] = cx4::insertSortedUnique(values, c.x, c.tol);
        EXPECT_EQ(values, c.want);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(inserted, c.inserted);
    }

    // Repeated values within tol leave a single knot, the first one inserted.
    V line{0, 10};
    // Each value is compared with the stored 5, which is not moved or averaged, so a series of
    // near values cannot make the knot drift.
    for (double x : {5.0, 5.0000001, 4.9999999, 5.0})
        cx4::insertSortedUnique(line, x, 1e-6);
    EXPECT_EQ(line, (V{0, 5, 10}));
}

TEST(KnotVectorBase, InsertKnotsMergesSorted)
{
    cx4::KnotVectorBase<1> k;
    const double added[] = {3, 1, 2};
    // The added range need not be sorted.
    k.insertKnots(std::begin(added), std::end(added), 0);
    EXPECT_EQ(k.mVec, (V{1, 2, 3}));

    cx4::KnotVectorBase<1> m(V{0, 1, 2});
    const V one{1};
    // Duplicates are kept, as repeated knots carry meaning: 1 ends up twice.
    m.insertKnots(one.begin(), one.end(), 0);
    EXPECT_EQ(m.mVec, (V{0, 1, 1, 2}));

    // Within tolerance, the old value wins for both knots.
    cx4::KnotVectorBase<1> n(V{0, 1, 2});
    const V near{2.0000001, 0.9999999, 5, -1};
    // 2.0000001 is stored as 2 and 0.9999999 as 1, while 5 and -1 extend the ends. Three old knots
    // and four new ones make seven.
    n.insertKnots(near.begin(), near.end(), 1e-6);
    EXPECT_EQ(n.mVec, (V{-1, 0, 1, 1, 2, 2, 5}));

    const V none;
    n.insertKnots(none.begin(), none.end(), 0);
    EXPECT_EQ(n.size(), 7u);
}

// NaN compares false with any number, so it has no defined place in a sorted list. Only the count
// is checked: 2 + 40 = 42, with nothing dropped.
TEST(KnotVectorBase, InsertKnotsSurvivesNaN)
{
    cx4::KnotVectorBase<1> k(V{0, 1});
    V added(40, 0.5);
    added[7] = NAN;
    added[20] = NAN;
    k.insertKnots(added.begin(), added.end(), 0);
    EXPECT_EQ(k.size(), 42u);
}

TEST(KnotVectorBase, IndexOutOfBoundsIsReported)
{
    const cx4::KnotVectorBase<1> k(V{0, 1});
    cxtest::DebugCapture capture;
    EXPECT_EQ(k[1u], 1.0);
    EXPECT_EQ(capture.count(), 0u);
    // Index 2 equals the size and is the first invalid one; 0xFFFFFFFF is what -1 becomes as an
    // unsigned value; an empty vector has no valid index at all. Each read adds one report.
    k[2u];
    k[0xFFFFFFFFu];
    cx4::KnotVectorBase<1>()[0u];
    ASSERT_EQ(capture.count(), 3u);
    EXPECT_TRUE(cxtest::isReport(capture.texts()[0], "Index out of bounds.", "include/cx4/KnotVector",
                                 "cx4::KnotVectorBase<1>::operator []", "index < (uint) mVec.size()"))
        << capture.texts()[0];
}

// In an even list the centre falls on the knot between the two middle intervals. East reads 3, 4
// and west reads 2, 1, so the support runs from -(2 + 1) = -3 to 3 + 4 = 7. The unused u range is
// left inverted, minimum above maximum, which marks it as empty.
TEST(KnotVector, EvenListAddressing)
{
    const cx4::KnotVector k({1, 2, 3, 4}, {});
    EXPECT_EQ(k.getInterval(cx4::EAST, 0), 3);
    EXPECT_EQ(k.getInterval(cx4::EAST, 1), 4);
    EXPECT_EQ(k.getInterval(cx4::WEST, 0), 2);
    EXPECT_EQ(k.getInterval(cx4::WEST, 1), 1);
    EXPECT_EQ(k.getSideCount(cx4::EAST), 2);
    EXPECT_EQ(k.getSideCount(cx4::NORTH), 0);
    const cx4::ParamBox box = k.getSupport();
    EXPECT_EQ(box.sMin, -3);
    EXPECT_EQ(box.sMax, 7);
    EXPECT_EQ(box.tMin, 0);
    EXPECT_EQ(box.tMax, 0);
    EXPECT_EQ(box.uMin, DBL_MAX);
    EXPECT_EQ(box.uMax, -DBL_MAX);
    EXPECT_EQ(box.mAxes, cx4::ST_PARAMETER);
    EXPECT_EQ(knotPositions(k, 1), (V{-3, -2, 0, 3, 7}));
}

// In an odd list the centre falls in the middle of an interval, which is interval 0 for both
// opposite directions. Half of it counts on each side: S runs from -(1 + 1) = -2 to 1 + 3 = 4, and
// T from -(15 + 20 + 10) = -45 to 15 + 40 + 50 = 105. A side count includes the shared interval,
// hence 3 of 5.
TEST(KnotVector, OddListAddressing)
{
    const cx4::KnotVector k({1, 2, 3}, {10, 20, 30, 40, 50});
    EXPECT_EQ(k.getInterval(cx4::EAST, 0), 2);
    EXPECT_EQ(k.getInterval(cx4::WEST, 0), 2);
    EXPECT_EQ(k.getInterval(cx4::NORTH, 0), 30);
    EXPECT_EQ(k.getInterval(cx4::SOUTH, 0), 30);
    EXPECT_EQ(k.getInterval(cx4::NORTH, 2), 50);
    EXPECT_EQ(k.getInterval(cx4::SOUTH, 2), 10);
    EXPECT_EQ(k.getTCount(), 5);
    EXPECT_EQ(k.getTCenter(), 3);
    EXPECT_EQ(k.getSideCount(cx4::SOUTH), 3);
    const cx4::ParamBox box = k.getSupport();
    EXPECT_EQ(box.sMin, -2);
    EXPECT_EQ(box.sMax, 4);
    EXPECT_EQ(box.tMin, -45);
    EXPECT_EQ(box.tMax, 105);
    EXPECT_EQ(knotPositions(k, 1), (V{-2, -1, 1, 4}));
    EXPECT_EQ(knotPositions(k, 2), (V{-45, -35, -15, 15, 55, 105}));
}

TEST(KnotVector, OutsideAddressesReadZeroAndWriteNothing)
{
    cx4::KnotVector k({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(k.getInterval(cx4::EAST, 2), 0.0); // only 2 intervals east
    EXPECT_EQ(k.getInterval(cx4::WEST, 2), 0.0); // not the T list's first
    EXPECT_EQ(k.getInterval(cx4::UP, 0), 0.0);
    EXPECT_EQ(k.getInterval(cx4::NORTH, -5), 0.0);
    // Two steps east of the centre interval 2 would land on the stored 4, which belongs to T. The
    // range check has to be made per list, not against the whole array.
    k.setInterval(cx4::EAST, 2, 99);
    k.setInterval(cx4::INVALID_DIRECTION, 0, 99);
    // South 0 is the centre interval of T, so this write also changes what north 0 reads.
    k.setInterval(cx4::SOUTH, 0, 7);
    k.setInterval(cx4::WEST, 1, 8);
    EXPECT_EQ(intervals(k), (V{8, 2, 3, 4, 7, 6}));
}

TEST(KnotVector, NegativeIntervals)
{
    // 0 in the support, except an odd list's centre, which is halved as it is; 1 as a length.
    const cx4::KnotVector k({-1, -2, 3}, {-4, 1});
    // The centre -2 contributes -1 to each side. West adds 0 for its negative interval, so sMin is
    // 1; east adds 3, so sMax is -1 + 3 = 2.
    const cx4::ParamBox box = k.getSupport();
    EXPECT_EQ(box.sMin, 1);
    EXPECT_EQ(box.sMax, 2);
    EXPECT_EQ(box.tMin, 0);
    EXPECT_EQ(box.tMax, 1);
    // The steps between positions are 1, 1 and 3: each negative interval counts as length 1, so
    // the positions still increase.
    EXPECT_EQ(knotPositions(k, 1), (V{-3, -2, -1, 2}));
    EXPECT_EQ(knotPositions(k, 2), (V{-1, 0, 1}));
}

TEST(KnotVector, EmptyLists)
{
    const cx4::KnotVector k;
    EXPECT_EQ(k.getTCenter(), 0);
    EXPECT_EQ(k.getTCount(), 0);
    const cx4::ParamBox box = k.getSupport();
    EXPECT_EQ(box.sMin, 0);
    EXPECT_EQ(box.sMax, 0);
    // A list of n intervals has n + 1 knots, so an empty list still yields the single position 0.
    EXPECT_EQ(knotPositions(k, 1), (V{0}));
    EXPECT_EQ(cx4::KnotVector({}, {1, 1, 1, 1}).getTCenter(), 2);
    EXPECT_EQ(k.countZeroIntervals(cx4::EAST), 0);
}

TEST(KnotVector, PositionsAppendToWhatIsThere)
{
    cx4::mini_vector<double, 5> out;
    out.push_back(42);
    cx4::KnotVector({1, 1, 1, 1}, {}).getKnotPositions(1, out);
    EXPECT_EQ(toVector(out), (V{42, -2, -1, 0, 1, 2})); // six items: spilled past 5
}

// Counting starts at the centre, moves outward and stops at the first nonzero interval. In {0, 0,
// 0, 1} east sees 0 then 1 and counts 1, while west sees two zeros. An odd list includes its
// centre interval, so {0, 0, 0} gives 2 to the north.
TEST(KnotVector, CountZeroIntervals)
{
    EXPECT_EQ(cx4::KnotVector({0, 0, 0, 1}, {}).countZeroIntervals(cx4::EAST), 1);
    EXPECT_EQ(cx4::KnotVector({1, 0, 0, 0}, {}).countZeroIntervals(cx4::EAST), 2);
    EXPECT_EQ(cx4::KnotVector({0, 0, 0, 1}, {}).countZeroIntervals(cx4::WEST), 2);
    EXPECT_EQ(cx4::KnotVector({1}, {0, 0, 0}).countZeroIntervals(cx4::NORTH), 2);
    EXPECT_EQ(cx4::KnotVector({1}, {0, 0, 0}).countZeroIntervals(cx4::EAST), 0);
    EXPECT_EQ(cx4::KnotVector({1, 0, NAN, 0}, {}).countZeroIntervals(cx4::EAST), 0) << "NaN stops";
    // The NaN lies west of the centre, so the eastward count does not meet it.
    EXPECT_EQ(cx4::KnotVector({1, NAN, 0, 0}, {}).countZeroIntervals(cx4::EAST), 2);
}

TEST(KnotVector, TurnQuarterTurns)
{
    const cx4::KnotVector start({1, 2, 3}, {4, 5, 6});
    cx4::KnotVector k = start;
    k.turn(1);
    // The old T list becomes S unchanged and the old S list becomes T reversed.
    EXPECT_EQ(intervals(k), (V{4, 5, 6, 3, 2, 1}));
    EXPECT_EQ(k.mSCount, 3);
    for (int i = 0; i < 3; ++i)
        k.turn(1);
    EXPECT_EQ(intervals(k), intervals(start));

    k.turn(2);
    // A half turn keeps each list in place and reverses both.
    EXPECT_EQ(intervals(k), (V{3, 2, 1, 6, 5, 4}));
    k = start;
    k.turn(3);
    EXPECT_EQ(intervals(k), (V{6, 5, 4, 1, 2, 3}));
    k = start;
    k.turn(-1);
    EXPECT_EQ(intervals(k), (V{6, 5, 4, 1, 2, 3}));
    k = start;
    k.turn(4);
    EXPECT_EQ(intervals(k), intervals(start));

    // Even lists: one turn carries north to east.
    cx4::KnotVector even({1, 2, 3, 4}, {5, 6, 7, 8});
    even.turn(1);
    EXPECT_EQ(intervals(even), (V{5, 6, 7, 8, 4, 3, 2, 1}));
    even.turn(3);
    EXPECT_EQ(intervals(even), (V{1, 2, 3, 4, 5, 6, 7, 8}));

    // Unequal lists stay as they are.
    cx4::KnotVector uneven({1, 2, 3}, {4, 5, 6, 7});
    uneven.turn(1);
    EXPECT_EQ(intervals(uneven), (V{1, 2, 3, 4, 5, 6, 7}));
}

// Lists of different lengths turn as well: after q quarter turns direction d reads what
// direction d - q read before, interval by interval.
TEST(KnotVector, RotateTurnsListsOfAnyLength)
{
    const cx4::KnotVector cases[] = {
        cx4::KnotVector({1, 2, 3}, {4, 5, 6, 7}), cx4::KnotVector({1, 2}, {3, 4, 5}),
        cx4::KnotVector({}, {1, 2, 3}),          cx4::KnotVector({1, 2, 3, 4, 5}, {6}),
        cx4::KnotVector({1, 2, 3}, {4, 5, 6}),
    };
    for (const cx4::KnotVector& start : cases) {
        for (int q = -1; q <= 4; ++q) {
            SCOPED_TRACE(testing::Message() << start << " turned " << q);
            cx4::KnotVector k = start;
            k.rotate(q);
            EXPECT_EQ(k.size(), start.size());
            for (int d = 0; d < 4; ++d) {
                // The remainder in C++ takes the sign of the dividend, so 4 is added before the
                // second remainder. For d = 0 and q = 1, -1 becomes 3.
                const int from = ((d - q) % 4 + 4) % 4;
                // Compared before the intervals, because an address outside a list reads 0 and
                // would not reveal a wrong length clearly.
                EXPECT_EQ(k.getSideCount(d), start.getSideCount(from));
                for (int i = 0; i < start.getSideCount(from); ++i)
                    EXPECT_EQ(k.getInterval(d, i), start.getInterval(from, i)) << "direction " << d << " i " << i;
            }
            cx4::KnotVector back = k;
            back.rotate(-q);
            EXPECT_EQ(intervals(back), intervals(start));
            // The intervals alone do not fix the vector when the lists differ in length, so the
            // split point must come back too.
            EXPECT_EQ(back.mSCount, start.mSCount);
            // turn leaves unequal lists alone, so the two can only be compared when both lists
            // have the same count.
            if (start.mSCount == start.getTCount()) {
                cx4::KnotVector turned = start;
                turned.turn(q);
                EXPECT_EQ(intervals(turned), intervals(k)) << "turn and rotate agree on square vectors";
            }
        }
    }
}

TEST(KnotVector, TurnMovesTheSupportBox)
{
    // With these values the box is S from -2 to 5 and T from -16 to 40. After the turn S is -16 to
    // 40 and T is -5 to 2. The four bounds are distinct, so a swapped side or a missing mirror
    // shows.
    cx4::KnotVector k({1, 2, 4}, {8, 16, 32});
    const cx4::ParamBox before = k.getSupport();
    k.turn(1); // a quarter turn: the new T range is the old S range mirrored
    const cx4::ParamBox after = k.getSupport();
    EXPECT_EQ(after.sMin, before.tMin);
    EXPECT_EQ(after.sMax, before.tMax);
    EXPECT_EQ(after.tMin, -before.sMax);
    EXPECT_EQ(after.tMax, -before.sMin);
}

TEST(KnotVector, OrderingAndEquality)
{
    const cx4::KnotVector s2({9, 9}, {9});
    const cx4::KnotVector s3({0, 0, 0}, {});
    // The S count is compared first: 2 sorts before 3 although the values 9 are larger and both
    // vectors hold three intervals in total.
    EXPECT_TRUE(s2 < s3);
    EXPECT_FALSE(s3 < s2);

    const cx4::KnotVector a({1, 2}, {});
    const cx4::KnotVector b({1, 3}, {});
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a < cx4::KnotVector({1, 2}, {0})); // fewer intervals first

    cx4::KnotVector negative({}, {1});
    // Read as unsigned, -1 is the largest count there is.
    negative.mSCount = -1; // unsigned: sorts last
    EXPECT_TRUE(s3 < negative);

    const cx4::KnotVector withNaN({NAN, 1}, {});
    // NaN is neither less nor greater than 0, so the comparison passes on to the next interval: 1
    // < 2 here, but 1 against 1 below.
    EXPECT_TRUE(withNaN < cx4::KnotVector({0, 2}, {}));
    EXPECT_FALSE(withNaN < cx4::KnotVector({0, 1}, {}));

    EXPECT_TRUE(a.equals(cx4::KnotVector({1.05, 1.95}, {}), 0.1));
    EXPECT_FALSE(a.equals(cx4::KnotVector({1.05, 1.95}, {}), 0.01));
    // Both hold the numbers 1 and 2 but split them differently between S and T. No tolerance makes
    // up for a different layout.
    EXPECT_FALSE(a.equals(cx4::KnotVector({1}, {2}), 1));
    EXPECT_FALSE(a.equals(cx4::KnotVector({1, 2}, {0}), 1));
}

TEST(KnotVector, CopiesAreDeep)
{
    cx4::KnotVector big({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}); // ten intervals: on the heap
    cx4::KnotVector copy = big;
    // East 0 is the middle interval of the five, 3, and changes in the copy alone.
    copy.setInterval(cx4::EAST, 0, 0);
    EXPECT_EQ(big.getInterval(cx4::EAST, 0), 3);
    EXPECT_EQ(copy.getInterval(cx4::NORTH, 2), 10);
}

TEST(KnotVector, Printing)
{
    EXPECT_EQ(text(cx4::KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})), "KnotVector( S: 1 1 1 1 T: 1 1 1 1 )");
    EXPECT_EQ(text(cx4::KnotVector({1, 1}, {2})), "KnotVector( S: 1 1 T: 2 )");
    // Each value is written with a space before it, so an empty list leaves just the space ahead
    // of the closing bracket.
    EXPECT_EQ(text(cx4::KnotVector({0.5}, {})), "KnotVector( S: 0.5 T: )");
}

TEST(DirectedParam, CollectKnotsInSurfaceCoordinates)
{
    const cx4::KnotVector k({1, 2, 3, 4}, {1, 1, 2});
    // These are the positions relative to the centre. One list is even and the other odd, so
    // mixing up the axes gives a different number of knots as well as different values.
    const V sPos{-3, -2, 0, 3, 7};
    const V tPos{-1.5, -0.5, 0.5, 2.5};
    auto collect = [&](int32_t direction, int32_t axis) {
        cx4::mini_vector<double, 5> out;
        // collectKnots replaces the contents, unlike getKnotPositions, which appends.
        out.push_back(1234); // emptied first
        cx4::DirectedParam{10, 20, direction}.collectKnots(k, axis, out);
        return toVector(out);
    };
    auto shifted = [](V v, double by) {
        for (double& x : v)
            x += by;
        return v;
    };
    // Subtracting reverses the order, so the source is walked backwards to keep the result
    // ascending: about 10, sPos becomes 3, 7, 10, 12, 13.
    auto mirrored = [](V v, double about) {
        V r;
        for (auto it = v.rbegin(); it != v.rend(); ++it)
            r.push_back(about - *it);
        return r;
    };
    // Facing north the axes match the surface. East and west swap S and T, and the direction
    // decides which of the two is mirrored. A direction outside these four leaves the output
    // empty.
    EXPECT_EQ(collect(cx4::NORTH, 1), shifted(sPos, 10));
    EXPECT_EQ(collect(cx4::NORTH, 2), shifted(tPos, 20));
    EXPECT_EQ(collect(cx4::EAST, 1), shifted(tPos, 10));
    EXPECT_EQ(collect(cx4::EAST, 2), mirrored(sPos, 20));
    EXPECT_EQ(collect(cx4::SOUTH, 1), mirrored(sPos, 10));
    EXPECT_EQ(collect(cx4::SOUTH, 2), mirrored(tPos, 20));
    EXPECT_EQ(collect(cx4::WEST, 1), mirrored(tPos, 10));
    EXPECT_EQ(collect(cx4::WEST, 2), shifted(sPos, 20));
    EXPECT_EQ(collect(cx4::UP, 1), V{});
}

// The third component stays 0, so the result is a vector that a translation does not move. A value
// that is not one of the four directions gives the zero vector.
TEST(DirectionVector, Table)
{
    using P2 = cx4::Point<2, double, 1>;
    EXPECT_EQ(cx4::directionVector(cx4::NORTH, 2), (P2{0, 2, 0}));
    EXPECT_EQ(cx4::directionVector(cx4::EAST, 2), (P2{2, 0, 0}));
    EXPECT_EQ(cx4::directionVector(cx4::SOUTH, 2), (P2{0, -2, 0}));
    EXPECT_EQ(cx4::directionVector(cx4::WEST, 2), (P2{-2, 0, 0}));
    EXPECT_EQ(cx4::directionVector(cx4::UP, 2), (P2{0, 0, 0}));
    EXPECT_EQ(cx4::directionVector(-1, 2), (P2{0, 0, 0}));
}

// The range is half open: 2 in [0, 2) wraps to 0. Negative input still lands inside, as -4.5 + 3 *
// 2 = 1.5. A range of zero length returns its start, so there is no division by a zero period.
TEST(WrapPeriodic, Table)
{
    struct Case {
        double a, b, c, want;
    } cases[] = {
        {7.5, 0, 2, 1.5}, {-0.5, 0, 2, 1.5}, {2, 0, 2, 0},   {5, 1, 1, 1},
        {0, 0, 2, 0},     {-2, 0, 2, 0},     {-4.5, 0, 2, 1.5}, {13, 10, 12, 11},
        {1e12 + 0.5, 0, 1, 0.5}, // farther than a 32-bit count of periods reaches
    };
    for (const Case& c : cases)
        EXPECT_EQ(cx4::wrapPeriodic(c.a, c.b, c.c), c.want) << c.a << " in [" << c.b << ", " << c.c << ")";
}
