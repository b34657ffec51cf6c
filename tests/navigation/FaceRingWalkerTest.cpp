#include "navigation/FaceRingWalker.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Visit {
    int32_t vert;
    int32_t face;
    friend bool operator==(const Visit&, const Visit&) = default;
};

std::vector<Visit> walk(const cx4::CorvexSurface& surface, int32_t face)
{
    std::vector<Visit> out;
    for (cx4::FaceRingWalker w(&surface, static_cast<uint32_t>(face)); !w.isDone(); w.advance()) {
        const cx4::LinkData& link = surface.links()[w.link()];
        out.push_back({link.Vert, link.Face});
    }
    return out;
}

class FaceRingGrid : public ::testing::Test {
protected:
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 3, 3);
};

// Two links per corner: first at the start vertex of the face's origin link, then at its
// corners in the order opposite to the face's links; the eight faces round it, each once.
TEST_F(FaceRingGrid, EightLinksRoundAnInteriorQuad)
{
    const auto v = [&](int32_t i, int32_t j) { return grid.gridVert(i, j); };
    const auto f = [&](int32_t i, int32_t j) { return grid.gridFace(i, j); };
    const std::vector<Visit> expected = {
        {v(1, 1), f(1, 0)}, {v(1, 1), f(0, 0)}, {v(1, 2), f(0, 1)}, {v(1, 2), f(0, 2)},
        {v(2, 2), f(1, 2)}, {v(2, 2), f(2, 2)}, {v(2, 1), f(2, 1)}, {v(2, 1), f(2, 0)},
    };
    EXPECT_EQ(walk(surface, f(1, 1)), expected);
}

TEST_F(FaceRingGrid, AFaceOnTheBorderEndsAtTheFirstFacelessLink)
{
    cxtest::DebugCapture reports;
    const auto v = [&](int32_t i, int32_t j) { return grid.gridVert(i, j); };
    const auto f = [&](int32_t i, int32_t j) { return grid.gridFace(i, j); };
    // Top row: round (1, 2) and up to the border at (1, 3).
    const std::vector<Visit> expected = {{v(1, 2), f(1, 1)}, {v(1, 2), f(0, 1)}, {v(1, 3), f(0, 2)}};
    EXPECT_EQ(walk(surface, f(1, 2)), expected);
    // Bottom row: the origin link runs along the border, so the first step meets it.
    EXPECT_TRUE(walk(surface, f(1, 0)).empty());
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(FaceRingGrid, RestartFollowsTheCurrentOriginLink)
{
    const int32_t face = grid.gridFace(1, 1);
    cx4::FaceRingWalker w(&surface, static_cast<uint32_t>(face));
    const uint32_t first = w.link();
    w.advance();
    w.advance();
    w.restart();
    EXPECT_EQ(w.link(), first);
    EXPECT_FALSE(w.isDone());
    // A new origin link (the next corner) starts the walk at that corner.
    surface.faces()[static_cast<uint32_t>(face)].OriginLink = grid.link(face, 1);
    w.restart();
    EXPECT_EQ(surface.links()[w.link()].Vert, grid.gridVert(2, 1));
}

TEST(FaceRingWalker, AFaceThatIsNotThereIsDoneAtOnce)
{
    cx4::CorvexSurface surface;
    cx4::FaceRingWalker w(&surface, 3);
    EXPECT_TRUE(w.isDone());
}

} // namespace
