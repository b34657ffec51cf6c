// The two small record operations of the older kernel: means from weighted sums and the
// corner test of 4 x 4 grids.
#include "legacy/GridCorners.h"
#include "legacy/WeightedSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(WeightedSums, MeansWithAZeroWeightGivingZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    cx::WeightedSum records[] = {{7, 6.0, 3.0}, {8, 3.0, 0.0}, {9, 1.0, nan}, {10, -1.0, -0.5}};
    cx::divideByWeights(records, 4);
    EXPECT_EQ(records[0].sum, 2.0);
    EXPECT_EQ(records[1].sum, 0.0);
    EXPECT_TRUE(std::isnan(records[2].sum));
    EXPECT_EQ(records[3].sum, 2.0);
    EXPECT_EQ(records[0].key, 7u);
    EXPECT_EQ(records[1].weight, 0.0);
}

TEST(GridCorners, CornersAreEntries3_15_12_0)
{
    int64_t entries[32];
    for (int64_t& e : entries)
        e = -1;
    entries[16 + 15] = 42; // item 1, corner 1
    entries[12] = 0;       // item 0, corner 2: entry 0 is a real entry
    EXPECT_TRUE(cx::hasGridCorner(entries, 1, 1));
    EXPECT_TRUE(cx::hasGridCorner(entries, 0, 2));
    for (const uint32_t corner : {0u, 1u, 3u})
        EXPECT_FALSE(cx::hasGridCorner(entries, 0, corner));
    for (const uint32_t corner : {0u, 2u, 3u})
        EXPECT_FALSE(cx::hasGridCorner(entries, 1, corner));
}
