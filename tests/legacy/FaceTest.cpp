// The older mesh's face record: normal form, rotation, reversal, inserting and removing a
// position, copies, and the vertex queries through the mesh's edges.
#include "fixtures/ConsoleCapture.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

namespace {

using Bits = std::vector<bool>;
using Edges = std::vector<uint32_t>;

// Reads the bits one by one up to the edge count, so a bit left in storage beyond the last
// position cannot reach a comparison.
Bits bitsOf(const cx::Face& face)
{
    Bits bits;
    for (uint32_t i = 0; i < face.edgeCount(); ++i)
        bits.push_back(face.isTJunctionAt(i));
    return bits;
}

TEST(LegacyFace, AssignRotatesTheFirstCornerToPositionZero)
{
    // The first clear bit is at position 2, so edges and bits both turn by two. A clear bit marks
    // a corner, a set one a T-junction.
    const cx::Face face({10, 11, 12, 13}, {true, true, false, false});
    EXPECT_EQ(face.edges(), (Edges{12, 13, 10, 11}));
    EXPECT_EQ(bitsOf(face), (Bits{false, false, true, true}));
    EXPECT_EQ(face.cornerCount(), 2u);

    // Without a corner there is nothing to turn to: the order stays as given, and a search for the
    // next side's start finds no position.
    const cx::Face noCorner({1, 2, 3}, {true, true, true});
    EXPECT_EQ(noCorner.edges(), (Edges{1, 2, 3}));
    EXPECT_EQ(noCorner.nextSideStart(0), cx::NO_POSITION);
    cxtest::ConsoleCapture console;
    // Every edge needs its bit; two edges with one bit throw.
    EXPECT_THROW(cx::Face({1, 2}, {false}), cxex);
}

TEST(LegacyFace, RotateMovesAllThreeArraysTogether)
{
    cx::Face face;
    // Each texture coordinate carries its starting position as its first number, so the checks
    // below can tell where an entry came from.
    face.assign({0, 1, 2, 3, 4, 5}, {false, true, false, false, true, false},
                {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
    face.rotate(2);
    EXPECT_EQ(face.edges(), (Edges{2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(bitsOf(face), (Bits{false, false, true, false, false, true}));
    // After a turn by 2 position k holds what was at (k + 2) mod 6: position 4 holds old 0, and
    // position 0 holds old 2.
    EXPECT_EQ(face.textureCoordAt(4)[0], 0.0f);
    EXPECT_EQ(face.textureCoordAt(0)[0], 2.0f);
    // Turning by the full count of 6 changes nothing.
    face.rotate(6);
    EXPECT_EQ(face.edges(), (Edges{2, 3, 4, 5, 0, 1}));
}

TEST(LegacyFace, ReverseKeepsEveryBitWithItsVertex)
{
    // All T-junctions but the last: no normal-form turn hides the reversal.
    cx::Face face({0, 1, 2, 3}, {true, false, true, false});
    // The constructor has already turned the face by one, since its first bit was set. The
    // reversal starts from this stored order, not from the list given above.
    ASSERT_EQ(face.edges(), (Edges{1, 2, 3, 0}));
    face.reverse();
    // Edges [0, 3, 2, 1], bits [b2, b1, b0, b3] of the stored bits [0, 1, 0, 1].
    EXPECT_EQ(face.edges(), (Edges{0, 3, 2, 1}));
    // A bit goes with the vertex at the end of its edge, and reversal swaps the ends. Edge 0 now
    // ends where edge 3 ended before, so position 0 takes edge 3's old bit, b2.
    EXPECT_EQ(bitsOf(face), (Bits{false, true, false, true}));
}

TEST(LegacyFace, InsertAndRemoveAPosition)
{
    cx::Face face({0, 1, 2, 3}, {false, false, false, false});
    // The arguments are the edge's position, the bit's position, the edge and the bit. The set bit
    // lands at position 0, so normal form turns the face by one, and edge 9 ends up last together
    // with its bit.
    face.insertPosition(0, 0, 9, true);
    EXPECT_EQ(face.edges(), (Edges{0, 1, 2, 3, 9}));
    EXPECT_EQ(bitsOf(face), (Bits{false, false, false, false, true}));

    // The edge and the bit may leave from different positions. Dropping edge 0 and the last bit
    // takes out the vertex between edges 9 and 0, so edge 9 moves into edge 0's place and the
    // other four vertices keep their positions.
    face.removePosition(0, face.edgeCount() - 1);
    EXPECT_EQ(face.edges(), (Edges{9, 1, 2, 3}));
    EXPECT_EQ(bitsOf(face), (Bits{false, false, false, false}));

    // Nine positions need a second byte of bits; removing one takes it away again.
    cx::Face long8(Edges{0, 1, 2, 3, 4, 5, 6, 7}, Bits(8, false));
    long8.insertPosition(3, 3, 42, true);
    EXPECT_EQ(long8.edges(), (Edges{0, 1, 2, 42, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(long8.isTJunctionAt(3));
    // Position 8 is the one in the second byte; it has received the clear bit that was at position
    // 7.
    EXPECT_FALSE(long8.isTJunctionAt(8));
    long8.removePosition(3, 3);
    EXPECT_EQ(long8.edges(), (Edges{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(long8.hasTJunction());

    cxtest::ConsoleCapture console;
    // The face is back to eight positions, 0 to 7, so there is no position 8 to remove, and 9 is
    // too far even for an insertion.
    EXPECT_THROW(long8.removePosition(8, 0), cxex);
    EXPECT_THROW(long8.insertPosition(9, 0, 1, false), cxex);
}

TEST(LegacyFace, CopiesShareGridAndDataAndSurviveSelfAssignment)
{
    cx::Face face({0, 1, 2}, {false, false, false});
    // Two flags go in, but both copying and assigning pass on BORDER alone; POOLED stays with the
    // record it was set on.
    face.setFlags(cx::Face::BORDER | cx::Face::POOLED);
    // The column count serves as a mark by which the shared grid is recognised below.
    face.knotGrid().mColumns = 3;
    face.setFaceData(cx::safe_ptr<cx::FaceData>(std::make_shared<cx::FaceData>()));

    cx::Face copy(face);
    EXPECT_EQ(copy.flags(), cx::Face::BORDER);
    EXPECT_TRUE(copy.knotGridHandle().sharesWith(face.knotGridHandle()));
    // The two owners are the face and its copy: the data is shared, not duplicated.
    EXPECT_EQ(face.faceData().useCount(), 2);

    cx::Face assigned;
    assigned = face;
    EXPECT_EQ(assigned.edges(), face.edges());
    EXPECT_EQ(assigned.flags(), cx::Face::BORDER);

    cx::Face& alias = assigned;
    // Assigning a face to itself must not release its arrays or handles before reading them. The
    // owner count of 3 below (face, copy, assigned) shows that none was dropped or added.
    assigned = alias;
    EXPECT_EQ(assigned.edges(), (Edges{0, 1, 2}));
    EXPECT_EQ(assigned.knotGrid().mColumns, 3);
    EXPECT_EQ(face.faceData().useCount(), 3);

    // Clearing one face gives up only its own share, so the copy still reaches the grid.
    face.clear();
    EXPECT_EQ(copy.knotGrid().mColumns, 3);
    EXPECT_EQ(face.flags(), 0);
}

TEST(LegacyFace, ResizeToTheSameCountKeepsTheEdges)
{
    cx::Face face({5, 6, 7}, {false, false, false});
    face.resize(3, false);
    EXPECT_EQ(face.edges(), (Edges{5, 6, 7}));
    // A change of count keeps none of the old edges: all four positions become NO_EDGE, the first
    // three included. With true the face also has one texture coordinate per position.
    face.resize(4, true);
    EXPECT_EQ(face.edges(), Edges(4, cx::NO_EDGE));
    EXPECT_EQ(face.textureCoordCount(), 4u);
}

TEST(LegacyFace, HasTJunctionIgnoresBitsBeyondTheCount)
{
    cx::Face face({0, 1, 2}, {false, false, false});
    // The set bit enters at position 0 and normal form turns it to position 3, the last, where the
    // removal can leave it just past the new count of 3.
    face.insertPosition(0, 0, 3, true);
    face.removePosition(3, 3); // the set bit leaves position 3 but may linger in the byte
    EXPECT_FALSE(face.hasTJunction());
}

// A unit square 0-1-2-3 split from a second square 1-4-5-2 by edge 1.
struct TwoQuads {
    cx::Corvex mesh;
    TwoQuads()
    {
        for (int i = 0; i < 6; ++i)
            mesh.createVertex();
        // The row index is the edge's id, since edges are created in this order. Row 1, from
        // vertex 1 to vertex 2, is the shared edge.
        const uint32_t ends[7][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 4}, {4, 5}, {5, 2}};
        for (const auto& end : ends) {
            const uint32_t e = mesh.createEdge();
            mesh.edge(e).mVertex[0] = end[0];
            mesh.edge(e).mVertex[1] = end[1];
        }
        mesh.createFace(4);
        mesh.face(0).assign({0, 1, 2, 3}, Bits(4, false));
        mesh.createFace(4);
        // Face 1 closes with edge 1 and so runs it from 2 to 1, against its record and against
        // face 0.
        mesh.face(1).assign({4, 5, 6, 1}, Bits(4, false));
        for (uint32_t f = 0; f < 2; ++f) {
            for (const uint32_t e : mesh.face(f).edges()) {
                cx::Edge& edge = mesh.edge(e);
                // Fills the first free face slot. Face 0 goes first, so the shared edge ends with
                // faces 0 and 1, and each other edge keeps its second slot empty.
                edge.mFace[edge.mFace[0] == cx::NO_FACE ? 0 : 1] = f;
            }
        }
    }
};

TEST(LegacyFace, VertexQueries)
{
    TwoQuads quads;
    const cx::Corvex& mesh = quads.mesh;
    const cx::Face& face = mesh.face(0);
    EXPECT_EQ(face.vertexAfter(0, mesh), 1u);
    EXPECT_EQ(face.vertexBefore(0, mesh), 0u);
    EXPECT_EQ(face.vertexAfter(3, mesh), 0u);
    // A vertex's position is that of the edge leaving it, edge 0 for vertex 0; the position before
    // it is that of the edge arriving, edge 3.
    EXPECT_EQ(face.vertexPosition(0, mesh), 0u);
    EXPECT_EQ(face.positionBeforeVertex(0, mesh), 3u);
    EXPECT_EQ(face.positionBeforeVertex(2, mesh), 1u);
    EXPECT_EQ(face.vertexPosition(4, mesh), cx::NO_POSITION);
    EXPECT_TRUE(face.isPositionForward(0, mesh));
    EXPECT_FALSE(face.hasVertex(5, mesh));
}

TEST(LegacyFace, MatchWindingReversesAFaceThatRunsLikeItsNeighbour)
{
    TwoQuads quads;
    cx::Face& second = quads.mesh.face(1);
    // Face 1 runs edge 1 from 2 to 1, face 0 from 1 to 2: already opposite.
    EXPECT_TRUE(second.matchWinding(quads.mesh, 1));
    second.reverse();
    // False means that the windings clashed and the face has been reversed. The second call
    // returns true because the first has already put it right.
    EXPECT_FALSE(second.matchWinding(quads.mesh, 1));
    EXPECT_TRUE(second.matchWinding(quads.mesh, 1));

    // A face whose edges all lie on the border keeps its order.
    cx::Face& first = quads.mesh.face(0);
    // Edge 0 replaces the shared edge 1, so no edge of this face has a neighbour to compare with.
    first.setEdgeAt(1, 0);
    const Edges before = first.edges();
    EXPECT_TRUE(first.matchWinding(quads.mesh, 0));
    EXPECT_EQ(first.edges(), before);
}

} // namespace
