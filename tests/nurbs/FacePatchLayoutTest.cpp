// Face patch layouts: the grid a face is cut into, its patches' control points and grip
// combinations from the Elems, the cache, the failed update, and exactness on a uniform torus.
#include "nurbs/FacePatchLayout.h"

#include "bfun/BFunShapeTable.h"
#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/SingleFace.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/UniformBicubicTorus.h"
#include "fixtures/VertexGrips.h"
#include "geometry/ParamBox.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FaceElemSupports.h"
#include "nurbs/PatchTessMesh.h"
#include "nurbs/TessPoints.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using HPoint = Point<3, double, 1>;

// B-spline to Bezier weights of a uniform cubic span: Bezier point a takes m[a][k] of control k.
constexpr double kToBezier[4][4] = {{1.0 / 6, 4.0 / 6, 1.0 / 6, 0},
                                    {0, 4.0 / 6, 2.0 / 6, 0},
                                    {0, 2.0 / 6, 4.0 / 6, 0},
                                    {0, 1.0 / 6, 4.0 / 6, 1.0 / 6}};

struct Mesh {
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    template <typename Build>
    explicit Mesh(Build build) : mesh(cxtest::buildWithVertexGrips(surface, build))
    {
    }
    ExGrip& grips() { return *static_cast<ExGrip*>(surface.findExtension(0)); }
    void setGrip(int32_t vert, const HPoint& p) { grips().grips()[static_cast<uint32_t>(vert)] = p; }
    ExPatch* patches() { return static_cast<ExPatch*>(surface.findExtension(ExPatch::kTypeId)); }
};

// A distinct, non-planar point per grid vertex.
HPoint gridPoint(int32_t i, int32_t j) { return {1.0 * i, 1.0 * j, 0.3 * i * j - 0.1 * i * i + 0.05 * j * j * j, 1.0}; }

// 8 x 8 unit quads whose grips sit at gridPoint.
struct RegularGrid : Mesh {
    RegularGrid() : Mesh([](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 8, 8); })
    {
        for (int32_t j = 0; j <= 8; ++j)
            for (int32_t i = 0; i <= 8; ++i)
                setGrip(mesh.gridVert(i, j), gridPoint(i, j));
    }
};

} // namespace

TEST(FacePatchLayout, RegularFaceIsOneBicubicPatchOfItsSixteenGrips)
{
    RegularGrid m;
    const int32_t fi = 3, fj = 4;
    const int32_t face = m.mesh.gridFace(fi, fj);
    const PatchGridHandle grid = getFacePatchLayout(m.surface, face);
    ASSERT_NE(grid.index(), -1);
    EXPECT_EQ(grid.getSCount(), 1);
    EXPECT_EQ(grid.getTCount(), 1);
    EXPECT_EQ(grid.ownerFace().index(), face);
    EXPECT_EQ(grid.patchCount(), 1);
    const PatchHandle patch = grid.patchAt(0, 0);
    ASSERT_NE(patch.index(), -1);
    EXPECT_EQ(patch.packedOrders(), 0x40004);
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t a = 0; a < 4; ++a) {
            HPoint expected{};
            for (int32_t l = 0; l < 4; ++l)
                for (int32_t k = 0; k < 4; ++k)
                    expected += (kToBezier[a][k] * kToBezier[b][l]) * gridPoint(fi - 1 + k, fj - 1 + l);
            const HPoint got = patch.controlPoint(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
            EXPECT_NEAR(got.x, expected.x, 1e-12) << a << "," << b;
            EXPECT_NEAR(got.y, expected.y, 1e-12) << a << "," << b;
            EXPECT_NEAR(got.z, expected.z, 1e-12) << a << "," << b;
            EXPECT_NEAR(got.w, 1.0, 1e-12) << a << "," << b;
            // The combination patch names the same grips with the same weights, and no others.
            const Comb comb = patch.controlComb(b * 4 + a);
            int32_t terms = 0;
            for (int32_t l = 0; l < 4; ++l)
                for (int32_t k = 0; k < 4; ++k) {
                    const double w = kToBezier[a][k] * kToBezier[b][l];
                    terms += w != 0.0;
                    EXPECT_NEAR(comb.getWeight(m.mesh.gridVert(fi - 1 + k, fj - 1 + l)), w, 1e-12);
                }
            EXPECT_EQ(comb.size(), terms) << a << "," << b;
        }
}

TEST(FacePatchLayout, SecondCallReturnsTheCachedGridUntouched)
{
    RegularGrid m;
    const int32_t face = m.mesh.gridFace(4, 4);
    const PatchGridHandle first = getFacePatchLayout(m.surface, face);
    ASSERT_NE(first.index(), -1);
    const ExPatch* ext = m.patches();
    const std::size_t grids = ext->grids().size();
    const std::size_t patches = ext->patches().size();
    const int32_t stamp = m.surface.changeCounter();
    const PatchGridHandle second = getFacePatchLayout(m.surface, face);
    EXPECT_EQ(second.index(), first.index());
    EXPECT_EQ(m.patches(), ext);
    EXPECT_EQ(ext->grids().size(), grids);
    EXPECT_EQ(ext->patches().size(), patches);
    EXPECT_EQ(m.surface.changeCounter(), stamp);

    // A dropped layout comes back equal to the cached one.
    const HPoint before = first.patchAt(0, 0).controlPoint(1, 2);
    FnPatch(&m.surface).deleteGrid(first.index());
    const PatchGridHandle rebuilt = getFacePatchLayout(m.surface, face);
    ASSERT_NE(rebuilt.index(), -1);
    EXPECT_EQ(rebuilt.getSCount(), 1);
    EXPECT_EQ(rebuilt.getTCount(), 1);
    const HPoint after = rebuilt.patchAt(0, 0).controlPoint(1, 2);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);
}

TEST(FacePatchLayout, FailedUpdateGivesTheInvalidRecordAndBuildsNothing)
{
    RegularGrid m;
    cxtest::ElemRefresh::failing = true;
    const PatchGridHandle grid = getFacePatchLayout(m.surface, m.mesh.gridFace(2, 2));
    EXPECT_EQ(grid.index(), -1);
    EXPECT_EQ(grid.geometry(), nullptr);
    EXPECT_EQ(grid.stamp(), 0);
    EXPECT_EQ(grid.cachedExtension(), nullptr);
    EXPECT_EQ(grid.cachedPatchCount(), -1);
    EXPECT_TRUE(m.patches() == nullptr || m.patches()->grids().size() == 0);
    EXPECT_EQ(evalVertexPoint(m.surface, m.mesh.gridVert(2, 2)).w, 0.0);
}

TEST(FacePatchLayout, SectorPositionTable)
{
    struct Case {
        double s, t, len;
        int32_t n;
        double s1, t1;
    };
    // Five sides of length 2: side m runs over [2m, 2m + 2].
    const Case cases[] = {
        {0.5, 0.5, 2, 5, 0.5, 0.5}, // first half of side 0: its own sector
        {1.0, 0.7, 2, 5, 1.0, 0.7}, // on the half-side line: kept
        {1.5, 0.25, 2, 5, 2.25, 0.5}, // second half of side 0: corner 1's sector
        {9.5, 0.25, 2, 5, 0.25, 0.5}, // second half of the last side wraps to corner 0
        {1.5, 1.5, 2, 5, 0.0, 0.0}, // beyond both halves
        {10.0, 0.0, 2, 5, 0.0, 0.0}, // the end of the last side is corner 0
        {4.0, 0.0, 2, 5, 4.0, 0.0}, // a corner stays
    };
    for (const Case& c : cases) {
        double s = c.s, t = c.t;
        toSectorPosition(s, t, c.len, c.n, 1e-5);
        EXPECT_NEAR(s, c.s1, 1e-15) << c.s << "," << c.t;
        EXPECT_NEAR(t, c.t1, 1e-15) << c.s << "," << c.t;
    }
}

// The layout of every face of a closed uniform torus is the uniform bicubic B-spline surface of
// its grips, sample for sample.
TEST(FacePatchLayout, UniformTorusLayoutsEqualTheBicubicFormula)
{
    constexpr int32_t kColumns = 5, kRows = 4;
    Mesh m([](TopologyManip& manip) { return cxtest::buildTorus(manip, kColumns, kRows); });
    const cxtest::UniformBicubicTorus torus(kColumns, kRows);
    for (int32_t j = 0; j < kRows; ++j)
        for (int32_t i = 0; i < kColumns; ++i)
            m.setGrip(m.mesh.gridVert(i, j), torus.control(i, j));
    getFacePatchLayouts(m.surface);
    TessSettings settings;
    settings.mSurface = &m.surface;
    settings.mDensity = 16;
    double worst = 0.0;
    for (int32_t j = 0; j < kRows; ++j)
        for (int32_t i = 0; i < kColumns; ++i) {
            const int32_t face = m.mesh.gridFace(i, j);
            const PatchGridHandle grid = FnPatch(&m.surface).getFaceGrid(face);
            ASSERT_NE(grid.index(), -1) << i << "," << j;
            ASSERT_EQ(grid.getCellCount(), 1);
            const PatchHandle patch = grid.patchAt(0, 0);
            TessMeshData mesh;
            buildPatchTessMesh(settings, patch.index(), mesh);
            std::vector<Point<3, double, 0>> points, normals;
            evalPatchTessPoints(mesh, patch, points, normals);
            ASSERT_EQ(points.size(), mesh.mParams.size());
            for (std::size_t k = 0; k < points.size(); ++k) {
                const TessParam uv = mesh.mParams[k];
                const HPoint e = torus.point(i, j, uv.u, uv.v);
                worst = std::max({worst, std::abs(points[k].x - e.x / e.w), std::abs(points[k].y - e.y / e.w),
                                  std::abs(points[k].z - e.z / e.w)});
            }
            // The vertex point is the surface at the span's corner.
            const HPoint v = evalVertexPoint(m.surface, m.mesh.gridVert(i, j));
            const HPoint e = torus.point(i, j, 0.0, 0.0);
            EXPECT_NEAR(v.x / v.w, e.x / e.w, 1e-12);
            EXPECT_NEAR(v.y / v.w, e.y / e.w, 1e-12);
            EXPECT_NEAR(v.z / v.w, e.z / e.w, 1e-12);
        }
    EXPECT_LT(worst, 1e-12);
}

TEST(FacePatchLayout, FiveSidedFaceFillsOnlyItsSectorSquares)
{
    Mesh m([](TopologyManip& manip) { return cxtest::buildPentagon(manip); });
    const PatchGridHandle grid = getFacePatchLayout(m.surface, m.mesh.face(0));
    ASSERT_NE(grid.index(), -1);
    ASSERT_GT(grid.getCellCount(), 0);
    int32_t filled = 0;
    for (int32_t r = 0; r < grid.getTCount(); ++r)
        for (int32_t c = 0; c < grid.getSCount(); ++c) {
            const ParamBox box = grid.cellBox(c, r);
            const double s = 0.5 * (box.sMin + box.sMax), t = 0.5 * (box.tMin + box.tMax);
            const double o = s - std::floor(s);
            const bool inSector = t < 0.5 && o < 0.5 && s < 5.0;
            const PatchHandle patch = grid.patchAt(c, r);
            EXPECT_EQ(patch.index() != -1, inSector) << s << "," << t;
            if (patch.index() != -1) {
                // No patch reaches out of its square.
                const ParamBox d = patch.domain();
                EXPECT_EQ(std::floor(d.sMin), std::floor(s));
                EXPECT_LE(d.sMax, std::floor(s) + 0.5);
                EXPECT_LE(d.tMax, 0.5);
            }
            filled += inSector;
        }
    EXPECT_GE(filled, 5);
}

// A face with a T-junction on its lower side: its layout splits there, covers the face, and
// meets the layouts of the two faces below without a crack.
TEST(FacePatchLayout, TJunctionFaceMeetsItsNeighboursWithoutCracks)
{
    Mesh m([](TopologyManip& manip) { return cxtest::buildTJunctionGrid(manip); });
    const double xy[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {2, 2}};
    for (int32_t v = 0; v < 8; ++v)
        m.setGrip(m.mesh.vert(v), {xy[v][0], xy[v][1], 0.3 * xy[v][0] * xy[v][1] + 0.1 * v, 1.0});
    const PatchGridHandle top = getFacePatchLayout(m.surface, m.mesh.face(2));
    const PatchGridHandle left = getFacePatchLayout(m.surface, m.mesh.face(0));
    const PatchGridHandle right = getFacePatchLayout(m.surface, m.mesh.face(1));
    ASSERT_NE(top.index(), -1);
    ASSERT_NE(left.index(), -1);
    ASSERT_NE(right.index(), -1);
    EXPECT_GE(top.getSCount(), 2);
    for (int32_t r = 0; r < top.getTCount(); ++r)
        for (int32_t c = 0; c < top.getSCount(); ++c)
            EXPECT_NE(top.patchAt(c, r).index(), -1) << c << "," << r;
    const double tol = m.surface.tolerance();
    for (int32_t k = 0; k <= 8; ++k) {
        const double s = k / 8.0;
        const HPoint a = left.evaluateAt(s, 1.0, tol);
        const HPoint b = top.evaluateAt(s, 0.0, tol);
        const HPoint c = right.evaluateAt(s, 1.0, tol);
        const HPoint d = top.evaluateAt(1.0 + s, 0.0, tol);
        EXPECT_NEAR(a.x / a.w, b.x / b.w, 1e-12) << s;
        EXPECT_NEAR(a.y / a.w, b.y / b.w, 1e-12) << s;
        EXPECT_NEAR(a.z / a.w, b.z / b.w, 1e-12) << s;
        EXPECT_NEAR(c.x / c.w, d.x / d.w, 1e-12) << s;
        EXPECT_NEAR(c.y / c.w, d.y / d.w, 1e-12) << s;
        EXPECT_NEAR(c.z / c.w, d.z / d.w, 1e-12) << s;
    }
}

namespace {

using cxtest::exampleText;

// The layout position of the point at distance x along the face's link of the edge.
std::pair<double, double> edgePosition(const CorvexSurface& surface, int32_t face, int32_t link, double x)
{
    IFacePos it(&surface, face);
    for (int32_t k = 0; k < it.getLinkCount() && it.getLinkIndex(0) != link; ++k)
        ++it;
    const Point<2, double, 1> p = it.getPointAlongLink(x);
    double s = p.x, t = p.y;
    if (it.getSideCount() != 4)
        toSectorPosition(s, t, it.getSideLength(0), it.getSideCount(), surface.tolerance());
    return {s, t};
}

// Along every edge between two faces, the two layouts give the same surface points.
void expectNoCracks(CorvexSurface& surface, const std::string& name)
{
    const double tol = surface.tolerance();
    int32_t compared = 0;
    for (auto it = surface.edges().begin(); !it.atEnd(); ++it) {
        // Copies: the update a layout runs edits a scratch copy of the mesh in place, so
        // references into the element lists do not survive it.
        const EdgeData edge = surface.edges()[it.index()];
        const int32_t link = edge.Link;
        const LinkData l = linkOrNone(surface, link);
        const LinkData o = linkOrNone(surface, l.Opp);
        if (l.Face == -1 || o.Face == -1 || l.Opp == link)
            continue;
        const PatchGridHandle a = getFacePatchLayout(surface, l.Face);
        const PatchGridHandle b = getFacePatchLayout(surface, o.Face);
        ASSERT_NE(a.index(), -1) << name;
        ASSERT_NE(b.index(), -1) << name;
        const double length = edge.KnotInterval;
        for (int32_t k = 0; k <= 4; ++k) {
            const double x = length * k / 4.0;
            const auto [sa, ta] = edgePosition(surface, l.Face, link, x);
            const auto [sb, tb] = edgePosition(surface, o.Face, l.Opp, length - x);
            const HPoint p = a.evaluateAt(sa, ta, tol);
            const HPoint q = b.evaluateAt(sb, tb, tol);
            if (std::abs(p.w) < 1e-12 && std::abs(q.w) < 1e-12) {
                // A border corner that no function reaches: both sides must vanish there.
                EXPECT_NEAR(p.x, q.x, 1e-12) << name << " edge " << it.index() << " at " << x;
                EXPECT_NEAR(p.y, q.y, 1e-12) << name << " edge " << it.index() << " at " << x;
                EXPECT_NEAR(p.z, q.z, 1e-12) << name << " edge " << it.index() << " at " << x;
                continue;
            }
            ASSERT_NE(p.w, 0.0) << name << " edge " << it.index() << " at " << x;
            ASSERT_NE(q.w, 0.0) << name << " edge " << it.index() << " at " << x;
            EXPECT_NEAR(p.x / p.w, q.x / q.w, 1e-12) << name << " edge " << it.index() << " at " << x;
            EXPECT_NEAR(p.y / p.w, q.y / q.w, 1e-12) << name << " edge " << it.index() << " at " << x;
            EXPECT_NEAR(p.z / p.w, q.z / q.w, 1e-12) << name << " edge " << it.index() << " at " << x;
            ++compared;
        }
    }
    EXPECT_GT(compared, 20) << name;
}

// The example under its own cap type, then under the other cap type that builds star pieces.
void expectNoCracks(const char* name)
{
    for (const bool ownCaps : {true, false}) {
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(exampleText(name))) << name;
        if (!ownCaps)
            surface.capType() = surface.capType() == G0CAPS ? G1CAPS : G0CAPS;
        expectNoCracks(surface, std::string(name) + " caps " + std::to_string(surface.capType()));
    }
}

} // namespace

TEST(FacePatchLayout, ExampleModelsHaveNoCracksAlongTheirEdges) { expectNoCracks("tjunctions.cxm"); }

TEST(FacePatchLayout, StarExampleHasNoCracksAlongItsEdges) { expectNoCracks("stars3and5.cxm"); }

namespace {

// Star patches of valence 3 and 5, three rings deep, with scattered grips, under a cap type.
void expectStarPatchesJoin(int32_t caps)
{
    for (const int32_t valence : {3, 5}) {
        Mesh m([valence](TopologyManip& manip) { return cxtest::buildStarPatch(manip, valence, 3); });
        m.surface.capType() = caps;
        for (uint32_t g = 0; g < m.grips().grips().size(); ++g) {
            const double x = static_cast<double>(g);
            m.setGrip(static_cast<int32_t>(g), {std::cos(0.7 * x), std::sin(1.3 * x), 0.1 * x - 0.01 * x * x, 1.0});
        }
        expectNoCracks(m.surface, "valence " + std::to_string(valence) + " caps " + std::to_string(caps));
    }
}

} // namespace

// A star vertex's own grip reaches the faces round the corners opposite it through the
// region pieces: placed on the wrong side of those corners, its function would not vanish
// where the neighbourhood ends, and the faces beyond would part from them.
TEST(FacePatchLayout, StarPatchesHaveNoCracksAlongTheirEdges)
{
    expectStarPatchesJoin(G0CAPS);
    expectStarPatchesJoin(G1CAPS);
}

// Cap type 2 lays the G1 pieces until G2 pieces exist: the faces round a star join as under
// cap type 1, where plain shapes would part along the spokes.
TEST(FacePatchLayout, StarPatchesWithG2CapsHaveNoCracksAlongTheirEdges) { expectStarPatchesJoin(G2CAPS); }

// After seeded grip moves, every face's cached layout equals one built from scratch on a copy.
TEST(FacePatchLayout, CachedLayoutsFollowGripMoves)
{
    RegularGrid m;
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int32_t> pick(0, 8);
    std::uniform_real_distribution<double> shift(-0.5, 0.5);
    getFacePatchLayouts(m.surface);
    for (int32_t round = 0; round < 4; ++round) {
        {
            TopologyManip manip(m.surface);
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t v = m.mesh.gridVert(pick(rng), pick(rng));
                HPoint p = m.grips().grips()[static_cast<uint32_t>(v)];
                p.z += shift(rng);
                FnGrip(m.surface).moveGripLogged(manip, v, p);
            }
            manip.commitStep();
        }
        const auto copy = m.surface.clone();
        FnPatch scratch(copy.get());
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i) {
                const int32_t old = scratch.getFaceGrid(m.mesh.gridFace(i, j)).index();
                if (old != -1)
                    scratch.deleteGrid(old);
            }
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i) {
                const int32_t face = m.mesh.gridFace(i, j);
                const PatchGridHandle cached = getFacePatchLayout(m.surface, face);
                const PatchGridHandle fresh = getFacePatchLayout(*copy, face);
                ASSERT_NE(cached.index(), -1);
                ASSERT_NE(fresh.index(), -1);
                ASSERT_EQ(cached.getSCount(), fresh.getSCount());
                ASSERT_EQ(cached.getTCount(), fresh.getTCount());
                for (int32_t k = 0; k <= cached.getSCount() + cached.getTCount() + 1; ++k)
                    EXPECT_EQ(cached.knot(k), fresh.knot(k));
                for (int32_t c = 0; c < cached.getCellCount(); ++c) {
                    const PatchHandle a = cached.cellPatch(c), b = fresh.cellPatch(c);
                    ASSERT_EQ(a.index() == -1, b.index() == -1);
                    if (a.index() == -1)
                        continue;
                    for (int32_t q = 0; q < a.getPointCount(); ++q) {
                        const HPoint pa = a.controlPoint(static_cast<uint16_t>(q % a.firstOrder()), static_cast<uint16_t>(q / a.firstOrder()));
                        const HPoint pb = b.controlPoint(static_cast<uint16_t>(q % b.firstOrder()), static_cast<uint16_t>(q / b.firstOrder()));
                        EXPECT_NEAR(pa.z, pb.z, 1e-12) << "round " << round << " face " << i << "," << j;
                        EXPECT_NEAR(pa.x, pb.x, 1e-12);
                    }
                }
            }
    }
}

// A read model's faces are prepared and laid a window at a time; a grid with stars of 1,600
// faces spans two windows. Every face must get the layout a lay of it alone gives, bit for bit.
TEST(FacePatchLayout, LayoutsLaidByTheWindowEqualLaysOfOneFaceAtATime)
{
    constexpr int32_t kSide = 40;
    Mesh m([](TopologyManip& manip) { return cxtest::buildGridWithStars(manip, kSide); });
    for (int32_t j = 0; j <= kSide; ++j)
        for (int32_t i = 0; i <= kSide; ++i)
            m.setGrip(m.mesh.gridVert(i, j), gridPoint(i, j));
    ASSERT_TRUE(getFacePatchLayouts(m.surface));
    const auto copy = m.surface.clone();
    FnPatch scratch(copy.get());
    const auto faces = static_cast<int32_t>(m.surface.faces().size());
    ASSERT_GT(faces, 1500);
    for (int32_t face = 0; face < faces; ++face)
        if (const int32_t old = scratch.getFaceGrid(face).index(); old != -1)
            scratch.deleteGrid(old);
    int32_t laid = 0;
    for (int32_t face = 0; face < faces; ++face) {
        if (!isLiveFace(m.surface, face))
            continue;
        const PatchGridHandle whole = FnPatch(&m.surface).getFaceGrid(face);
        const PatchGridHandle alone = getFacePatchLayout(*copy, face);
        ASSERT_NE(whole.index(), -1) << "face " << face;
        ASSERT_NE(alone.index(), -1) << "face " << face;
        ASSERT_EQ(whole.getSCount(), alone.getSCount()) << "face " << face;
        ASSERT_EQ(whole.getTCount(), alone.getTCount()) << "face " << face;
        for (int32_t k = 0; k <= whole.getSCount() + whole.getTCount() + 1; ++k)
            ASSERT_EQ(whole.knot(k), alone.knot(k)) << "face " << face;
        for (int32_t c = 0; c < whole.getCellCount(); ++c) {
            const PatchHandle a = whole.cellPatch(c), b = alone.cellPatch(c);
            ASSERT_EQ(a.index() == -1, b.index() == -1) << "face " << face << " cell " << c;
            if (a.index() == -1)
                continue;
            ASSERT_EQ(a.getPointCount(), b.getPointCount());
            for (int32_t q = 0; q < a.getPointCount(); ++q) {
                const auto s = static_cast<uint16_t>(q % a.firstOrder()), t = static_cast<uint16_t>(q / a.firstOrder());
                const HPoint pa = a.controlPoint(s, t), pb = b.controlPoint(s, t);
                ASSERT_TRUE(pa.x == pb.x && pa.y == pb.y && pa.z == pb.z && pa.w == pb.w)
                    << "face " << face << " cell " << c << " point " << q;
            }
        }
        ++laid;
    }
    EXPECT_GT(laid, 1024);
}

// The layout fills its patches through the face's bucketed chain, each patch visiting only the
// pieces whose knots can reach it; a walk over the whole chain, as for a lone patch, must give
// the very same points, bit for bit. Faces round stars and T-junctions, and the long strip whose
// pieces each reach a few of its patches.
TEST(FacePatchLayout, PatchesFilledFromTheBucketedChainAreThoseOfTheWholeChain)
{
    const std::vector<std::pair<const char*, std::function<cxtest::TestMesh(TopologyManip&)>>> meshes = {
        {"stars", [](TopologyManip& m) { return cxtest::buildGridWithStars(m, 10); }},
    };
    const auto check = [](CorvexSurface& surface, const char* name) {
        int32_t patches = 0;
        for (int32_t face = 0; face < static_cast<int32_t>(surface.faces().size()); ++face) {
            if (!isLiveFace(surface, face))
                continue;
            const PatchGridHandle grid = getFacePatchLayout(surface, face);
            ASSERT_NE(grid.index(), -1) << name << " face " << face;
            std::vector<FaceElemSupport> supports;
            double box[4];
            collectFaceElemSupports(surface, face, supports, box);
            FnPatch fn(&surface);
            for (PatchGridIterator it(&surface, grid.index()); !it.atEnd(); ++it, ++patches) {
                const PatchHandle patch = it.patch();
                const std::size_t n = static_cast<std::size_t>(patch.firstOrder() * patch.getOrderT() * 4);
                std::vector<double> bucketed(n), whole(n);
                const PatchValues values = fn.getPatchData(patch.index());
                values.read(bucketed.data(), n);
                for (std::size_t k = 0; k < n; ++k)
                    values.set(k, 0.0);
                fillPatchFromElems(surface, patch, supports, true, false);
                values.read(whole.data(), n);
                ASSERT_EQ(std::memcmp(bucketed.data(), whole.data(), n * sizeof(double)), 0)
                    << name << " face " << face << " patch " << patch.index();
            }
        }
        EXPECT_GT(patches, 0) << name;
    };
    for (const auto& [name, build] : meshes) {
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::buildWithVertexGrips(surface, build);
        // Distinct grips, so that a piece left out or added twice shows.
        auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
        for (uint32_t v = 0; v < grips.size(); ++v)
            grips[v] = {std::sin(1.0 + v), std::cos(2.0 * v), 0.1 * v, 1.0};
        check(surface, name);
    }
    cxtest::ElemRefresh refresh;
    cxtest::LoneFace strip = cxtest::tJunctionStrip(24);
    check(strip.surface, "strip");
}

// A face's order reads each Elem's patch grid once, an echo's from the piece before it that it
// names: those grids must be the ones the store gives each Elem, on faces round stars where
// most Elems are such echoes.
TEST(FacePatchLayout, OrderedGridsAreTheStoresGridsOfEachElem)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::buildWithVertexGrips(surface, [](TopologyManip& m) { return cxtest::buildGridWithStars(m, 10); });
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    const ElementStore& store = FnBFun(&surface).get()->elemCache();
    int32_t echoesWithGrid = 0;
    for (int32_t face = 0; face < static_cast<int32_t>(surface.faces().size()); ++face) {
        if (!isLiveFace(surface, face))
            continue;
        FaceElemOrder order;
        orderFaceElems(surface, face, order);
        ASSERT_EQ(order.grids.size(), order.elems.size()) << "face " << face;
        for (std::size_t k = 0; k < order.elems.size(); ++k) {
            const ElementIndex e = order.elems[k];
            ASSERT_EQ(order.grids[k], store.getGrid(e)) << "face " << face << " Elem " << k;
            echoesWithGrid += elemList(e) == kEchoElemList && order.grids[k] != kNoElem ? 1 : 0;
        }
    }
    EXPECT_GT(echoesWithGrid, 0);
}

// The functions sum to one, so with every grip at one point each patch of every layout is that
// point: a piece left out of a patch, or added to one it does not reach, shows as a point off
// it. Star pieces are laid on grids of their own, which cover only part of their face.
TEST(FacePatchLayout, LayoutsOfGripsAtOnePointAreThatPoint)
{
    const HPoint at{1.5, -2.0, 0.75, 1.0};
    for (const int32_t valence : {3, 5}) {
        for (const int32_t caps : {G0CAPS, G1CAPS}) {
            SCOPED_TRACE("valence " + std::to_string(valence) + " caps " + std::to_string(caps));
            Mesh m([valence](TopologyManip& manip) { return cxtest::buildStarPatch(manip, valence, 3); });
            m.surface.capType() = caps;
            for (uint32_t g = 0; g < m.grips().grips().size(); ++g)
                m.setGrip(static_cast<int32_t>(g), at);
            int32_t points = 0;
            for (int32_t face = 0; face < static_cast<int32_t>(m.surface.faces().size()); ++face) {
                if (!isLiveFace(m.surface, face))
                    continue;
                const PatchGridHandle grid = getFacePatchLayout(m.surface, face);
                ASSERT_NE(grid.index(), -1) << "face " << face;
                FnPatch fn(&m.surface);
                for (PatchGridIterator it(&m.surface, grid.index()); !it.atEnd(); ++it) {
                    const PatchHandle patch = it.patch();
                    const auto n = static_cast<std::size_t>(patch.firstOrder() * patch.getOrderT());
                    std::vector<double> values(4 * n);
                    fn.getPatchData(patch.index()).read(values.data(), values.size());
                    for (std::size_t k = 0; k < n; ++k, ++points) {
                        const double* p = &values[4 * k];
                        ASSERT_NEAR(p[3], at.w, 1e-9) << "face " << face << " patch " << patch.index() << " point " << k;
                        EXPECT_NEAR(p[0], at.x, 1e-9) << "face " << face << " patch " << patch.index();
                        EXPECT_NEAR(p[1], at.y, 1e-9) << "face " << face << " patch " << patch.index();
                        EXPECT_NEAR(p[2], at.z, 1e-9) << "face " << face << " patch " << patch.index();
                    }
                }
            }
            EXPECT_GT(points, 0);
        }
    }
}

// Shape numbers follow the order shapes first appeared in the process. A face's layout must
// not depend on them: the same model laid after other shapes were numbered gives the very
// same patches, bit for bit (faces beside T-junctions sum pieces of several shapes).
TEST(FacePatchLayout, LayoutsDoNotDependOnShapesNumberedBefore)
{
    // The patches' values of every face, laid with shapesBefore other shapes numbered first.
    const auto layAll = [](int32_t shapesBefore) {
        BFunShapeTable& table = BFunShapeTable::instance();
        table.resetForTests();
        for (int32_t k = 0; k < shapesBefore; ++k)
            internBFunShape(table, KnotVector({0.5 + k, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 2.0 + k}));
        std::vector<double> values;
        {
            cxtest::ElemRefresh refresh;
            CorvexSurface surface;
            cxtest::buildWithVertexGrips(surface, [](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
            auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
            for (uint32_t v = 0; v < grips.size(); ++v)
                grips[v] = {std::sin(1.0 + v), std::cos(2.0 * v), 0.1 * v, 1.0};
            FnPatch fn(&surface);
            for (int32_t face = 0; face < static_cast<int32_t>(surface.faces().size()); ++face) {
                if (!isLiveFace(surface, face))
                    continue;
                const PatchGridHandle grid = getFacePatchLayout(surface, face);
                if (grid.index() == -1) {
                    ADD_FAILURE() << "no layout for face " << face;
                    continue;
                }
                for (PatchGridIterator it(&surface, grid.index()); !it.atEnd(); ++it) {
                    const PatchHandle patch = it.patch();
                    const std::size_t n = static_cast<std::size_t>(patch.firstOrder() * patch.getOrderT() * 4);
                    const std::size_t at = values.size();
                    values.resize(at + n);
                    fn.getPatchData(patch.index()).read(values.data() + at, n);
                }
            }
        }
        table.resetForTests();
        return values;
    };
    const std::vector<double> fresh = layAll(0);
    ASSERT_FALSE(fresh.empty());
    for (const int32_t before : {1, 7}) {
        const std::vector<double> later = layAll(before);
        ASSERT_EQ(later.size(), fresh.size()) << before << " shapes before";
        EXPECT_EQ(std::memcmp(later.data(), fresh.data(), fresh.size() * sizeof(double)), 0)
            << before << " shapes before";
    }
}
