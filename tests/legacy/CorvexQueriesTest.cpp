// The older mesh's queries (stars under both extraction types, compass faces, T-junction
// faces, the edges at a vertex, centroids, missing edges) and its recalculation bookkeeping.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using cxtest::legacyEdgeBetween;

// Two unit quads on a 2 x 1 face whose top side has a T-junction at vertex 3 (1, 1).
cx::Corvex tJunctionMesh()
{
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                     {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    return cxtest::buildLegacyMesh(points, {{0, 1, 4, 3, 2}, {2, 3, 6, 5}, {3, 4, 7, 6}},
                                   {{false, false, true, false, false}, {}, {}});
}

TEST(LegacyCorvexQueries, StarsUnderBothExtractionTypes)
{
    cx::Corvex tj = tJunctionMesh();
    cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    // A valence-5 vertex: the grid's middle with a fifth edge counted.
    cx::Corvex five = cxtest::buildLegacyGrid(2, 2);
    five.vertex(4).mValence = 5;
    cx::Corvex cube = cxtest::buildLegacyCube();
    for (const int32_t type : {1, 0}) {
        for (cx::Corvex* mesh : {&tj, &grid, &five, &cube})
            mesh->mExtractionType = type;
        EXPECT_TRUE(five.isStarVertex(4)) << type;
        EXPECT_FALSE(grid.isStarVertex(4)) << type;
        EXPECT_FALSE(tj.isStarVertex(3)) << type;
        EXPECT_TRUE(cube.isStarVertex(0)) << type;
        EXPECT_FALSE(grid.isStarVertex(cx::FIRST_VIRTUAL_VERTEX)) << type;
    }
    // Type 1 looks past the own face into the faces across its two edges at the vertex.
    tj.mExtractionType = 1;
    tj.vertex(3).mFace = 1;
    EXPECT_FALSE(tj.isStarVertex(3));

    // Type 0 counts a deleted vertex as no star and a faceless live one as a star.
    grid.mExtractionType = 0;
    grid.vertex(4).mFace = cx::NO_FACE;
    EXPECT_TRUE(grid.isStarVertex(4));
    grid.deleteVertex(4);
    EXPECT_FALSE(grid.isStarVertex(4));
}

TEST(LegacyCorvexQueries, ATypeOneStarTestBesideAMissingFaceHasNoTJunctionThere)
{
    // The bottom middle of a 2 x 1 grid: valence 3, one of its edges on the border.
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 1);
    ASSERT_EQ(grid.vertex(1).mValence, 3);
    EXPECT_TRUE(grid.isStarVertex(1));
}

TEST(LegacyCorvexQueries, CompassFaces)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    uint32_t faces[4];
    ASSERT_TRUE(grid.defaultCompassFaces(4, faces));
    // Ring f0 f1 f3 f2 read backwards from the own face.
    EXPECT_EQ(std::vector<uint32_t>(faces, faces + 4), (std::vector<uint32_t>{0, 2, 3, 1}));

    // Ring f0 f2 f1 with the T-junction in its first face (the big one): f0 covers slots 0
    // and 3.
    const cx::Corvex tj = tJunctionMesh();
    ASSERT_TRUE(tj.defaultCompassFaces(3, faces));
    EXPECT_EQ(std::vector<uint32_t>(faces, faces + 4), (std::vector<uint32_t>{0, 1, 2, 0}));
    EXPECT_FALSE(cxtest::buildLegacyCube().defaultCompassFaces(0, faces));

    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_TRUE(tj.tJunctionFaces(3, first, second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, cx::NO_FACE);
    EXPECT_FALSE(grid.tJunctionFaces(4, first, second));
    EXPECT_EQ(first, cx::NO_FACE);
    EXPECT_FALSE(grid.isTJunction(4));
}

TEST(LegacyCorvexQueries, EdgesAtAVertex)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    std::vector<uint32_t> edges;
    const uint32_t start = legacyEdgeBetween(grid, 4, 5);
    grid.collectVertexEdges(4, start, edges);
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges.front(), start);
    for (const uint32_t other : {1u, 3u, 7u})
        EXPECT_NE(std::find(edges.begin(), edges.end(), legacyEdgeBetween(grid, 4, other)), edges.end());

    // An open fan: every edge once.
    const cx::Corvex lShape = cxtest::buildLegacyGrid(2, 2, {3});
    edges.clear();
    lShape.collectVertexEdges(4, legacyEdgeBetween(lShape, 4, 1), edges);
    std::sort(edges.begin(), edges.end());
    std::vector<uint32_t> expected;
    for (const uint32_t other : {1u, 3u, 5u, 7u})
        expected.push_back(legacyEdgeBetween(lShape, 4, other));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(edges, expected);
}

TEST(LegacyCorvexQueries, CentroidOfTheRealCorners)
{
    cx::Corvex tj = tJunctionMesh();
    // The T-junction (1, 1) is no corner of the big face.
    const cx::Vertex::Point centre = tj.faceCentroid(0);
    EXPECT_EQ(centre, (cx::Vertex::Point{1.0, 0.5, 0.0, 1.0}));
    EXPECT_EQ(tj.faceCentroid(cx::NO_FACE), cx::Vertex::Point{});
}

TEST(LegacyCorvexQueries, MissingEdgesTakeTheOppositeInterval)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(1, 1);
    const uint32_t opposite = grid.face(0).edgeAt(3);
    cxtest::setLegacyInterval(grid, opposite, 2.5);
    grid.face(0).setEdgeAt(1, cx::NO_EDGE);
    const uint32_t before = grid.edgeCount();
    EXPECT_TRUE(grid.createMissingEdges());
    ASSERT_EQ(grid.edgeCount(), before + 1);
    const cx::Edge& made = grid.edge(before);
    EXPECT_EQ(grid.face(0).edgeAt(1), before);
    EXPECT_EQ(grid.knotInterval(made.mInterval), 2.5);
    EXPECT_EQ(made.mFace[0], 0u);
    EXPECT_EQ(made.mVertex[0], cx::NO_VERTEX);
    EXPECT_TRUE(grid.face(0).isVirtual());
    EXPECT_TRUE(grid.createMissingEdges());
    EXPECT_EQ(grid.edgeCount(), before + 1);
}

TEST(LegacyRecalculation, RelationsMirrorEachOther)
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(3, 3);
    mesh.recordRelation({1, 2}, 4, false);
    mesh.addRelation(1, 4);
    EXPECT_TRUE(mesh.mFaceVertices.empty());

    mesh.recordRelation({3, 7}, 2, true);
    mesh.recordRelation({7}, 5, false);
    mesh.copyFaceRelations(2, 2);
    mesh.face(5).setVirtual(true);
    mesh.copyFaceRelations(5, 6);
    EXPECT_EQ(mesh.mFaceVertices.count(6), 0u);
    mesh.face(5).setVirtual(false);
    mesh.copyFaceRelations(2, 8);
    std::set<uint32_t> vertices;
    mesh.faceVertices(8, vertices);
    EXPECT_EQ(vertices, (std::set<uint32_t>{3, 7}));
    cx4::sorted_vector<uint32_t> faces;
    mesh.vertexFaces(7, faces);
    EXPECT_EQ(std::vector<uint32_t>(faces.begin(), faces.end()), (std::vector<uint32_t>{2, 5, 8}));

    mesh.removeVertexRelations(7);
    EXPECT_EQ(mesh.mVertexFaces.count(7), 0u);
    vertices.clear();
    mesh.faceVertices(2, vertices);
    EXPECT_EQ(vertices, std::set<uint32_t>{3});
    mesh.removeFaceRelations(2);
    EXPECT_EQ(mesh.mFaceVertices.count(2), 0u);
    EXPECT_TRUE(mesh.mVertexFaces.at(3).contains(8));
    EXPECT_FALSE(mesh.mVertexFaces.at(3).contains(2));
    mesh.removeVertexRelations(99);
}

TEST(LegacyRecalculation, DirtyFacesAndFaceData)
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(2, 1);
    mesh.face(1).setFaceData(cx::safe_ptr<cx::FaceData>(std::make_shared<cx::FaceData>()));
    mesh.markFaceDirty(1);
    EXPECT_TRUE(mesh.mDirtyFaces.empty());

    std::set<uint32_t> fit;
    mesh.collectFitVertices(fit);
    EXPECT_EQ(fit.size(), mesh.vertexCount());

    // After a calculation: marked faces collect, and drop their data until all data went.
    mesh.mAllFacesDirty = false;
    mesh.recordRelation({1, 4}, 1, true);
    mesh.markFaceDirty(1);
    EXPECT_EQ(mesh.mDirtyFaces, std::set<uint32_t>{1});
    EXPECT_TRUE(mesh.face(1).faceData().isNull());
    EXPECT_TRUE(mesh.mReleasedFaceData.contains(1));
    fit.clear();
    mesh.collectFitVertices(fit);
    EXPECT_EQ(fit, (std::set<uint32_t>{1, 4}));

    mesh.face(0).setFaceData(cx::safe_ptr<cx::FaceData>(std::make_shared<cx::FaceData>()));
    mesh.releaseAllFaceData();
    EXPECT_TRUE(mesh.face(0).faceData().isNull());
    mesh.markFaceDirty(0);
    EXPECT_FALSE(mesh.mReleasedFaceData.contains(0));
}

} // namespace
