// The older mesh's store: defaults, element slots and their reuse, knot intervals, virtual
// indices, copies and clear.
#include "fixtures/ConsoleCapture.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/GeometrySetData.h"
#include "legacy/NunurbsData.h"

#include <gtest/gtest.h>

namespace {

// Exercises a mesh as a set of numbered slots, by creating, deleting and reusing elements and then
// reading its fields directly. Deleting frees a slot for the next create of that kind, and creates
// and deletes of vertices raise the change counter, so the expected counts depend on the exact
// calls before them. Indices for virtual vertices come from a separate pool that deleteVertex also
// feeds. Refusals arrive as cxex, and the tests that expect one hold a ConsoleCapture while it is
// thrown. Each test builds its own meshes, so no state passes between them except the global
// logging flag and live count.
TEST(LegacyCorvex, AFreshMeshHasItsDefaults)
{
    cx::Corvex mesh;
    EXPECT_EQ(mesh.mExtractionType, 1);
    EXPECT_EQ(mesh.mSubdivisionCount, 1);
    EXPECT_TRUE(mesh.mBuildCaps);
    EXPECT_EQ(mesh.changeCounter(), 0);
    EXPECT_TRUE(mesh.mAllFacesDirty);
    EXPECT_EQ(mesh.vertexCount() + mesh.edgeCount() + mesh.faceCount() + mesh.knotIntervalCount(), 0u);
    EXPECT_FALSE(mesh.isVertexValid(0));
}

TEST(LegacyCorvex, DeletedSlotsAreReusedLowestFirst)
{
    cx::Corvex mesh;
    mesh.createVertex();
    mesh.createVertex();
    mesh.vertex(0).mPoint = {1, 2, 3, 1};
    mesh.vertex(0).mValence = 3;
    mesh.vertex(0).mFace = 7;
    mesh.deleteVertex(0);
    EXPECT_FALSE(mesh.isVertexValid(0));
    EXPECT_EQ(mesh.createVertex(), 0u);
    // Two creates, one delete and the reusing create make 4; the direct writes to the vertex's
    // fields are not counted.
    EXPECT_EQ(mesh.changeCounter(), 4);
    // Reuse resets valence and face but leaves the old position, so a caller that needs a position
    // must set it after createVertex.
    EXPECT_EQ(mesh.vertex(0).mPoint, (cx::Vertex::Point{1, 2, 3, 1}));
    EXPECT_EQ(mesh.vertex(0).mValence, 0);
    EXPECT_EQ(mesh.vertex(0).mFace, cx::NO_FACE);

    for (int i = 0; i < 5; ++i)
        mesh.createEdge();
    // Every field gets a non-default value, so the comparison with a default Edge after reuse
    // would show any field left over.
    mesh.edge(3) = cx::Edge{{0, 1}, {2, 3}, 4};
    mesh.deleteEdge(3);
    EXPECT_EQ(mesh.createEdge(), 3u);
    EXPECT_EQ(mesh.edge(3), cx::Edge{});

    EXPECT_EQ(mesh.createFace(0), 0u);
    EXPECT_EQ(mesh.face(0).edgeCount(), 0u);
    EXPECT_EQ(mesh.face(0).flags(), 0);
    // The argument is the number of edge positions, which start as NO_EDGE; with 0 the list stays
    // empty until edges are set.
    EXPECT_EQ(mesh.createFace(4), 1u);
    EXPECT_EQ(mesh.face(1).edges(), std::vector<uint32_t>(4, cx::NO_EDGE));
    EXPECT_EQ(mesh.liveFaceCount(), 2u);
}

TEST(LegacyCorvex, CountsThatWouldWrapAreRefused)
{
    cx::Corvex mesh;
    cxtest::ConsoleCapture console;
    // The refusal comes before a slot is appended, so the face count is still 0 afterwards.
    EXPECT_THROW(mesh.createFace(256), cxex);
    EXPECT_EQ(mesh.faceCount(), 0u);
    const uint32_t v = mesh.createVertex();
    // 255 is the highest valence a vertex holds: one more edge is refused here, and below, one
    // fewer than 0.
    mesh.vertex(v).mValence = 255;
    EXPECT_THROW(mesh.vertex(v).addEdge(v), cxex);
    mesh.vertex(v).mValence = 0;
    EXPECT_THROW(mesh.vertex(v).removeEdge(v), cxex);
    EXPECT_THROW(cx::Face(70000), cxex);
}

TEST(LegacyCorvex, RecordsOutsideTheSlotsAreNullOrRefused)
{
    cx::Corvex mesh;
    // std::as_const picks the const overload, which answers NO_EDGE with a null record. Its
    // interval index 0 has no entry behind it in this empty mesh, so the 0.0 from edgeInterval is
    // not read from the table.
    const cx::Edge& none = std::as_const(mesh).edge(cx::NO_EDGE);
    EXPECT_EQ(none.mVertex[0], cx::NO_VERTEX);
    EXPECT_EQ(none.mFace[1], cx::NO_FACE);
    EXPECT_EQ(none.mInterval, 0u);
    EXPECT_EQ(mesh.edgeInterval(cx::NO_EDGE), 0.0);
    cxtest::ConsoleCapture console;
    try {
        // Unlike the edge lookup above, a missing face throws. ADD_FAILURE is reached only if it
        // does not.
        std::as_const(mesh).face(12);
        ADD_FAILURE();
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), 10);
        EXPECT_EQ(e.getMessage(), "Face 12 is not in the mesh.");
    }
    EXPECT_THROW(mesh.vertex(0), cxex);
}

TEST(LegacyCorvex, KnotIntervalsAreInterned)
{
    cx::Corvex mesh;
    EXPECT_EQ(mesh.internKnotInterval(1.5), 0u);
    EXPECT_EQ(mesh.internKnotInterval(1.5), 0u);
    // The search compares the value as given, so a tiny value is stored as 0.0 twice.
    EXPECT_EQ(mesh.internKnotInterval(1e-12), 1u);
    EXPECT_EQ(mesh.internKnotInterval(1e-12), 2u);
    EXPECT_EQ(mesh.knotInterval(1), 0.0);
    EXPECT_EQ(mesh.knotInterval(2), 0.0);
    // Two entries now hold 0.0, at 1 and 2; the search returns the first match and adds nothing.
    EXPECT_EQ(mesh.internKnotInterval(0.0), 1u);
    // This value is small too, but it is kept as given instead of becoming 0.0, and takes the next
    // free index, 3.
    EXPECT_EQ(mesh.internKnotInterval(-2e-10), 3u);
    EXPECT_EQ(mesh.knotInterval(3), -2e-10);
    // Adding table entries is no change to the mesh as far as the counter is concerned.
    EXPECT_EQ(mesh.changeCounter(), 0);
}

TEST(LegacyCorvex, VirtualIndicesComeFromThePool)
{
    cx::Corvex mesh;
    EXPECT_EQ(mesh.acquireInvalidIndex(), 0xfff80000u);
    // The index deleted is the last one handed out, so the pool steps mNext back to it. It never
    // enters the list of deleted vertex slots, though the change counter still moves.
    mesh.deleteVertex(0xfff80000u);
    EXPECT_EQ(mesh.mInvalidIndices.mNext, 0xfff80000u);
    EXPECT_TRUE(mesh.mDeletedVertices.empty());
    EXPECT_EQ(mesh.changeCounter(), 1);

    const uint32_t first = mesh.acquireInvalidIndex();
    mesh.acquireInvalidIndex();
    mesh.acquireInvalidIndex();
    // Two later indices are in use, so mNext cannot step back; the pool has to remember this one
    // as free. That is how it can refuse a second delete and hand the same index out again before
    // a new one.
    mesh.deleteVertex(first);
    cxtest::ConsoleCapture console;
    EXPECT_THROW(mesh.deleteVertex(first), cxex);
    EXPECT_EQ(mesh.acquireInvalidIndex(), first);

    // The whole range, then the refusal.
    cx::Corvex full;
    uint32_t last = 0;
    // Both ends of the range are usable, hence the + 1.
    for (uint32_t i = 0; i < cx::LAST_VIRTUAL_VERTEX - cx::FIRST_VIRTUAL_VERTEX + 1; ++i)
        last = full.acquireInvalidIndex();
    EXPECT_EQ(last, cx::LAST_VIRTUAL_VERTEX);
    try {
        full.acquireInvalidIndex();
        ADD_FAILURE();
    } catch (const cxex& e) {
        EXPECT_EQ(e.getMessage(), "Maximum number of invalid indexes reached!");
        EXPECT_EQ(e.getCode(), 10);
    }
}

TEST(LegacyCorvex, ACopyKeepsTheStoreAndStartsItsOwnCounters)
{
    cx::Corvex mesh;
    for (int i = 0; i < 4; ++i)
        mesh.createVertex();
    mesh.createFace(3);
    mesh.face(0).knotGrid();
    mesh.deleteVertex(1);
    mesh.deleteVertex(2);
    mesh.acquireInvalidIndex();
    // The arguments are element, set number and table length: vertex 3 joins set 1 in a table of 4
    // entries.
    mesh.makeGeometrySetData().mVertices.assign(3, 1, mesh.vertexCount());
    mesh.mParamPoints.mPoints.emplace_back();
    mesh.mCalculating = true;

    const cx::Corvex copy(mesh);
    EXPECT_NE(copy.mInstance, mesh.mInstance);
    // vertexCount counts slots, so the two deleted vertices are included.
    EXPECT_EQ(copy.vertexCount(), 4u);
    EXPECT_EQ(copy.mDeletedVertices, mesh.mDeletedVertices);
    EXPECT_EQ(copy.mInvalidIndices, mesh.mInvalidIndices);
    EXPECT_EQ(copy.changeCounter(), 0);
    EXPECT_FALSE(copy.mCalculating);
    EXPECT_TRUE(copy.mParamPoints.mPoints.empty());
    // The face shares its grid; the sets are cloned for the copy.
    EXPECT_TRUE(copy.face(0).knotGridHandle().sharesWith(mesh.face(0).knotGridHandle()));
    ASSERT_NE(copy.geometrySetData(), nullptr);
    EXPECT_NE(copy.geometrySetData(), mesh.geometrySetData());
    // The cloned sets must refer to the copy; a reference to the source mesh would tie them to the
    // wrong vertices and lifetime.
    EXPECT_EQ(&copy.geometrySetData()->mesh(), &copy);
    EXPECT_EQ(copy.geometrySetData()->mVertices.setOf(3), 1u);
}

TEST(LegacyCorvex, ClearKeepsSlotsOfExtensionsAndThePool)
{
    cx::Corvex mesh;
    mesh.createVertex();
    // Asking for type 3 creates it and stretches the slot list to 0 to 3, which is why four empty
    // slots remain after clear.
    mesh.extension(cx::NunurbsData::TYPE_ID);
    const uint32_t before = mesh.acquireInvalidIndex();
    mesh.mAllFacesDirty = false;
    mesh.clear();
    EXPECT_EQ(mesh.extensionCount(), 4u);
    for (uint32_t t = 0; t < mesh.extensionCount(); ++t)
        EXPECT_EQ(mesh.extensionAt(t), nullptr);
    EXPECT_EQ(mesh.createVertex(), 0u);
    // Vertex slots start again at 0, but the pool goes on, so an index handed out before clear is
    // not issued twice.
    EXPECT_EQ(mesh.acquireInvalidIndex(), before + 1);
    EXPECT_FALSE(mesh.mAllFacesDirty);
}

TEST(LegacyCorvex, LifetimeLinesWhileLogging)
{
    cxtest::ConsoleCapture console;
    // The count is global, so the checks are relative to whatever is alive at this point.
    const int32_t live = cx::gLiveCorvexCount;
    cx::gCorvexLogging = true;
    {
        // Both meshes must be destroyed while logging is still on. b goes first and a last, and
        // a's line reports the starting count.
        cx::Corvex a;
        cx::Corvex b(a);
        EXPECT_EQ(cx::gLiveCorvexCount, live + 2);
    }
    cx::gCorvexLogging = false;
    EXPECT_EQ(cx::gLiveCorvexCount, live);
    const std::string text = console.text();
    EXPECT_NE(text.find("+++ "), std::string::npos);
    EXPECT_NE(text.find(" created via copy(simple) from "), std::string::npos);
    EXPECT_NE(text.find("--- " + std::to_string(live) + " Corvex(s) left in memory."), std::string::npos);
}

} // namespace
