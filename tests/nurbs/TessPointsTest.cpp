/*
 * Checks that tessellated Bezier patches get the right points, normals, texture parameters and
 * pick points. Each test builds a control net and a mesh of (u, v) parameters, lets the evaluator
 * fill its output vectors, and compares entry i with the surface at mParams[i]. References come
 * from evaluating each parameter afresh, from the formula of a periodic spline, or from a
 * neighbouring patch. Meshes come in two kinds, plain grids and grids with junctions, because the
 * samples are laid out differently in each.
 */
#include "nurbs/TessPoints.h"

#include "fixtures/UniformBicubicTorus.h"
#include "nurbs/PatchEvaluator.h"
#include "nurbs/PatchTessMesh.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;
using Affine = cx4::Point<3, double, 0>;
using cx4::TessMeshData;
using cx4::TessParam;

// The seed makes a net repeatable, so two calls with the same count and seed give the same points.
// Weights are 1, which lets callers compare x, y and z directly with surface points.
std::vector<HPoint> randomNet(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-2.0, 2.0);
    std::vector<HPoint> net(static_cast<std::size_t>(count));
    for (HPoint& p : net)
        p = {coord(rng), coord(rng), coord(rng), 1.0};
    return net;
}

// Needs no surface. Density d gives (d + 1) x (d + 1) samples, which is where the counts 9, 25 and
// 289 in the tests come from.
TessMeshData plainGrid(int density)
{
    cx4::TessSettings settings;
    settings.mDensity = density;
    TessMeshData m;
    cx4::buildPatchTessMesh(settings, 0, m);
    return m;
}

// A mesh with junctions: the patch A of {"BC", "AA"} (its north side split in two).
TessMeshData junctionMesh(int density)
{
    // A grid of 2 x 2 cells: patch a fills both cells of the lower row, and two separate patches
    // sit above it. Their common corner at s = 1 falls inside the upper side of a. The surface is
    // destroyed on return and the mesh is handed back by value.
    cx4::CorvexSurface surface;
    cx4::FnPatch fn(&surface);
    const int32_t g = fn.createGrid().index();
    for (double x : {0.0, 1.0, 2.0}) {
        fn.insertGridKnot(g, 1, x, 0.0);
        fn.insertGridKnot(g, 2, x, 0.0);
    }
    const int32_t a = fn.createPatch(0x40004, 4).index();
    fn.setGridCell(g, 0, 0, a);
    fn.setGridCell(g, 1, 0, a);
    fn.setGridCell(g, 0, 1, fn.createPatch(0x40004, 4).index());
    fn.setGridCell(g, 1, 1, fn.createPatch(0x40004, 4).index());
    cx4::TessSettings settings;
    settings.mSurface = &surface;
    settings.mDensity = density;
    TessMeshData m;
    cx4::buildPatchTessMesh(settings, a, m);
    return m;
}

// The order of the cross product fixes the sign of the normal; swapping the tangents would turn it
// round.
Affine unitNormal(const cx4::PatchEvaluator& e)
{
    return cx4::cross(e.tangentU(), e.tangentV()).normalized().asVector();
}

// The tolerance is absolute and applies to each coordinate separately.
void expectNear(const Affine& a, const Affine& b, double tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Stepped (bicubic) points and normals against a fresh evaluation at each mesh parameter, on a
// plain grid and on a mesh with junctions, whose east and west sides are stepped along v.
TEST(TessPoints, BicubicSteppingMatchesPointEvaluation)
{
    std::vector<HPoint> rational = randomNet(16, 21u);
    // Scales whole homogeneous points, so positions stay put and only the weights vary. The factor
    // runs from 0.5 (k = 0) to 2.5 (k = 3); staying positive keeps the division by w well defined.
    for (int k = 0; k < 16; ++k)
        rational[k] = rational[k] * (0.5 + 0.2 * ((k * 7) % 11));
    for (const std::vector<HPoint>& net : {randomNet(16, 21u), rational}) {
        for (const TessMeshData& m : {plainGrid(4), junctionMesh(5), junctionMesh(1), junctionMesh(2)}) {
            SCOPED_TRACE(testing::Message() << m.pointCount() << " points, weight " << net[1].w);
            const cx4::BezierPatchView view{4, 4, net.data()};
            std::vector<Affine> points, normals;
            cx4::evalPatchTessPoints(m, view, points, normals);
            // Fatal, since both vectors are indexed up to the point count below.
            ASSERT_EQ(points.size(), m.pointCount());
            ASSERT_EQ(normals.size(), m.pointCount());
            for (uint32_t i = 0; i < m.pointCount(); ++i) {
                const cx4::PatchEvaluator e(net.data(), 4, 4, 4, m.mParams[i].u, m.mParams[i].v);
                const HPoint p = e.interpolateEnds();
                expectNear(points[i], {p.x / p.w, p.y / p.w, p.z / p.w}, 1e-12, "point");
                // Normals get a wider tolerance than points: normalizing divides by the length of
                // the cross product, which magnifies rounding where that length is small.
                expectNear(normals[i], unitNormal(e), 1e-9, "normal");
            }
        }
    }
    const std::vector<HPoint> net = randomNet(16, 21u);
    const TessMeshData m = plainGrid(4);
    std::vector<Affine> points, normals;
    cx4::evalPatchTessPoints(m, cx4::BezierPatchView{4, 4, net.data()}, points, normals);
    EXPECT_EQ(points.size(), 25u);
    // Exact equality: with weight 1 the first sample, at u = v = 0, is the first control point
    // itself.
    EXPECT_EQ(points.front(), (Affine{net[0].x, net[0].y, net[0].z}));
    // Stepped to the far corner by forward differences: equal up to rounding.
    expectNear(points.back(), {net[15].x, net[15].y, net[15].z}, 1e-14, "last corner");
}

TEST(TessPoints, OtherOrdersEvaluatePointByPointAndSnapNearZero)
{
    // 15 control points for orders 3 and 5, a net that is not bicubic.
    std::vector<HPoint> net = randomNet(15, 4u);
    for (HPoint& p : net)
        p.x = 1e-15; // every surface point has x = 1e-15 up to rounding
    const cx4::BezierPatchView view{3, 5, net.data()};
    for (const TessMeshData& m : {plainGrid(3), junctionMesh(3)}) {
        std::vector<Affine> points, normals;
        cx4::evalPatchTessPoints(m, view, points, normals);
        ASSERT_EQ(points.size(), m.pointCount());
        for (uint32_t i = 0; i < m.pointCount(); ++i) {
            const cx4::PatchEvaluator e(net.data(), 3, 3, 5, m.mParams[i].u, m.mParams[i].v);
            const HPoint p = e.interpolateEnds();
            // Must be exactly zero, not just close: the raw coordinate of about 1e-15 is snapped.
            EXPECT_EQ(points[i].x, 0.0);
            EXPECT_NEAR(points[i].y, p.y / p.w, 1e-13);
            expectNear(normals[i], unitNormal(e), 1e-12, "normal");
        }
    }
}

// A side whose control points coincide has no normal; every sample on it, stepped along u or v,
// gets the fixed (1, 0, 0).
TEST(TessPoints, PoleSideGetsTheFixedNormal)
{
    // The first four control points form the row v = 0. With all of them equal, the u tangent
    // vanishes along that side and so does the cross product.
    std::vector<HPoint> net = randomNet(16, 8u);
    for (int i = 0; i < 4; ++i)
        net[i] = {0.5, 0.5, 0.5, 1.0};
    const cx4::BezierPatchView view{4, 4, net.data()};
    for (const TessMeshData& m : {plainGrid(4), junctionMesh(4)}) {
        std::vector<Affine> points, normals;
        cx4::evalPatchTessPoints(m, view, points, normals);
        int onPole = 0;
        for (uint32_t i = 0; i < m.pointCount(); ++i)
            if (m.mParams[i].v == 0) {
                EXPECT_EQ(normals[i], (Affine{1, 0, 0})) << "at u = " << m.mParams[i].u;
                ++onPole;
            }
        // Density 4 puts five samples on this side, in the junction mesh too, since its split side
        // is the opposite one. The count also shows that the check inside the loop really ran.
        EXPECT_EQ(onPole, 5);
    }
}

TEST(TessPoints, OutputsAreAppendedAfterWhatIsThere)
{
    const std::vector<HPoint> net = randomNet(16, 2u);
    const TessMeshData m = junctionMesh(3);
    // Different starting sizes show that each vector is extended from its own end, with no common
    // offset.
    std::vector<Affine> points(2), normals(1);
    cx4::evalPatchTessPoints(m, cx4::BezierPatchView{4, 4, net.data()}, points, normals);
    EXPECT_EQ(points.size(), m.pointCount() + 2);
    EXPECT_EQ(normals.size(), m.pointCount() + 1);

    std::vector<TessParam> tex{{9, 9}};
    // Mapping onto the unit square must return the parameters unchanged, placed after the entry
    // already there.
    cx4::mapTessParams(m, {0, 0}, {1, 1}, tex);
    ASSERT_EQ(tex.size(), m.pointCount() + 1);
    for (uint32_t i = 0; i < m.pointCount(); ++i)
        EXPECT_EQ(tex[i + 1], m.mParams[i]);
    tex.clear();
    // The second corner may have the smaller v: here v runs downwards from 10 to 6, so (0.5, 0.5)
    // maps to (3, 8).
    cx4::mapTessParams(m, {2, 10}, {4, 6}, tex);
    for (uint32_t i = 0; i < m.pointCount(); ++i) {
        EXPECT_DOUBLE_EQ(tex[i].u, 2 + 2 * m.mParams[i].u);
        EXPECT_DOUBLE_EQ(tex[i].v, 10 - 4 * m.mParams[i].v);
    }
}

TEST(TessPoints, PickPointsKeepTheirWeights)
{
    std::vector<HPoint> net = randomNet(16, 3u);
    // Scales all four components, so the surface keeps its shape while its weight is 2 everywhere.
    for (HPoint& p : net)
        p = p * 2.0;
    // Set after the scaling, so that the tiny value is exactly what the first pick point has to
    // snap to zero.
    net[0].x = 2e-15;
    const TessMeshData m = plainGrid(2);
    std::vector<HPoint> picks;
    cx4::evalPatchPickPoints(m, cx4::BezierPatchView{4, 4, net.data()}, picks);
    ASSERT_EQ(picks.size(), 9u);
    // y and z are still multiplied by the weight, unlike the points of evalPatchTessPoints, which
    // are divided by it.
    EXPECT_EQ(picks[0], (HPoint{0.0, net[0].y, net[0].z, 2.0}));
    for (const HPoint& p : picks)
        EXPECT_DOUBLE_EQ(p.w, 2.0);
}

// Patches of the cache are read the same way as plain control points.
TEST(TessPoints, CachedPatchEqualsItsControlPoints)
{
    cx4::CorvexSurface surface;
    cx4::FnPatch fn(&surface);
    const std::vector<HPoint> net = randomNet(16, 17u);
    const int32_t p = fn.createPatch(0x40004, 4).index();
    for (int k = 0; k < 16; ++k)
        fn.setPatchPoint(p, k, net[k]);
    const TessMeshData m = plainGrid(3);
    std::vector<Affine> fromCache, fromView, normalsA, normalsB;
    cx4::evalPatchTessPoints(m, cx4::PatchHandle(&surface, p), fromCache, normalsA);
    cx4::evalPatchTessPoints(m, cx4::BezierPatchView{4, 4, net.data()}, fromView, normalsB);
    // Exact equality is intended: the same control points in the same order should go through the
    // same arithmetic.
    EXPECT_EQ(fromCache, fromView);
    EXPECT_EQ(normalsA, normalsB);
}

// The Bezier patches of a closed uniform bicubic B-spline surface, tessellated at density 16,
// reproduce the B-spline formula and its partial derivatives.
TEST(TessPoints, UniformBicubicSplineIsReproducedExactly)
{
    const cxtest::UniformBicubicTorus torus(8, 4);
    const TessMeshData m = plainGrid(16);
    HPoint patch[16];
    for (int j = 0; j < torus.rows; ++j)
        for (int i = 0; i < torus.columns; ++i) {
            torus.bezierPatch(i, j, patch);
            std::vector<Affine> points, normals;
            cx4::evalPatchTessPoints(m, cx4::BezierPatchView{4, 4, patch}, points, normals);
            // 17 x 17 samples per patch.
            ASSERT_EQ(points.size(), 289u);
            for (uint32_t k = 0; k < m.pointCount(); ++k) {
                const TessParam uv = m.mParams[k];
                const HPoint p = torus.point(i, j, uv.u, uv.v);
                // The last two arguments give the derivative order in u and in v.
                const HPoint du = torus.point(i, j, uv.u, uv.v, 1, 0);
                const HPoint dv = torus.point(i, j, uv.u, uv.v, 0, 1);
                // The w components are left out, so these vectors give tangent directions only as
                // long as the weight is constant over the patch.
                const HPoint n = cx4::cross({du.x, du.y, du.z, 0}, {dv.x, dv.y, dv.z, 0}).normalized();
                // Fatal checks end the test at the first bad sample instead of reporting hundreds.
                ASSERT_NEAR(points[k].x, p.x / p.w, 1e-12);
                ASSERT_NEAR(points[k].y, p.y / p.w, 1e-12);
                ASSERT_NEAR(points[k].z, p.z / p.w, 1e-12);
                ASSERT_NEAR(normals[k].x, n.x, 1e-9);
                ASSERT_NEAR(normals[k].y, n.y, 1e-9);
                ASSERT_NEAR(normals[k].z, n.z, 1e-9);
            }
        }
}

} // namespace

namespace {

// Splits a 4 x 4 net at u = 0.5 by de Casteljau on each row.
void splitAtHalfU(const HPoint* net, HPoint* left, HPoint* right)
{
    for (int j = 0; j < 4; ++j) {
        HPoint p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = net[j * 4 + i];
        // Each level halves the gaps between the remaining points; the first one goes to the left
        // net, the last one to the right net, which fills from its far end. A row 0, 2, 4, 8 gives
        // left 0, 1, 2, 3.25 and right 3.25, 4.5, 6, 8. Both halves contain the split point, so
        // they join exactly.
        for (int level = 0; level < 4; ++level) {
            left[j * 4 + level] = p[0];
            right[j * 4 + 3 - level] = p[3 - level];
            for (int i = 0; i + 1 < 4 - level; ++i)
                p[i] = 0.5 * (p[i] + p[i + 1]);
        }
    }
}

// One span of a smooth spline under the two halves of the span above it: the junction patch and
// its neighbours, each tessellated and evaluated on its own, meet point for point.
TEST(TessPoints, NeighboursAcrossAJunctionMeetWithoutCracks)
{
    const cxtest::UniformBicubicTorus torus(8, 4);
    HPoint below[16], above[16], left[16], right[16];
    torus.bezierPatch(2, 1, below);
    torus.bezierPatch(2, 2, above);
    splitAtHalfU(above, left, right);

    cx4::CorvexSurface surface;
    cx4::FnPatch fn(&surface);
    const int32_t g = fn.createGrid().index();
    // The middle knot has to be 0.5, where the upper span was split; otherwise equal s would not
    // mean the same surface point on both sides.
    for (double s : {0.0, 0.5, 1.0})
        fn.insertGridKnot(g, 1, s, 0.0);
    for (double t : {0.0, 1.0, 2.0})
        fn.insertGridKnot(g, 2, t, 0.0);
    auto addPatch = [&](const HPoint* net) {
        const int32_t p = fn.createPatch(0x40004, 4).index();
        for (int k = 0; k < 16; ++k)
            fn.setPatchPoint(p, k, net[k]);
        return p;
    };
    const int32_t a = addPatch(below), b = addPatch(left), c = addPatch(right);
    fn.setGridCell(g, 0, 0, a);
    fn.setGridCell(g, 1, 0, a);
    fn.setGridCell(g, 0, 1, b);
    fn.setGridCell(g, 1, 1, c);

    // The surface must be set, with the grid cells already filled, for the mesh of a to take in
    // the corner between b and c.
    cx4::TessSettings settings;
    settings.mSurface = &surface;
    settings.mDensity = 4;
    // Samples on the line t = 1, by grid s, with their point and normal.
    std::map<double, std::pair<Affine, Affine>> samples[2];
    for (int32_t patch : {a, b, c}) {
        TessMeshData m;
        cx4::buildPatchTessMesh(settings, patch, m);
        // Only a has a neighbour corner inside one of its sides.
        EXPECT_EQ(m.isPlainGrid(), patch != a);
        const cx4::PatchHandle h(&surface, patch);
        std::vector<Affine> points, normals;
        cx4::evalPatchTessPoints(m, h, points, normals);
        const auto [s0, t0] = h.lowerCorner();
        const auto [s1, t1] = h.upperCorner();
        for (uint32_t i = 0; i < m.pointCount(); ++i) {
            // Brings local parameters to grid coordinates, so samples of different patches can be
            // matched: u = 0.25 is s = 0.25 in a, 0.125 in b and 0.625 in c.
            const double s = s0 + m.mParams[i].u * (s1 - s0), t = t0 + m.mParams[i].v * (t1 - t0);
            // Exact comparison is enough: the line is v = 1 in a (0 + 1 * 1) and v = 0 in b and c.
            if (t == 1.0)
                samples[patch == a ? 0 : 1][s] = {points[i], normals[i]};
        }
    }
    ASSERT_EQ(samples[0].size(), 9u) << "the junction side carries both neighbours' samples";
    // Five samples from b and five from c, with s = 0.5 in both. The map keeps one entry for it,
    // the one from c, which is stored last.
    ASSERT_EQ(samples[1].size(), 9u);
    for (const auto& [s, junctionSide] : samples[0]) {
        SCOPED_TRACE(testing::Message() << "s " << s);
        // Looks up s as an exact double, so both sides must place their samples at identical
        // values. It has to stop the test before at(), which throws on a missing key.
        ASSERT_EQ(samples[1].count(s), 1u);
        const auto& [point, normal] = samples[1].at(s);
        expectNear(junctionSide.first, point, 1e-12, "point");
        // Unit normals can be compared although the u tangents of b and c are half as long as
        // those of a: splitting changes the length of a tangent, not its direction.
        expectNear(junctionSide.second, normal, 1e-9, "normal");
    }
}

} // namespace
