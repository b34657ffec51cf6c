// Extending T-junctions of the older mesh across the face ahead, inserting knot lists, and the
// refusals of the sawtooth switch.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/TJunctionExtension.h"

#include <gtest/gtest.h>

namespace {

using cxtest::legacyEdgeBetween;

// Two unit quads over a 2 x 1 face whose top side holds vertex 3 as a T-junction.
cx::Corvex tJunctionMesh()
{
    // Vertex 3 lies at (1, 1), halfway along the top side from (0, 1) to (2, 1), so the big face
    // lists five vertices for four sides.
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                     {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    cx::Corvex mesh = cxtest::buildLegacyMesh(points, {{0, 1, 4, 3, 2}, {2, 3, 6, 5}, {3, 4, 7, 6}},
                                              {{false, false, true, false, false}, {}, {}});
    // The bottom edge faces both top edges, 4-3 and 3-2, so its interval of 2 spans what they span
    // together.
    cxtest::setLegacyInterval(mesh, legacyEdgeBetween(mesh, 0, 1), 2.0);
    return mesh;
}

TEST(LegacyTJunctionExtension, TheHitAndItsKnot)
{
    cx::Corvex mesh = tJunctionMesh();
    // 9 is outside the range 0 to 3, so the check below passes only if the call wrote a direction.
    uint32_t direction = 9;
    std::vector<uint32_t> edges;
    std::vector<double> parameters;
    ASSERT_TRUE(cx::extendTJunction(mesh, 3, cx::NO_FACE, direction, edges, parameters));
    ASSERT_EQ(edges, std::vector<uint32_t>{legacyEdgeBetween(mesh, 0, 1)});
    // The parameter is a knot distance along the edge, not a fraction: halfway along an interval
    // of 2 gives 1.0, not 0.5.
    EXPECT_DOUBLE_EQ(parameters[0], 1.0);
    EXPECT_LT(direction, 4u);

    uint32_t far[2] = {0, 0};
    // The call above only finds the hit; this one changes the mesh, splitting the bottom edge at
    // (1, 0) and joining the new vertex to vertex 3.
    const uint32_t u = mesh.extendTJunctionAt(3, cx::NO_FACE, far);
    ASSERT_NE(u, cx::NO_EDGE);
    EXPECT_TRUE(mesh.edge(u).hasVertex(3));
    EXPECT_EQ(mesh.edge(u).otherVertex(3), far[0]);
    EXPECT_EQ(far[1], cx::NO_VERTEX);
    EXPECT_EQ(mesh.liveFaceCount(), 4u);
    EXPECT_EQ(mesh.vertex(far[0]).mPoint.x, 1.0);
    // Vertex 3 had the edges to 2, 4 and 6; the new edge down is the fourth, which ends the
    // T-junction.
    EXPECT_EQ(mesh.vertex(3).mValence, 4);
    EXPECT_FALSE(mesh.isTJunction(3));
}

TEST(LegacyTJunctionExtension, Refusals)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    uint32_t direction = 0;
    std::vector<uint32_t> edges;
    std::vector<double> parameters;
    cxtest::ConsoleCapture console;
    EXPECT_FALSE(cx::extendTJunction(grid, cx::FIRST_VIRTUAL_VERTEX, cx::NO_FACE, direction, edges, parameters));
    EXPECT_EQ(console.text(), "extendTJunction: Invalid index.\n");
    // Without this the second comparison would still see the first refusal's message.
    console.clear();
    EXPECT_FALSE(cx::extendTJunction(grid, 4, cx::NO_FACE, direction, edges, parameters));
    EXPECT_EQ(console.text(), "extendTJunction: 4 is not a T-Junction.\n");
    EXPECT_TRUE(edges.empty());
}

TEST(LegacyTJunctionExtension, KnotsOnOneEdgeFollowTheSplits)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(1, 1);
    const uint32_t e = grid.face(0).edgeAt(0);
    // Both knots name the same edge and count from its original start, so 0.75 falls in the piece
    // left after the split at 0.25: 0.75 - 0.25 = 0.5, and 1 - 0.75 = 0.25 remains.
    ASSERT_TRUE(grid.insertEdgeKnots({e, e}, {0.25, 0.75}, cx::NO_VERTEX));
    // Three pieces from vertex 0 of the edge: 0.25, 0.5 and 0.25.
    const uint32_t start = grid.edge(e).mVertex[0];
    EXPECT_EQ(grid.edgeInterval(e), 0.25);
    uint32_t v = grid.edge(e).mVertex[1];
    std::vector<double> pieces{grid.edgeInterval(e)};
    uint32_t from = e;
    for (int i = 0; i < 2; ++i) {
        uint32_t next = cx::NO_EDGE;
        // At a vertex of valence 2 the edge that is not the one just walked is the only way on, so
        // the search has one answer.
        for (uint32_t c = 0; c < grid.edgeCount(); ++c) {
            if (c != from && grid.edge(c).hasVertex(v) && grid.vertex(v).mValence == 2)
                next = c;
        }
        ASSERT_NE(next, cx::NO_EDGE);
        pieces.push_back(grid.edgeInterval(next));
        v = grid.edge(next).otherVertex(v);
        from = next;
    }
    EXPECT_EQ(pieces, (std::vector<double>{0.25, 0.5, 0.25}));
    EXPECT_NE(v, start);
}

TEST(LegacySawtooth, RefusalsChangeNothing)
{
    cx::Corvex mesh = tJunctionMesh();
    const cx::Corvex before(mesh);
    cxtest::ConsoleCapture console;
    const uint32_t stem = legacyEdgeBetween(mesh, 3, 6);
    const uint32_t top = legacyEdgeBetween(mesh, 3, 4);
    EXPECT_EQ(mesh.findSawtoothEnd(legacyEdgeBetween(mesh, 0, 1), stem), cx::NO_VERTEX);
    try {
        mesh.switchSawtooth(legacyEdgeBetween(mesh, 0, 1), stem);
        // ADD_FAILURE records a missing throw without leaving the test, so the later refusals are
        // still tried.
        ADD_FAILURE();
    } catch (const cxex& e) {
        EXPECT_EQ(e.getMessage(), "Not a valid sawtooth configuration");
        EXPECT_EQ(e.getCode(), cxex::InvalidInput);
    }
    // Vertex 0 is a corner of the big face.
    try {
        mesh.switchConnection(top, 0);
        ADD_FAILURE();
    } catch (const cxex& e) {
        EXPECT_EQ(e.getMessage(), "Cannot switch connection to a corner vertex");
    }
    try {
        // Edge 3-4 borders the big face and the quad 3, 4, 7, 6; vertex 5 belongs to neither.
        mesh.switchConnection(top, 5);
        ADD_FAILURE();
    } catch (const cxex& e) {
        EXPECT_EQ(e.getMessage(), "Connecting vertex is not found on either side of connecting edge");
    }
    EXPECT_EQ(mesh.mEdges, before.mEdges);
    // The stem's line runs on through 3 only into the big face: no vertex lies on it there.
    EXPECT_FALSE(mesh.isOnEdgeLine(0, stem));
}

} // namespace
