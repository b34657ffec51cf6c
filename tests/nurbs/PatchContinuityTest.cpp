// Continuity across patch joins: control-point distances of two curves across their common end,
// side nets in the walker's frame, the measured order on hand-made split patches in every walking
// direction, on a real surface, and the grid a face or its Elem answers.
#include "nurbs/PatchWalker.h"

#include "bfun/FnBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "geometry/BezierCurve.h"
#include "geometry/BezierJoin.h"
#include "grips/ExGrip.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

using namespace cx4;

namespace {

using HPoint = Point<3, double, 1>;

// A rational, non-planar bicubic net (S fastest).
std::vector<HPoint> baseNet()
{
    std::vector<HPoint> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            net.push_back({i + 0.3 * j * j, j + 0.2 * i * j, 0.1 * i * i - 0.05 * j + 0.02 * i * j * j, 1.0 + 0.1 * i});
    return net;
}

// One bicubic patch over [0, a + b] cut at a across S (alongS) or T into a low and a high patch
// of one grid; the other direction spans [0, 1].
struct SplitPair {
    CorvexSurface surface;
    int32_t grid = -1, low = -1, high = -1;
    bool alongS;
    double a, b;

    SplitPair(bool alongS_, double a_, double b_) : alongS(alongS_), a(a_), b(b_)
    {
        FnPatch fn(&surface);
        grid = fn.createGrid().index();
        for (double x : {0.0, a, a + b})
            fn.insertGridKnot(grid, alongS ? 1 : 2, x, 0.0);
        for (double x : {0.0, 1.0})
            fn.insertGridKnot(grid, alongS ? 2 : 1, x, 0.0);
        std::vector<HPoint> lowNet = baseNet(), highNet = baseNet();
        const double x = a / (a + b);
        keepPatchSide(alongS ? 3 : 0, x, 4, 4, lowNet.data());
        keepPatchSide(alongS ? 1 : 2, x, 4, 4, highNet.data());
        low = fn.createPatch(0x40004, 4).index();
        high = fn.createPatch(0x40004, 4).index();
        for (int k = 0; k < 16; ++k) {
            fn.setPatchPoint(low, k, lowNet[k]);
            fn.setPatchPoint(high, k, highNet[k]);
        }
        fn.setGridCell(grid, 0, 0, low);
        fn.setGridCell(grid, alongS ? 1 : 0, alongS ? 0 : 1, high);
    }
    // Adds d to the high patch's control points at distance k from the join.
    void bendHigh(int32_t k, const HPoint& d)
    {
        FnPatch fn(&surface);
        const PatchHandle p(&surface, high);
        for (int32_t m = 0; m < 4; ++m) {
            const uint16_t i = static_cast<uint16_t>(alongS ? k : m), j = static_cast<uint16_t>(alongS ? m : k);
            fn.setPatchPoint(high, i + 4 * j, p.controlPoint(i, j) + d);
        }
    }
    PatchGridHandle handle() { return PatchGridHandle(&surface, grid); }
    // A walker that has just walked the whole join line in direction dir (0 N, 1 E, 2 S, 3 W).
    PatchWalker walkedJoin(int32_t dir)
    {
        double s = 0, t = 0;
        if (alongS) {
            s = a;
            t = dir == 0 ? 0.0 : 1.0;
        } else {
            t = a;
            s = dir == 1 ? 0.0 : 1.0;
        }
        PatchWalker w(handle(), s, t, dir, 0, false);
        w.step(DBL_MAX);
        return w;
    }
};

} // namespace

TEST(PatchContinuity, JoinDistancesOfTheTwoPartsOfOneCurveVanish)
{
    // A cubic cut at 0.4: the left part covers 0.4 knot units, the right part 0.6.
    std::vector<HPoint> left = {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 1, 2}, {3, 0.5, 0, 1}};
    std::vector<HPoint> right = left;
    keepLeftPart(0.4, 3, left.data(), 1, 4, 1);
    keepRightPart(0.4, 3, right.data(), 1, 4, 1);
    double out[8] = {};
    EXPECT_EQ(joinDistances(left.data(), 4, 1, 0.4, right.data(), 4, 1, 0.6, 8, out), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out[k], 0.0, 1e-24) << k;

    // The same right part raised to degree 6 and read through a stride: seven points compared.
    std::vector<HPoint> raised(14);
    for (int k = 0; k < 4; ++k)
        raised[2 * k] = right[k];
    elevateBezierDegree(3, 6, raised.data(), 2, 1, 1);
    EXPECT_EQ(joinDistances(left.data(), 4, 1, 0.4, raised.data(), 7, 2, 0.6, 12, out), 7);
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(out[k], 0.0, 1e-20) << k;
    // m caps the count; a moved second point shows in entry 1 only among the first two.
    right[1].y += 0.5;
    EXPECT_EQ(joinDistances(left.data(), 4, 1, 0.4, right.data(), 4, 1, 0.6, 2, out), 2);
    EXPECT_NEAR(out[0], 0.0, 1e-24);
    EXPECT_NEAR(out[1], 0.25, 1e-12);
}

TEST(PatchContinuity, OrderAcrossSplitPatchesInEveryWalkingDirection)
{
    struct Case {
        const char* what;
        int32_t bendAt; // -1 none
        HPoint bend;
        int32_t raiseS, raiseT; // orders of the high patch after the bend
        int32_t expected;
    };
    const Case cases[] = {
        {"halves of one patch", -1, {}, 4, 4, 3},
        {"other second derivative", 2, {0, 0, 0.3, 0}, 4, 4, 1},
        {"other third derivative only", 3, {0, 0.2, 0, 0}, 4, 4, 2},
        {"crease", 1, {0, 0, 0.3, 0}, 4, 4, 0},
        {"other weights next to the join", 1, {0, 0, 0, 0.5}, 4, 4, 0},
        {"positions apart", 0, {0, 0, 0.01, 0}, 4, 4, -1},
        {"rows of 4 and 7 points", -1, {}, 7, 7, 3},
        {"7 points across, other second derivative", 2, {0.3, 0, 0, 0}, 7, 4, 1},
    };
    for (const Case& c : cases) {
        for (const bool alongS : {true, false}) {
            for (int32_t dir = 0; dir < 4; ++dir) {
                // Walks along the join only: north/south on a line of constant S, east/west of T.
                if (alongS != (dir == 0 || dir == 2))
                    continue;
                SplitPair p(alongS, 0.75, 1.25);
                if (c.bendAt >= 0)
                    p.bendHigh(c.bendAt, c.bend);
                if (c.raiseS != 4 || c.raiseT != 4) // orders across the join and along it
                    FnPatch(&p.surface).elevatePatch(p.high, alongS ? c.raiseS : c.raiseT, alongS ? c.raiseT : c.raiseS);
                PatchWalker w = p.walkedJoin(dir);
                ASSERT_TRUE(w.Valid);
                ASSERT_DOUBLE_EQ(w.StepLength, 1.0) << c.what;
                const double s = w.S, t = w.T;
                EXPECT_EQ(w.continuityOrder(1e-8), c.expected) << c.what << " alongS " << alongS << " dir " << dir;
                // Only the compass cache may change.
                EXPECT_EQ(w.S, s);
                EXPECT_EQ(w.T, t);
                EXPECT_EQ(w.StepDir, dir);
                EXPECT_TRUE(w.CacheValid);
            }
        }
    }
}

TEST(PatchContinuity, SideNetsInTheWalkersFrame)
{
    SplitPair p(true, 0.75, 1.25);
    // Facing north up the join: side 2 is the low patch, read as it is (x along S, y along T).
    PatchWalker w = p.walkedJoin(0);
    PatchWalker::SideNet net;
    double lengths[2] = {};
    int32_t orders[2] = {};
    ASSERT_TRUE(w.extractSideNet(2, net, lengths, orders));
    EXPECT_EQ(orders[0], 4);
    EXPECT_EQ(orders[1], 4);
    EXPECT_DOUBLE_EQ(lengths[0], 0.75);
    EXPECT_DOUBLE_EQ(lengths[1], 1.0);
    const PatchHandle low(&p.surface, p.low);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            const HPoint e = low.controlPoint(static_cast<uint16_t>(k), static_cast<uint16_t>(r));
            EXPECT_NEAR(net[r * 4 + k].x, e.x, 1e-14);
            EXPECT_NEAR(net[r * 4 + k].w, e.w, 1e-14);
        }
    // Side 1, the high patch: x starts on the join and keeps the whole patch.
    ASSERT_TRUE(w.extractSideNet(1, net, lengths, orders));
    EXPECT_DOUBLE_EQ(lengths[0], 1.25);
    EXPECT_NEAR(net[0].x, low.controlPoint(3, 0).x, 1e-14);

    // Facing south down it, the high patch lies behind on the left, turned twice.
    PatchWalker back = p.walkedJoin(2);
    ASSERT_TRUE(back.extractSideNet(2, net, lengths, orders));
    const PatchHandle high(&p.surface, p.high);
    EXPECT_NEAR(net[0].x, high.controlPoint(3, 3).x, 1e-14);
    EXPECT_NEAR(net[3].x, high.controlPoint(0, 3).x, 1e-14);

    // Without a step the window is the iso-curve at the walker: every row the same.
    PatchWalker still(p.handle(), 0.75, 0.4, 0, 0, false);
    ASSERT_TRUE(still.extractSideNet(2, net, lengths, orders));
    for (int r = 1; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(net[r * 4 + k].x, net[k].x, 1e-14);
            EXPECT_NEAR(net[r * 4 + k].z, net[k].z, 1e-14);
        }
    EXPECT_DOUBLE_EQ(lengths[1], 0.4);
}

TEST(PatchContinuity, UnmeasurableJoins)
{
    SplitPair p(true, 0.75, 1.25);
    // On the grid's outer side nothing lies behind on the left.
    PatchWalker edge(p.handle(), 0.0, 0.0, 0, 0, false);
    edge.step(DBL_MAX);
    EXPECT_EQ(edge.continuityOrder(1e-8), -2);
    PatchWalker::SideNet net;
    double lengths[2] = {};
    int32_t orders[2] = {};
    EXPECT_FALSE(edge.extractSideNet(2, net, lengths, orders));
    // A patch of scalar coefficients cannot be compared.
    SplitPair q(true, 0.75, 1.25);
    FnPatch fn(&q.surface);
    const int32_t scalar = fn.createPatch(0x40004, 1).index();
    fn.setGridCell(q.grid, 1, 0, scalar);
    EXPECT_EQ(q.walkedJoin(0).continuityOrder(1e-8), -2);
    // The invalid walker.
    PatchWalker none;
    EXPECT_EQ(none.continuityOrder(1e-8), -2);
}

namespace {

struct GridSurface {
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    GridSurface()
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, 10, 10);
        manip.commitStep();
        cxtest::addVertexGrips(surface);
        // A cubic polynomial of the grid and one raised grip: C2 but not C3 near it.
        auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
        for (int32_t j = 0; j <= 10; ++j)
            for (int32_t i = 0; i <= 10; ++i)
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] =
                    HPoint{1.0 * i, 1.0 * j, 0.05 * i * i * j - 0.02 * j * j * j, 1.0};
        grips[static_cast<uint32_t>(mesh.gridVert(3, 3))].z += 1.0;
    }
};

} // namespace

TEST(PatchContinuity, UniformCubicFacesJoinC2AndPolynomialOnesC3)
{
    GridSurface g;
    // Up the edge from (3, 2) to (3, 3): faces on both sides see the raised grip.
    PatchWalker w(VertHandle(g.mesh.gridVert(3, 2), &g.surface), g.mesh.edge(g.mesh.gridVertNumber(3, 2), g.mesh.gridVertNumber(3, 3)));
    ASSERT_TRUE(w.Valid);
    w.step(DBL_MAX);
    ASSERT_TRUE(w.Valid);
    EXPECT_GT(w.StepLength, 0.0);
    EXPECT_EQ(w.continuityOrder(1e-8), 2);
    // Far from it the surface is one cubic polynomial.
    PatchWalker far(VertHandle(g.mesh.gridVert(6, 5), &g.surface), g.mesh.edge(g.mesh.gridVertNumber(6, 5), g.mesh.gridVertNumber(6, 6)));
    ASSERT_TRUE(far.Valid);
    far.step(DBL_MAX);
    EXPECT_EQ(far.continuityOrder(1e-8), 3);
}

TEST(PatchContinuity, FindPatchGridOfAFaceAndOfItsElem)
{
    GridSurface g;
    const FaceHandle face(g.mesh.gridFace(2, 2), &g.surface);
    EXPECT_EQ(findPatchGrid(face, -1, false).index(), -1);
    const PatchGridHandle built = findPatchGrid(face, -1, true);
    ASSERT_NE(built.index(), -1);
    EXPECT_EQ(built.ownerFace().index(), face.index());
    EXPECT_EQ(findPatchGrid(face, -1, false).index(), built.index());
    // Any other element value asks the face's Elem, whose grid it answers.
    const ElemRef head = FnBFun(&g.surface).getFaceHeadElem(static_cast<uint32_t>(face.index()));
    EXPECT_EQ(findPatchGrid(face, 0, false).index(), head.patchGrid().index());
    EXPECT_EQ(findPatchGrid(face, 7, true).index(), head.patchGrid().index());
    // A face beyond the element table has no Elem.
    const PatchGridHandle none = findPatchGrid(FaceHandle(100000, &g.surface), 0, false);
    EXPECT_EQ(none.index(), -1);
    EXPECT_EQ(none.geometry(), nullptr);
}
