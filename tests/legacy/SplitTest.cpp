// Edge splits, valence-2 removal, face splits (at positions, at aligned knots), sides' middles,
// face subdivision and T-junction extension on the older mesh: every result keeps the records
// consistent (each edge names the faces that hold it, valences count the live edges).
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/FaceSubdivision.h"
#include "legacy/SlotIterator.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using cxtest::legacyEdgeBetween;

// Every live face's edges name it; every live edge's faces hold it; valences count edges.
void expectConsistent(const cx::Corvex& mesh)
{
    // Counts how often live edges name each vertex. A live vertex that no edge names reads as 0
    // here, so its stored valence must be 0 too.
    std::map<uint32_t, int> valence;
    for (cx::EdgeIterator it(mesh, 0); !it.done(); it.advance()) {
        const cx::Edge& edge = mesh.edge(it.current());
        for (const uint32_t f : edge.mFace) {
            // A border edge has NO_FACE in one of its slots, which is no error, so only real faces
            // are looked up.
            if (f != cx::NO_FACE)
                EXPECT_TRUE(mesh.isFaceValid(f) && mesh.face(f).hasEdge(it.current())) << "edge " << it.current();
        }
        for (const uint32_t v : edge.mVertex)
            ++valence[v];
    }
    for (cx::FaceIterator it(mesh, 0); !it.done(); it.advance()) {
        const cx::Face& face = mesh.face(it.current());
        for (uint32_t p = 0; p < face.edgeCount(); ++p) {
            // The reverse of the check above: an edge replaced in a face's list but not told of
            // the face passes the edge loop and fails here.
            EXPECT_TRUE(mesh.edge(face.edgeAt(p)).hasFace(it.current())) << "face " << it.current();
            EXPECT_NE(face.vertexAfter(p, mesh), cx::NO_VERTEX) << "face " << it.current();
        }
        // Position 0 must hold a corner, never a T-junction, so an operation that renumbers
        // positions has to start its list at a corner.
        EXPECT_TRUE(face.isCornerAt(0));
    }
    for (cx::VertexIterator it(mesh, 0); !it.done(); it.advance())
        EXPECT_EQ(mesh.vertex(it.current()).mValence, valence[it.current()]) << "vertex " << it.current();
}

TEST(LegacyEdgeSplit, PiecesAndTheNewPoint)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(2, 1);
    const uint32_t e = legacyEdgeBetween(grid, 1, 4); // the shared middle edge, (1,0) to (1,1)
    // An interval of 2 on an edge of length 1 keeps knot distance and geometric distance apart:
    // cutting at 0.5 leaves 0.5 on the old edge and 1.5 on the new one.
    cxtest::setLegacyInterval(grid, e, 2.0);
    uint32_t m = 0;
    uint32_t n = 0;
    ASSERT_TRUE(grid.splitEdge(e, 0.5, m, n));
    EXPECT_EQ(grid.edgeInterval(e), 0.5);
    EXPECT_EQ(grid.edgeInterval(n), 1.5);
    // The cut's fraction of the interval, 0.5 / 2 = 0.25, is mapped into the middle third of the
    // edge: 1/3 + 0.25/3 = 5/12. The edge rises from y = 0 to y = 1, so y equals this fraction.
    const double l = 0.25 / 3 + 1.0 / 3;
    EXPECT_DOUBLE_EQ(grid.vertex(m).mPoint.y, l);
    EXPECT_EQ(grid.vertex(m).mValence, 2);
    for (const uint32_t f : {0u, 1u}) {
        const cx::Face& face = grid.face(f);
        EXPECT_EQ(face.edgeCount(), 5);
        EXPECT_TRUE(face.isTJunctionAt(face.positionBeforeVertex(m, grid)));
    }
    expectConsistent(grid);

    struct Case {
        double interval;
        double x;
        double first;
        double second;
        double l;
    };
    // 5e-11 snaps to 0 and 2.5 is clamped to the interval 2, giving fractions 0 and 1 and so the
    // points 1/3 and 2/3. With interval 0 there is no fraction to take, and the point goes to the
    // middle.
    for (const Case c : {Case{2.0, 5e-11, 0.0, 2.0, 1.0 / 3}, Case{2.0, 2.5, 2.0, 0.0, 2.0 / 3}, Case{0.0, 0.0, 0.0, 0.0, 0.5}}) {
        cx::Corvex mesh = cxtest::buildLegacyGrid(2, 1);
        const uint32_t edge = legacyEdgeBetween(mesh, 1, 4);
        cxtest::setLegacyInterval(mesh, edge, c.interval);
        ASSERT_TRUE(mesh.splitEdge(edge, c.x, m, n));
        EXPECT_EQ(mesh.edgeInterval(edge), c.first) << c.x;
        EXPECT_EQ(mesh.edgeInterval(n), c.second) << c.x;
        EXPECT_DOUBLE_EQ(mesh.vertex(m).mPoint.y, c.l) << c.x;
    }
    EXPECT_FALSE(grid.splitEdge(cx::NO_EDGE, 0.5, m, n));
    // A negative distance is refused, whereas one beyond the far end is clamped, as the 2.5 case
    // shows.
    EXPECT_FALSE(grid.splitEdge(e, -1.0, m, n));
}

TEST(LegacyEdgeSplit, AVirtualEndAndAnExhaustedPoolLeaveNoOrphanEdge)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(1, 1);
    const uint32_t e = grid.face(0).edgeAt(0);
    // With one end virtual there is no position to interpolate, so the new point is virtual as
    // well and the count of real vertices stays 4.
    grid.edge(e).mVertex[1] = grid.acquireInvalidIndex();
    uint32_t m = 0;
    uint32_t n = 0;
    ASSERT_TRUE(grid.splitEdge(e, 0.5, m, n));
    EXPECT_FALSE(cx::isRealVertex(m));
    EXPECT_EQ(grid.vertexCount(), 4u);

    const uint32_t edges = grid.edgeCount();
    // Puts the next index past the last virtual one, so the split cannot get its new point. The
    // edge count afterwards must be unchanged: no piece may remain that no face holds.
    grid.mInvalidIndices.mNext = cx::LAST_VIRTUAL_VERTEX + 1;
    cxtest::ConsoleCapture console;
    EXPECT_THROW(grid.splitEdge(e, 0.25, m, n), cxex);
    EXPECT_EQ(grid.edgeCount(), edges);
}

TEST(LegacyEdgeSplit, Valence2Removal)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(2, 1);
    const uint32_t e = legacyEdgeBetween(grid, 0, 1);
    uint32_t m = 0;
    uint32_t n = 0;
    ASSERT_TRUE(grid.splitEdge(e, 0.0, m, n));
    // The two pieces get different intervals after the split, so the 3.0 expected below can only
    // be their sum, not either piece kept alone.
    cxtest::setLegacyInterval(grid, e, 1.0);
    cxtest::setLegacyInterval(grid, n, 2.0);
    uint32_t kept = 0;
    uint32_t removed = 0;
    // Vertex 1 also ends the shared middle edge, so dissolving it would leave that edge without an
    // end.
    EXPECT_FALSE(grid.removeValence2Vertex(1, kept, removed)); // valence 3
    ASSERT_TRUE(grid.removeValence2Vertex(m, kept, removed));
    EXPECT_EQ(grid.edgeInterval(kept), 3.0);
    EXPECT_TRUE(grid.isEdgeDeleted(removed));
    EXPECT_TRUE(grid.isVertexDeleted(m));
    EXPECT_TRUE(grid.edge(kept).joins(0, 1));
    EXPECT_EQ(grid.face(0).edgeCount(), 4);
    expectConsistent(grid);
}

// A 2 x 1 face whose bottom has a T-junction at u = bottomU and whose top has one at u = topU.
cx::Corvex alignedFace(double bottomU, double topU)
{
    // Entry p of the vertex list starts the edge at position p, and flag p belongs to the vertex
    // after that edge. Flags 1 and 4 therefore mark vertices 1 and 4, and position 0 leads to
    // corner 0.
    cx::Corvex mesh = cxtest::buildLegacyMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}},
                                              {{5, 0, 1, 2, 3, 4}}, {{false, true, false, false, true, false}});
    cxtest::setLegacyInterval(mesh, legacyEdgeBetween(mesh, 0, 1), bottomU);
    cxtest::setLegacyInterval(mesh, legacyEdgeBetween(mesh, 1, 2), 2.0 - bottomU);
    // The top runs backwards, from u = 2 at vertex 3 to u = 0 at vertex 5, so its first piece is 2
    // - topU. Both long sides sum to 2 whatever the arguments.
    cxtest::setLegacyInterval(mesh, legacyEdgeBetween(mesh, 3, 4), 2.0 - topU);
    cxtest::setLegacyInterval(mesh, legacyEdgeBetween(mesh, 4, 5), topU);
    return mesh;
}

TEST(LegacyFaceSplit, BetweenTwoTJunctions)
{
    cx::Corvex mesh = alignedFace(1.0, 1.0);
    uint32_t g = 0;
    uint32_t e = 0;
    ASSERT_TRUE(mesh.splitFaceBetweenVertices(0, mesh.internKnotInterval(1.0), 4, 1, g, e));
    // Vertices 1 and 4 turn from T-junctions into corners, so each half is a plain quad.
    EXPECT_EQ(mesh.face(0).cornerCount(), 4u);
    EXPECT_EQ(mesh.face(g).cornerCount(), 4u);
    EXPECT_EQ(mesh.face(0).edgeCount(), 4);
    EXPECT_EQ(mesh.edge(e).mVertex[0], 4u);
    EXPECT_EQ(mesh.edge(e).mFace[0], 0u);
    expectConsistent(mesh);
    // A vertex that is not on the face gives false, while the same position given twice below
    // throws.
    EXPECT_FALSE(mesh.splitFaceBetweenVertices(0, 0, 4, 99, g, e));
    cxtest::ConsoleCapture console;
    EXPECT_THROW(mesh.splitFaceAtPositions(0, 0, 1, 1, g, e), cxex);
}

TEST(LegacyFaceSplit, AtAlignedKnots)
{
    std::vector<uint32_t> leaves;
    // Knots 5e-11 apart count as aligned and are joined; at 2e-10, below, they are distinct. A
    // face left whole is still reported as its own single leaf.
    cx::Corvex close = alignedFace(0.5, 0.5 + 5e-11);
    EXPECT_TRUE(close.splitFaceAtKnots(0, &leaves));
    EXPECT_EQ(close.liveFaceCount(), 2u);
    EXPECT_EQ(leaves.size(), 2u);
    expectConsistent(close);

    leaves.clear();
    cx::Corvex apart = alignedFace(0.5, 0.5 + 2e-10);
    EXPECT_FALSE(apart.splitFaceAtKnots(0, &leaves));
    EXPECT_EQ(apart.liveFaceCount(), 1u);
    EXPECT_EQ(leaves, std::vector<uint32_t>{0});
}

TEST(LegacyFaceSubdivision, AQuadIntoFourSectors)
{
    for (const bool quick : {false, true}) {
        // Face 4 is the middle of the nine, so each of its sides is shared and the neighbours must
        // take up the new points too.
        cx::Corvex grid = cxtest::buildLegacyGrid(3, 3);
        std::vector<uint32_t> positions;
        std::vector<double> halves;
        grid.splitSidesAtMiddle(4, positions, halves);
        ASSERT_EQ(positions.size(), 4u);
        EXPECT_EQ(halves, (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
        for (const uint32_t p : positions)
            EXPECT_EQ(grid.vertex(grid.face(4).vertexBefore(p, grid)).mValence, 2);
        std::vector<uint32_t> sectors;
        uint32_t centre = cx::NO_VERTEX;
        // Points on the face follow the quick path's splits, not the general path's sectors.
        grid.mParamPoints.restart();
        // The point is needed for the tracking check: invalidating an empty store leaves tracking
        // on, which would hide the general path's loss.
        grid.mParamPoints.addPoint({0.5, 0.5, 4}, 0);
        cx::topologySubdivideFace(grid, centre, 4, positions, halves, &sectors, quick);
        EXPECT_EQ(grid.mParamPoints.mTracking, quick);
        EXPECT_TRUE(positions.empty());
        ASSERT_EQ(sectors.size(), 4u) << quick;
        for (const uint32_t f : sectors) {
            EXPECT_EQ(grid.face(f).cornerCount(), 4u) << quick;
            EXPECT_TRUE(grid.face(f).hasVertex(centre, grid)) << quick;
        }
        EXPECT_EQ(grid.vertex(centre).mValence, 4);
        EXPECT_EQ(grid.vertex(centre).mPoint, (cx::Vertex::Point{1.5, 1.5, 0, 1})) << quick;
        // One face becomes four: 9 - 1 + 4 = 12.
        EXPECT_EQ(grid.liveFaceCount(), 12u);
        expectConsistent(grid);
    }
}

TEST(LegacyTJunctionExtension, CarriedAcrossOnlyToAMatchingTJunction)
{
    // Two quads side by side; the right one's far (right) side already has a T-junction at
    // its middle. A knot put into the middle of the shared edge is carried across the right
    // quad only.
    cx::Corvex grid = cxtest::buildLegacyGrid(3, 1);
    uint32_t m = 0;
    uint32_t n = 0;
    // Cuts the edge at x = 2 between the middle and the last quad, at the same knot 0.5 that is
    // inserted at x = 1 below.
    ASSERT_TRUE(grid.splitEdge(legacyEdgeBetween(grid, 2, 6), 0.5, m, n));
    const uint32_t facesBefore = grid.liveFaceCount();
    const uint32_t shared = legacyEdgeBetween(grid, 1, 5);
    uint32_t made = 0;
    uint32_t piece = 0;
    ASSERT_TRUE(grid.insertEdgeKnot(shared, 0.5, made, piece, cx::NO_VERTEX, cx::NO_VERTEX));
    // Only the middle quad is split, from made to m. The first quad's far side has no point at
    // 0.5, so the knot stops there as a T-junction.
    EXPECT_EQ(grid.liveFaceCount(), facesBefore + 1);
    EXPECT_NE(legacyEdgeBetween(grid, made, m), cx::NO_EDGE);
    expectConsistent(grid);
}

} // namespace
