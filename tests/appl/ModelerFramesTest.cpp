/*
 * Checks the modeler's local frames and bounding boxes for single surface elements. PlacedGrid
 * builds a small quad mesh, commits it, adds a grip per vertex and overwrites the grip positions,
 * so each test controls the geometry through one placing function. The frame tests start from
 * OrthonormalizeFrame on bare vectors, then go through GetElementFrame and GetFaceFrame on real
 * elements, where near and expectOrthonormal judge the result. The box tests feed points to a
 * ParamBox directly and then compare edge and face boxes with the projected corners. Deleted,
 * out-of-range and missing elements are passed as well, to pin down what the caller's output holds
 * afterwards.
 */
#include "appl/Modeler.h"

#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using Vec = cx4::Point<3, double, 1>;
using Frame = cxModeler::Frame;

constexpr Vec kX{1, 0, 0, 0};
constexpr Vec kY{0, 1, 0, 0};
constexpr Vec kZ{0, 0, 1, 0};

// The tolerance is absolute and applies to each coordinate, w included, so a point and a direction
// with equal x, y, z do not match. A NaN coordinate fails too, since its comparison is false.
testing::AssertionResult near(const Vec& a, const Vec& b, double tol = 1e-12)
{
    if (std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol &&
        std::abs(a.w - b.w) <= tol)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") expected ("
                                       << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Unit axes, w = 0, x cross y = z: what every finished frame must be.
void expectOrthonormal(const Frame& f)
{
    for (const Vec& axis : f) {
        // Exact on purpose: an axis is a direction, and even a tiny weight would make it a point.
        EXPECT_EQ(axis.w, 0.0);
        EXPECT_NEAR(cx4::dot(axis, axis), 1.0, 1e-12);
    }
    EXPECT_NEAR(cx4::dot(f[0], f[1]), 0.0, 1e-12);
    // Lengths and right angles alone would also accept a left-handed frame; the cross product
    // settles the handedness and ties the third axis to the first two.
    EXPECT_TRUE(near(cx4::cross(f[0], f[1]), f[2]));
}

// A grid of unit quads whose vertex (i, j) sits at place(i, j); grip v on vertex v.
struct PlacedGrid {
    PlacedGrid(int32_t columns, int32_t rows, const std::function<Vec(int32_t, int32_t)>& place)
    {
        // The topology step is committed before the grips are added, and the positions are written
        // last, straight into the grip array and outside the step.
        cx4::TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, columns, rows);
        manip.commitStep();
        cxtest::addVertexGrips(surface);
        auto& grips = cx4::findGripExtension(surface)->grips();
        for (int32_t j = 0; j <= rows; ++j)
            for (int32_t i = 0; i <= columns; ++i)
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = place(i, j);
    }
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
};

// Weight 1 makes the grid indices the actual coordinates, all in the plane z = 0.
Vec flat(int32_t i, int32_t j) { return {double(i), double(j), 0, 1}; }

TEST(ModelerFrames, OrthonormalizeKeepsZAndFitsTheFirstUsableGuide)
{
    struct Case {
        const char* what;
        Frame in;
        Frame expected;
    };
    // Each row gives x, y, z going in and the frame coming out. In the skewed row, x = (1, 0, 1)
    // loses its part along z, (0, 0, 1), which leaves (1, 0, 0). In the row with x along z nothing
    // is left after that, so the y axis becomes x, and y = z cross x = (-1, 0, 0).
    const Case cases[] = {
        {"z zero becomes the z axis", {kX, Vec{}, Vec{}}, {kX, kY, kZ}},
        {"x along z: the y axis takes its place", {Vec{0, 0, 5, 0}, Vec{}, kZ}, {kY, Vec{-1, 0, 0, 0}, kZ}},
        {"z near the y axis: the x axis guides", {Vec{}, Vec{}, kY}, {kX, Vec{0, 0, -1, 0}, kY}},
        {"x zero, y guides", {Vec{}, Vec{0, 3, 0, 0}, kZ}, {kX, kY, kZ}},
        {"x skewed to z is made perpendicular", {Vec{1, 0, 1, 0}, Vec{}, kZ}, {kX, kY, kZ}},
        {"z keeps its direction, unit length", {kX, Vec{}, Vec{0, 0, 4, 0}}, {kX, kY, kZ}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function works in place, so it gets a copy of the constant row.
        Frame f = c.in;
        cxModeler::OrthonormalizeFrame(&f);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(near(f[k], c.expected[k])) << "axis " << k;
        expectOrthonormal(f);
    }
    // A null frame must simply be accepted; reaching the end of the test is the check.
    cxModeler::OrthonormalizeFrame(nullptr);
}

TEST(ModelerFrames, FramesOfAFlatGridStandOnItsNormal)
{
    PlacedGrid grid(2, 2, flat);
    // The second number is the element type: 1 goes with a face, 0 with an edge and 4 with a
    // vertex. Vertex (1, 1) is inside the 2 x 2 grid and (0, 0) is a corner, so both kinds of
    // neighbourhood are covered.
    const cx4::TopoI elements[] = {
        {grid.mesh.gridFace(1, 1), 1},
        {grid.mesh.edge(grid.mesh.gridVertNumber(1, 1), grid.mesh.gridVertNumber(2, 1)), 0},
        {grid.mesh.gridVert(1, 1), 4},
        {grid.mesh.gridVert(0, 0), 4},
    };
    for (const cx4::TopoI& e : elements) {
        SCOPED_TRACE(testing::Message() << "type " << e.type << " index " << e.index);
        Frame f{};
        cxModeler::GetElementFrame(&grid.surface, e, &f);
        EXPECT_TRUE(near(f[2], kZ));
        expectOrthonormal(f);
    }
    // Turning the grid about z turns the face frame with it.
    const double c = std::cos(0.3), s = std::sin(0.3);
    PlacedGrid turned(2, 2, [&](int32_t i, int32_t j) { return Vec{c * i - s * j, s * i + c * j, 0, 1}; });
    Frame a{}, b{};
    cxModeler::GetFaceFrame(&grid.surface, grid.mesh.gridFace(1, 1), &a);
    cxModeler::GetFaceFrame(&turned.surface, turned.mesh.gridFace(1, 1), &b);
    // The expected axis is a[0] rotated by the same 0.3 radians as the grid. A frame built on
    // fixed world axes would pass the checks above but fail here.
    EXPECT_TRUE(near(b[0], Vec{c * a[0].x - s * a[0].y, s * a[0].x + c * a[0].y, 0, 0}));
}

TEST(ModelerFrames, AFaceWithoutNormalOrDirectionGetsTheFixedFrame)
{
    // All four corners coincide, so neither an edge direction nor a normal can be derived. The
    // result equals that of the table row above in which x offers no usable guide: x becomes the y
    // axis and z the z axis.
    PlacedGrid grid(1, 1, [](int32_t, int32_t) { return Vec{2, 3, 4, 1}; });
    Frame f{};
    cxModeler::GetFaceFrame(&grid.surface, grid.mesh.gridFace(0, 0), &f);
    EXPECT_TRUE(near(f[0], kY));
    EXPECT_TRUE(near(f[1], Vec{-1, 0, 0, 0}));
    EXPECT_TRUE(near(f[2], kZ));
}

TEST(ModelerFrames, OtherTypesDeadElementsAndEmptySurfacesLeaveTheFrame)
{
    PlacedGrid grid(1, 1, flat);
    // The index is read while the face is alive and then used to ask for the deleted face.
    const int32_t face = grid.mesh.gridFace(0, 0);
    {
        cx4::TopologyManip manip(grid.surface);
        manip.deleteFace(face);
        manip.commitStep();
    }
    cx4::CorvexSurface empty;
    // The rows cover a deleted face, types 2 and 3, indices beyond and below the range, a surface
    // with no elements and a null surface.
    const struct {
        const cx4::CorvexSurface* surface;
        cx4::TopoI element;
    } cases[] = {
        {&grid.surface, {face, 1}},
        {&grid.surface, {grid.mesh.link(0, 0), 2}},
        {&grid.surface, {grid.mesh.vert(0), 3}},
        {&grid.surface, {99, 4}},
        {&grid.surface, {-1, 0}},
        {&empty, {0, 1}},
        {nullptr, {0, 1}},
    };
    for (const auto& c : cases) {
        // The frame starts as all zeros, which no finished frame can be, so any write to it shows
        // up in the comparison below.
        Frame f{};
        cxModeler::GetElementFrame(c.surface, c.element, &f);
        for (const Vec& axis : f)
            EXPECT_EQ(axis, Vec{}) << "type " << c.element.type << " index " << c.element.index;
    }
    cxModeler::GetFaceFrame(&grid.surface, face, nullptr);
}

TEST(ModelerFrames, ExpandByPointDividesByAWeightOtherThanZeroOrOne)
{
    // The first point has weight 2 and counts as (1, 2, 3). The second has weight 0 and is taken
    // as it stands, giving sMin = -1 and the zero minima of t and u. The third raises sMax to 5,
    // and the NaN point must leave the bounds as they are.
    cx4::ParamBox box(7);
    box.expandByPoint({2, 4, 6, 2});
    box.expandByPoint({-1, 0, 0, 0});
    box.expandByPoint({5, 0, 0, 1});
    box.expandByPoint({std::numeric_limits<double>::quiet_NaN(), 0, 0, 1});
    EXPECT_EQ(box.sMin, -1);
    EXPECT_EQ(box.sMax, 5);
    EXPECT_EQ(box.tMin, 0);
    EXPECT_EQ(box.tMax, 2);
    EXPECT_EQ(box.uMin, 0);
    EXPECT_EQ(box.uMax, 3);
}

TEST(ModelerFrames, EdgeAndFaceBoxesCoverTheirCorners)
{
    // With weight 2 vertex (i, j) projects to (i, j, i * j). The edge from (1, 0) to (1, 1) thus
    // has x = 1 and t from 0 to 1, and face (1, 0) reaches u = 2 * 1 = 2 at corner (2, 1). Boxes
    // of undivided coordinates would be twice as large.
    PlacedGrid grid(2, 1, [](int32_t i, int32_t j) { return Vec{2.0 * i, 2.0 * j, 2.0 * i * j, 2}; });
    const auto& m = grid.mesh;
    const cx4::ParamBox edge = cxModeler::GetEdgeBox(&grid.surface, m.edge(m.gridVertNumber(1, 0), m.gridVertNumber(1, 1)));
    EXPECT_EQ(edge.mAxes, 7);
    EXPECT_EQ(edge.getCenter().x, 1.0);
    EXPECT_EQ(edge.tMin, 0.0);
    EXPECT_EQ(edge.tMax, 1.0);
    const cx4::ParamBox face = cxModeler::GetFaceBox(&grid.surface, m.gridFace(1, 0));
    EXPECT_EQ(face.mAxes, 7);
    EXPECT_EQ(face.sMin, 1.0);
    EXPECT_EQ(face.sMax, 2.0);
    EXPECT_EQ(face.uMax, 2.0);

    const int32_t gone = m.edge(m.gridVertNumber(0, 0), m.gridVertNumber(1, 0));
    {
        cx4::TopologyManip manip(grid.surface);
        manip.deleteEdge(gone);
        manip.commitStep();
    }
    cx4::CorvexSurface empty;
    // A box without an element keeps no axes and inverted limits, minimum above maximum, so that a
    // first point would replace both.
    for (const cx4::ParamBox& none : {cxModeler::GetEdgeBox(&grid.surface, gone), cxModeler::GetEdgeBox(&empty, 0),
                                      cxModeler::GetFaceBox(&empty, 0), cxModeler::GetFaceBox(nullptr, 0)}) {
        EXPECT_EQ(none.mAxes, 0);
        EXPECT_EQ(none.sMin, DBL_MAX);
        EXPECT_EQ(none.sMax, -DBL_MAX);
    }
}

} // namespace
