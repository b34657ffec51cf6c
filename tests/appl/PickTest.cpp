// Screen-space picks with the matrices of a real OpenGL context: clicks, hovers and boxes
// over a grid whose pixels are known from a plain orthographic projection.
#include "appl/Modeler.h"
#include "appl/PickSet.h"

#include "fixtures/SquareGrid.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "platform/OffscreenView.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace {

using HPoint = cx4::Point<3, double, 1>;
constexpr int kSize = 64;


class PickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = cxplat::OffscreenView::create(kSize, kSize);
        ASSERT_TRUE(view && view->makeCurrent());
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -5, 5);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override { cxplat::OffscreenView::releaseCurrent(); }

    // The window pixel (y down) of a model point: the orthographic camera by hand.
    static std::array<int32_t, 2> pixelOf(const HPoint& p)
    {
        return {static_cast<int32_t>(std::lround((p.x + 2) / 4 * kSize)),
                static_cast<int32_t>(std::lround(kSize - (p.y + 2) / 4 * kSize))};
    }

    std::unique_ptr<cxplat::OffscreenView> view;
};

TEST_F(PickTest, EmptySpaceGivesNoElement)
{
    cxtest::TestMesh mesh;
    const auto surface = cxtest::squareGrid(2, 1, nullptr, &mesh);
    const int32_t corner[2] = {2, 2}; // model (-1.9, 1.9)
    for (auto pick : {&cxModeler::PickGrip, &cxModeler::PickEdge, &cxModeler::PickFace}) {
        cx4::TopoI out{7, 7};
        pick(surface.get(), corner, out);
        EXPECT_EQ(out, (cx4::TopoI{-1, -1}));
    }
    cx4::TopoI untouched{7, 7};
    cxModeler::PickGrip(nullptr, corner, untouched);
    cxModeler::PickGrip(surface.get(), nullptr, untouched);
    EXPECT_EQ(untouched, (cx4::TopoI{7, 7}));
}

TEST_F(PickTest, ControlPointPicksAgreeWithAPlainProjection)
{
    cxtest::TestMesh mesh;
    const auto surface = cxtest::squareGrid(3, 1.5, [](int32_t i, int32_t j) { return 0.3 * i - 0.2 * j; }, &mesh);
    const auto& grips = cx4::findGripExtension(*surface)->grips();
    for (auto it = grips.begin(); !it.atEnd(); ++it) {
        const auto at = pixelOf(grips[it.index()]);
        cx4::TopoI out;
        cxModeler::PickGrip(surface.get(), at.data(), out);
        EXPECT_EQ(out, (cx4::TopoI{static_cast<int32_t>(it.index()), 4})) << it.index();
    }
}

TEST_F(PickTest, EqualDepthsGoToTheLowerIndexAndNearerWins)
{
    cxtest::TestMesh mesh;
    const auto surface = cxtest::squareGrid(2, 1, nullptr, &mesh);
    // The four edges at the middle vertex lie at one depth: the lowest index wins.
    const int32_t middle = mesh.gridVertNumber(1, 1);
    const int32_t around[] = {mesh.edge(middle, mesh.gridVertNumber(0, 1)), mesh.edge(middle, mesh.gridVertNumber(2, 1)),
                              mesh.edge(middle, mesh.gridVertNumber(1, 0)), mesh.edge(middle, mesh.gridVertNumber(1, 2))};
    const int32_t centre[2] = {kSize / 2, kSize / 2};
    cx4::TopoI out;
    cxModeler::PickEdge(surface.get(), centre, out);
    EXPECT_EQ(out, (cx4::TopoI{*std::min_element(std::begin(around), std::end(around)), 0}));

    // Raised towards the viewer, the highest-numbered of them is nearer and wins.
    auto& grips = cx4::findGripExtension(*surface)->grips();
    const int32_t highest = *std::max_element(std::begin(around), std::end(around));
    const cx4::LinkData& link = cx4::linkOrNone(*surface, cx4::edgeOrNone(*surface, highest).Link);
    const int32_t far = link.Vert == mesh.vert(middle) ? cx4::linkOrNone(*surface, link.Next).Vert : link.Vert;
    grips[static_cast<uint32_t>(far)].z = 1.0;
    cxModeler::PickEdge(surface.get(), centre, out);
    EXPECT_EQ(out, (cx4::TopoI{highest, 0}));
}

TEST_F(PickTest, BoxesEncloseFromTheLeftAndTouchFromTheRight)
{
    cxtest::TestMesh mesh;
    const auto surface = cxtest::squareGrid(4, 2, nullptr, &mesh); // vertices 16 pixels apart, from 0 to 64
    const cx4::FnGrip fn(*surface);
    // A box round the lower-left 2 x 2 faces' vertices, corners at pixels 0..40 x 24..64.
    const int32_t left[4] = {0, 24, 40, 64};
    const int32_t right[4] = {40, 24, 0, 64};
    const int32_t swapped[4] = {0, 64, 40, 24};
    std::set<cx4::TopoI> enclosed, touched, same;
    ASSERT_TRUE(cxModeler::PickEdgesInBox(surface.get(), left, enclosed));
    ASSERT_TRUE(cxModeler::PickEdgesInBox(surface.get(), right, touched));
    ASSERT_TRUE(cxModeler::PickEdgesInBox(surface.get(), swapped, same));
    EXPECT_EQ(same, enclosed);
    const auto inside = [&](int32_t vert) {
        const auto px = pixelOf(fn.getVertPosition(vert));
        return px[0] >= 0 && px[0] <= 40 && px[1] >= 24 && px[1] <= 64;
    };
    std::size_t bothIn = 0, oneIn = 0;
    for (auto it = surface->edges().begin(); !it.atEnd(); ++it) {
        const cx4::LinkData& link = cx4::linkOrNone(*surface, (*it).Link);
        const bool a = inside(link.Vert), b = inside(cx4::linkOrNone(*surface, link.Next).Vert);
        const cx4::TopoI edge{static_cast<int32_t>(it.index()), 0};
        EXPECT_EQ(enclosed.count(edge), a && b ? 1u : 0u) << it.index();
        EXPECT_EQ(touched.count(edge), a || b ? 1u : 0u) << it.index();
        bothIn += a && b;
        oneIn += a != b;
    }
    EXPECT_EQ(bothIn, 12u);
    EXPECT_GT(oneIn, 0u);

    std::set<cx4::TopoI> faces{{99, 1}};
    ASSERT_TRUE(cxModeler::PickFacesInBox(surface.get(), left, faces));
    EXPECT_EQ(faces.size(), 4u);
    ASSERT_TRUE(cxModeler::PickFacesInBox(surface.get(), right, faces));
    EXPECT_EQ(faces.size(), 9u);
    const int32_t nowhere[4] = {200, 200, 300, 300};
    EXPECT_FALSE(cxModeler::PickGripsInBox(surface.get(), nowhere, faces));
    EXPECT_TRUE(faces.empty());
}

TEST_F(PickTest, AStraightDragIsAOnePixelBox)
{
    cxtest::TestMesh mesh;
    const auto surface = cxtest::squareGrid(4, 2, nullptr, &mesh);
    // Down the column of control points at x = 0 (pixel 32), from the top to the bottom.
    const int32_t line[4] = {32, 0, 32, 64};
    std::set<cx4::TopoI> grips;
    ASSERT_TRUE(cxModeler::PickGripsInBox(surface.get(), line, grips));
    EXPECT_EQ(grips.size(), 5u);
    for (const cx4::TopoI& g : grips)
        EXPECT_EQ(cx4::findGripExtension(*surface)->grips()[static_cast<uint32_t>(g.index)].x, 0.0);
}

TEST_F(PickTest, APickSquareInsideOneLargeTriangleStillPicksTheFace)
{
    // One face far larger than the view: the 8-pixel square, off the diagonal through the
    // face's middle, meets no triangle side.
    cxtest::TestMesh mesh;
    const auto surface = cxtest::squareGrid(1, 40, [](int32_t i, int32_t) { return 2.0 * i - 1.0; }, &mesh);
    const int32_t centre[2] = {kSize / 2 + 16, kSize / 2};
    cx4::TopoI out;
    cxModeler::PickFace(surface.get(), centre, out);
    EXPECT_EQ(out, (cx4::TopoI{mesh.gridFace(0, 0), 1}));

    cxPickSet set(surface.get());
    const int32_t rect[4] = {centre[0] - 4, centre[1] - 4, centre[0] + 4, centre[1] + 4};
    cxModeler::SetPickMatrix(set, rect);
    std::vector<cxPickHit> hits;
    set.pickFaces(hits, false);
    ASSERT_EQ(hits.size(), 1u);
    // The depth of the nearest corner of the triangle under the square: below the middle.
    EXPECT_LT(hits[0].depth, 0.5);
}

} // namespace

namespace {

// Whether the box of the eight corners' images (divided by w) meets the unit cube: by hand.
bool cornersReachUnitCube(const cx4::Matrix4& m, const double box[6])
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int i = 0; i < 8; ++i) {
        const double p[4] = {box[i & 1 ? 1 : 0], box[i & 2 ? 3 : 2], box[i & 4 ? 5 : 4], 1.0};
        double q[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                q[r] += m(r, c) * p[c];
        for (int k = 0; k < 3; ++k) {
            const double v = q[3] == 0 || q[3] == 1 ? q[k] : q[k] / q[3];
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (!(lo[k] <= 1 && hi[k] >= 0))
            return false;
    return true;
}

TEST(PickSetBoxes, ABoxReachesThePickVolumeExactlyWhenItsCornersImagesDo)
{
    // A turned parallel view (the affine case) and a perspective one.
    cx4::Matrix4 turned = cx4::Matrix4::identity();
    turned(0, 0) = 0.8, turned(0, 1) = -0.6, turned(1, 0) = 0.6, turned(1, 1) = 0.8, turned(0, 3) = 3;
    cx4::Matrix4 perspective = turned;
    perspective(3, 2) = 0.25;
    for (const cx4::Matrix4& r : {turned, perspective}) {
        cxPickSet set;
        set.setMatrix(r, 2.0, 4.0, -1.0, 1.0, -2.0, 2.0);
        int reached = 0;
        for (int i = 0; i < 400; ++i) {
            const double x = -3 + 0.3 * (i % 20), y = -3 + 0.3 * (i / 20), w = 0.05 + 0.01 * (i % 7);
            const double box[6] = {x, x + w, y, y + 2 * w, -0.5, 0.5 + w};
            EXPECT_EQ(set.boxOverlaps(box), cornersReachUnitCube(set.matrix(), box)) << i;
            reached += set.boxOverlaps(box);
        }
        EXPECT_GT(reached, 0);
        EXPECT_LT(reached, 400);
    }
}

} // namespace
