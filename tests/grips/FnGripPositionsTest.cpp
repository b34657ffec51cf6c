#include "grips/FnGrip.h"

#include "GripTestSupport.h"
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cx4::Comb;
using cx4::FnGrip;
using griptest::giveCompound;
using griptest::point;

namespace {

// The terms of a combination as "grip:weight" pairs in grip order.
std::string termsOf(const cx4::CombData& comb)
{
    std::string text;
    for (const auto& term : comb)
        text += (text.empty() ? "" : " ") + std::to_string(term.key) + ":" + std::to_string(term.value).substr(0, 4);
    return text;
}

std::string single(int32_t grip) { return std::to_string(grip) + ":1.00"; }

// A 2 x 2 grid with one grip per vertex. Vertex (1, 1) is interior, oriented EAST (compass
// 3 EAST, 0 NORTH, 1 WEST, 2 SOUTH); vertex (1, 0) lies on the bottom boundary, oriented EAST,
// its faceless link WEST at compass 1 with valence offset 1 (slot 2, SOUTH, is the missing
// face).
class VertPositionGrid : public ::testing::Test {
protected:
    void SetUp() override { grips = &griptest::giveVertGrips(surface); }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    cx4::ExGrip* grips = nullptr;
    int32_t interior = grid.gridVert(1, 1);
    int32_t boundary = grid.gridVert(1, 0);
};

} // namespace

TEST_F(VertPositionGrid, AVertexWithAMiddleGripOrNoFourSpokeGridIsItsPrimaryGrip)
{
    const FnGrip fn(surface);
    EXPECT_EQ(termsOf(fn.getVertComb(interior)), single(interior)) << "no compound grip";

    giveCompound(*grips, interior, {1, 1, 1, 1});
    EXPECT_EQ(termsOf(fn.getVertComb(cx4::VertHandle(interior, &surface))), single(interior));
    EXPECT_EQ(fn.getVertPosition(interior), point(interior, 0, 0));

    const int32_t corner = grid.gridVert(0, 0);
    giveCompound(*grips, corner, {1, 1, 1});
    EXPECT_EQ(termsOf(fn.getVertComb(corner)), single(corner)) << "three spokes";
}

TEST_F(VertPositionGrid, AnInteriorGridWithoutAMiddleGripAveragesTheCentralGrips)
{
    // Spans 2 and 2. Spokes 0-1: the grips (0, 1, 0), (0, 1, 1), the primary grip and (1, 1, 0)
    // (one step out on spoke 1); spokes 2-3 meet the primary grip and (1, 1, 0) again.
    const int32_t first = giveCompound(*grips, interior, {1, 1, 0, 0});
    const FnGrip fn(surface);
    EXPECT_EQ(fn.getSectorSpan(interior, 0), 2);
    EXPECT_EQ(fn.getSectorSpan(interior, 1), 2);
    const Comb comb = fn.getVertComb(interior);
    EXPECT_EQ(termsOf(comb), std::to_string(interior) + ":0.25 " + std::to_string(first) + ":0.25 " +
                                 std::to_string(first + 1) + ":0.25 " + std::to_string(first + 2) + ":0.25");
    EXPECT_EQ(comb.getGeometry(), &surface);
    const auto p = fn.getVertPosition(interior);
    EXPECT_DOUBLE_EQ(p.x, (interior + 100 + 101 + 102) / 4.0);
    EXPECT_DOUBLE_EQ(p.y, 3.0 * interior / 4.0);
    EXPECT_DOUBLE_EQ(p.w, 1.0);
}

TEST_F(VertPositionGrid, ABoundaryVertexTakesTheMiddleOfTheRowAlongTheBoundary)
{
    // Spoke 1 (WEST, along the boundary) has one grip: the row along the boundary is that grip
    // and the vertex, span 2.
    const int32_t first = giveCompound(*grips, boundary, {0, 1, 0, 0});
    const FnGrip fn(surface);
    EXPECT_EQ(termsOf(fn.getVertComb(boundary)),
              std::to_string(boundary) + ":0.50 " + std::to_string(first) + ":0.50");
    EXPECT_DOUBLE_EQ(fn.getVertPosition(boundary).x, (boundary + 100) / 2.0);

    // An odd row has a middle grip: the vertex.
    grips->oddGripMap()->setCompoundGrip(boundary, cx4::CompoundGrip{});
    giveCompound(*grips, boundary, {1, 1, 0, 1});
    EXPECT_EQ(fn.getSectorSpan(boundary, 2), 3);
    EXPECT_EQ(termsOf(fn.getVertComb(boundary)), single(boundary));
}

TEST_F(VertPositionGrid, EdgeSpokesCountTheGripsAcrossAnEdgeAtEachEnd)
{
    giveCompound(*grips, boundary, {2, 1, 0, 0});
    const FnGrip fn(surface);
    const int32_t alongBoundary = grid.edge(grid.gridVertNumber(1, 0), grid.gridVertNumber(0, 0));
    const int32_t inward = grid.edge(grid.gridVertNumber(1, 0), grid.gridVertNumber(1, 1));
    const auto counts = [&](int32_t edge, bool wide) {
        int32_t second = 0;
        int32_t first = 0;
        fn.getEdgeSpoke(cx4::EdgeHandle(edge, &surface), second, first, wide);
        const int32_t firstVert = surface.links()[surface.edges()[edge].Link].Vert;
        // {count at the boundary vertex, count at the other end}
        return firstVert == boundary ? std::pair(first, second) : std::pair(second, first);
    };
    // Along the boundary (WEST, m = 1): span 3; wide L[0] + L[2] + 1 = 3.
    EXPECT_EQ(counts(alongBoundary, false), std::pair(3, 1));
    EXPECT_EQ(counts(alongBoundary, true), std::pair(3, 1));
    // End condition 0.0: the edge's link at the vertex is faceless, spoke m + 1 is empty: + 1.
    manip.setEndCondition(alongBoundary, 1.0);
    EXPECT_EQ(counts(alongBoundary, true), std::pair(3, 1));
    manip.setEndCondition(alongBoundary, 0.0);
    EXPECT_EQ(counts(alongBoundary, true), std::pair(4, 1));
    EXPECT_EQ(fn.getEdgeSpokeMax(alongBoundary, true), 4);
    EXPECT_EQ(fn.getEdgeSpokeMin(alongBoundary, true), 1);
    EXPECT_EQ(fn.getEdgeSpokeMax(alongBoundary, false), 3);

    // Inward (NORTH, m = 0), with a face on its link at the vertex: spoke m - 1 is looked at.
    EXPECT_EQ(counts(inward, true), std::pair(0 + 1 + 1, 1));
    manip.setEndCondition(inward, 0.0);
    EXPECT_EQ(counts(inward, true), std::pair(0 + 1 + 1 + 1, 1));
    EXPECT_EQ(fn.getEdgeSpokeMin(inward, false), 1);
}

TEST_F(VertPositionGrid, GripOffsetsAlongAnEdgeFollowTheSpanOfItsSpoke)
{
    const int32_t first = giveCompound(*grips, interior, {1, 1, 1, 1});
    const FnGrip fn(surface);
    const int32_t north = grid.edge(grid.gridVertNumber(1, 1), grid.gridVertNumber(1, 2));
    const bool fromFar = surface.links()[surface.edges()[north].Link].Vert == interior;
    // Grip (0, 1, 1) beside spoke 0: t = -1; from the far side 0, from the near side 2.
    EXPECT_EQ(fn.getGripOffsetAlongEdge(first + 1, cx4::EdgeHandle(north, &surface)), fromFar ? 0 : 2);
    EXPECT_EQ(fn.getGripOffsetAlongEdge(interior, north), 1) << "the vertex: 1 from either side";
    EXPECT_EQ(fn.getGripOffsetAlongEdge(grid.gridVert(0, 0), grid.edge(0, 1)), 0) << "no compound grip";
}

TEST_F(VertPositionGrid, EdgeSectorsAreTheEdgesCompassIndexAtTheGripsVertex)
{
    const FnGrip fn(surface);
    const int32_t centre = grid.gridVertNumber(1, 1);
    // Interior vertex oriented EAST: NORTH is compass 0, WEST 1, SOUTH 2, EAST 3.
    const int32_t north = grid.edge(centre, grid.gridVertNumber(1, 2));
    const int32_t west = grid.edge(centre, grid.gridVertNumber(0, 1));
    const int32_t east = grid.edge(centre, grid.gridVertNumber(2, 1));
    EXPECT_EQ(fn.getEdgeSector(interior, east), 0) << "no compound grip";

    const int32_t first = giveCompound(*grips, interior, {1, 1, 1, 1});
    for (const int32_t grip : {interior, first, first + 2}) {
        EXPECT_EQ(fn.getEdgeSector(grip, north), 0);
        EXPECT_EQ(fn.getEdgeSector(grip, west), 1);
        EXPECT_EQ(fn.getEdgeSector(grip, east), 3);
    }
}

TEST(FnGripPositions, InteriorCompoundGripsLieOffTheSpokes)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    cx4::ExGrip& grips = griptest::giveVertGrips(surface);
    const FnGrip fn(surface);
    const int32_t tee = mesh.vert(4); // its T-junction link is EAST (compass 3), spoke 0 runs into the face
    const struct {
        std::vector<int32_t> lengths;
        bool interior;
    } cases[] = {
        {{1, 0, 1, 0}, true},  // spoke 0 runs into the face at the T-junction
        {{0, 1, 0, 1}, false}, // neither neighbours nor the T-junction's spoke
        {{0, 1, 1, 0}, true},  // sector 1 holds grips off both spokes
        {{}, false},
    };
    for (const auto& c : cases) {
        if (grips.oddGripMap())
            grips.oddGripMap()->setCompoundGrip(tee, cx4::CompoundGrip{});
        if (!c.lengths.empty())
            giveCompound(grips, tee, c.lengths);
        EXPECT_EQ(fn.hasInteriorCompoundGrips(cx4::VertHandle(tee, &surface)), c.interior)
            << c.lengths.size();
    }
}
