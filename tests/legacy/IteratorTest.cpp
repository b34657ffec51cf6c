// The older mesh's iterator family: slot iterators, the ring round a vertex, the edges and
// faces round a vertex, and the walk round a face with its parameters; and on a broken mesh
// every one of them ends.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "foundation/Exception.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Compass.h"
#include "legacy/KnotIterator.h"
#include "legacy/MeshWalker.h"
#include "legacy/SlotIterator.h"
#include "legacy/VertexEdgeIterator.h"
#include "legacy/VertexFaceIterator.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using cxtest::legacyEdgeBetween;

// Collects what an iterator visits, taking it by value so that the caller's own stays where it is.
// It expects the iterator to be invalid at the end. That holds for the slot iterators, but not for
// those round a vertex, which stay valid after a full turn.
template <class It>
std::vector<uint32_t> walk(It it)
{
    std::vector<uint32_t> seen;
    for (; !it.done(); it.advance())
        seen.push_back(it.current());
    EXPECT_FALSE(it.valid());
    return seen;
}

TEST(LegacySlotIterator, SkipsDeletedSlots)
{
    cx::Corvex mesh;
    for (int i = 0; i < 7; ++i)
        mesh.createEdge();
    for (const uint32_t e : {0u, 1u, 5u})
        mesh.deleteEdge(e);
    // Slot 0 is deleted too, but a start at 0 means the first live slot, so the walk begins at 2.
    // Other deleted starts behave as shown next.
    EXPECT_EQ(walk(cx::EdgeIterator(mesh, 0)), (std::vector<uint32_t>{2, 3, 4, 6}));
    // A deleted start: nothing over the mutable mesh, the next live slot over the const one.
    EXPECT_TRUE(cx::EdgeIterator(mesh, 5).done());
    EXPECT_EQ(walk(cx::EdgeIterator(std::as_const(mesh), 5)), (std::vector<uint32_t>{6}));
    // Seven slots end at index 6, so a start at 7 is done at once and its current edge is NO_EDGE.
    EXPECT_TRUE(cx::EdgeIterator(mesh, 7).done());
    EXPECT_EQ(cx::EdgeIterator(mesh, 7).current(), cx::NO_EDGE);

    cx::Corvex empty;
    EXPECT_TRUE(cx::FaceIterator(empty, 0).done());
    EXPECT_TRUE(cx::VertexIterator(empty, 0).done());
}

TEST(LegacySlotIterator, VertexStartsAndDeletionsWhileRunning)
{
    cx::Corvex mesh;
    for (int i = 0; i < 6; ++i)
        mesh.createVertex();
    mesh.deleteVertex(0);
    mesh.deleteVertex(1);
    // Vertices follow the same rule as edges: start 0 moves on to the first live one, while the
    // deleted start 1 gives nothing over the mutable mesh and 2 over the const one.
    EXPECT_EQ(cx::VertexIterator(mesh, 0).current(), 2u);
    EXPECT_TRUE(cx::VertexIterator(mesh, 1).done());
    EXPECT_EQ(cx::VertexIterator(std::as_const(mesh), 1).current(), 2u);

    // The current vertex deleted before the advance: it lands on the second live one after.
    cx::VertexIterator it(mesh, 2);
    // Vertices 3, 4 and 5 are left, and the advance passes over 3. Code that deletes the current
    // element while iterating must allow for this.
    mesh.deleteVertex(2);
    it.advance();
    EXPECT_EQ(it.current(), 4u);
}

// The L-shape: the 2 x 2 grid without face 3; vertex 4 is its middle.
cx::Corvex lShape() { return cxtest::buildLegacyGrid(2, 2, {3}); }

TEST(LegacyAroundVertexIterator, ClosedRing)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    // The third argument is the face at ring position 0, so the expected order does not depend on
    // which face the vertex itself names.
    cx::AroundVertexIterator ring(4, grid, 0);
    ASSERT_TRUE(ring.valid());
    ASSERT_EQ(ring.valence(), 4u);
    // Across the edge that ends at the vertex: f0, then f1, f3, f2.
    std::vector<uint32_t> faces;
    for (; !ring.done(); ring.advance())
        faces.push_back(ring.faceAt());
    EXPECT_EQ(faces, (std::vector<uint32_t>{0, 1, 3, 2}));
    // A full turn brings the position back to 0 instead of leaving it at 4.
    EXPECT_EQ(ring.position(), 0u);
    // Each face's entering edge is the next position's ring edge.
    for (int k = 0; k < 4; ++k) {
        const cx::Face& face = grid.face(ring.faceAt(k));
        // A face's ring edge is the one on which it leaves the vertex; the edge before it enters
        // the vertex and is crossed to reach the next face. At k = 3 edgeAt(4) wraps round to
        // edgeAt(0), which closes the ring.
        EXPECT_EQ(face.edgeAt(face.previousPosition(face.positionOf(ring.edgeAt(k)))), ring.edgeAt(k + 1));
    }
    EXPECT_EQ(ring.edgeAt(0), legacyEdgeBetween(grid, 4, 3));
    EXPECT_FALSE(ring.isTJunctionAt(0));
}

TEST(LegacyAroundVertexIterator, OpenRingKeepsTheGapAfterTheLastForwardFace)
{
    const cx::Corvex mesh = lShape();
    // Four edges but only three faces meet here. The ring goes forward from face 0 to face 1, then
    // has a position without a face, and face 2, which lies behind the start, comes last.
    cx::AroundVertexIterator ring(4, mesh, 0);
    ASSERT_TRUE(ring.valid());
    EXPECT_EQ(ring.faceAt(0), 0u);
    EXPECT_EQ(ring.faceAt(1), 1u);
    EXPECT_EQ(ring.faceAt(2), cx::NO_FACE);
    // The gap still has its ring edge, 4-5, though no face is there; code that reads faceAt must
    // expect NO_FACE in the middle of an open ring.
    EXPECT_EQ(ring.edgeAt(2), legacyEdgeBetween(mesh, 4, 5));
    EXPECT_EQ(ring.faceAt(3), 2u);
    EXPECT_FALSE(ring.isTJunctionAt(2));
    // Positions wrap below zero as well: -1 is position 3.
    EXPECT_EQ(ring.faceAt(-1), 2u);

    // From an edge: position 0 at the face whose ring edge it is.
    const auto fromEdge = cx::AroundVertexIterator::fromEdge(4, mesh, legacyEdgeBetween(mesh, 4, 1));
    EXPECT_FALSE(fromEdge.done());
    EXPECT_EQ(fromEdge.faceAt(), 1u);
    // Edge 0-1 does not touch vertex 4, so there is no ring to start and the iterator is done at
    // once.
    EXPECT_TRUE(cx::AroundVertexIterator::fromEdge(4, mesh, legacyEdgeBetween(mesh, 0, 1)).done());
}

TEST(LegacyAroundVertexIterator, OwnFacePositionAndInvalidStarts)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    // The vertex now names face 3 while the ring still starts at face 0, so the two differ and the
    // offset between them can be checked.
    grid.vertex(4).mFace = 3;
    cx::AroundVertexIterator ring(4, grid, 0);
    // The own face is at ring position 2: 4 - 2.
    EXPECT_EQ(ring.ownFacePosition(), 2u);
    EXPECT_FALSE(cx::AroundVertexIterator(cx::FIRST_VIRTUAL_VERTEX, grid).valid());
    grid.vertex(4).mFace = cx::NO_FACE;
    // With no start face given the ring depends on the face the vertex names; without one it is
    // invalid.
    EXPECT_FALSE(cx::AroundVertexIterator(4, grid).valid());
}

TEST(LegacyVertexEdgeIterator, GoesRoundOrStopsAtTheBorder)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    cx::VertexEdgeIterator it(4, grid, 1);
    std::vector<uint32_t> edges;
    for (; !it.done(); it.advance())
        edges.push_back(it.currentEdge());
    // Valid at the end means that the walk came full circle. On the border below it is done as
    // well, but invalid, so a caller has to check valid() to tell the two apart.
    EXPECT_TRUE(it.valid());
    EXPECT_EQ(edges.size(), 4u);
    for (const uint32_t e : edges)
        EXPECT_TRUE(grid.edge(e).hasVertex(4));

    const cx::Corvex mesh = lShape();
    cx::VertexEdgeIterator border(4, mesh, 1);
    int steps = 0;
    for (; !border.done(); border.advance())
        ++steps;
    EXPECT_FALSE(border.valid());
    // The missing face stops the walk before it has made the four steps of a full turn.
    EXPECT_LT(steps, 4);

    cx::VertexEdgeIterator crossing(4, grid, 1);
    crossing.crossCurrentEdge();
    EXPECT_TRUE(crossing.valid());
    EXPECT_FALSE(crossing.done());
    // Crossing changes the side from which the edge is seen, not the edge: an iterator started on
    // that same edge agrees with it.
    EXPECT_EQ(crossing.currentEdge(), cx::VertexEdgeIterator(4, grid, 0, crossing.currentEdge()).currentEdge());
    EXPECT_FALSE(cx::VertexEdgeIterator(cx::FIRST_VIRTUAL_VERTEX, grid, 1).valid());
}

TEST(LegacyVertexFaceIterator, ReturnsOrStops)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    cx::VertexFaceIterator it(4, grid);
    int steps = 0;
    for (; !it.done(); it.advance())
        ++steps;
    EXPECT_EQ(steps, 4);
    EXPECT_TRUE(it.returned());
    EXPECT_EQ(it.face(), it.startFace());

    // Vertex 1 lies in the middle of the grid's bottom border with two faces above it, so the walk
    // runs off the mesh and never returns to its start.
    cx::VertexFaceIterator border(1, grid);
    while (!border.done())
        border.advance();
    EXPECT_FALSE(border.valid());
}

TEST(LegacyAroundFaceIterator, ParametersOfEachCorner)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(1, 1);
    // Edges 0..3 of the face carry 1, 2, 1, 2.
    const cx::Face& face = grid.face(0);
    for (uint32_t p = 0; p < 4; ++p)
        cxtest::setLegacyInterval(grid, face.edgeAt(p), p % 2 == 0 ? 1.0 : 2.0);
    cx::AroundFaceIterator it(0, grid);
    // The walk begins at the vertex after position 0, which is the parameter origin (0, 0).
    EXPECT_EQ(it.vertex(), face.vertexAfter(0, grid));
    std::vector<std::pair<double, double>> uv;
    for (int i = 0; i < 4; ++i) {
        it.advance();
        uv.emplace_back(it.uParameter(), it.vParameter());
    }
    // Each advance adds the interval of the edge just walked: 2 along u, 1 along v, then 2 and 1
    // back. The fourth advance returns to the origin and ends the walk.
    EXPECT_EQ(uv, (std::vector<std::pair<double, double>>{{2, 0}, {2, 1}, {0, 1}, {0, 0}}));
    EXPECT_TRUE(it.done());
    EXPECT_EQ(it.position(), 0u);
    // The edge ahead is position 1's with 2, the one behind is position 0's with 1. After the full
    // turn the iterator still answers for its starting corner.
    EXPECT_EQ(it.lengthToNextCorner(), 2.0);
    EXPECT_EQ(it.lengthFromPreviousCorner(), 1.0);
    EXPECT_EQ(it.sideCode(), 0);
    EXPECT_FALSE(cx::AroundFaceIterator(cx::NO_FACE, grid).valid());
}

TEST(LegacyAroundFaceIterator, ATJunctionDoesNotTurnTheSide)
{
    // A quad whose bottom side has a T-junction at (1, 0): five edges, intervals 1.
    const cx::Corvex mesh = cxtest::buildLegacyMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}},
                                                    {{0, 1, 2, 3, 4}}, {{true, false, false, false, false}});
    cx::AroundFaceIterator it(0, mesh);
    ASSERT_TRUE(it.restartAtVertex(0));
    // The length to the next corner runs through the T-junction: 1 + 1 = 2.
    EXPECT_EQ(it.lengthToNextCorner(), 2.0);
    it.advance();
    EXPECT_TRUE(it.isTJunction());
    // The edges on both sides of a T-junction lie on the same side of the face, so the direction
    // does not change there. The side's length of 2 splits into 1 ahead and 1 behind.
    EXPECT_EQ(it.sideDirection(), it.nextSideDirection());
    EXPECT_EQ(it.lengthToNextCorner(), 1.0);
    EXPECT_EQ(it.lengthFromPreviousCorner(), 1.0);
    EXPECT_TRUE(it.seekEdge(legacyEdgeBetween(mesh, 3, 4)));
    EXPECT_FALSE(it.seekEdge(cx::NO_EDGE));
    // Five edges have positions 0 to 4. A restart at 5 fails and leaves the iterator invalid, but
    // a later restart at a real position makes it usable again.
    EXPECT_FALSE(it.restartAtPosition(5));
    EXPECT_FALSE(it.valid());
    EXPECT_TRUE(it.restartAtPosition(2));
}

// A grid with a hole, a face whose edges do not chain, an edge naming a face outside the
// slots and a vertex claiming more edges than it has: every walk ends, with or without cxex.
TEST(LegacyIterators, EveryWalkEndsOnABrokenMesh)
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(3, 3, {4});
    // Edge 14-15 is at the far side of the grid, so face 0's edges no longer join end to end.
    mesh.face(0).setEdgeAt(1, legacyEdgeBetween(mesh, 14, 15));
    mesh.edge(legacyEdgeBetween(mesh, 9, 10)).mFace[1] = 5000;
    // The vertex really has four edges, so a loop that trusts this count would go on long after
    // the ring has closed.
    mesh.vertex(10).mValence = 200;
    mesh.vertex(6).mFace = 4000;
    mesh.face(8).setEdgeAt(2, cx::NO_EDGE);
    cxtest::ConsoleCapture console;
    // A walk may end normally or with a cxex of code 10. Another code fails the check, and any
    // other exception type is not caught here. There is no step limit on the walks, so one that
    // did not end would hang the test.
    const auto guarded = [](auto&& f) {
        try {
            f();
        } catch (const cxex& e) {
            EXPECT_EQ(e.getCode(), 10);
        }
    };
    // Every vertex is tried, not just the damaged ones, because a walk that starts on a sound part
    // can still run into the damage.
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        guarded([&] { for (cx::AroundVertexIterator it(v, mesh); !it.done(); it.advance()) it.isTJunctionAt(); });
        for (const int32_t mode : {0, 1}) {
            guarded([&] {
                for (cx::VertexEdgeIterator it(v, mesh, mode); !it.done(); it.advance()) it.currentInterval();
            });
        }
        guarded([&] { for (cx::VertexFaceIterator it(v, mesh); !it.done(); it.advance()) {} });
        for (int32_t code = 0; code < 4; ++code) {
            guarded([&] {
                for (cx::MeshWalker walker(mesh, v, code); !walker.done(); walker.advance())
                    walker.stepLength(1);
            });
            guarded([&] {
                // The calls in the body matter as much as the advance: they look up edges and
                // parameters at each stop and must cope with the same bad records.
                for (cx::KnotIterator it(mesh, v, cx::NO_EDGE, 0.0, code); !it.done(); it.advance()) {
                    uint32_t edge = 0;
                    double parameter = 0;
                    it.edgeParameter(edge, parameter);
                    it.edgeAhead();
                }
            });
            guarded([&] {
                cx::Compass compass(v, mesh);
                // The compass has no end of its own to test for, so the loop stops after eight
                // steps or once it is invalid.
                for (int i = 0; i < 8 && compass.isValid(); ++i)
                    compass.step(static_cast<uint32_t>(code));
            });
        }
    }
    for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
        guarded([&] {
            for (cx::AroundFaceIterator it(f, mesh); !it.done(); it.advance())
                it.lengthToNextCorner();
        });
        guarded([&] {
            cx::AroundFaceIterator it(f, mesh);
            // No vertex has this number, so the search has to give up by itself. Vertex 3 is a
            // corner of the grid, so for most faces the restart below looks for a vertex they do
            // not have.
            it.seekVertex(12345);
            it.restartAtVertex(3);
        });
    }
}

} // namespace
