/*
 * Checks the modeler's path from raw B-spline arrays to a surface, from a surface to a sheet body,
 * and from several sheets to sewn bodies. The helpers at the top build small surfaces whose
 * points, edges and boxes can be worked out by hand, and the tests either compare those numbers or
 * spoil one input and expect a failure result. Results come back through an output pointer, which
 * a refused call leaves empty, so several tests fill it beforehand to see it cleared.
 */
#include "platform/HostModeler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using cxplat::HostBody;
using cxplat::HostBodyShape;
using cxplat::HostModeler;
using cxplat::HostSurface;
using BodyPtr = std::shared_ptr<const HostBody>;
using SurfacePtr = std::shared_ptr<const HostSurface>;

// A surface in the arrays the add-in hands to the host.
struct SurfaceArrays {
    // In order: order in u, order in v, point count in v, point count in u, two entries that stay
    // 0 in the accepted surfaces, and the coordinates per point. The count for v comes before the
    // one for u, which is easy to get wrong.
    std::vector<int32_t> properties;
    // A knot vector has as many entries as points plus order in its direction. The points array
    // holds the u count times the v count times the dimension.
    std::vector<double> uKnots, vKnots, points;
};

// Cubic in u (4 points), linear in v (2 points), weights 1: points (i, 3 j, i j).
SurfaceArrays cubicByLinear()
{
    SurfaceArrays s;
    // The sizes follow from these: 4 + 4 = 8 knots in u, 2 + 2 = 4 in v, and 4 * 2 * 4 = 32
    // coordinates.
    s.properties = {4, 2, 2, 4, 0, 0, 4};
    s.uKnots = {0, 0, 0, 0, 1, 1, 1, 1};
    s.vKnots = {0, 0, 1, 1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            s.points.insert(s.points.end(), {double(i), 3.0 * j, double(i * j), 1});
    return s;
}

// A flat bilinear patch over [x0, x1] x [0, 1] at height z.
SurfaceArrays flatPatch(double x0, double x1, double z = 0)
{
    SurfaceArrays s;
    s.properties = {2, 2, 2, 2, 0, 0, 4};
    s.uKnots = s.vKnots = {0, 0, 1, 1};
    // With equal weights, u maps evenly onto x and v onto y: on flatPatch(0, 2), u = 0.25 lies at
    // x = 0.5.
    s.points = {x0, 0, z, 1, x1, 0, z, 1, x0, 1, z, 1, x1, 1, z, 1};
    return s;
}

HRESULT make(const SurfaceArrays& s, SurfacePtr* out)
{
    return HostModeler().createBsplineSurface(s.properties, s.uKnots, s.vKnots, s.points, out);
}

// EXPECT is used because googletest's ASSERT needs a function returning void. After a failure the
// result is null, so a caller has to test it before dereferencing.
SurfacePtr surfaceOf(const SurfaceArrays& s)
{
    SurfacePtr surface;
    EXPECT_EQ(make(s, &surface), S_OK);
    return surface;
}

BodyPtr sheetOf(const SurfaceArrays& s)
{
    const SurfacePtr surface = surfaceOf(s);
    BodyPtr sheet;
    if (surface) {
        // The range 0 to 1 in both directions is the full extent of the knots that both array
        // builders above use.
        EXPECT_EQ(HostModeler().createSheetBody(*surface, std::vector<double>{0, 1, 0, 1}, &sheet), S_OK);
    }
    return sheet;
}

void expectPoint(const std::array<double, 3>& p, double x, double y, double z)
{
    EXPECT_NEAR(p[0], x, 1e-12);
    EXPECT_NEAR(p[1], y, 1e-12);
    EXPECT_NEAR(p[2], z, 1e-12);
}

TEST(ModelerSurface, ReadsCountsAndPointsInTheHostLayout)
{
    const SurfacePtr surface = surfaceOf(cubicByLinear());
    ASSERT_TRUE(surface);
    // The u index runs fastest; the corners are the corner control points.
    expectPoint(surface->evaluate(0, 0), 0, 0, 0);
    expectPoint(surface->evaluate(1, 0), 3, 0, 0);
    expectPoint(surface->evaluate(0, 1), 0, 3, 0);
    expectPoint(surface->evaluate(1, 1), 3, 3, 3);
    // Halfway, x is 1.5, y is 3 * 0.5 = 1.5 and z is 1.5 * 0.5 = 0.75.
    expectPoint(surface->evaluate(0.5, 0.5), 1.5, 1.5, 0.75);
    // The last entry is 0 although the points carry weights, because all of them are 1; the arc in
    // the next test has a differing weight and gives 1.
    const std::array<double, HostSurface::kParameterizationSize> expected = {0, 1, 0, 1, 4, 2, 4, 2, 0, 0, 0};
    EXPECT_EQ(surface->parameterization(), expected);
}

TEST(ModelerSurface, TakesWeightsAsTheFourthCoordinate)
{
    // A quarter circle of radius 1 swept along z: the classic rational quadratic arc.
    SurfaceArrays s;
    s.properties = {3, 2, 2, 3, 0, 0, 4};
    s.uKnots = {0, 0, 0, 1, 1, 1};
    s.vKnots = {0, 0, 1, 1};
    // The middle point (1, 1) gets this weight, and coordinates are not multiplied by it. At u =
    // 0.5, x and y are both (0.25 + 0.5w) / (0.5 + 0.5w) = 0.6036 / 0.8536 = 0.7071, which is
    // radius 1. Points read as already multiplied would miss the circle.
    const double w = std::sqrt(0.5);
    for (double z : {0.0, 2.0})
        s.points.insert(s.points.end(), {1, 0, z, 1, 1, 1, z, w, 0, 1, z, 1});
    const SurfacePtr surface = surfaceOf(s);
    ASSERT_TRUE(surface);
    for (double u : {0.25, 0.5, 0.8}) {
        const auto p = surface->evaluate(u, 0.5);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12) << "u = " << u;
        EXPECT_NEAR(p[2], 1.0, 1e-12);
    }
    EXPECT_EQ(surface->parameterization()[10], 1.0);

    s.properties[cxplat::kBsplineDimension] = 3;
    // Without weights a point takes three numbers, so 3 * 2 points need 18; the knots stay as they
    // are.
    s.points = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    const SurfacePtr plain = surfaceOf(s);
    ASSERT_TRUE(plain);
    expectPoint(plain->evaluate(1, 1), 2, 1, 0);
    EXPECT_EQ(plain->parameterization()[10], 0.0);
}

TEST(ModelerSurface, InconsistentArraysFailWithAResultAndNoSurface)
{
    struct Case {
        const char* what;
        void (*spoil)(SurfaceArrays&);
        HRESULT expected;
    };
    // Each case spoils a fresh cubicByLinear(). Where one change would upset the array lengths
    // too, the lengths are adjusted so that the named rule alone is broken: order 1 in v with 3
    // points gets 3 + 1 = 4 knots and 4 * 3 * 4 = 48 coordinates. A periodic surface has its own
    // result, E_NOTIMPL.
    const Case cases[] = {
        {"six properties", [](SurfaceArrays& s) { s.properties.pop_back(); }, E_INVALIDARG},
        {"counts swapped", [](SurfaceArrays& s) { std::swap(s.properties[2], s.properties[3]); }, E_INVALIDARG},
        {"a knot short", [](SurfaceArrays& s) { s.uKnots.pop_back(); }, E_INVALIDARG},
        {"a knot too many", [](SurfaceArrays& s) { s.vKnots.push_back(1); }, E_INVALIDARG},
        {"a coordinate short", [](SurfaceArrays& s) { s.points.pop_back(); }, E_INVALIDARG},
        {"decreasing knots", [](SurfaceArrays& s) { s.uKnots = {0, 0, 0, 1, 0.5, 1, 1, 1}; }, E_INVALIDARG},
        {"all knots equal", [](SurfaceArrays& s) { s.vKnots = {1, 1, 1, 1}; }, E_INVALIDARG},
        {"order 1", [](SurfaceArrays& s) { s.properties[1] = 1; s.properties[2] = 3; s.vKnots = {0, 0.5, 1, 1}; s.points.resize(48); }, E_INVALIDARG},
        {"fewer points than the order", [](SurfaceArrays& s) { s.properties[0] = 5; s.uKnots.push_back(1); }, E_INVALIDARG},
        {"interior knot repeated order times", [](SurfaceArrays& s) { s.properties[3] = 8; s.uKnots = {0, 0, 0, 0, .5, .5, .5, .5, 1, 1, 1, 1}; s.points.resize(64, 1.0); }, E_INVALIDARG},
        {"weight 0", [](SurfaceArrays& s) { s.points[7] = 0; }, E_INVALIDARG},
        {"negative weight", [](SurfaceArrays& s) { s.points[3] = -1; }, E_INVALIDARG},
        {"not a number", [](SurfaceArrays& s) { s.points[5] = std::numeric_limits<double>::quiet_NaN(); }, E_INVALIDARG},
        {"infinite knot", [](SurfaceArrays& s) { s.uKnots.back() = std::numeric_limits<double>::infinity(); }, E_INVALIDARG},
        {"dimension 5", [](SurfaceArrays& s) { s.properties[6] = 5; }, E_INVALIDARG},
        {"negative count", [](SurfaceArrays& s) { s.properties[2] = -2; }, E_INVALIDARG},
        {"periodic", [](SurfaceArrays& s) { s.properties[4] = 1; }, E_NOTIMPL},
    };
    for (const Case& c : cases) {
        SurfaceArrays s = cubicByLinear();
        c.spoil(s);
        SurfacePtr surface = surfaceOf(flatPatch(0, 1)); // a failure must clear it
        EXPECT_EQ(make(s, &surface), c.expected) << c.what;
        EXPECT_FALSE(surface) << c.what;
    }
    const SurfaceArrays s = cubicByLinear();
    EXPECT_EQ(HostModeler().createBsplineSurface(s.properties, s.uKnots, s.vKnots, s.points, nullptr), E_POINTER);
}

TEST(ModelerSheet, NaturalBoundsGiveOneValidFaceAndARangeInsideTrimsIt)
{
    const SurfacePtr surface = surfaceOf(flatPatch(0, 2));
    ASSERT_TRUE(surface);
    const HostModeler modeler;
    BodyPtr whole, part;
    ASSERT_EQ(modeler.createSheetBody(*surface, std::vector<double>{0, 1, 0, 1}, &whole), S_OK);
    ASSERT_EQ(modeler.createSheetBody(*surface, std::vector<double>{0, 0.25, 0.5, 1}, &part), S_OK);
    for (const BodyPtr& sheet : {whole, part}) {
        EXPECT_EQ(sheet->shape(), HostBodyShape::Face);
        EXPECT_TRUE(sheet->isValid());
        EXPECT_EQ(sheet->faceCount(), 1);
        EXPECT_EQ(sheet->borderEdgeCount(), 4);
    }
    // The range reads u from, u to, v from, v to. Here x = 2u, so u = 0.25 ends the part at x =
    // 0.5, and v = 0.5 starts it at y = 0.5. Box entries 0 and 1 are the low x and y, 3 and 4 the
    // high ones.
    const auto box = part->boundingBox();
    EXPECT_NEAR(box[0], 0, 1e-6);
    EXPECT_NEAR(box[3], 0.5, 1e-6);
    EXPECT_NEAR(box[1], 0.5, 1e-6);
    EXPECT_NEAR(box[4], 1, 1e-6);
}

TEST(ModelerSheet, RangesOutsideTheSurfaceOrEmptyAreRefused)
{
    const SurfacePtr surface = surfaceOf(flatPatch(0, 1));
    ASSERT_TRUE(surface);
    // Two wrong lengths, u below 0, u above 1, an empty u range, a reversed v range, and a NaN,
    // for which ordinary comparisons are false.
    const std::vector<std::vector<double>> ranges = {
        {0, 1, 0}, {0, 1, 0, 1, 0}, {-0.5, 1, 0, 1}, {0, 1.5, 0, 1}, {0.5, 0.5, 0, 1}, {0, 1, 1, 0}, {0, std::numeric_limits<double>::quiet_NaN(), 0, 1},
    };
    for (const auto& range : ranges) {
        BodyPtr sheet = sheetOf(flatPatch(0, 1));
        EXPECT_EQ(HostModeler().createSheetBody(*surface, range, &sheet), E_INVALIDARG) << ::testing::PrintToString(range);
        EXPECT_FALSE(sheet);
    }
    // Rounding off the bounds is not a range outside them.
    BodyPtr sheet;
    EXPECT_EQ(HostModeler().createSheetBody(*surface, std::vector<double>{-1e-14, 1 + 1e-14, 0, 1}, &sheet), S_OK);
    EXPECT_EQ(HostModeler().createSheetBody(*surface, std::vector<double>{0, 1, 0, 1}, nullptr), E_POINTER);
}

TEST(ModelerSewing, TwoAdjacentSheetsBecomeOneValidShell)
{
    // The facing edges both lie at x = 1 but 0.01 apart in z, within the tolerance of 0.05.
    // Joined, they count once: 4 + 4 - 1 = 7 edges, and the shared one is no border, which leaves
    // 6.
    const std::vector<BodyPtr> sheets = {sheetOf(flatPatch(0, 1)), sheetOf(flatPatch(1, 2, 0.01))};
    std::vector<BodyPtr> bodies;
    ASSERT_EQ(HostModeler().sewBodies(sheets, 0, 0.05, &bodies), S_OK);
    ASSERT_EQ(bodies.size(), 1u);
    const HostBody& shell = *bodies[0];
    EXPECT_EQ(shell.shape(), HostBodyShape::Shell);
    EXPECT_TRUE(shell.isValid());
    EXPECT_EQ(shell.faceCount(), 2);
    EXPECT_EQ(shell.edgeCount(), 7);
    EXPECT_EQ(shell.borderEdgeCount(), 6);
    // The sheets handed in stay as they were.
    EXPECT_EQ(sheets[0]->borderEdgeCount(), 4);
    EXPECT_TRUE(sheets[1]->isValid());
}

TEST(ModelerSewing, PiecesFartherApartThanTheToleranceStaySeparateBodies)
{
    // The gap from x = 1 to 1.2 exceeds the tolerance of 0.05, while the last two sheets meet at x
    // = 2. That gives one body with one face and one with two; summing the faces keeps the test
    // independent of their order.
    const std::vector<BodyPtr> sheets = {sheetOf(flatPatch(0, 1)), sheetOf(flatPatch(1.2, 2)), sheetOf(flatPatch(2, 3))};
    std::vector<BodyPtr> bodies;
    ASSERT_EQ(HostModeler().sewBodies(sheets, 0, 0.05, &bodies), S_OK);
    ASSERT_EQ(bodies.size(), 2u);
    int faces = 0;
    for (const BodyPtr& body : bodies) {
        EXPECT_TRUE(body->isValid());
        faces += body->faceCount();
    }
    EXPECT_EQ(faces, 3);
}

TEST(ModelerSewing, RefusesBadArguments)
{
    const BodyPtr sheet = sheetOf(flatPatch(0, 1));
    const std::vector<BodyPtr> one = {sheet};
    const std::vector<BodyPtr> withNull = {sheet, nullptr};
    // Filled at the start, so the first refusal shows that the output is cleared.
    std::vector<BodyPtr> bodies = one;
    EXPECT_EQ(HostModeler().sewBodies({}, 0, 0.05, &bodies), E_INVALIDARG);
    EXPECT_TRUE(bodies.empty());
    EXPECT_EQ(HostModeler().sewBodies(withNull, 0, 0.05, &bodies), E_INVALIDARG);
    EXPECT_EQ(HostModeler().sewBodies(one, 1, 0.05, &bodies), E_INVALIDARG);
    for (double tolerance : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(HostModeler().sewBodies(one, 0, tolerance, &bodies), E_INVALIDARG) << tolerance;
    EXPECT_EQ(HostModeler().sewBodies(one, 0, 0.05, nullptr), E_POINTER);
    // A single sheet is accepted and comes back as a face, not wrapped in a shell.
    ASSERT_EQ(HostModeler().sewBodies(one, 0, 0.05, &bodies), S_OK);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]->shape(), HostBodyShape::Face);
}

} // namespace
