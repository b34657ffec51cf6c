/*
 * Checks where EdgeKnots takes the knot of an edge from: a usable entry of the surface's user
 * knots extension wins, otherwise the edge's own interval is returned. One reader is queried
 * before the extension is set, while it is there and after its removal.
 */
#include "surface/EdgeKnots.h"

#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace cx4;

namespace {

class UserKnots final : public ExUserKnotsBase {
public:
    UserKnots(Geometry* owner, std::vector<double> knots) : ExUserKnotsBase(owner)
    {
        mKnots = std::move(knots);
    }
    int64_t memoryUsage() const override { return 0; }
    int64_t objectSize() const override { return sizeof(*this); }
    bool isCache() const override { return false; }
};

} // namespace

TEST(EdgeKnots, UserKnotsOverrideTheEdgesOwnIntervals)
{
    CorvexSurface surface;
    TopologyManip manip(surface);
    cxtest::buildRegularGrid(manip, 2, 1); // 7 edges
    // Edge e gets 1.0 + e, so a fallback value tells which edge it came from: edge 3 must read
    // 4.0.
    for (int32_t e = 0; e < 7; ++e)
        manip.setInterval(e, 1.0 + e);
    const EdgeKnots knots(surface);
    EXPECT_EQ(knots.extension(), nullptr);
    EXPECT_EQ(knots.knot(2), 3.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    surface.setExtension(std::make_unique<UserKnots>(&surface, std::vector<double>{0.5, -1.0, nan}));
    surface.touch();
    EXPECT_EQ(knots.knot(0), 0.5);
    EXPECT_EQ(knots.knot(1), 2.0);        // -1: none
    EXPECT_TRUE(std::isnan(knots.knot(2))); // a NaN is a value
    EXPECT_EQ(knots.knot(3), 4.0);        // past the array
    EXPECT_EQ(knots.knot(-1), -1.0);      // no edge: the default record's interval

    surface.removeExtension(ExUserKnotsBase::kTypeId);
    // No touch() follows the removal, yet the same reader must already return edge 0's own
    // interval.
    EXPECT_EQ(knots.knot(0), 1.0);
}
