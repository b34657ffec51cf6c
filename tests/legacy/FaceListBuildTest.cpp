// The older mesh built from the face lists of a "#CX0101" file, and the open-edge check and
// winding repair the readers run on it: edges by vertex pair, the builder's errors, virtual
// corners labelled round interior and border corners, orientation made consistent or refused.
#include "fixtures/ConsoleCapture.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/SlotIterator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Lists = cx::Corvex::FaceVertexLists;
constexpr uint32_t V0 = cx::FIRST_VIRTUAL_VERTEX;

struct Input {
    Lists faces;
    cx::Corvex::TJunctionLists bits;
    cx::Corvex::IntervalLists intervals;
    std::vector<uint8_t> flags;
};

// A mesh with vertexCount vertex records and the interval table {1.0}, as the reader leaves it.
cx::Corvex freshMesh(uint32_t vertexCount)
{
    cx::Corvex mesh;
    for (uint32_t v = 0; v < vertexCount; ++v)
        mesh.createVertex();
    mesh.mKnotIntervals = {1.0};
    return mesh;
}

bool build(cx::Corvex& mesh, const Input& in)
{
    return mesh.buildFromFaceLists(in.faces, in.bits, in.intervals, in.flags, {});
}

uint32_t edgeJoining(const cx::Corvex& mesh, uint32_t a, uint32_t b)
{
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        if (mesh.edge(e).joins(a, b))
            return e;
    return cx::NO_EDGE;
}

// Every face runs each edge it shares against the face beside it.
bool consistentlyOriented(const cx::Corvex& mesh)
{
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        if (!mesh.isEdgeConsistentlyOriented(e))
            return false;
    return true;
}

void expectRefusal(cx::Corvex& mesh, const Input& in, const std::string& message)
{
    cxtest::ConsoleCapture console;
    try {
        build(mesh, in);
        ADD_FAILURE() << "no refusal, expected: " << message;
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), 10);
        EXPECT_EQ(e.getMessage(), message);
    }
}

TEST(FaceListBuild, SharedPairIsOneEdgeRunInTheFirstFacesDirection)
{
    cx::Corvex mesh = freshMesh(6);
    ASSERT_TRUE(build(mesh, {{{0, 1, 2, 3}, {2, 1, 4, 5}}, {}, {}, {}}));
    EXPECT_EQ(mesh.edgeCount(), 7u);
    const uint32_t shared = edgeJoining(mesh, 1, 2);
    ASSERT_EQ(shared, 2u); // pairs numbered in order of first use; position 0 closes the cycle
    EXPECT_TRUE(mesh.edge(shared).runsFrom(1, 2));
    EXPECT_EQ(mesh.edge(shared).mFace[0], 0u);
    EXPECT_EQ(mesh.edge(shared).mFace[1], 1u);
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        EXPECT_EQ(mesh.edge(e).mInterval, 0u) << "no ki line: interval index 0";
    EXPECT_EQ(mesh.vertex(1).mValence, 3u);
    EXPECT_EQ(mesh.vertex(1).mFace, 1u) << "the last face that created an edge at it";
    EXPECT_TRUE(consistentlyOriented(mesh));
}

TEST(FaceListBuild, BitsIntervalsAndFlagsAsTheListsGiveThem)
{
    cx::Corvex mesh = freshMesh(6);
    mesh.mKnotIntervals = {1.0, 2.0, 3.0};
    Input in{{{0, 1, 2, 3}, {2, 1, 4, 5}}, {}, {}, {}};
    in.bits[0] = {false, false, true, false};
    in.bits[1] = {false, true, false}; // one bit short: passed over
    in.intervals[0] = {1, 2, 1, 2};
    in.intervals[1] = {0, 0, 1, 2}; // its shared edge keeps face 0's index 1
    in.flags = {2 | 4 | 8 | 1, 2};  // work flags from a file are dropped
    ASSERT_TRUE(build(mesh, in));
    EXPECT_TRUE(mesh.face(0).hasTJunction());
    EXPECT_FALSE(mesh.face(1).hasTJunction());
    EXPECT_EQ(mesh.edge(edgeJoining(mesh, 1, 2)).mInterval, 1u);
    EXPECT_EQ(mesh.edge(edgeJoining(mesh, 4, 5)).mInterval, 2u);
    EXPECT_EQ(mesh.face(0).flags(), cx::Face::BORDER | cx::Face::VIRTUAL);
    EXPECT_EQ(mesh.face(1).flags(), cx::Face::BORDER);
}

TEST(FaceListBuild, ReportedErrorsAnswerFalseWithTheirText)
{
    struct Case {
        const char* name;
        Input in;
        std::string error;
        uint32_t facesBuilt;
    };
    const Case cases[] = {
        {"interval past the table", {{{0, 1, 2, 3}}, {}, {{0, {0, 0, 0x00ffffff, 0}}}, {}},
         "Error parsing file: Trying to assign an invalid knot value to a real edge.   Edge: 2   Face: 1   Index on "
         "face: 3   Invalid interval index: 16777215",
         0},
        {"list too long", {{{0, 1, 2, 3}, {0, 3, 4}}, {}, {{1, {0, 0, 0, 0}}}, {}},
         "Number of intervals assigned to face 2 do not match the number of edges.  ( 4 != 3 ) ", 1},
        {"list too short", {{{0, 1, 2, 3}}, {}, {{0, {0, 0, 0}}}, {}},
         "Number of intervals assigned to face 1 do not match the number of edges.  ( 3 != 4 ) ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cx::Corvex mesh = freshMesh(5);
        cxtest::ConsoleCapture console;
        EXPECT_FALSE(build(mesh, c.in));
        EXPECT_EQ(mesh.buildError(), c.error);
        EXPECT_NE(console.text().find(c.error), std::string::npos);
        EXPECT_EQ(mesh.faceCount(), c.facesBuilt);
    }
}

TEST(FaceListBuild, AnIntervalPastTheTableIsKeptOnAnEdgeWithAVirtualEnd)
{
    cx::Corvex mesh = freshMesh(3);
    ASSERT_TRUE(build(mesh, {{{0, 1, 2, V0}}, {}, {{0, {0x00ffffff, 0, 0, 0x00ffffff}}}, {}}));
    EXPECT_EQ(mesh.edge(0).mInterval, 0x00ffffffu);
}

TEST(FaceListBuild, BadListsAreRefusedBeforeTheyReachOutsideTheMesh)
{
    Lists crowded; // 256 triangles round vertex 0
    for (uint32_t k = 0; k < 256; ++k)
        crowded.push_back({0, 1 + k, 1 + (k + 1) % 256});
    const struct {
        const char* name;
        Input in;
        std::string error;
    } cases[] = {
        {"third face on a pair", {{{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, {}, {}, {}}, "Edge matched to too many faces"},
        {"negative interval", {{{0, 1, 2}}, {}, {{0, {0, -1, 0}}}, {}}, "Interval index should never be negative."},
        {"vertex past the records", {{{0, 1, 300}}, {}, {}, {}}, "Face 1 names vertex 301 of 257."},
        {"face without corners", {{{0, 1, 2}, {}}, {}, {}, {}}, "Face 2 has 0 corners (1 to 65535 are allowed)."},
        {"valence past 255", {crowded, {}, {}, {}}, "Vertex 1 has more than 255 edges."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cx::Corvex mesh = freshMesh(257);
        expectRefusal(mesh, c.in, c.error);
    }
}

TEST(OpenEdges, AnInteriorVirtualCornerGetsOneIndexRoundItsRing)
{
    // 2 x 2 quads round a missing centre vertex (4 = the centre).
    cx::Corvex mesh = freshMesh(9);
    const uint32_t c = V0 + 5; // any virtual index in the file
    ASSERT_TRUE(build(mesh, {{{0, 1, c, 3}, {1, 2, 5, c}, {3, c, 7, 6}, {c, 5, 8, 7}}, {}, {}, {}}));
    std::set<uint32_t> labels;
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        for (const uint32_t v : mesh.edge(e).mVertex)
            if (!cx::isRealVertex(v))
                labels.insert(v);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_TRUE(cx::isVirtualVertex(*labels.begin()));
    uint32_t edgesAtCorner = 0;
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        edgesAtCorner += mesh.edge(e).hasVertex(*labels.begin());
    EXPECT_EQ(edgesAtCorner, 4u);
}

TEST(OpenEdges, BorderCornersAreLabelledFromBothSides)
{
    // A 2 x 1 strip whose top row is virtual: the three top corners each get their own index,
    // the middle one on the edges of both faces.
    cx::Corvex strip = freshMesh(3);
    ASSERT_TRUE(build(strip, {{{0, 1, V0 + 1, V0}, {1, 2, V0 + 2, V0 + 1}}, {}, {}, {}}));
    std::set<uint32_t> labels;
    for (uint32_t e = 0; e < strip.edgeCount(); ++e)
        for (const uint32_t v : strip.edge(e).mVertex)
            if (!cx::isRealVertex(v))
                labels.insert(v);
    EXPECT_EQ(labels.size(), 3u);
    // The middle corner: the shared edge (1, top) and both top edges meet there.
    uint32_t topOfOne = cx::NO_VERTEX;
    for (uint32_t e = 0; e < strip.edgeCount(); ++e)
        if (strip.edge(e).hasVertex(1) && !cx::isRealVertex(strip.edge(e).otherVertex(1)))
            topOfOne = strip.edge(e).otherVertex(1);
    ASSERT_TRUE(cx::isVirtualVertex(topOfOne));
    uint32_t edgesThere = 0;
    for (uint32_t e = 0; e < strip.edgeCount(); ++e)
        edgesThere += strip.edge(e).hasVertex(topOfOne);
    EXPECT_EQ(edgesThere, 3u);
}

TEST(OpenEdges, NoOpenEdgeAndAFacelessOpenEdge)
{
    cx::Corvex closed = freshMesh(4);
    ASSERT_TRUE(build(closed, {{{0, 1, 2}, {0, 2, 3}}, {}, {}, {}}));
    const uint32_t counter = closed.mInvalidIndices.mNext;
    EXPECT_TRUE(closed.checkOpenEdges());
    EXPECT_EQ(closed.mInvalidIndices.mNext, counter) << "nothing labelled";

    cxtest::ConsoleCapture console;
    const uint32_t e = closed.createEdge();
    closed.edge(e).mVertex[0] = 0;
    EXPECT_FALSE(closed.checkOpenEdges());
    EXPECT_NE(console.text().find("Edge number 5 has no valid faces!"), std::string::npos);
}

TEST(OpenEdges, ARingThatNeverClosesIsRefused)
{
    // Face 1 leads the walk from edge 0 to edge 1, which names face 2 on both sides, and
    // face 2 hands edge 1 back to itself: the ring neither closes nor reaches a border.
    cx::Corvex mesh;
    mesh.createEdge();
    mesh.createEdge();
    mesh.edge(0).mFace[0] = 0;
    mesh.edge(0).mFace[1] = 1;
    mesh.edge(1).mFace[0] = 2;
    mesh.edge(1).mFace[1] = 2;
    for (const std::vector<uint32_t>& edges : {std::vector<uint32_t>{0}, {1, 0}, {1, 1}})
        mesh.face(mesh.createFace(0)).setEdges(edges);
    cxtest::ConsoleCapture console;
    try {
        mesh.fillVirtualCorner(0, 0);
        ADD_FAILURE() << "no refusal";
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), 10);
    }
}

TEST(WindingRepair, AlternatingStripIsMadeConsistent)
{
    cx::Corvex mesh = freshMesh(8);
    // 3 x 1 strip, the middle face listed the other way round.
    ASSERT_TRUE(build(mesh, {{{0, 1, 5, 4}, {5, 6, 2, 1}, {2, 3, 7, 6}}, {}, {}, {}}));
    ASSERT_FALSE(consistentlyOriented(mesh));
    cxtest::ConsoleCapture console;
    EXPECT_TRUE(mesh.repairWinding(0));
    EXPECT_TRUE(consistentlyOriented(mesh));
    EXPECT_TRUE(mesh.face(0).isEdgeForward(edgeJoining(mesh, 0, 1), mesh)) << "the start face keeps its direction";
    EXPECT_EQ(console.text(), "");
}

TEST(WindingRepair, MobiusBandIsRefused)
{
    // Columns (t_i, b_i) = (i, 4 + i); the last quad joins column 3 to column 0 turned over.
    cx::Corvex mesh = freshMesh(8);
    ASSERT_TRUE(build(mesh, {{{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 0, 7}}, {}, {}, {}}));
    cxtest::ConsoleCapture console;
    EXPECT_FALSE(mesh.repairWinding(0));
    EXPECT_NE(console.text().find("Unable to resolve the surface winding due to a Mobius strip situation, which is "
                                  "illegal."),
              std::string::npos);
}

TEST(WindingRepair, SeparatePiecesAreReported)
{
    cx::Corvex mesh = freshMesh(8);
    ASSERT_TRUE(build(mesh, {{{0, 1, 2, 3}, {4, 5, 6, 7}}, {}, {}, {}}));
    cxtest::ConsoleCapture console;
    EXPECT_TRUE(mesh.repairWinding(0));
    EXPECT_NE(console.text().find("Multiple separate pieces were detected in the model, which is not supported."),
              std::string::npos);
}

} // namespace
