/*
 * Checks the comparison functions that sort records before duplicates are dropped or groups are
 * read in turn. The tests either sort a small shuffled list and compare it with the expected
 * order, or ask about single pairs in both directions. Ids compare as unsigned numbers, so the
 * "none" id comes last, while directions are signed. NaN values are checked too, because they make
 * neither of two records smaller.
 */
#include "foundation/SortOrders.h"

#include "foundation/Enums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace cx4;

// This is 0xFFFFFFFF, the largest uint32_t, which is why it sorts after real ids.
constexpr uint32_t kNone = static_cast<uint32_t>(-1);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SortOrders, VertDirCountKeepsTheSmallestCountPerVertex)
{
    // (vert, direction, count)
    std::vector<VertDirCount> records = {
        {5, 1, 9}, {5, 2, 3}, {2, 4, 7}, {5, 0, 3}, {kNone, 0, -5}, {0x80000000u, 6, 0},
        {0x7FFFFFFFu, 6, 0}, {2, -1, 7}};
    std::sort(records.begin(), records.end(), lessVertDirCount);

    // Count decides before direction, and direction breaks ties. For vertex 5 the pairs of count
    // and direction come out as (3, 0), (3, 2), (9, 1). For vertex 2 both counts are 7, so -1 goes
    // before 4.
    const std::vector<std::pair<uint32_t, int32_t>> order = {
        {2, -1}, {2, 4}, {5, 0}, {5, 2}, {5, 1}, {0x7FFFFFFFu, 6}, {0x80000000u, 6}, {kNone, 0}};
    ASSERT_EQ(records.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(records[i].vert, order[i].first) << i;
        EXPECT_EQ(records[i].direction, order[i].second) << i;
    }

    // The engine's follow-up: the first record of each vertex survives.
    records.erase(std::unique(records.begin(), records.end(),
                              [](const VertDirCount& a, const VertDirCount& b) {
                                  return a.vert == b.vert;
                              }),
                  records.end());
    // std::unique keeps the first of neighbouring equals, so it relies on the sort. Eight records
    // over five different vertices leave five, and vertex 5 keeps count 3 with direction 0.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].vert, 5u);
    EXPECT_EQ(records[1].count, 3);
    EXPECT_EQ(records[1].direction, NORTH);
}

TEST(SortOrders, KnotRequestPutsNoTargetLastAndComparesKeysInTurn)
{
    const KnotRequest withTarget{1, 2, 0.9, 7, 0, 0};
    const KnotRequest noTarget{1, 2, 0.1, kNone, 0, 0};
    // Having a target is compared before the knot: 0.9 with a target goes before 0.1 without one.
    // Between two records without a target the knot decides, as the next pair shows.
    EXPECT_TRUE(lessKnotRequest(withTarget, noTarget));
    EXPECT_FALSE(lessKnotRequest(noTarget, withTarget));

    const KnotRequest noTargetLater{1, 2, 0.5, kNone, 0, 0};
    EXPECT_TRUE(lessKnotRequest(noTarget, noTargetLater));

    // Earlier keys win over later ones; signed keys put -1 before 0.
    struct Case {
        KnotRequest smaller;
        KnotRequest larger;
    };
    // In each pair one key favours the first record, while the later keys, where there are any,
    // favour the second or are equal. A comparison that took the keys in another order would fail.
    // The third pair also shows that 0x80000000 counts as a target and only kNone does not.
    const Case cases[] = {
        {{0, 9, 9.0, 9, 9, 9}, {1, 0, 0.0, 0, 0, 0}},
        {{1, 0x7FFFFFFFu, 9.0, 9, 9, 9}, {1, 0x80000000u, 0.0, 0, 0, 0}},
        {{1, 1, 9.0, 0x80000000u, 9, 9}, {1, 1, 0.0, kNone, 0, 0}},
        {{1, 1, 0.25, 3, 9, 9}, {1, 1, 0.5, 3, 0, 0}},
        {{1, 1, 0.5, 3, -1, 9}, {1, 1, 0.5, 3, 0, 0}},
        {{1, 1, 0.5, 3, 2, -1}, {1, 1, 0.5, 3, 2, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(lessKnotRequest(c.smaller, c.larger));
        EXPECT_FALSE(lessKnotRequest(c.larger, c.smaller));
    }

    const KnotRequest same{1, 1, 0.5, 3, 2, 1};
    // std::sort needs a strict order, in which a record is never smaller than itself.
    EXPECT_FALSE(lessKnotRequest(same, same));

    // A NaN knot stops at the knot: the later keys are not consulted.
    const KnotRequest nanKnot{1, 1, kNaN, 3, 0, 0};
    const KnotRequest laterDirection{1, 1, 0.5, 3, 5, 0};
    // If the comparison went on to the direction, 0 before 5 would make the NaN record the smaller
    // one.
    EXPECT_FALSE(lessKnotRequest(nanKnot, laterDirection));
    EXPECT_FALSE(lessKnotRequest(laterDirection, nanKnot));
}

TEST(SortOrders, KeyParamsIgnoresExtraAndKeepsTheSmallestParameters)
{
    // The second field differs here and is ignored, so neither record is smaller. Below, its 9
    // against 0 does not stop the first record from winning on a parameter.
    EXPECT_FALSE(lessKeyParams({3, 1, 0.5, 0.5}, {3, 2, 0.5, 0.5}));
    EXPECT_FALSE(lessKeyParams({3, 2, 0.5, 0.5}, {3, 1, 0.5, 0.5}));
    EXPECT_TRUE(lessKeyParams({3, 9, 0.5, 0.9}, {3, 0, 0.6, 0.1}));
    EXPECT_TRUE(lessKeyParams({3, 9, 0.5, 0.1}, {3, 0, 0.5, 0.2}));
    EXPECT_TRUE(lessKeyParams({0x7FFFFFFFu, 0, 1.0, 1.0}, {0x80000000u, 0, 0.0, 0.0}));
    // 0.1 against 0.9 in the last field would decide if NaN were treated as a tie.
    EXPECT_FALSE(lessKeyParams({3, 0, kNaN, 0.1}, {3, 0, 0.5, 0.9}));
    EXPECT_FALSE(lessKeyParams({3, 0, 0.5, 0.9}, {3, 0, kNaN, 0.1}));
}

TEST(SortOrders, IndexValueDownPutsLargerValuesFirstPerIndex)
{
    // Indices rise while values fall within an index. The -0.0 is compared with 0.0 below, and the
    // two are equal as doubles.
    std::vector<IndexedValue> splits = {{4, 0.25}, {4, 0.75}, {2, 0.5}, {kNone, 1.0}, {4, -0.0}};
    std::sort(splits.begin(), splits.end(), lessIndexValueDown);
    const std::vector<std::pair<uint32_t, double>> order = {
        {2, 0.5}, {4, 0.75}, {4, 0.25}, {4, 0.0}, {kNone, 1.0}};
    ASSERT_EQ(splits.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(splits[i].index, order[i].first) << i;
        EXPECT_EQ(splits[i].value, order[i].second) << i;
    }
}

TEST(SortOrders, FirstSecondDownPutsLargerSecondsFirst)
{
    // Seconds are unsigned too, so kNone is the largest and leads the falling order of its group.
    std::vector<IndexPair> pairs = {{1, 2}, {1, 5}, {0, 9}, {1, kNone}, {0x80000000u, 0}};
    std::sort(pairs.begin(), pairs.end(), lessFirstSecondDown);
    const std::vector<std::pair<uint32_t, uint32_t>> order = {
        {0, 9}, {1, kNone}, {1, 5}, {1, 2}, {0x80000000u, 0}};
    ASSERT_EQ(pairs.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(pairs[i].first, order[i].first) << i;
        EXPECT_EQ(pairs[i].second, order[i].second) << i;
    }
}

} // namespace
