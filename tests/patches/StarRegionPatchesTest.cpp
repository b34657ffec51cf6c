// A grip's blending function over its star region as Bezier patches: its knots round the grip,
// the corner control points of a cell group, side strips of irregular groups, the turned copy
// into an Elem's grid, and the whole route through grip element construction.
#include "patches/StarRegionPatches.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/GripNet.h"
#include "fixtures/BezierGrid.h"
#include "fixtures/CubicBasis.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "patches/ElemBezier.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/StarRegion.h"
#include "patches/GripElems.h"
#include "patches/ParamGrid.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using namespace cx4;

namespace {

// A grid on the lines given (both holding 0), nodes on their knot lines, every cell its own
// group and face, its face box its own rectangle.
ParamGrid gridOn(const std::vector<double>& s, const std::vector<double>& t)
{
    ParamGrid g(nullptr);
    for (double x : s)
        if (x != 0.0)
            g.insertKnot(1, x, 1e-12);
    for (double y : t)
        if (y != 0.0)
            g.insertKnot(2, y, 1e-12);
    for (uint32_t r = 0; r < g.mCountT; ++r)
        for (uint32_t c = 0; c < g.mCountS; ++c)
            g.setNodePos(c, r, {s[c], t[r]});
    for (uint32_t r = 0; r + 1 < g.mCountT; ++r)
        for (uint32_t c = 0; c + 1 < g.mCountS; ++c) {
            GridNode& n = g.node(c, r);
            n.mFace = static_cast<int32_t>(c + r * g.mCountS);
            n.mGroup = n.mFace;
            n.mFaceLo = {s[c], t[r]};
            n.mFaceHi = {s[c + 1], t[r + 1]};
        }
    return g;
}

std::vector<double> values(const StarKnots& k) { return k.mVec; }

} // namespace

TEST(StarRegionKnots, GripIntervalsLaidOutRoundItsParameterZero)
{
    struct Case {
        std::vector<double> s, t;
        std::vector<double> sKnots, tKnots;
    };
    const Case cases[] = {
        {{1, 0.5, 1, 2}, {2, 1, 1, 1}, {-1.5, -0.5, 0, 1, 3}, {-3, -1, 0, 1, 2}},
        // A zero interval repeats a knot; an unknown one (-1) counts as 1, as in the grip's
        // plain pieces, and one that is no number as zero.
        {{1, 0, 2, 1}, {-1, 1, 1, std::nan("")}, {-1, 0, 0, 2, 3}, {-2, -1, 0, 1, 1}},
        // Odd counts: the centre interval is laid out on both sides of the grip.
        {{1, 2, 3}, {1, 1, 1}, {-3, -2, 0, 2, 5}, {-2, -1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        KnotVector k;
        for (double x : c.s)
            k.mIntervals.push_back(x);
        for (double x : c.t)
            k.mIntervals.push_back(x);
        k.mSCount = static_cast<int32_t>(c.s.size());
        EXPECT_EQ(values(starRegionKnots(k, 1)), c.sKnots);
        EXPECT_EQ(values(starRegionKnots(k, 2)), c.tKnots);
    }
}

TEST(GroupPatch, UndistortedGridGivesTheGripsBSplineOverEveryGroup)
{
    // Grid lines at every knot and between some: corners on one knot line only take the
    // blend across it, which must still reproduce the function. A line past the last knot each
    // way too: a face longer than the interval a grip reads past a star puts cells there, where
    // the function is zero.
    const std::vector<double> sLines{-1.5, -1, -0.5, 0, 0.5, 1, 2, 3, 4};
    const std::vector<double> tLines{-3, -2, -1, 0, 0.5, 1, 2, 3};
    ParamGrid grid = gridOn(sLines, tLines);
    // One group of two cells inside the first S span.
    grid.node(1, 4).mGroup = grid.node(0, 4).mGroup;

    const KnotVector knots({1, 0.5, 1, 2}, {2, 1, 1, 1});
    const StarKnots s = starRegionKnots(knots, 1);
    const StarKnots t = starRegionKnots(knots, 2);
    GripNetBuilder builder;
    builder.buildKnots(knots, grid.netPlane(), 1e-12);
    ASSERT_TRUE(builder.hasKnots());
    double r[49];
    computeGripNetFromKnots(builder, r);
    StarBlendNet net;
    fillStarBlendNet(s, t, r, net);
    const GroupPatchInput in{grid, s, t, 1e-12, net};

    struct Rect {
        int64_t j, L, k, m;
    };
    std::vector<Rect> rects{{0, 2, 4, 5}};
    for (int64_t j = 0; j + 1 < static_cast<int64_t>(sLines.size()); ++j)
        for (int64_t k = 0; k + 1 < static_cast<int64_t>(tLines.size()); ++k)
            if (!(k == 4 && j < 2))
                rects.push_back({j, j + 1, k, k + 1});
    for (const Rect& q : rects) {
        BezierPatchFixed<4, 4, double> p;
        buildGroupPatch(in, q.j, q.L, q.k, q.m, p);
        for (double u : {0.0, 0.3, 1.0})
            for (double v : {0.0, 0.6, 1.0}) {
                const double x = sLines[q.j] + u * (sLines[q.L] - sLines[q.j]);
                const double y = tLines[q.k] + v * (tLines[q.m] - tLines[q.k]);
                EXPECT_NEAR(p.value(u, v), cxtest::cubicBasis(s.mVec, x) * cxtest::cubicBasis(t.mVec, y), 1e-12)
                    << "group " << q.j << ".." << q.L << " x " << q.k << ".." << q.m << " at " << u << ", " << v;
            }
    }
}

TEST(GroupPatch, CornerCasesOnKnotLinesAndBorders)
{
    const std::vector<double> lines{-2, -1, 0, 0.5, 1, 2};
    ParamGrid grid = gridOn(lines, lines);
    const StarKnots knots(std::vector<double>{-2, -1, 0, 1, 2});
    StarBlendNet net;
    for (int32_t i = 0; i < 13; ++i)
        for (int32_t j = 0; j < 13; ++j)
            net.v[i][j] = std::sin(1.0 + i * 0.7 + j * j * 0.3); // no smoothness to hide behind
    const GroupPatchInput in{grid, knots, knots, 1e-12, net};
    // The plain values of span (n, c): corner C, C, C; toward a partner C, C, P.
    const auto plain = [&](GridNodeRef c, GridNodeRef partner, int32_t n, int32_t sc) {
        const auto [cu, cv] = localSpanCoords(c, n, sc, in);
        const auto [pu, pv] = localSpanCoords(partner, n, sc, in);
        return evalNetBlossom(cu, cu, pu, cv, cv, pv, n, sc, net);
    };
    struct Plain {
        const char* name;
        GridNodeRef c, a, b;
        int32_t n, sc;
    };
    for (const Plain& p : {Plain{"inside a span", {3, 3}, {3, 4}, {4, 3}, 2, 2},
                           Plain{"at a knot-line crossing", {2, 2}, {2, 3}, {3, 2}, 2, 2},
                           Plain{"on the border, on a knot line", {0, 3}, {0, 4}, {1, 3}, 0, 2}}) {
        const CornerPoints cp = cornerControlPoints(p.c, p.a, p.b, in);
        EXPECT_DOUBLE_EQ(cp.corner, plain(p.c, p.c, p.n, p.sc)) << p.name;
        EXPECT_DOUBLE_EQ(cp.towardB, plain(p.c, p.b, p.n, p.sc)) << p.name;
        EXPECT_DOUBLE_EQ(cp.towardA, plain(p.c, p.a, p.n, p.sc)) << p.name;
    }

    // Interior node on the S knot line 0 strictly inside its T span: the knot-line case. Its
    // partner across the line moved onto the same s makes W = 0: corner = towardB.
    GridNode& b = grid.node(3, 3); // (0.5, 0.5) moved to (0, 0.75)
    b.mS = 0.0;
    b.mT = 0.75;
    const CornerPoints w0 = cornerControlPoints({2, 3}, {2, 4}, {3, 3}, in);
    const auto [cu, cv] = localSpanCoords({2, 3}, 2, 2, in);
    EXPECT_DOUBLE_EQ(w0.corner, w0.towardB);
    EXPECT_GT(std::abs(w0.corner - evalNetBlossom(cu, cu, cu, cv, cv, cv, 2, 2, net)), 1e-6)
        << "the plain case was taken";
    for (double x : {w0.corner, w0.towardA, w0.towardB, w0.twist})
        EXPECT_TRUE(std::isfinite(x));

    // Nodes that coincide give no ratio: every value stays finite.
    for (GridNode& n : grid.mNodes) {
        n.mS = 0.0;
        n.mT = 0.0;
    }
    BezierPatchFixed<4, 4, double> p;
    buildGroupPatch(in, 1, 2, 2, 3, p);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(p.data()[i]));
}

TEST(SideStrip, WhenASideNeedsOne)
{
    const std::vector<double> lines{-2, -1, 0, 1, 2};
    const StarKnots knots(lines);
    StarBlendNet net;
    fillStarBlendNet(knots, knots, nullptr, net);
    struct Case {
        const char* name;
        GridStep side;
        std::vector<std::pair<GridNodeRef, double>> moveT; // node, new t
        bool needed;
    };
    const Case cases[] = {
        {"on the grid's border", {1, 0, 1}, {{{2, 1}, -0.7}}, false},
        {"same extent at both ends", {1, 1, 1}, {}, false},
        {"same extent ratio at both ends", {1, 1, 1}, {{{2, 2}, 0.3}, {{2, 0}, -2.3}}, false},
        {"a trapezoid", {1, 1, 1}, {{{2, 2}, 0.3}}, true},
    };
    for (const Case& c : cases) {
        ParamGrid grid = gridOn(lines, lines);
        for (const auto& [n, t] : c.moveT)
            grid.node(static_cast<uint32_t>(n.column), static_cast<uint32_t>(n.row)).mT = t;
        const GroupPatchInput in{grid, knots, knots, 1e-12, net};
        BezierPatchFixed<7, 2, double> strip;
        bool full = true;
        EXPECT_EQ(buildSideStrip(c.side, in, strip, full), c.needed) << c.name;
        if (!c.needed) {
            EXPECT_FALSE(full) << c.name;
            continue;
        }
        for (int32_t i = 0; i < 14; ++i)
            EXPECT_TRUE(std::isfinite(strip.data()[i])) << c.name;
        // Over exactly the group's side the strip starts at the group's corner point unless
        // the mismatch rewrote it.
        const CornerPoints cp = cornerControlPoints({1, 1}, {2, 1}, {2, 2}, in);
        if (!full) {
            EXPECT_NEAR(strip.getPoint(0, 0), cp.corner, 1e-12) << c.name;
        }
    }
}

TEST(PatchTurn, IndexAndPointTurnsByCode)
{
    struct Case {
        int32_t code;
        std::pair<int32_t, int32_t> from, to;
    };
    for (const Case& c : {Case{1, {0, 0}, {3, 0}}, Case{1, {3, 0}, {3, 3}}, Case{0, {1, 2}, {1, 2}},
                          Case{2, {0, 0}, {3, 3}}, Case{3, {0, 0}, {0, 3}}, Case{-3, {0, 0}, {3, 0}}})
        EXPECT_EQ(turnIndex(c.from.first, c.from.second, 4, 4, c.code), c.to) << "code " << c.code;
    // Four turns of code 1 come back; each code is a bijection of the 7 x 7 block.
    for (int32_t code = 0; code < 4; ++code) {
        std::vector<int32_t> hit(49, 0);
        for (int32_t i = 0; i < 7; ++i)
            for (int32_t j = 0; j < 7; ++j) {
                const auto [u, v] = turnIndex(i, j, 7, 7, code);
                ASSERT_TRUE(u >= 0 && u < 7 && v >= 0 && v < 7);
                ++hit[v * 7 + u];
            }
        EXPECT_EQ(std::count(hit.begin(), hit.end(), 1), 49) << "code " << code;
    }
    EXPECT_EQ(turnPoint(1.0, 2.0, 1), (std::pair{2.0, -1.0}));
    EXPECT_EQ(turnPoint(1.0, 2.0, -1), turnPoint(1.0, 2.0, 3));
}

TEST(FaceFilter, GroupsOutsideTheSupportAreLeftToTheStarSteps)
{
    sorted_vector<uint32_t> support, region, ring;
    support.insert(1);
    region.insert(2);
    ring.insert(3);
    EXPECT_FALSE(acceptsFace(-1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(acceptsFace(7, nullptr, nullptr, nullptr));
    EXPECT_TRUE(acceptsFace(1, &support, &region, &ring));
    EXPECT_FALSE(acceptsFace(2, &support, &region, &ring));
    EXPECT_FALSE(acceptsFace(3, &support, &region, &ring));
    EXPECT_TRUE(acceptsFace(4, &support, &region, &ring));
}

namespace {

struct GridSurface {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    static constexpr int32_t kColumns = 8;

    // An 8 x 8 grid whose face (0, 0) is non-uniform: every grip takes its star region. With
    // distorted, faces (3, 3) and (3, 4) are non-uniform instead and share an edge of interval
    // 2: the cells of the regions that reach them are no parallelograms.
    explicit GridSurface(bool distorted = false)
    {
        cxtest::MeshLayout layout = cxtest::gridLayout(kColumns, kColumns);
        if (distorted) {
            layout.faces[3 * kColumns + 3].flags |= kFaceNunurbs;
            layout.faces[4 * kColumns + 3].flags |= kFaceNunurbs;
            layout.intervals[{4 * (kColumns + 1) + 3, 4 * (kColumns + 1) + 4}] = 2.0;
        } else {
            layout.faces[0].flags |= kFaceNunurbs;
        }
        TopologyManip manip(surface);
        mesh = cxtest::buildMesh(manip, layout);
        manip.commitStep();
        cxtest::addVertexGrips(surface);
    }
    uint32_t vert(int32_t i, int32_t j) const { return static_cast<uint32_t>(mesh.vert(j * (kColumns + 1) + i)); }
    uint32_t face(int32_t i, int32_t j) const { return static_cast<uint32_t>(mesh.face(j * kColumns + i)); }
    std::vector<ElementIndex> elemsOnFace(uint32_t face, int32_t grip = -1)
    {
        std::vector<ElementIndex> out;
        FnBFun fn(&surface);
        for (ElemRef e = fn.getFaceHeadElem(face); e.exists() && out.size() < 1000; e = e.nextOnFace())
            if (grip < 0 || e.grip() == static_cast<uint32_t>(grip))
                out.push_back(e.elem());
        return out;
    }
};

bool cachesValid(CorvexSurface& surface, std::ostream& report)
{
    bool ok = requireBFunExtension(surface).checkValid(report);
    if (const Extension* patches = surface.findExtension(ExPatch::kTypeId))
        ok = patches->checkValid(report) && ok;
    return ok;
}

} // namespace

TEST(StarRegionRoute, UndistortedFacesGetPlainElemsEqualToTheSupportWalks)
{
    GridSurface g;
    const uint32_t grip = g.vert(5, 5);
    sorted_vector<uint32_t> ring, region, support;
    buildGripElems(g.surface, grip, ring, region, support);
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(region.empty());
    sorted_vector<uint32_t> expected;
    for (int32_t j = 3; j < 7; ++j)
        for (int32_t i = 3; i < 7; ++i)
            expected.insert(g.face(i, j));
    EXPECT_EQ(std::vector<uint32_t>(support.begin(), support.end()),
              std::vector<uint32_t>(expected.begin(), expected.end()));

    const std::vector<double> lines{-2, -1, 0, 1, 2};
    FnBFun fn(&g.surface);
    for (int32_t j = 3; j < 7; ++j)
        for (int32_t i = 3; i < 7; ++i) {
            const std::vector<ElementIndex> elems = g.elemsOnFace(g.face(i, j), static_cast<int32_t>(grip));
            ASSERT_EQ(elems.size(), 1u) << "face " << i << ", " << j;
            EXPECT_FALSE(fn.isExplicitElem(elems[0])) << "a face on the grid's knot lines needs no patch";
            double c[49] = {};
            BezierOrders orders;
            ASSERT_TRUE(accumulateElemBezier(g.surface, elems.data(), elems.data() + 1,
                                             ParamBox(ST_PARAMETER, 0, 1, 0, 1), c, 49, orders));
            ASSERT_EQ(orders, (BezierOrders{4, 4}));
            for (double u : {0.0, 0.5, 1.0})
                for (double v : {0.25, 1.0})
                    EXPECT_NEAR(cxtest::evaluateBezierGrid(c, 4, 4, u, v),
                                cxtest::cubicBasis(lines, i + u - 5) * cxtest::cubicBasis(lines, j + v - 5), 1e-12)
                        << "face " << i << ", " << j;
        }
    std::ostringstream report;
    EXPECT_TRUE(cachesValid(g.surface, report)) << report.str();
}

TEST(StarRegionRoute, EveryGripBuiltSumsToOneInsideTheGrid)
{
    for (const bool distorted : {false, true}) {
        GridSurface g(distorted);
        FnBFun fn(&g.surface);
        int32_t explicitElems = 0;
        for (int32_t j = 0; j <= GridSurface::kColumns; ++j)
            for (int32_t i = 0; i <= GridSurface::kColumns; ++i) {
                sorted_vector<uint32_t> ring, region, support;
                buildGripElems(g.surface, g.vert(i, j), ring, region, support);
                for (ElemRef e = fn.getGripHeadElem(g.vert(i, j)); e.exists(); e = e.nextOnGrip())
                    explicitElems += fn.isExplicitElem(e.elem()) ? 1 : 0;
            }
        // Explicit Elems carry the patches exactly where faces are distorted.
        EXPECT_EQ(explicitElems > 0, distorted);
        std::ostringstream report;
        EXPECT_TRUE(cachesValid(g.surface, report)) << report.str();
        // Faces every one of whose sixteen grips is an inner vertex: the functions sum to one,
        // over plain pieces, group patches and strips alike.
        for (int32_t j = 2; j < 6; ++j)
            for (int32_t i = 2; i < 6; ++i) {
                const std::vector<ElementIndex> elems = g.elemsOnFace(g.face(i, j));
                EXPECT_EQ(elems.size(), 16u) << "face " << i << ", " << j;
                double c[49] = {};
                BezierOrders orders;
                ASSERT_TRUE(accumulateElemBezier(g.surface, elems.data(), elems.data() + elems.size(),
                                                 ParamBox(ST_PARAMETER, 0, 1, 0, 1), c, 49, orders));
                for (int32_t k = 0; k < orders.first * orders.second; ++k)
                    EXPECT_NEAR(c[k], 1.0, 1e-12)
                        << (distorted ? "distorted " : "") << "face " << i << ", " << j << " value " << k;
            }
    }
}

TEST(StarRegionRoute, EveryGripOfTheStarFixturesWithANonUniformFaceKeepsTheCachesValid)
{
    for (const int32_t valence : {3, 5, 6, 0}) {
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        {
            TopologyManip manip(surface);
            mesh = valence ? cxtest::buildStarPatch(manip, valence, 2) : cxtest::buildTJunctionGrid(manip);
            const int32_t f = mesh.face(static_cast<int32_t>(mesh.faces.size()) - 1);
            manip.setFaceFlags(f, surface.faces()[static_cast<uint32_t>(f)].Flags | kFaceNunurbs);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        for (const int32_t v : mesh.verts) {
            sorted_vector<uint32_t> ring, region, support;
            buildGripElems(surface, static_cast<uint32_t>(v), ring, region, support);
            for (const uint32_t f : ring)
                EXPECT_FALSE(region.contains(f) || support.contains(f));
        }
        std::ostringstream report;
        EXPECT_TRUE(cachesValid(surface, report)) << "valence " << valence << "\n" << report.str();
    }
}

namespace {

// The region of the grip at vertex (4, 4) with its grid replaced by a 4 x 4-cell grid on the
// knot lines -2 .. 2, cell (c, r) covering all of face (2 + c, 2 + r), nodes then moved.
struct HandMadeRegion {
    GridSurface g;
    uint32_t grip;
    StarRegion region;

    explicit HandMadeRegion(const std::vector<std::pair<GridNodeRef, double>>& moveT)
        : grip(g.vert(4, 4)), region(g.surface, grip)
    {
        ParamGrid grid(&region);
        for (double x : {-2.0, -1.0, 1.0, 2.0}) {
            grid.insertKnot(1, x, 1e-12);
            grid.insertKnot(2, x, 1e-12);
        }
        for (uint32_t r = 0; r < 5; ++r)
            for (uint32_t c = 0; c < 5; ++c) {
                GridNode& n = grid.node(c, r);
                n.mS = c - 2.0;
                n.mT = r - 2.0;
                if (c < 4 && r < 4) {
                    n.mFace = static_cast<int32_t>(g.face(2 + c, 2 + r));
                    n.mFaceLo = {0.0, 0.0};
                    n.mFaceHi = {1.0, 1.0};
                }
            }
        for (const auto& [node, t] : moveT)
            grid.node(static_cast<uint32_t>(node.column), static_cast<uint32_t>(node.row)).mT = t;
        region.mGrid = grid;
    }

    // The stored values of the grip's patch on face (i, j); empty for a plain Elem.
    std::vector<double> patchOn(int32_t i, int32_t j, BezierOrders& orders)
    {
        std::vector<double> out;
        const std::vector<ElementIndex> elems = g.elemsOnFace(g.face(i, j), static_cast<int32_t>(grip));
        if (elems.size() != 1)
            return out;
        FnBFun fn(&g.surface);
        if (!fn.isExplicitElem(elems[0]))
            return out;
        const PatchHandle p = ElemRef(elems[0], &g.surface).patchGrid().cellPatch(0);
        orders = p.getOrders();
        const PatchValues values = FnPatch(&g.surface).getPatchData(p.index());
        for (int32_t k = 0; k < orders.first * orders.second; ++k)
            out.push_back(values.get(static_cast<std::size_t>(k)));
        return out;
    }

    GroupPatchInput input(StarKnots& s, StarKnots& t, StarBlendNet& net)
    {
        KnotVector knots;
        getGripKnots(g.surface, grip, knots);
        s = starRegionKnots(knots, 1);
        t = starRegionKnots(knots, 2);
        GripNetBuilder builder;
        builder.mSurface = &g.surface;
        double r[49] = {};
        computeGripNet(builder, grip, region, r);
        fillStarBlendNet(s, t, builder.hasKnots() ? r : nullptr, net);
        return GroupPatchInput{region.mGrid, s, t, region.tolerance(), net};
    }
};

} // namespace

TEST(StarRegionAssembly, IrregularGroupWhoseSidesNeedNoStripStaysBicubic)
{
    // Cell (0, 0) taller on its right; its right side keeps its extent along the side, its
    // top side the ratio to the cell above: no strip.
    HandMadeRegion h({{{1, 1}, -0.7}, {{1, 2}, 0.6}});
    sorted_vector<uint32_t> support;
    collectSupportFaces(h.region, h.grip, support);
    buildStarRegionPatches(h.g.surface, h.grip, h.region, nullptr, nullptr, &support);
    StarKnots s, t;
    StarBlendNet net;
    const GroupPatchInput in = h.input(s, t, net);
    BezierPatchFixed<7, 2, double> strip;
    bool full = false;
    EXPECT_FALSE(buildSideStrip({1, 0, 0}, in, strip, full));
    EXPECT_FALSE(buildSideStrip({1, 1, 3}, in, strip, full));

    BezierOrders orders;
    const std::vector<double> stored = h.patchOn(2, 2, orders);
    ASSERT_EQ(stored.size(), 16u) << "a distorted face gets an explicit Elem with a bicubic patch";
    BezierPatchFixed<4, 4, double> p4;
    buildGroupPatch(in, 0, 1, 0, 1, p4);
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_DOUBLE_EQ(stored[k], p4.data()[k]) << k;
    // A face whose cells and ring of nodes lie on the knot lines stays plain.
    EXPECT_TRUE(h.patchOn(5, 5, orders).empty());
    EXPECT_EQ(h.g.elemsOnFace(h.g.face(5, 5), static_cast<int32_t>(h.grip)).size(), 1u);
}

TEST(StarRegionAssembly, StripsReplaceTheSidesOfTheRaisedPatch)
{
    // Cell (1, 2) taller on its right: its bottom and top sides need strips, the left and
    // right ones keep their widths.
    HandMadeRegion h({{{2, 3}, 1.3}});
    sorted_vector<uint32_t> support;
    collectSupportFaces(h.region, h.grip, support);
    buildStarRegionPatches(h.g.surface, h.grip, h.region, nullptr, nullptr, &support);
    StarKnots s, t;
    StarBlendNet net;
    const GroupPatchInput in = h.input(s, t, net);

    BezierPatchFixed<4, 4, double> p4;
    buildGroupPatch(in, 1, 2, 2, 3, p4);
    BezierPatchFixed<7, 7, double> expected;
    expected.assignElevated(p4);
    struct Side {
        GridStep start;
        int32_t at[2], inner[2], du, dv;
        bool needed;
    };
    const Side sides[4] = {{{1, 2, 1}, {0, 0}, {0, 1}, 1, 0, true},
                           {{2, 2, 0}, {6, 0}, {5, 0}, 0, 1, false},
                           {{2, 3, 3}, {6, 6}, {6, 5}, -1, 0, true},
                           {{1, 3, 2}, {0, 6}, {1, 6}, 0, -1, false}};
    int32_t partial = 0;
    for (const Side& side : sides) {
        BezierPatchFixed<7, 2, double> strip;
        bool full = false;
        ASSERT_EQ(buildSideStrip(side.start, in, strip, full), side.needed) << side.start.direction;
        if (!side.needed)
            continue;
        partial += full ? 0 : 1;
        for (int32_t i = full ? 0 : 2; i <= (full ? 6 : 4); ++i) {
            expected.setPoint(side.at[0] + i * side.du, side.at[1] + i * side.dv, strip.getPoint(i, 0));
            expected.setPoint(side.inner[0] + i * side.du, side.inner[1] + i * side.dv, strip.getPoint(i, 1));
        }
    }
    EXPECT_GT(partial, 0) << "some side is built over exactly its own stretch";
    BezierOrders orders;
    const std::vector<double> stored = h.patchOn(3, 4, orders);
    ASSERT_EQ(stored.size(), 49u);
    for (int32_t k = 0; k < 49; ++k)
        EXPECT_DOUBLE_EQ(stored[k], expected.data()[k]) << "value " << k % 7 << ", " << k / 7;
}
