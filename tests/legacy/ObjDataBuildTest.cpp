// The older mesh built from a headerless file's lists: edges matched by direction, interval
// and face (every virtual corner is the one index NO_VERTEX), a file's own virtual ring, the
// ring added where the file gives none, and the builder's errors, each leaving an empty mesh.
#include "fixtures/ConsoleCapture.h"
#include "legacy/Corvex.h"
#include "legacy/SlotIterator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Lists = cx::Corvex::FaceVertexLists;
constexpr uint32_t X = cx::NO_VERTEX; // a virtual corner as the headerless reader stores it

cx::Corvex freshMesh(uint32_t vertexCount)
{
    cx::Corvex mesh;
    for (uint32_t v = 0; v < vertexCount; ++v)
        mesh.createVertex();
    mesh.mKnotIntervals = {1.0, 2.0};
    return mesh;
}

std::vector<uint32_t> edgesJoining(const cx::Corvex& mesh, uint32_t a, uint32_t b)
{
    std::vector<uint32_t> out;
    for (cx::EdgeIterator it(mesh, 0); !it.done(); it.advance())
        if (mesh.edge(*it).joins(a, b))
            out.push_back(*it);
    return out;
}

// Every end labelled, every edge at a real vertex between two faces, every shared edge run
// both ways; answers the number of distinct virtual corners.
size_t expectWholeMesh(const cx::Corvex& mesh)
{
    std::set<uint32_t> corners;
    for (cx::EdgeIterator it(mesh, 0); !it.done(); it.advance()) {
        const cx::Edge& e = mesh.edge(*it);
        EXPECT_TRUE(mesh.isEdgeConsistentlyOriented(*it)) << "edge " << *it;
        for (const uint32_t v : e.mVertex) {
            EXPECT_NE(v, cx::NO_VERTEX) << "edge " << *it;
            if (cx::isRealVertex(v))
                EXPECT_TRUE(e.mFace[0] != cx::NO_FACE && e.mFace[1] != cx::NO_FACE) << "edge " << *it;
            else
                corners.insert(v);
        }
    }
    return corners.size();
}

TEST(ObjDataBuild, AFilesOwnVirtualRingIsKept)
{
    // The 3 x 3 cells of a 4 x 4 net round one real quad, row by row; the real net points
    // (1, 1), (2, 1), (2, 2), (1, 2) are vertices 0 to 3.
    const auto at = [](uint32_t i, uint32_t j) -> uint32_t {
        if (i < 1 || i > 2 || j < 1 || j > 2)
            return X;
        return j == 1 ? i - 1 : 4 - i;
    };
    Lists faces;
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t i = 0; i < 3; ++i)
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    cx::Corvex mesh = freshMesh(4);
    cxtest::ConsoleCapture console;
    ASSERT_TRUE(mesh.buildFromObjData(faces, {}, {}, {})) << mesh.buildError();
    EXPECT_EQ(mesh.liveFaceCount(), 9u) << "no ring added: the file has one";
    EXPECT_EQ(mesh.edgeCount(), 24u);
    EXPECT_EQ(expectWholeMesh(mesh), 12u);
    for (const uint32_t corner : {0u, 2u, 6u, 8u})
        EXPECT_TRUE(mesh.face(corner).isVirtual()) << "pure virtual positions got their edges in the last pass";
    EXPECT_FALSE(mesh.face(4).isVirtual());
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(mesh.vertex(v).mValence, 4u);
    EXPECT_NE(console.text().find("Face 2 has virtual edges, but no knot intervals"), std::string::npos);
}

TEST(ObjDataBuild, RealFacesAloneGetARingAndSharedEdgesMatch)
{
    // A 2 x 1 strip; the second quad runs the shared pair (1, 4) the other way.
    cx::Corvex mesh = freshMesh(6);
    ASSERT_TRUE(mesh.buildFromObjData({{0, 1, 4, 3}, {1, 2, 5, 4}}, {}, {}, {}));
    const std::vector<uint32_t> shared = edgesJoining(mesh, 1, 4);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(mesh.edge(shared[0]).mFace[0], 0u);
    EXPECT_EQ(mesh.edge(shared[0]).mFace[1], 1u);
    EXPECT_EQ(mesh.liveFaceCount(), 2u + 6u + 4u);
    EXPECT_EQ(expectWholeMesh(mesh), 14u);
}

// The second quad makes an edge of its own between 1 and 4: a slit the ring cannot close.
TEST(ObjDataBuild, ConflictingIntervalsLeaveASlitThatIsRefused)
{
    cx::Corvex mesh = freshMesh(6);
    cxtest::ConsoleCapture console;
    const bool built = mesh.buildFromObjData({{0, 1, 4, 3}, {1, 2, 5, 4}}, {}, {}, {{1, {1, 0, 0, 0}}});
    EXPECT_NE(console.text().find("Conflicting or Unitialized knot intervals."), std::string::npos);
    EXPECT_FALSE(built);
    EXPECT_EQ(mesh.buildError(), "The virtual border meets edge 9 a third time.");
    EXPECT_EQ(mesh.edgeCount(), 0u);
}

TEST(ObjDataBuild, AMisorientedFaceIsTurned)
{
    cx::Corvex mesh = freshMesh(6);
    cxtest::ConsoleCapture console;
    ASSERT_TRUE(mesh.buildFromObjData({{0, 1, 4, 3}, {4, 5, 2, 1}}, {}, {}, {}));
    EXPECT_EQ(edgesJoining(mesh, 1, 4).size(), 1u);
    expectWholeMesh(mesh);
}

TEST(ObjDataBuild, ErrorsEmptyTheMeshAndKeepTheirText)
{
    const struct {
        const char* name;
        Lists faces;
        cx::Corvex::IntervalLists intervals;
        std::string error;
    } cases[] = {
        {"real interval on a pure virtual position", {{0, 1, X, X}}, {{0, {0, 0, 0, 2}}},
         "Error parsing file: Trying to assign a real knot value to a pure virtual edge.   Edge: 16777215   Face: 1   "
         "Index on face: 4   Knot Interval Index: 2"},
        {"interval past the table", {{0, 1, 2, 3}}, {{0, {0, 0, 5, 0}}},
         "Error parsing file: Trying to assign an invalid knot value to a real edge.   Edge: 2   Face: 1   Index on "
         "face: 3   Invalid interval index: 5"},
        {"negative interval", {{0, 1, 2, 3}}, {{0, {-1, 0, 0, 0}}},
         "Error parsing file: Trying to assign an invalid knot value to a real edge.   Edge: 0   Face: 1   Index on "
         "face: 1   Invalid interval index: -1"},
        {"third face on a pair", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, {},
         "Error construction Corvex: Edge matched to too many faces"},
        {"list too long", {{0, 1, 2}}, {{0, {0, 0, 0, 0}}},
         "Number of intervals assigned to face 1 do not match the number of edges.  ( 4 != 3 )"},
        {"list too short", {{0, 1, 2}}, {{0, {0, 0}}},
         "Number of intervals assigned to face 1 do not match the number of edges.  ( 2 != 3 )"},
        {"vertex past the records", {{0, 1, 9}}, {}, "Face 1 names vertex 10 of 8."},
        {"face without corners", {{}}, {}, "Face 1 has 0 corners (1 to 65535 are allowed)."},
        {"Mobius band", {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 0, 7}}, {},
         "The faces of the model cannot be given one orientation."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cx::Corvex mesh = freshMesh(8);
        cxtest::ConsoleCapture console;
        EXPECT_FALSE(mesh.buildFromObjData(c.faces, {}, {}, c.intervals));
        EXPECT_EQ(mesh.buildError(), c.error);
        EXPECT_NE(console.text().find(c.error), std::string::npos);
        EXPECT_EQ(mesh.faceCount() + mesh.edgeCount() + mesh.vertexCount(), 0u);
    }
}

TEST(ObjDataBuild, PureVirtualPositionsTakeNoIntervalOrNone)
{
    for (const int32_t none : {0, 0x00ffffff}) {
        cx::Corvex mesh = freshMesh(4);
        // The strip's virtual row given by the file: only partly a ring, so refused later,
        // but not for the interval.
        cxtest::ConsoleCapture console;
        mesh.buildFromObjData({{0, 1, X, X}}, {}, {}, {{0, {0, 0, 0, none}}});
        EXPECT_EQ(mesh.buildError().find("pure virtual"), std::string::npos) << mesh.buildError();
    }
}

} // namespace
