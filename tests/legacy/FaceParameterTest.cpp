// Face parameters of the older mesh carried into a neighbour's frame and off a rim, and the
// support walk's region rules.
#include "fixtures/LegacyMeshes.h"
#include "legacy/Corvex.h"
#include "legacy/FaceParameter.h"
#include "legacy/VertexSupport.h"

#include <gtest/gtest.h>

namespace {

// Two unit quads side by side; face 0 spans x 0..1, face 1 x 1..2, both y 0..1. Face 0's
// frame is s = y, t = 1 - x; face 1's, as built here, either s = y, t = 2 - x (turned like
// face 0) or s = x - 1, t = y (a quarter turn).
cx::Corvex twoQuads(bool turned)
{
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    const std::vector<uint32_t> second = turned ? std::vector<uint32_t>{4, 1, 2, 5} : std::vector<uint32_t>{1, 2, 5, 4};
    return cxtest::buildLegacyMesh(points, {{0, 1, 4, 3}, second});
}

TEST(LegacyFaceParameter, IntoANeighboursFrame)
{
    const cx::FaceParameter p(0.25, 0.5, 0); // x 0.5, y 0.25
    const cx::FaceParameter alike = p.mapToFace(1, twoQuads(false));
    EXPECT_EQ(alike, cx::FaceParameter(0.25, 1.5, 1));
    const cx::FaceParameter quarter = p.mapToFace(1, twoQuads(true));
    EXPECT_EQ(quarter, cx::FaceParameter(-0.5, 0.25, 1));
    EXPECT_FALSE(p.mapToFace(cx::NO_FACE, twoQuads(false)).isValid());
}

TEST(LegacyFaceParameter, ToLocalFrameUndoesEachCode)
{
    const double u0 = 2.0;
    const double v0 = -1.0;
    const double s = 0.5;
    const double t = 0.25;
    // R_B(s, t) for B = 0..3.
    const double mapped[4][2] = {{s, t}, {-s, -t}, {-t, s}, {t, -s}};
    for (int32_t code = 0; code < 4; ++code) {
        cx::FaceParameter p(u0 + mapped[code][0], v0 + mapped[code][1], 7, 3);
        EXPECT_EQ(p.toLocalFrame(9, u0, v0, code), code);
        EXPECT_EQ(p, cx::FaceParameter(s, t, 9, 0)) << code;
    }
}

TEST(LegacyFaceParameter, OffTheRimOfABorderFace)
{
    cx::Corvex mesh = twoQuads(false);
    cx::FaceParameter regular(1.0, 0.5, 0);
    EXPECT_TRUE(regular.moveToRegularFace(mesh));
    EXPECT_EQ(regular.face, 0u);

    mesh.face(0).setBorder(true);
    cx::FaceParameter middle(0.5, 0.5, 0);
    EXPECT_FALSE(middle.moveToRegularFace(mesh));
    // On face 0's rim t = 0 (x = 1), the edge shared with face 1.
    cx::FaceParameter rim(0.25, 0.0, 0);
    EXPECT_TRUE(rim.moveToRegularFace(mesh));
    EXPECT_EQ(rim, cx::FaceParameter(0.25, 1.0, 1));
    mesh.face(1).setBorder(true);
    cx::FaceParameter stays(0.25, 0.0, 0);
    EXPECT_FALSE(stays.moveToRegularFace(mesh));
    EXPECT_EQ(stays.face, 0u);
}

TEST(LegacyVertexSupport, RegionRules)
{
    EXPECT_EQ(cx::VertexSupport::crossSide(1, 0), 6);
    EXPECT_TRUE(cx::VertexSupport::sideAllowed(0, 6));
    EXPECT_FALSE(cx::VertexSupport::sideAllowed(3, 6));
    EXPECT_FALSE(cx::VertexSupport::sideAllowed(0, 8));
    EXPECT_EQ(cx::VertexSupport::crossSide(3, 4), 4);
    const cx::VertexSupport::Box box{0, 1, 0, 1};
    EXPECT_TRUE(cx::VertexSupport::mayReachBox(box, {0, 0.5, 0.5}, {0, 5, 5}));
    EXPECT_FALSE(cx::VertexSupport::mayReachBox(box, {0, -1, 0.5}, {0, 0, 0.7}));
    EXPECT_TRUE(cx::VertexSupport::mayReachBox(box, {0, -1, 0.5}, {0, 2, 0.5}));
    const cx::Corvex mesh = twoQuads(false);
    const auto far = cx::VertexSupport::stepAcrossEdge(mesh, {cxtest::legacyEdgeBetween(mesh, 1, 4), 1, 0.5, 0.5, 1});
    EXPECT_EQ(far.vertex, 4u);
    EXPECT_EQ(far.t, 1.5);
}

} // namespace
