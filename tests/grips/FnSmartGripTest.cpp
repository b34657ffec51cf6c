// The smart-grip accessor: flags as undoable records, the extension made and dropped with
// its first and last member, primary grips never smart.
#include "fixtures/SurfaceWithGrips.h"

#include "grips/ExSmartGrip.h"
#include "grips/FnGrip.h"
#include "grips/FnSmartGrip.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

using namespace cx4;

TEST(FnSmartGrip, FlagsComeAndGoWithTheExtensionAndUndo)
{
    // Through the map grip i is vertex i's primary grip; then grip 2 is bound to vertex 0,
    // which takes grip 0 back as its primary grip: grip 2 is a grip of vertex 0, not primary.
    cxtest::SurfaceWithGrips fixture({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}});
    CorvexSurface& s = fixture.surface;
    TopologyManip manip(s);
    FnGrip grips(s);
    grips.createOddGripMap(manip);
    grips.bindGripToVert(manip, 0, 2);
    grips.bindGripToVert(manip, 0, 0);
    manip.commitStep();
    EXPECT_FALSE(isNonPrimaryGrip(s, 0));
    EXPECT_TRUE(isNonPrimaryGrip(s, 2));

    FnSmartGrip smart(s);
    const TopologyManip::Mark start = manip.mark();
    smart.setSmartGrip(manip, 0, true);
    EXPECT_EQ(smart.getExtension(), nullptr);
    EXPECT_EQ(manip.mark().manips, start.manips);

    smart.setSmartGrip(manip, 2, true);
    ASSERT_NE(smart.getExtension(), nullptr);
    EXPECT_TRUE(smart.isSmartGrip(2));
    const int32_t afterOn = manip.manipCount();
    smart.setSmartGrip(manip, 2, true);
    EXPECT_EQ(manip.manipCount(), afterOn);

    smart.setSmartGrip(manip, 2, false);
    EXPECT_FALSE(smart.isSmartGrip(2));
    EXPECT_EQ(findSmartGripExtension(s), nullptr);

    manip.rollbackTo(start);
    EXPECT_EQ(findSmartGripExtension(s), nullptr);
    smart.setSmartGrip(manip, 2, true);
    manip.rollbackTo(start);
    EXPECT_FALSE(smart.isSmartGrip(2));
    EXPECT_EQ(findSmartGripExtension(s), nullptr);
}
