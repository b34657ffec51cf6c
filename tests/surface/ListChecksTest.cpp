#include "surface/ListChecks.h"

#include "fixtures/ChannelCapture.h"
#include "fixtures/GridMesh.h"
#include "foundation/Logging.h"
#include "grips/ExGrip.h"
#include "grips/GripListChecks.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <sstream>

using cx4::CorvexSurface;

namespace {

const char* const kFinalLink =
    "In the list of links, the final item (4) is marked deleted. The list should be shrunk "
    "instead.\n";

// A surface whose lists are live and consistent: two slots in each list.
void fillLists(CorvexSurface& surface)
{
    for (uint32_t i = 0; i < 2; ++i) {
        surface.links().createAt(i, {});
        surface.edges().createAt(i, {});
        surface.verts().createAt(i, {});
        surface.faces().createAt(i, {});
    }
}

} // namespace

TEST(ListChecks, ConsistentSurfacePassesSilently)
{
    CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::buildGrid(manip, 2, 2);
    manip.deleteFace(0);
    std::ostringstream out;
    EXPECT_TRUE(cx4::checkSurfaceListMarks(out, surface));
    EXPECT_TRUE(cx4::checkGripListMarks(out, surface)); // no grip extension
    EXPECT_EQ(out.str(), "");
}

TEST(ListChecks, EachSurfaceListIsCheckedUnderItsName)
{
    struct Case {
        int list; // 0 links, 1 edges, 2 vertices, 3 faces
        const char* name;
    };
    const Case cases[] = {{0, "links"}, {1, "edges"}, {2, "vertices"}, {3, "faces"}};
    for (const Case& c : cases) {
        CorvexSurface surface;
        fillLists(surface);
        switch (c.list) {
        case 0: surface.links().appendDeleted(); break;
        case 1: surface.edges().appendDeleted(); break;
        case 2: surface.verts().appendDeleted(); break;
        default: surface.faces().appendDeleted(); break;
        }
        std::ostringstream out;
        EXPECT_FALSE(cx4::checkSurfaceListMarks(out, surface)) << c.name;
        EXPECT_EQ(out.str(), std::string("In the list of ") + c.name +
                                 ", the final item (2) is marked deleted. The list should be "
                                 "shrunk instead.\n");
    }
}

// Links come first, and the first failing list ends the check: the bad face list below is
// never reported. Within one list every misplaced mark is reported.
TEST(ListChecks, FirstFailingListEndsTheCheck)
{
    CorvexSurface surface;
    fillLists(surface);
    surface.links().createAt(3, {}); // slot 2 becomes a gap
    surface.links().appendDeleted(); // final slot 4 deleted
    surface.faces().appendDeleted();
    std::ostringstream out;
    EXPECT_FALSE(cx4::checkSurfaceListMarks(out, surface));
    EXPECT_EQ(out.str(), kFinalLink);
}

TEST(ListChecks, GripListIsCheckedAsGrips)
{
    CorvexSurface surface;
    auto* grips = dynamic_cast<cx4::ExGrip*>(surface.addExtension(0));
    ASSERT_NE(grips, nullptr);
    grips->grips().createAt(0, {});
    std::ostringstream out;
    EXPECT_TRUE(cx4::checkGripListMarks(out, surface));
    grips->grips().appendDeleted();
    EXPECT_FALSE(cx4::checkGripListMarks(out, surface));
    EXPECT_EQ(out.str(), "In the list of grips, the final item (1) is marked deleted. The list "
                         "should be shrunk instead.\n");
    // The surface lists do not look at the grips.
    EXPECT_TRUE(cx4::checkSurfaceListMarks(out, surface));
}

// The validity check writes to the None channel; each line reaches its hook when ended.
TEST(ListChecks, LinesReachTheNoneChannelLineByLine)
{
    CorvexSurface surface;
    fillLists(surface);
    surface.links().createAt(3, {});
    surface.links().appendDeleted();
    cxtest::ChannelCapture capture;
    EXPECT_FALSE(cx4::checkSurfaceListMarks(cx4::noneStream, surface));
    EXPECT_EQ(capture.noneText(), kFinalLink);
    EXPECT_EQ(capture.debugText(), "");
}
