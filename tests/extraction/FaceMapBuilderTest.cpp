// Walks round faces into a vertex's frame, and the face parameter maps that place a regular
// vertex's blending function on the faces under its support or refuse it for the worker.
#include "fixtures/LegacyMeshes.h"

#include "extraction/FaceFrame.h"
#include "extraction/FaceMapBuilder.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

TEST(FaceWalk, EndsOnTheFirstRealCornerWithTheRotationOfItsHeading)
{
    // A unit square: in its frame the corner after edge 0 is the origin and edge 1 runs along
    // +s, so the corner after edge 2 lies at (1, 1).
    const cx::Corvex mesh = cxtest::buildLegacyGrid(1, 1);
    const cx::Face& face = mesh.face(0);
    const uint32_t origin = face.vertexAfter(0, mesh);
    cx::WalkPoint at{face.vertexAfter(2, mesh), 1.0, 1.0};
    const cx4::FaceFrame frame = cx::walkToFaceCorner(0, at, face.edgeAt(3), 2, mesh);
    EXPECT_EQ(frame.mCorner, origin);
    EXPECT_EQ(at.vertex, origin);
    EXPECT_DOUBLE_EQ(frame.mS, 0.0);
    EXPECT_DOUBLE_EQ(frame.mT, 0.0);
    EXPECT_EQ(frame.mRotation, 0);

    // Starting on the corner itself: no step, the rotation that of the heading given (the
    // arriving edge turns it once).
    for (const auto& [edge, heading, rotation] : {std::tuple{1u, 3, 3}, std::tuple{0u, 0, 2}}) {
        cx::WalkPoint corner{origin, 5.0, -2.0};
        const cx4::FaceFrame still = cx::walkToFaceCorner(0, corner, face.edgeAt(edge), heading, mesh);
        EXPECT_EQ(still.mS, 5.0);
        EXPECT_EQ(still.mT, -2.0);
        EXPECT_EQ(still.mRotation, rotation) << edge;
    }

    // Face coordinates into the frame, per rotation.
    cx4::FaceFrame placed;
    placed.mS = 10;
    placed.mT = 20;
    const double expected[4][2] = {{11, 22}, {9, 18}, {21, 8}, {19, 12}};
    for (int r = 0; r < 4; ++r) {
        placed.mRotation = r;
        double u = 0, v = 0;
        bool su = false, sv = false;
        placed.toVertexFrame(1, 0, u, su);
        placed.toVertexFrame(2, 1, v, sv);
        EXPECT_EQ(u, expected[r][0]) << r;
        EXPECT_EQ(v, expected[r][1]) << r;
        EXPECT_EQ(su, r >= 2);
    }
}

uint32_t vertexAt(uint32_t i, uint32_t j, uint32_t n) { return j * (n + 1) + i; }

TEST(FaceMapBuilder, PlacesTheSixteenFacesOfAGridVertexAndNoFaceBeyond)
{
    constexpr uint32_t n = 7;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    mesh.mExtractionType = 0;
    cx::FaceMapBuilder builder(mesh);
    std::vector<cx::FacePlacement> placements;
    double s[5], t[5];
    ASSERT_TRUE(builder.build(vertexAt(3, 3, n), placements, s, t));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i], i - 2.0);
        EXPECT_EQ(t[i], i - 2.0);
    }
    std::set<uint32_t> faces;
    for (const cx::FacePlacement& p : placements) {
        EXPECT_EQ(p.vertex, vertexAt(3, 3, n));
        EXPECT_EQ(p.frame.mRotation, placements[0].frame.mRotation); // one orientation on a grid
        faces.insert(p.frame.mFace);
    }
    std::set<uint32_t> support;
    for (uint32_t j = 1; j <= 4; ++j)
        for (uint32_t i = 1; i <= 4; ++i)
            support.insert(j * n + i);
    EXPECT_EQ(placements.size(), 16u);
    EXPECT_EQ(faces, support);

    // Placements append; a refused vertex appends nothing.
    EXPECT_TRUE(builder.build(vertexAt(2, 2, n), placements, s, t)); // border stars lie on its box
    EXPECT_EQ(placements.size(), 32u);
    EXPECT_FALSE(builder.build(vertexAt(1, 2, n), placements, s, t)); // a border star on its faces
    EXPECT_FALSE(builder.build(vertexAt(0, 2, n), placements, s, t)); // a star itself
    EXPECT_EQ(placements.size(), 32u);
    EXPECT_TRUE(builder.build(cx::FIRST_VIRTUAL_VERTEX + 1, placements, s, t));
    EXPECT_EQ(placements.size(), 32u);
}

TEST(FaceMapBuilder, RefusesAStarInsideTheSupportButNotOneOnItsBox)
{
    // Vertex (5, 5) counts as a star by its valence byte (the builder asks only isStarVertex).
    constexpr uint32_t n = 9;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    mesh.mExtractionType = 0;
    mesh.vertex(vertexAt(5, 5, n)).mValence = 5;
    ASSERT_TRUE(mesh.isStarVertex(vertexAt(5, 5, n)));
    cx::FaceMapBuilder builder(mesh);
    std::vector<cx::FacePlacement> placements;
    double s[5], t[5];
    EXPECT_FALSE(builder.build(vertexAt(4, 4, n), placements, s, t)); // (5, 5) inside [2, 6]^2

    EXPECT_TRUE(placements.empty());
    EXPECT_TRUE(builder.build(vertexAt(3, 3, n), placements, s, t)); // (5, 5) the corner of [1, 5]^2
    EXPECT_EQ(placements.size(), 16u);
}

TEST(FaceMapBuilder, RefusesAFaceWithoutFourCornersUnderTheSupport)
{
    // A 4 x 4 grid whose face (2, 1) has a fifth corner: vertex 4 of the row below is joined
    // to a new vertex in the middle of its lower side.
    const uint32_t n = 4;
    std::vector<cxtest::LegacyPoint> points;
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i)
            points.push_back({double(i), double(j), 0});
    points.push_back({2.5, 1.0, 0}); // vertex 25
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t a = vertexAt(i, j, n);
            if (i == 2 && j == 1)
                faces.push_back({a, 25, a + 1, a + n + 2, a + n + 1});
            else if (i == 2 && j == 0)
                faces.push_back({a, a + 1, a + n + 2, 25, a + n + 1});
            else
                faces.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    // Below the new vertex it is a T-junction (bit set), above it a fifth corner.
    std::vector<std::vector<bool>> bits(faces.size());
    bits[2] = {false, false, true, false, false};
    cx::Corvex mesh = cxtest::buildLegacyMesh(points, faces, bits);
    mesh.mExtractionType = 0;
    cx::FaceMapBuilder builder(mesh);
    std::vector<cx::FacePlacement> placements;
    double s[5], t[5];
    EXPECT_FALSE(builder.build(vertexAt(2, 2, n), placements, s, t));
    EXPECT_TRUE(placements.empty());
}

} // namespace
