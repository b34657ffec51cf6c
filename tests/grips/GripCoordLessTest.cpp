/*
 * Checks a comparator that orders grip indices by one affine coordinate of their points. Points
 * with a nonzero weight compare by coordinate / w, direction points of weight 0 by the raw
 * coordinate. The comparator holds the surface, not copied values, so one object follows later
 * edits.
 */
#include "grips/GripCoordLess.h"

#include "grips/ExGrip.h"
#include "surface/CorvexSurface.h"

#include "fixtures/SurfaceWithGrips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using P4 = cx4::Point<3, double, 1>;

using cxtest::SurfaceWithGrips;

} // namespace

TEST(GripCoordLess, ComparesTheChosenAffineCoordinate)
{
    SurfaceWithGrips s({
        {1, 6, 0, 2},   // y / w = 3
        {9, 4, 5, 1},   // y = 4 raw
        {0, 2, -1, 0},  // a direction: raw y = 2
        {0, 10, 2, 4},  // y / w = 2.5
    });
    const cx4::GripCoordLess byY(&s.surface, 1);
    EXPECT_TRUE(byY(0, 1));
    EXPECT_FALSE(byY(1, 0));
    EXPECT_TRUE(byY(2, 3));
    EXPECT_FALSE(byY(2, 2)); // equal values: false both ways

    std::vector<uint32_t> order{0, 1, 2, 3};
    std::sort(order.begin(), order.end(), byY);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 0, 1}));

    // Grips 2 and 3 tie at x = 0 and std::sort may leave them in either order, so only the last
    // place is checked.
    std::sort(order.begin(), order.end(), cx4::GripCoordLess(&s.surface, 0)); // x: 0.5 9 0 0
    EXPECT_EQ(order[3], 1u);
    std::sort(order.begin(), order.end(), cx4::GripCoordLess(&s.surface, 7)); // z: 0 5 -1 0.5
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 0, 3, 1}));
}

TEST(GripCoordLess, FollowsGripChangesAndMissingData)
{
    SurfaceWithGrips s({{0, 1, 0, 1}, {0, 2, 0, 1}, {0, NAN, 0, 1}});
    const cx4::GripCoordLess byY(&s.surface, 1);
    EXPECT_TRUE(byY(0, 1));
    EXPECT_FALSE(byY(0, 2)); // NaN: false both ways
    EXPECT_FALSE(byY(2, 0));
    EXPECT_TRUE(byY(5, 0));  // beyond the list: the zero point

    s.grips->grips()[0] = P4{0, 3, 0, 1};
    // byY was built before the edit: grip 0 now reads 3 against 2 for grip 1, so the order turns
    // round.
    s.surface.touch();
    EXPECT_TRUE(byY(1, 0));

    // With no grip extension there is nothing to compare, and the answer is false.
    cx4::CorvexSurface bare;
    EXPECT_FALSE(cx4::GripCoordLess(&bare, 0)(0, 1));
}
