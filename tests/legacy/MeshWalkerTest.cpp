// The older mesh's walker: its compass under each handedness, turning, stepping along edges
// and across faces, T-junction gaps, borders and stars.
#include "fixtures/LegacyMeshes.h"
#include "foundation/Exception.h"
#include "legacy/Compass.h"
#include "legacy/MeshWalker.h"

#include <gtest/gtest.h>

namespace {

using cxtest::legacyEdgeBetween;

std::vector<uint32_t> compassEdges(cx::MeshWalker& walker)
{
    return {walker.compassEdge(0), walker.compassEdge(1), walker.compassEdge(2), walker.compassEdge(3)};
}

TEST(LegacyMeshWalker, RegularVertexAgreesUnderEveryHandedness)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(4, 4);
    const uint32_t heading = legacyEdgeBetween(grid, 12, 13);
    cx::MeshWalker two(grid, 12, heading, 0, 2);
    const std::vector<uint32_t> edges = compassEdges(two);
    for (const int32_t handedness : {0, 1}) {
        cx::MeshWalker other(grid, 12, heading, 0, handedness);
        EXPECT_EQ(compassEdges(other), edges) << handedness;
    }
    // The slots follow the mesh compass from the heading on.
    cx::Compass compass(12, grid);
    ASSERT_TRUE(compass.rotateTo(heading, 0));
    EXPECT_EQ(edges, (std::vector<uint32_t>{compass.edge(0), compass.edge(1), compass.edge(2), compass.edge(3)}));
    for (uint32_t slot = 1; slot < 4; ++slot) {
        cx::MeshWalker turned = two.turned(slot);
        EXPECT_EQ(turned.headingEdge(), edges[slot]) << slot;
        EXPECT_EQ(turned.distance(), 0.0);
        EXPECT_EQ(turned.neighbourVertex(0), grid.edge(edges[slot]).otherVertex(12));
    }
}

TEST(LegacyMeshWalker, StepsAlongEdgesStraightOn)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(4, 4);
    cxtest::setLegacyInterval(grid, legacyEdgeBetween(grid, 12, 13), 2.0);
    cx::MeshWalker walker(grid, 11, legacyEdgeBetween(grid, 11, 12), 0, 2);
    walker.step();
    EXPECT_EQ(walker.currentVertex(), 12u);
    EXPECT_EQ(walker.headingEdge(), legacyEdgeBetween(grid, 12, 13));
    EXPECT_EQ(walker.stepLength(0), 2.0);
    walker.step();
    EXPECT_EQ(walker.currentVertex(), 13u);
    EXPECT_EQ(walker.distance(), 3.0);
    // Vertex 14 is on the border (valence 3, a star): straight on leaves the mesh there.
    walker.step();
    EXPECT_EQ(walker.currentVertex(), 14u);
    EXPECT_TRUE(walker.isOffMesh());
    walker.step();
    EXPECT_FALSE(walker.valid());
    EXPECT_TRUE(walker.done());
}

TEST(LegacyMeshWalker, StraightOnAtAStarAddsTheMeanOfTheOppositeCandidates)
{
    cx::Corvex cube = cxtest::buildLegacyCube();
    cx::MeshWalker walker(cube, 0, legacyEdgeBetween(cube, 0, 1), 0, 2);
    cxtest::setLegacyInterval(cube, legacyEdgeBetween(cube, 1, 2), 2.0);
    cxtest::setLegacyInterval(cube, legacyEdgeBetween(cube, 1, 5), 4.0);
    walker.step();
    EXPECT_TRUE(walker.isOffMesh());
    walker.step();
    EXPECT_FALSE(walker.valid());
    EXPECT_EQ(walker.distance(), 1.0 + 3.0);
}

TEST(LegacyMeshWalker, CrossesAFaceToTheOppositeSide)
{
    // One quad whose u side (edge 1) is 2 long and v side (edge 0) 1.
    cx::Corvex quad = cxtest::buildLegacyGrid(1, 1);
    const cx::Face& face = quad.face(0);
    for (uint32_t p = 0; p < 4; ++p)
        cxtest::setLegacyInterval(quad, face.edgeAt(p), p % 2 == 1 ? 2.0 : 1.0);
    ASSERT_EQ(face.parameterRange(quad), cx::ParamBox(0, 2, 0, 1));
    const uint32_t side3 = face.edgeAt(0);
    cx::MeshWalker walker = cx::MeshWalker::atEdge(quad, side3, 0.5, quad.edge(side3).mVertex[1], 1);
    ASSERT_TRUE(walker.isHeadingIntoFace());
    ASSERT_EQ(walker.headingFace(), 0u);
    walker.step();
    EXPECT_EQ(walker.distance(), 2.0);
    ASSERT_TRUE(walker.onEdge());
    EXPECT_EQ(walker.currentEdge(), face.edgeAt(2));
    cx::ParamBox box;
    uint8_t side = 0;
    ASSERT_TRUE(face.edgeIntervalBox({walker.currentEdge(), walker.parameter(), 0.0}, quad, box, side));
    EXPECT_EQ(side, 1);
    EXPECT_DOUBLE_EQ(box.t0, 0.5);
    // Nothing lies beyond: the next step ends the walk.
    EXPECT_TRUE(walker.isOffMesh());
    walker.step();
    EXPECT_FALSE(walker.valid());
    EXPECT_THROW(walker.setEdgeDirection(side3, 0), cxex);
}

TEST(LegacyMeshWalker, TJunctionGapsAndExits)
{
    // Two unit quads over a 2 x 1 face whose top side holds vertex 3 as a T-junction.
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                     {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    cx::Corvex mesh = cxtest::buildLegacyMesh(points, {{0, 1, 4, 3, 2}, {2, 3, 6, 5}, {3, 4, 7, 6}},
                                              {{false, false, true, false, false}, {}, {}});
    const uint32_t bottom = legacyEdgeBetween(mesh, 0, 1);
    cxtest::setLegacyInterval(mesh, bottom, 2.0);
    // Down the stem onto the T-junction: straight on heads into the big face through the gap.
    cx::MeshWalker down(mesh, 6, legacyEdgeBetween(mesh, 6, 3), 0, 2);
    down.step();
    EXPECT_EQ(down.currentVertex(), 3u);
    ASSERT_TRUE(down.isHeadingIntoFace());
    EXPECT_EQ(down.headingFace(), 0u);
    EXPECT_EQ(down.compassEdge(0), cx::NO_EDGE);
    EXPECT_EQ(down.compassFace(3), 0u);
    EXPECT_EQ(down.compassFace(0), 0u);
    EXPECT_EQ(down.compassEdge(2), legacyEdgeBetween(mesh, 6, 3));
    // Across the big face to the middle of its bottom edge, then off the mesh.
    down.step();
    ASSERT_TRUE(down.onEdge());
    EXPECT_EQ(down.currentEdge(), bottom);
    EXPECT_DOUBLE_EQ(down.parameter(), 1.0);
    EXPECT_EQ(down.distance(), 2.0);

    // Up from the bottom middle: the exit point is the T-junction, and the walker goes on
    // along the stem.
    cx::MeshWalker up = cx::MeshWalker::atEdge(mesh, bottom, 1.0, 0, 1);
    if (!up.isHeadingIntoFace())
        up = cx::MeshWalker::atEdge(mesh, bottom, 1.0, 0, 3);
    ASSERT_EQ(up.headingFace(), 0u);
    up.step();
    EXPECT_EQ(up.currentVertex(), 3u);
    EXPECT_EQ(up.headingEdge(), legacyEdgeBetween(mesh, 3, 6));
    EXPECT_EQ(up.stepLength(0), 1.0);
}

} // namespace

namespace {

TEST(LegacyMeshWalker, AWalkRoundAClosedMeshEnds)
{
    // Round and round the cube's faces: every step crosses a face, none leaves the mesh.
    const cx::Corvex cube = cxtest::buildLegacyCube();
    cx::MeshWalker walker = cx::MeshWalker::atEdge(cube, 0, 0.5, cube.edge(0).mVertex[0], 1);
    int steps = 0;
    for (; !walker.done(); walker.advance())
        ++steps;
    EXPECT_LE(steps, int(cube.edgeCount() + cube.faceCount()) + 1);
}

} // namespace
