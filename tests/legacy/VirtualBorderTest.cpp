// The ring of virtual faces closing the open border of a headerless file's mesh: counts per
// border kind (straight, convex corner, concave corner, crowded corners) and the invariant
// that every real vertex ends inside the mesh, each virtual corner with its own index.
#include "fixtures/ConsoleCapture.h"
#include "legacy/Corvex.h"
#include "legacy/SlotIterator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Unit quads of an nx x ny grid (vertex (i, j) = j (nx + 1) + i), less the cells left out.
cx::Corvex gridMesh(uint32_t nx, uint32_t ny, const std::set<uint32_t>& leaveOut = {})
{
    cx::Corvex mesh;
    for (uint32_t v = 0; v < (nx + 1) * (ny + 1); ++v)
        mesh.createVertex();
    mesh.mKnotIntervals = {1.0};
    cx::Corvex::FaceVertexLists faces;
    for (uint32_t j = 0; j < ny; ++j)
        for (uint32_t i = 0; i < nx; ++i)
            if (leaveOut.count(j * nx + i) == 0) {
                const uint32_t v = j * (nx + 1) + i;
                faces.push_back({v, v + 1, v + nx + 2, v + nx + 1});
            }
    EXPECT_TRUE(mesh.buildFromFaceLists(faces, {}, {}, {}, {}));
    return mesh;
}

uint32_t edgesAt(const cx::Corvex& mesh, uint32_t v)
{
    uint32_t count = 0;
    for (cx::EdgeIterator it(mesh, 0); !it.done(); it.advance())
        count += mesh.edge(*it).hasVertex(v);
    return count;
}

// What every closed ring must give: real vertices inside (every edge at them has two faces,
// their valence counts their edges), every edge end labelled, every shared edge run both
// ways, the new faces virtual border quads.
// Answers the number of virtual corners.
size_t expectClosedRing(const cx::Corvex& mesh, uint32_t realFaces)
{
    std::set<uint32_t> virtualCorners;
    for (cx::EdgeIterator it(mesh, 0); !it.done(); it.advance()) {
        const cx::Edge& e = mesh.edge(*it);
        EXPECT_TRUE(mesh.isEdgeConsistentlyOriented(*it)) << "edge " << *it;
        for (const uint32_t v : e.mVertex) {
            EXPECT_NE(v, cx::NO_VERTEX) << "edge " << *it << " has an unlabelled end";
            if (cx::isRealVertex(v))
                EXPECT_TRUE(e.mFace[0] != cx::NO_FACE && e.mFace[1] != cx::NO_FACE) << "edge " << *it;
            else
                virtualCorners.insert(v);
        }
    }
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
        EXPECT_EQ(mesh.vertex(v).mValence, edgesAt(mesh, v)) << "vertex " << v;
    for (uint32_t f = realFaces; f < mesh.faceCount(); ++f) {
        EXPECT_EQ(mesh.face(f).edgeCount(), 4u);
        EXPECT_EQ(mesh.face(f).flags(), cx::Face::BORDER | cx::Face::VIRTUAL);
    }
    return virtualCorners.size();
}

TEST(VirtualBorder, SingleQuadGetsEightRingFaces)
{
    cx::Corvex mesh = gridMesh(1, 1);
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    EXPECT_EQ(mesh.faceCount(), 9u);
    EXPECT_TRUE(mesh.face(0).isBorder());
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(mesh.vertex(v).mValence, 4u) << "two corner out-edges at every corner";
    EXPECT_EQ(expectClosedRing(mesh, 1), 12u) << "the 4 x 4 net less its 4 real vertices";
}

TEST(VirtualBorder, StraightBorderVerticesGetOneOutEdge)
{
    cx::Corvex mesh = gridMesh(2, 1);
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    // 6 border edges and 4 convex corners.
    EXPECT_EQ(mesh.faceCount(), 2u + 6u + 4u);
    EXPECT_EQ(mesh.vertex(1).mValence, 4u);
    EXPECT_EQ(mesh.vertex(4).mValence, 4u);
    EXPECT_EQ(expectClosedRing(mesh, 2), 5u * 4u - 6u);
}

TEST(VirtualBorder, ConcaveCornerGetsItsOwnFace)
{
    // An L of three quads: cell 3 of the 2 x 2 grid left out, vertex 4 the reflex corner.
    cx::Corvex mesh = gridMesh(2, 2, {3});
    const uint32_t edgesBefore = mesh.edgeCount();
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    for (uint32_t e = edgesBefore; e < mesh.edgeCount(); ++e)
        EXPECT_FALSE(mesh.edge(e).hasVertex(4)) << "no out-edge leaves the reflex corner";
    // 8 border edges less the two the concave face takes, 5 convex corners, 1 concave corner.
    EXPECT_EQ(mesh.faceCount(), 3u + 6u + 5u + 1u);
    expectClosedRing(mesh, 3);
}

TEST(VirtualBorder, CrowdedConcaveCornersAreOrdinaryBorderVertices)
{
    // A U: the top middle cell of a 3 x 2 grid left out; its two reflex corners, 5 and 6, are
    // one border step apart.
    cx::Corvex mesh = gridMesh(3, 2, {4});
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    EXPECT_EQ(mesh.vertex(5).mValence, 5u);
    EXPECT_EQ(mesh.vertex(6).mValence, 5u);
    expectClosedRing(mesh, 5);
}

TEST(VirtualBorder, AClosedMeshIsLeftAsItIs)
{
    cx::Corvex mesh;
    for (int v = 0; v < 8; ++v)
        mesh.createVertex();
    mesh.mKnotIntervals = {1.0};
    ASSERT_TRUE(mesh.buildFromFaceLists(
        {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}, {}, {}, {}, {}));
    const uint32_t edges = mesh.edgeCount();
    ASSERT_TRUE(mesh.buildVirtualBorder(2.0));
    EXPECT_EQ(mesh.edgeCount(), edges);
    EXPECT_EQ(mesh.faceCount(), 6u);
    EXPECT_EQ(mesh.mKnotIntervals, (std::vector<double>{1.0, 2.0}));
}

TEST(VirtualBorder, APartOfAVirtualRingIsRefused)
{
    cx::Corvex mesh;
    mesh.createVertex();
    mesh.createVertex();
    mesh.mKnotIntervals = {1.0};
    ASSERT_TRUE(mesh.buildFromFaceLists({{0, 1, cx::FIRST_VIRTUAL_VERTEX, cx::FIRST_VIRTUAL_VERTEX + 1}}, {}, {},
                                        {}, {}));
    cxtest::ConsoleCapture console;
    EXPECT_FALSE(mesh.buildVirtualBorder(1.0));
    EXPECT_NE(mesh.buildError().find("only part of the virtual ring"), std::string::npos) << mesh.buildError();
}

} // namespace
