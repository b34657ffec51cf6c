// The "#CX0200" writer: the exact text of known surfaces, line by line.
#include "textio/ModelTextWriter.h"

#include "fixtures/RecordingExtension.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace cx4;

namespace {

std::string textOf(const CorvexSurface& surface, const std::string& separator = "\n")
{
    std::ostringstream os;
    surface.writeText(os, separator);
    return os.str();
}

} // namespace

TEST(ModelTextWriter, ClearedSurfaceWritesOnlyTheFrame)
{
    CorvexSurface surface;
    surface.setDegree(5);
    surface.capType() = 2;
    surface.faces().createAt(3, FaceData{});
    surface.clear();
    EXPECT_EQ(textOf(surface), "#CX0200\n\ndegree 3\ncap-type 1\nstar-smoothness 0\n\n"
                               "tol 1.00000000000000008e-05\nver 1\n");
}

TEST(ModelTextWriter, WritesEveryLineKindInItsOrder)
{
    CorvexSurface surface;
    surface.capType() = 2;
    surface.starSmoothness() = -1;
    surface.faces().createAt(0, FaceData{4, 1});
    surface.faces().createAt(2, FaceData{-1, 0}); // slot 1 becomes a deleted slot
    surface.edges().createAt(0, EdgeData{0, 0.1});
    surface.edges().createAt(1, EdgeData{-2, 2.5}); // other negatives as unsigned
    surface.verts().createAt(0, VertData{0, WEST});
    surface.verts().createAt(1, VertData{-1, INVALID_DIRECTION});
    surface.verts().createAt(2, VertData{3, 9}); // no name: a number
    surface.links().createAt(1, LinkData{1, 2, 3, 4, 5, 6, 0x80000001u});
    surface.endConditions()[1] = 0.25;
    surface.endConditions()[0] = 3.0;
    surface.pokePoints()[7] = {};
    surface.pokePoints()[2] = {5, 1, 3};
    surface.addExtension(cxtest::RecordingExtension::kCacheTypeId); // writes nothing
    surface.addExtension(cxtest::RecordingExtension::kTypeId);
    surface.setTolerance(0.001);

    EXPECT_EQ(textOf(surface), "#CX0200\n"
                               "\n"
                               "degree 3\n"
                               "cap-type 2\n"
                               "star-smoothness -1\n"
                               "f 4 1\n"
                               "f\n"
                               "f -1 0\n"
                               "e 0 0.100000000000000006\n"
                               "e 4294967294 2.5\n"
                               "v 0 WEST\n"
                               "v -1 INVALID_DIRECTION\n"
                               "v 3 9\n"
                               "l\n"
                               "l 1 2 3 4 5 6 2147483649\n"
                               "ec 0 3\n"
                               "ec 1 0.25\n"
                               "pp 2 1 3 5\n"
                               "pp 7\n"
                               "90001n\n"
                               "\n"
                               "tol 0.00100000000000000002\n"
                               "ver 1\n");
}

TEST(ModelTextWriter, SeparatorEndsEveryLine)
{
    CorvexSurface surface;
    surface.faces().createAt(1, FaceData{0, 0});
    EXPECT_EQ(textOf(surface, "\r\n"),
              "#CX0200\r\n\r\ndegree 3\r\ncap-type 1\r\nstar-smoothness 0\r\nf\r\nf 0 0\r\n"
              "\r\ntol 1.00000000000000008e-05\r\nver 1\r\n");
}

TEST(ModelTextWriter, EveryDirectionWritesItsName)
{
    const char* const names[] = {"NORTH", "EAST", "SOUTH", "WEST", "UP", "DOWN",
                                 "INVALID_DIRECTION"};
    for (int32_t d = 0; d < 7; ++d) {
        CorvexSurface surface;
        surface.verts().createAt(0, VertData{2, d});
        EXPECT_NE(textOf(surface).find(std::string("\nv 2 ") + names[d] + "\n"), std::string::npos)
            << d;
    }
}
