#include "surface/TopoI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

TEST(TopoI, OrdersByTypeSignedThenByIndexUnsigned)
{
    std::vector<cx4::TopoI> keys{{-1, 3}, {7, 3}, {0, 3}, {5, -1}, {2, 0}, {-1, 0}, {-2, 0}};
    std::sort(keys.begin(), keys.end());
    const std::vector<cx4::TopoI> expected{{5, -1}, {2, 0}, {-2, 0}, {-1, 0},
                                           {0, 3},  {7, 3}, {-1, 3}};
    EXPECT_EQ(keys, expected);

    EXPECT_EQ((cx4::TopoI{4, 1}), (cx4::TopoI{4, 1}));
    EXPECT_NE((cx4::TopoI{4, 1}), (cx4::TopoI{4, 2}));
    EXPECT_FALSE((cx4::TopoI{4, 1}) < (cx4::TopoI{4, 1}));
    EXPECT_EQ(cx4::TopoI{}, (cx4::TopoI{-1, -1}));

    // As map keys: index -1 of a type comes after its real indices.
    const std::map<cx4::TopoI, int> byKey{{{-1, 1}, 0}, {{3, 1}, 1}};
    EXPECT_EQ(byKey.begin()->first, (cx4::TopoI{3, 1}));
}
