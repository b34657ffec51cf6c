// The patch walker on hand-made grids (quadrants, distances, side segments, the centre of a
// five-sided face), its face memo's crossings on laid meshes, and edge curves walked over a
// regular cubic mesh.
#include "nurbs/PatchWalker.h"

#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "navigation/MeshAccess.h"
#include "nurbs/EdgeCurves.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

using namespace cx4;

namespace {

using HPoint = Point<3, double, 1>;

// Two columns [0, 1], [1, 2] and one row [0, 1]: a 4 x 4 patch on the left, a 7 x 7 on the right.
struct TwoPatches {
    CorvexSurface surface;
    int32_t grid = -1;
    int32_t left = -1;
    int32_t right = -1;

    TwoPatches()
    {
        FnPatch fn(&surface);
        grid = fn.createGrid().index();
        for (double x : {0.0, 1.0, 2.0})
            fn.insertGridKnot(grid, 1, x, 0.0);
        for (double x : {0.0, 1.0})
            fn.insertGridKnot(grid, 2, x, 0.0);
        left = fn.createPatch(0x40004, 4).index();
        right = fn.createPatch(0x70007, 4).index();
        fn.setGridCell(grid, 0, 0, left);
        fn.setGridCell(grid, 1, 0, right);
    }
    PatchGridHandle handle() { return PatchGridHandle(&surface, grid); }
};

} // namespace

TEST(PatchWalker, QuadrantsAndDistancesInsideAGrid)
{
    TwoPatches g;
    struct Case {
        double s, t;
        int32_t dir;
        int32_t quadrants[4]; // 0 left patch, 1 right patch, -1 none
        double distance;
    };
    const Case cases[] = {
        {0.5, 0.5, 1, {0, 0, 0, 0}, 0.5},  // inside a cell, east: to the patch's far side
        {0.5, 0.5, 3, {0, 0, 0, 0}, 0.5},  // west
        {0.25, 0.5, 0, {0, 0, 0, 0}, 0.5}, // north
        {1.0, 0.5, 0, {1, 1, 0, 0}, 0.5},  // on the line between the patches, north
        {1.0, 0.5, 1, {1, 0, 0, 1}, 1.0},  // on that line facing east: the right patch ahead
        {1.0, 0.5, 3, {0, 1, 1, 0}, 1.0},  // facing west
        {0.5, 1.0, 1, {0, 0, -1, -1}, 0.5}, // on the top side, east: nothing on the left
    };
    for (const Case& c : cases) {
        const PatchWalker w(g.handle(), c.s, c.t, c.dir, 0, false);
        ASSERT_TRUE(w.Valid);
        for (int32_t q = 0; q < 4; ++q) {
            const int32_t expected = c.quadrants[q] == -1 ? -1 : c.quadrants[q] == 0 ? g.left : g.right;
            EXPECT_EQ(w.adjacentPatch(q).index(), expected) << c.s << "," << c.t << " dir " << c.dir << " q " << q;
        }
        EXPECT_DOUBLE_EQ(w.distanceToPatchEdge(), c.distance) << c.s << "," << c.t << " dir " << c.dir;
    }
    // Four left turns inside give the first direction again, the compass turning along.
    PatchWalker w(g.handle(), 0.5, 0.5, 1, 0, false);
    w.updateCompass();
    for (int32_t k = 0; k < 4; ++k)
        w = w.turnLeft();
    EXPECT_EQ(w.StepDir, 1);
    EXPECT_TRUE(w.CacheValid);
    EXPECT_EQ(w.CompassPatches[0], g.left);
}

TEST(PatchWalker, SideSegmentPrefersTheLowerOrder)
{
    TwoPatches g;
    PatchWalker w(g.handle(), 1.0, 0.25, 0, 0, false);
    w.step(DBL_MAX);
    ASSERT_TRUE(w.Valid);
    EXPECT_DOUBLE_EQ(w.StepLength, 0.75);
    EXPECT_DOUBLE_EQ(w.T, 1.0);
    PatchWalker::Param start, end;
    TopoI ref;
    EXPECT_EQ(w.stepSideSegment(start, end, ref, true), 7);
    EXPECT_EQ(ref.index, g.right);
    w.bestStepSideSegment(start, end, ref);
    EXPECT_EQ(ref.index, g.left);
    EXPECT_EQ(ref.type, 5);
    EXPECT_DOUBLE_EQ(start.first, 1.0);
    EXPECT_DOUBLE_EQ(start.second, 0.25);
    EXPECT_DOUBLE_EQ(end.second, 1.0);
    // Without a step there is no segment.
    PatchWalker still(g.handle(), 1.0, 0.25, 0, 0, false);
    still.bestStepSideSegment(start, end, ref);
    EXPECT_EQ(ref.index, -1);
    EXPECT_EQ(ref.type, -1);
    // The invalid walker stays invalid and answers nothing.
    PatchWalker none;
    none.step(1.0);
    EXPECT_FALSE(none.Valid);
    EXPECT_EQ(none.adjacentPatch(0).index(), -1);
    EXPECT_FALSE(none.neighbor(0).Valid);
}

TEST(PatchWalker, CentreOfAFiveSidedFaceRotatesBySectors)
{
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildPentagon(manip);
        manip.commitStep();
    }
    FnPatch fn(&surface);
    const int32_t grid = fn.createGrid().index();
    for (double x : {0.0, 0.5, 5.0})
        fn.insertGridKnot(grid, 1, x, 0.0);
    for (double x : {0.0, 0.5, 1.0})
        fn.insertGridKnot(grid, 2, x, 0.0);
    fn.setFaceGrid(grid, mesh.face(0));
    struct Case {
        double s, t;
        int32_t dir, q;
        double s1, t1;
        int32_t dir1;
    };
    const Case cases[] = {
        // At the centre, where all five sectors meet.
        {0.5, 0.5, 0, 0, 2.5, 0.5, 2}, // north, front right: two sectors on, facing south
        {0.5, 0.5, 0, 2, 0.5, 0.5, 0}, // behind-left stays
        {0.5, 0.5, 0, 1, 1.5, 0.5, 1}, // one sector on
        {0.5, 0.5, 0, 3, 4.5, 0.5, 3}, // the other way round, wrapped into [0, 5)
        // On the line from the middle of side 0 to the centre: beyond it lies sector 1.
        {0.5, 0.25, 0, 0, 1.25, 0.5, 1},
        {0.5, 0.25, 0, 2, 0.5, 0.25, 0},
        // On the line from the middle of the previous side: beyond it lies sector 4.
        {0.25, 0.5, 0, 3, 4.5, 0.25, 3},
        {0.25, 0.5, 0, 1, 0.25, 0.5, 0},
    };
    for (const Case& c : cases) {
        const PatchWalker at(PatchGridHandle(&surface, grid), c.s, c.t, c.dir, 0, false);
        const PatchWalker n = at.neighbor(c.q);
        ASSERT_TRUE(n.Valid);
        EXPECT_NEAR(n.S, c.s1, 1e-15) << c.s << "," << c.t << " q " << c.q;
        EXPECT_NEAR(n.T, c.t1, 1e-15) << c.s << "," << c.t << " q " << c.q;
        EXPECT_EQ(n.StepDir, c.dir1) << c.s << "," << c.t << " q " << c.q;
        EXPECT_EQ(n.Grid.index(), grid);
    }
}

namespace {

struct RegularMesh {
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    RegularMesh()
    {
        {
            TopologyManip manip(surface);
            mesh = cxtest::buildRegularGrid(manip, 6, 6);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
        for (int32_t j = 0; j <= 6; ++j)
            for (int32_t i = 0; i <= 6; ++i)
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = {1.0 * i, 1.0 * j, 0.2 * i * j - 0.1 * j * j, 1.0};
    }
};

} // namespace

TEST(EdgeCurves, EdgeOneFaceLongInARegularRegionIsOneCubicPiece)
{
    RegularMesh m;
    struct Case {
        int32_t a, b, c, d; // the edge from vertex (a, b) to (c, d)
    };
    const Case cases[] = {{2, 3, 3, 3}, {3, 3, 2, 3}, {3, 2, 3, 3}, {3, 4, 3, 3}};
    for (const Case& c : cases) {
        const int32_t from = m.mesh.gridVert(c.a, c.b);
        const int32_t to = m.mesh.gridVert(c.c, c.d);
        const int32_t edge = m.mesh.edge(m.mesh.gridVertNumber(c.a, c.b), m.mesh.gridVertNumber(c.c, c.d));
        std::vector<HPoint> points;
        std::vector<uint32_t> counts;
        std::vector<double> lengths;
        const int32_t pieces = walkEdgeCurve(m.surface, edge, points, counts, &lengths);
        ASSERT_EQ(pieces, 1) << c.a << c.b << c.c << c.d;
        EXPECT_EQ(counts, std::vector<uint32_t>{4});
        EXPECT_EQ(lengths, std::vector<double>{1.0});
        ASSERT_EQ(points.size(), 4u);
        // The curve runs from the surface at the edge's first vertex to the surface at its second.
        const int32_t firstVert = linkOrNone(m.surface, edgeOrNone(m.surface, edge).Link).Vert;
        ASSERT_TRUE(firstVert == from || firstVert == to);
        const HPoint p0 = evalVertexPoint(m.surface, firstVert);
        const HPoint p1 = evalVertexPoint(m.surface, firstVert == from ? to : from);
        const HPoint& first = points[0];
        const HPoint& last = points[3];
        EXPECT_NEAR(first.x, p0.x, 1e-12);
        EXPECT_NEAR(first.y, p0.y, 1e-12);
        EXPECT_NEAR(first.z, p0.z, 1e-12);
        EXPECT_NEAR(last.x, p1.x, 1e-12);
        EXPECT_NEAR(last.y, p1.y, 1e-12);
        EXPECT_NEAR(last.z, p1.z, 1e-12);

        const NurbsCurve<HPoint> curve = getEdgeNurbsCurve(m.surface, edge);
        EXPECT_EQ(curve.mOrder[0], 4);
        EXPECT_EQ(curve.mKnots[0].mVec, (std::vector<double>{0, 0, 0, 1, 1, 1}));
        EXPECT_EQ(curve.mControlPoints.size(), 4u);
    }
    // A dead edge gives no piece and the empty curve.
    std::vector<HPoint> points;
    std::vector<uint32_t> counts;
    EXPECT_EQ(walkEdgeCurve(m.surface, 99999, points, counts, nullptr), 0);
    const NurbsCurve<HPoint> none = getEdgeNurbsCurve(m.surface, -1);
    EXPECT_EQ(none.mOrder[0], 0);
    EXPECT_TRUE(none.mKnots[0].mVec.empty());
    EXPECT_TRUE(none.mControlPoints.empty());
}

// The top boundary edge of the T-junction grid, two long, with a face on one side only: the
// pieces follow the face's patches, the lengths add up to the edge, and the curve is the
// surface along the edge from the first vertex to the second.
TEST(EdgeCurves, BoundaryEdgeOverASplitFaceIsTheSurfaceAlongIt)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildTJunctionGrid(manip);
        manip.commitStep();
    }
    cxtest::addVertexGrips(surface);
    const double xy[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {2, 2}};
    auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
    for (int32_t v = 0; v < 8; ++v)
        grips[static_cast<uint32_t>(mesh.vert(v))] = {xy[v][0], xy[v][1], 0.3 * xy[v][0] * xy[v][1] + 0.1 * v, 1.0};
    const int32_t edge = mesh.edge(6, 7);
    const int32_t firstVert = linkOrNone(surface, edgeOrNone(surface, edge).Link).Vert;
    const bool fromRight = firstVert == mesh.vert(7);
    std::vector<HPoint> points;
    std::vector<uint32_t> counts;
    std::vector<double> lengths;
    const int32_t pieces = walkEdgeCurve(surface, edge, points, counts, &lengths);
    ASSERT_GE(pieces, 1);
    double total = 0.0;
    for (const double l : lengths)
        total += l;
    EXPECT_NEAR(total, 2.0, 1e-12);
    const NurbsCurve<HPoint> curve = getEdgeNurbsCurve(surface, edge);
    ASSERT_EQ(curve.mOrder[0], 4);
    EXPECT_EQ(curve.mControlPoints.size(), static_cast<std::size_t>(3 * pieces + 1));
    const PatchGridHandle top = getFacePatchLayout(surface, mesh.face(2));
    for (int32_t k = 0; k <= 8; ++k) {
        const double x = 2.0 * k / 8.0;
        const HPoint c = curve.eval(x);
        const HPoint p = top.evaluateAt(fromRight ? 2.0 - x : x, 1.0, surface.tolerance());
        EXPECT_NEAR(c.x / c.w, p.x / p.w, 1e-12) << x;
        EXPECT_NEAR(c.y / c.w, p.y / p.w, 1e-12) << x;
        EXPECT_NEAR(c.z / c.w, p.z / p.w, 1e-12) << x;
    }
}

namespace {

// What a walker's neighbour is, field by field.
struct Across {
    bool valid;
    int32_t grid;
    double s, t;
    int32_t dir;
    bool operator==(const Across&) const = default;
};

} // namespace

// The face memo keeps what each crossing through the mesh found and the mesh walker each place
// put down: with it, every neighbour is the one the mesh gives without it, at the corners of
// every patch of models with T-junctions and with stars of valence 3 and 5, in every heading,
// handedness and quadrant, with the memo's answers asked twice.
TEST(PatchWalker, FaceMemoCrossesAsTheMeshDoes)
{
    for (const char* name : {"tjunctions.cxm", "stars3and5.cxm"}) {
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText(name))) << name;
        // Plain caps: the stars' layouts cross alike, and update faster.
        surface.capType() = G0CAPS;
        ASSERT_TRUE(getFacePatchLayouts(surface)) << name;
        // The walkers, each asked for its quadrants in turn; next to each other they differ only
        // in what a crossing must not mix up (handedness, a forward step, the quadrant).
        std::vector<std::pair<PatchWalker, int32_t>> asks;
        for (int32_t f = 0; f < static_cast<int32_t>(surface.faces().size()); ++f) {
            const PatchGridHandle grid = getFacePatchLayout(surface, f);
            if (grid.index() == -1)
                continue;
            for (PatchGridIterator it(grid); !it.atEnd(); ++it) {
                const auto [s0, t0] = it.patch().lowerCorner();
                const auto [s1, t1] = it.patch().upperCorner();
                const std::pair<double, double> places[] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
                for (const auto& [s, t] : places)
                    for (int32_t dir = 0; dir < 4; ++dir)
                        for (int32_t q = 0; q < 4; ++q)
                            for (const int32_t handedness : {0, 1, 2})
                                for (const bool forward : {false, true}) {
                                    PatchWalker w(grid, s, t, dir, handedness, true);
                                    w.ForwardStep = forward;
                                    asks.emplace_back(w, q);
                                }
            }
        }
        const auto across = [](const std::pair<PatchWalker, int32_t>& ask) {
            const PatchWalker n = ask.first.neighbor(ask.second);
            return Across{n.Valid, n.Valid ? n.Grid.index() : -1, n.S, n.T, n.StepDir};
        };
        std::vector<Across> plain;
        for (const auto& ask : asks)
            plain.push_back(across(ask));
        int64_t crossed = 0;
        for (const Across& a : plain)
            crossed += a.valid && a.grid != -1;
        EXPECT_GT(crossed, 0);
        const PatchWalkerFaceMemo memo(&surface);
        for (int32_t round = 0; round < 2; ++round) {
            std::size_t differ = 0, first = asks.size();
            for (std::size_t k = 0; k < asks.size(); ++k)
                if (!(across(asks[k]) == plain[k]) && differ++ == 0)
                    first = k;
            EXPECT_EQ(differ, 0u) << name << ", round " << round << ", first at ask " << first << " of "
                                  << asks.size();
        }
    }
}
