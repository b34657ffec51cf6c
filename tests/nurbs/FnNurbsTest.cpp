// The NURBS accessor: one face as one bicubic surface in every quarter turn, knot
// multiplicities from the measured joins, exactness against the face patches and an independent
// de Boor evaluator on the example models, the stamps, and an index past the end.
#include "nurbs/FnNurbs.h"
#include "nurbs/NurbsConversion.h"

#include "bfun/FnBFun.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/KnotLine.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "geometry/NurbsReference.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/PatchTessMesh.h"
#include "nurbs/TessPoints.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "refine/TopologyEditor.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using HPoint = Point<3, double, 1>;
using Surface3d = FnNurbs::Surface3d;

// The x and y coordinates are the grid indices themselves, and z is a polynomial of degree three
// at most with a mixed term, so rows and columns bend differently and swapped directions would
// show. For i = 3, j = 4: z = 3.6 - 0.9 + 3.2 = 5.9. The weight is 1.
HPoint gridPoint(int32_t i, int32_t j) { return {1.0 * i, 1.0 * j, 0.3 * i * j - 0.1 * i * i + 0.05 * j * j * j, 1.0}; }

// An 8 by 8 grid of faces with a grip on each of its 9 by 9 vertices. Member order matters:
// refresh is constructed before the surface and destroyed after it.
struct Grid {
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    Grid()
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, 8, 8);
        manip.commitStep();
        cxtest::addVertexGrips(surface);
        // The cast is unchecked and relies on addVertexGrips having attached the grip extension
        // just before. The grips are indexed by the vertex numbers that the builder returned in
        // mesh, so mesh has to be filled by then as well.
        auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
        for (int32_t j = 0; j <= 8; ++j)
            for (int32_t i = 0; i <= 8; ++i)
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = gridPoint(i, j);
        // Not a cubic polynomial: joins are C2, not smoother.
        grips[static_cast<uint32_t>(mesh.gridVert(4, 4))].z += 0.7;
    }
    ParamBox box(int32_t face) { return IFacePos(&surface, face).getParamBox(); }
};

// The frame that places a rectangle on the whole face box with `turns` quarter turns, and the
// rectangle's width and height.
NurbsRegion::Piece wholeFace(const ParamBox& b, int32_t turns, double& w, double& h)
{
    // Indexed by turns, these pick the box corner that becomes the rectangle's origin: (sMin,
    // tMin), (sMin, tMax), (sMax, tMax), (sMax, tMin). They must agree with the cases of toRegion,
    // so that the box always maps onto 0..w by 0..h with no negative values.
    static const double kx[4] = {0, 0, 1, 1}, ky[4] = {0, 1, 1, 0};
    const double x = kx[turns] ? b.sMax : b.sMin, y = ky[turns] ? b.tMax : b.tMin;
    // After an odd number of turns the rectangle's width runs along the face's t, so the extents
    // swap. A box 1 wide in s and 2 high in t gives w = 2, h = 1 for turns 1 and 3.
    const bool odd = (turns & 1) != 0;
    w = odd ? b.tMax - b.tMin : b.sMax - b.sMin;
    h = odd ? b.sMax - b.sMin : b.tMax - b.tMin;
    return {IndexFrame(x, y, turns), b};
}

// Takes a face parameter into the region's rectangle: subtract the frame's origin, then turn. With
// turns = 1 and the origin at (0, 2), the face point (0.25, 0.5) goes to rs = 2 - 0.5 = 1.5 and rt
// = 0.25 - 0 = 0.25.
void toRegion(const IndexFrame& f, double s, double t, double& rs, double& rt)
{
    // The default case stands for three turns; callers here use frames with turns from 0 to 3.
    switch (f.turns()) {
    case 0: rs = s - f.x(); rt = t - f.y(); break;
    case 1: rs = f.y() - t; rt = s - f.x(); break;
    case 2: rs = f.x() - s; rt = f.y() - t; break;
    default: rs = t - f.y(); rt = f.x() - s; break;
    }
}

::testing::AssertionResult sameAffine(const HPoint& a, const HPoint& b, double tol)
{
    // Written as a negated comparison so that a NaN weight fails here too; it also keeps the
    // divisions below away from zero.
    if (!(a.w > 0.0) || !(b.w > 0.0))
        return ::testing::AssertionFailure() << "weights " << a.w << ", " << b.w;
    // Largest coordinate difference after dividing by the weights, so points that differ just by a
    // common factor are equal: (2, 4, 6, 2) and (1, 2, 3, 1) are 0 apart.
    const double d = std::max({std::abs(a.x / a.w - b.x / b.w), std::abs(a.y / a.w - b.y / b.w), std::abs(a.z / a.w - b.z / b.w)});
    if (d <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "apart by " << d << ": (" << a.x / a.w << ", " << a.y / a.w << ", " << a.z / a.w
                                         << ") and (" << b.x / b.w << ", " << b.y / b.w << ", " << b.z / b.w << ")";
}

// Every piece of the region sampled in its face and through the region's surface.
int32_t compareRegion(Geometry& surface, const NurbsRegion& region, const Surface3d& nurbs, double tol)
{
    // The count goes back to the caller, because skipped faces raise no failure of their own. Each
    // piece that is sampled adds 25, and the tests compare the total with what they expect.
    int32_t compared = 0;
    for (const auto& [face, piece] : region.mPieces) {
        const PatchGridHandle grid = getFacePatchLayout(surface, static_cast<int32_t>(face));
        // A face without a patch layout has nothing to compare with and stays out of the count.
        if (grid.index() == -1)
            continue;
        const ParamBox& b = piece.mBox;
        for (int32_t a = 0; a <= 4; ++a)
            for (int32_t c = 0; c <= 4; ++c) {
                // Five samples a direction, off the regular positions: in s at 0.0925, 0.3425,
                // 0.5925 and 0.8425 of the box, and the last exactly on sMax. The shift is dropped
                // for a = 4, since 4.37 / 4 would leave the box. The t samples use another shift,
                // so s and t mixed up would not cancel out.
                const double s = b.sMin + (b.sMax - b.sMin) * (a + 0.37 * (a < 4)) / 4.0;
                const double t = b.tMin + (b.tMax - b.tMin) * (c + 0.61 * (c < 4)) / 4.0;
                double rs, rt;
                // The same point in both parametrisations: the face patches take (s, t), the
                // region's surface takes (rs, rt).
                toRegion(piece.mFrame, s, t, rs, rt);
                const HPoint expected = grid.evaluateAt(s, t, surface.tolerance());
                const HPoint got = nurbsref::evalSurface(nurbs, rs, rt);
                EXPECT_TRUE(sameAffine(got, expected, tol)) << "face " << face << " at " << s << "," << t;
                ++compared;
            }
    }
    return compared;
}

::testing::AssertionResult sameRegions(const std::vector<NurbsRegion>& a, const std::vector<NurbsRegion>& b)
{
    // Equality here is exact, with no tolerance on widths, frames or boxes, and the order of the
    // regions counts too. A search that reaches the same rectangles by other rounding or in
    // another order fails.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " regions against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const NurbsRegion &p = a[i], &q = b[i];
        if (p.mWidth != q.mWidth || p.mHeight != q.mHeight || p.mClosedS != q.mClosedS || p.mClosedT != q.mClosedT ||
            p.mPieces.size() != q.mPieces.size())
            return ::testing::AssertionFailure() << "region " << i << " differs in its rectangle or piece count";
        // The two piece containers are walked in step, and the loop tests just x. The equal sizes
        // checked above keep y from running past its end.
        for (auto x = p.mPieces.begin(), y = q.mPieces.begin(); x != p.mPieces.end(); ++x, ++y) {
            const NurbsRegion::Piece &m = x->second, &n = y->second;
            if (x->first != y->first || m.mFrame.x() != n.mFrame.x() || m.mFrame.y() != n.mFrame.y() ||
                m.mFrame.turns() != n.mFrame.turns() || m.mBox.sMin != n.mBox.sMin || m.mBox.sMax != n.mBox.sMax ||
                m.mBox.tMin != n.mBox.tMin || m.mBox.tMax != n.mBox.tMax)
                return ::testing::AssertionFailure() << "region " << i << " differs at the piece of face " << x->first;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(FnNurbs, OneBicubicFaceIsItsPatchInEveryQuarterTurn)
{
    Grid g;
    // A face well inside the grid, so none of its sides lies on the border.
    const int32_t face = g.mesh.gridFace(3, 4);
    const PatchHandle patch = getFacePatchLayout(g.surface, face).patchAt(0, 0);
    // The loops below address 4 by 4 control points, so a patch of another order has to stop the
    // test here.
    ASSERT_EQ(patch.packedOrders(), 0x40004);
    FnNurbs fn(&g.surface);
    for (int32_t turns = 0; turns < 4; ++turns) {
        NurbsRegion region;
        const NurbsRegion::Piece piece = wholeFace(g.box(face), turns, region.mWidth, region.mHeight);
        region.mPieces.insert({static_cast<uint32_t>(face), piece});
        Surface3d out;
        fn.buildSurface(region, out);
        ASSERT_TRUE(out.isValid()) << turns;
        const double w = region.mWidth, h = region.mHeight;
        // The knot vectors leave out the outermost knot at each end: order 4 with 4 points gives 4
        // + 4 - 2 = 6 knots, three at 0 and three at the far side. They are compared exactly, so
        // the ends must be the region's own width and height, not sums that come near them.
        EXPECT_EQ(out.mKnots[0].mVec, (std::vector<double>{0, 0, 0, w, w, w})) << turns;
        EXPECT_EQ(out.mKnots[1].mVec, (std::vector<double>{0, 0, 0, h, h, h})) << turns;
        EXPECT_EQ(out.mOrder[0], 4);
        EXPECT_EQ(out.mOrder[1], 4);
        EXPECT_FALSE(out.mPeriodic[0] || out.mPeriodic[1]);
        // Only without a turn do the surface's control points come in the patch's own order. The
        // other turns permute them, and there the samples of compareRegion decide.
        if (turns == 0)
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t i = 0; i < 4; ++i) {
                    const HPoint p = patch.controlPoint(static_cast<uint16_t>(i), static_cast<uint16_t>(j));
                    // Control points are stored row by row with i running fastest, 4 to a row
                    // here.
                    const HPoint q = out.mControlPoints[j * 4 + i];
                    EXPECT_NEAR(q.x, p.x, 1e-13);
                    EXPECT_NEAR(q.y, p.y, 1e-13);
                    EXPECT_NEAR(q.z, p.z, 1e-13);
                    EXPECT_NEAR(q.w, p.w, 1e-13);
                }
        EXPECT_EQ(compareRegion(g.surface, region, out, 1e-12), 25) << turns;
    }

    // Weights other than 1 pass through: the same patch with every point scaled by 2.
    FnPatch edit(&g.surface);
    // Point k is column k % 4 of row k / 4, the same order as in the surface. Scaling all four
    // homogeneous coordinates leaves the shape as it is and turns each weight from 1 into 2.
    for (int32_t k = 0; k < 16; ++k)
        edit.setPatchPoint(patch.index(), k, 2.0 * patch.controlPoint(static_cast<uint16_t>(k % 4), static_cast<uint16_t>(k / 4)));
    NurbsRegion region;
    region.mPieces.insert({static_cast<uint32_t>(face), wholeFace(g.box(face), 0, region.mWidth, region.mHeight)});
    Surface3d out;
    fn.buildSurface(region, out);
    ASSERT_TRUE(out.isValid());
    for (int32_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(out.mControlPoints[k].w, 2.0, 1e-13);
        // The patch is read again after the edit, so both sides are homogeneous values with the
        // factor 2 in them and no division by the weight is needed.
        EXPECT_NEAR(out.mControlPoints[k].x, patch.controlPoint(static_cast<uint16_t>(k % 4), static_cast<uint16_t>(k / 4)).x, 1e-13);
    }
}

TEST(FnNurbs, JoinContinuityGivesTheKnotMultiplicity)
{
    struct Case {
        const char* what;
        int32_t bendColumn; // -1: as built
        int32_t multiplicity;
    };
    // On the right patch column 0 is the join itself, column 1 sets the first derivative across it
    // and column 2 enters with the second. Moving column 2 therefore leaves C1, moving column 1
    // leaves C0. For a cubic the knot's multiplicity is 3 minus the order of continuity: 3 - 2 =
    // 1, 3 - 1 = 2, 3 - 0 = 3.
    const Case cases[] = {{"C2", -1, 1}, {"C1", 2, 2}, {"C0", 1, 3}};
    for (const Case& c : cases) {
        // A fresh grid for each case, since the bent patch points stay in the surface.
        Grid g;
        const int32_t left = g.mesh.gridFace(3, 4), right = g.mesh.gridFace(4, 4);
        const PatchHandle patch = getFacePatchLayout(g.surface, right).patchAt(0, 0);
        // Called for its effect, the result is dropped: both faces have their layouts asked for
        // before a point of either is moved.
        getFacePatchLayout(g.surface, left);
        if (c.bendColumn >= 0) {
            FnPatch fn(&g.surface);
            // The whole column moves by the same amount, so the join changes along its full length
            // and not just at one end.
            for (int32_t j = 0; j < 4; ++j) {
                HPoint p = patch.controlPoint(static_cast<uint16_t>(c.bendColumn), static_cast<uint16_t>(j));
                p.z += 0.25;
                fn.setPatchPoint(patch.index(), c.bendColumn + 4 * j, p);
            }
        }
        const ParamBox lb = g.box(left), rb = g.box(right);
        NurbsRegion region;
        region.mWidth = (lb.sMax - lb.sMin) + (rb.sMax - rb.sMin);
        region.mHeight = lb.tMax - lb.tMin;
        region.mPieces.insert({static_cast<uint32_t>(left), {IndexFrame(lb.sMin, lb.tMin, 0), lb}});
        // The right frame's origin lies one left width before its own box, so that rs = s - x
        // starts at the left face's width. With faces 1 wide, the right piece covers rs from 1 to
        // 2 while the left covers 0 to 1.
        region.mPieces.insert(
            {static_cast<uint32_t>(right), {IndexFrame(rb.sMin - (lb.sMax - lb.sMin), rb.tMin, 0), rb}});
        FnNurbs fn(&g.surface);
        Surface3d out;
        fn.buildSurface(region, out);
        ASSERT_TRUE(out.isValid()) << c.what;
        const double a = lb.sMax - lb.sMin;
        // With faces 1 wide the three cases expect {0,0,0, 1, 2,2,2}, {0,0,0, 1,1, 2,2,2} and
        // {0,0,0, 1,1,1, 2,2,2}.
        std::vector<double> expected{0, 0, 0};
        expected.insert(expected.end(), c.multiplicity, a);
        expected.insert(expected.end(), 3, region.mWidth);
        EXPECT_EQ(out.mKnots[0].mVec, expected) << c.what;
        // No join crosses the t direction, so it keeps the three knots at each end and nothing
        // between them.
        EXPECT_EQ(out.mKnots[1].mVec.size(), 6u) << c.what;
        // Two pieces of 25 samples; samples on the left face's sMax lie on the join knot itself.
        EXPECT_EQ(compareRegion(g.surface, region, out, 1e-12), 50) << c.what;
    }
}

TEST(FnNurbs, ExampleGridsConvertExactly)
{
    for (const char* name : {"grid4x4.cxm", "tjunctions.cxm"}) {
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText(name))) << name;
        FnNurbs fn(&surface);
        const std::vector<NurbsRegion>& regions = fn.update();
        ASSERT_FALSE(regions.empty()) << name;
        // A plain grid has nothing that would split it, so the search must merge its faces into a
        // single rectangle.
        if (std::string(name) == "grid4x4.cxm")
            EXPECT_EQ(regions.size(), 1u);
        int32_t compared = 0;
        for (uint32_t i = 0; i < regions.size(); ++i) {
            Surface3d out;
            fn.getSurface(i, out);
            ASSERT_TRUE(out.isValid()) << name << " region " << i;
            compared += compareRegion(surface, fn.update()[i], out, 1e-12);
        }
        // A region has at least one piece and a piece gives 25 samples, so a smaller total means
        // that faces were skipped without a comparison.
        EXPECT_GE(compared, 25 * static_cast<int32_t>(regions.size())) << name;
        if (std::string(name) != "grid4x4.cxm")
            continue;
        // The display's tessellation points of every patch lie on the region's surface.
        Surface3d out;
        fn.getSurface(0, out);
        TessSettings settings;
        settings.mSurface = &surface;
        settings.mDensity = 6;
        int32_t points = 0;
        for (const auto& [face, piece] : fn.update()[0].mPieces) {
            const PatchGridHandle grid = getFacePatchLayout(surface, static_cast<int32_t>(face));
            for (PatchGridIterator it(grid); !it.atEnd(); ++it) {
                const PatchHandle patch = it.patch();
                TessMeshData mesh;
                buildPatchTessMesh(settings, patch.index(), mesh);
                std::vector<Point<3, double, 0>> tess, normals;
                evalPatchTessPoints(mesh, patch, tess, normals);
                ASSERT_EQ(tess.size(), mesh.mParams.size());
                const ParamBox d = patch.domain();
                for (std::size_t k = 0; k < tess.size(); ++k) {
                    double rs, rt;
                    // The mesh parameters u and v are fractions of the patch's domain. They go
                    // first to face parameters, then through the piece's frame to the region. The
                    // frame belongs to the face, so it serves every patch in the face's grid.
                    toRegion(piece.mFrame, d.sMin + (d.sMax - d.sMin) * mesh.mParams[k].u,
                             d.tMin + (d.tMax - d.tMin) * mesh.mParams[k].v, rs, rt);
                    const HPoint got = nurbsref::evalSurface(out, rs, rt);
                    // Tessellation points are plain 3D points; a weight of 1 makes them comparable
                    // with the homogeneous result.
                    EXPECT_TRUE(sameAffine(got, HPoint{tess[k].x, tess[k].y, tess[k].z, 1.0}, 1e-12)) << face << " " << k;
                    ++points;
                }
            }
        }
        // Makes sure the loops above did compare points; with no patches they would pass without a
        // check.
        EXPECT_GT(points, 16 * 36);
    }
}

TEST(FnNurbs, EveryExampleConvertsAndStaysAsItWas)
{
    for (const char* name : cxtest::kExampleModels) {
        cxtest::ElemRefresh refresh;
        cxtest::DebugCapture reports;
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText(name))) << name;
        // The layouts are laid before the text and the version are taken. Whatever laying them
        // changes is then part of the starting state, and a difference found later comes from the
        // conversion.
        getFacePatchLayouts(surface);
        std::string before;
        surface.writeToString(before);
        const int32_t version = surface.version();
        FnNurbs fn(&surface);
        const std::size_t count = fn.update().size();
        EXPECT_GT(count, 0u) << name;
        int32_t empty = 0;
        for (uint32_t i = 0; i < count; ++i) {
            Surface3d out;
            fn.getSurface(i, out);
            // Empty surfaces are counted rather than asserted on, so the remaining regions of the
            // model still have their points checked.
            if (!out.isValid()) {
                ++empty;
                continue;
            }
            for (const HPoint& p : out.mControlPoints) {
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << name;
                // A weight of zero or below would make the division by w meaningless, even with
                // finite coordinates.
                EXPECT_GT(p.w, 0.0) << name;
            }
        }
        EXPECT_EQ(empty, 0) << name;
        std::string after;
        surface.writeToString(after);
        EXPECT_EQ(after, before) << name;
        EXPECT_EQ(surface.version(), version) << name;
        std::ostringstream problems;
        EXPECT_TRUE(checkSurface(surface, problems)) << name << ": " << problems.str();
    }
}

TEST(FnNurbs, StampsFollowTheVersion)
{
    Grid g;
    FnNurbs fn(&g.surface);
    // The address is kept, not a copy: a second update() without an edit must hand back the very
    // same vector.
    const std::vector<NurbsRegion>* first = &fn.update();
    ASSERT_EQ(first->size(), 1u);
    // The surface's change counter serves as a witness of work. A conversion moves it, as the end
    // of this test requires, so an unmoved counter means that the kept result was returned.
    const int32_t counter = g.surface.changeCounter();
    EXPECT_EQ(&fn.update(), first);
    EXPECT_EQ(g.surface.changeCounter(), counter); // no second conversion
    Surface3d a, b;
    fn.getSurface(0, a);
    // Read after the first getSurface, which may build the surface and move the counter; just the
    // second call must leave it alone.
    const int32_t built = g.surface.changeCounter();
    fn.getSurface(0, b);
    EXPECT_EQ(g.surface.changeCounter(), built);
    EXPECT_EQ(a.mControlPoints, b.mControlPoints);
    // A copy: changing it leaves the kept surface alone.
    b.mControlPoints[0].x += 1.0;
    Surface3d c;
    fn.getSurface(0, c);
    EXPECT_EQ(c.mControlPoints, a.mControlPoints);
    // After an edit everything is recomputed.
    {
        TopologyManip manip(g.surface);
        const int32_t link = g.mesh.link(0, 0);
        manip.setLinkFlags(link, linkOrNone(g.surface, link).Flags | 0x100u); // a bit carried unread
        manip.commitStep();
    }
    // Read after the edit is committed, so that the change seen below comes from update() and not
    // from the edit.
    const int32_t edited = g.surface.changeCounter();
    const std::vector<NurbsRegion>* again = &fn.update();
    EXPECT_NE(g.surface.changeCounter(), edited);
    EXPECT_EQ(again->size(), 1u);
}

TEST(FnNurbs, AnIndexPastTheEndIsReportedAndGivesAnEmptySurface)
{
    Grid g;
    FnNurbs fn(&g.surface);
    cxtest::DebugCapture reports;
    Surface3d out;
    // Filled with a valid 4 by 4 layout first, so that the empty result below shows getSurface
    // clearing its output and not just leaving it untouched.
    out.setData({0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, 4, 4, false, false);
    // The grid is one region, so 1 is the first index past the end.
    fn.getSurface(1, out);
    // An assertion and not an expectation, because the next lines index the first report.
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_NE(reports.texts()[0].find("Surface index out of range"), std::string::npos);
    EXPECT_NE(reports.texts()[0].find("isrf < mSurfaces3d.size()"), std::string::npos);
    EXPECT_EQ(out.mOrder[0], 0);
    EXPECT_TRUE(out.mControlPoints.empty());
    // A region of no width gives no surface.
    NurbsRegion flat;
    flat.mHeight = 1.0;
    fn.buildSurface(flat, out);
    EXPECT_FALSE(out.isValid());
    EXPECT_EQ(out.mOrder[0], 0);
    // No faces, no regions.
    CorvexSurface none;
    FnNurbs empty(&none);
    EXPECT_TRUE(empty.update().empty());
    // Has no expectation of its own: with no regions the call simply has to return.
    empty.buildSurfaces();
}

// A surface whose blending-function update refuses (a face whose opposite sides differ in knot
// length) lays no layouts: the conversion builds nothing, reports nothing and drops what it
// held, where it gave a surface per region, each missing every control point.
TEST(FnNurbs, ARefusedUpdateConvertsToNothing)
{
    Grid g;
    FnNurbs::Converted held;
    // Fills held from a good surface first. The later convert gets this same state, so a refused
    // conversion that left old entries in place would show.
    FnNurbs(&g.surface).convert(held);
    ASSERT_FALSE(held.surfaces.empty());
    CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(3, 3);
        // One side gets length 2 while the side opposite keeps its own, which is the mismatch that
        // makes the update refuse.
        layout.intervals[{0, 1}] = 2.0;
        cxtest::buildMesh(m, layout);
    });
    surface.capType() = G0CAPS;
    cxtest::DebugCapture reports;
    EXPECT_EQ(FnNurbs(&surface).convert(held), 0u);
    EXPECT_TRUE(held.surfaces.empty() && held.prints.empty() && held.regions.empty());
    // Confirms the premise: a nonzero result is the refusal, where the other tests require 0.
    // Without it, an empty conversion could have some other cause.
    EXPECT_NE(FnBFun(&surface).update(), 0);
    EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.texts()[0] : "");
}

// A knot line made longer round two stars (cap type 0): every region converts without a report,
// exactly onto the face patches, and into the surfaces a fresh read of the edited text gives.
TEST(FnNurbs, AChangedKnotLineConvertsEveryRegionAsAFreshReadDoes)
{
    cxtest::ElemRefresh refresh;
    const cxtest::DebugCapture reports;
    CorvexSurface surface;
    ASSERT_TRUE(surface.readFromString(cxtest::exampleText("stars3and5.cxm")));
    surface.capType() = G0CAPS;
    // The update runs before the edit too, so the one after it starts from a state already
    // computed, unlike the surface read from text.
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    {
        TopologyManip manip(surface);
        // Changes the whole knot line that edge 0 lies on, so opposite sides of each face stay
        // equal in length and the update accepts the edit.
        ASSERT_TRUE(cxtest::setKnotLine(surface, manip, 0, 2.0));
        manip.commitStep();
    }
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    std::string text;
    surface.writeToString(text);
    CorvexSurface fresh;
    ASSERT_TRUE(fresh.readFromString(text));
    ASSERT_EQ(FnBFun(&fresh).update(), 0);

    getFacePatchLayouts(surface);
    getFacePatchLayouts(fresh);
    FnNurbs edited(&surface), read(&fresh);
    // A copy of the regions, so the loop does not depend on what the accessor keeps while
    // getSurface is called.
    const std::vector<NurbsRegion> regions = edited.update();
    ASSERT_EQ(read.update().size(), regions.size());
    double widest = 0.0;
    for (uint32_t i = 0; i < regions.size(); ++i) {
        SCOPED_TRACE(i);
        Surface3d a, b;
        ASSERT_TRUE(edited.getSurface(i, a).isValid());
        ASSERT_TRUE(read.getSurface(i, b).isValid());
        EXPECT_GT(compareRegion(surface, regions[i], a, 1e-10), 0);
        // Knots must agree exactly between the edited surface and the one read from its text,
        // while the control points get a tolerance of 1e-12.
        EXPECT_EQ(a.mKnots[0].mVec, b.mKnots[0].mVec);
        EXPECT_EQ(a.mKnots[1].mVec, b.mKnots[1].mVec);
        ASSERT_EQ(a.mControlPoints.size(), b.mControlPoints.size());
        for (std::size_t k = 0; k < a.mControlPoints.size(); ++k)
            EXPECT_TRUE(sameAffine(a.mControlPoints[k], b.mControlPoints[k], 1e-12)) << "point " << k;
        widest = std::max({widest, regions[i].mWidth, regions[i].mHeight});
    }
    EXPECT_EQ(widest, 2.0); // the longer line reached the regions
    EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.texts()[0] : "");
}

// The same knot line set without its notices (no cx4::logEdgeChange): the caches take each
// interval record as the notice, so the update and the conversion give what the announced edit
// gives, and undoing it gives back the model's own surfaces. (Unannounced, the update used to
// answer success on the old Elems and the conversion read a stale knot check.)
TEST(FnNurbs, AKnotLineSetWithoutItsNoticesConvertsAsTheAnnouncedOne)
{
    cxtest::ElemRefresh refresh;
    const cxtest::DebugCapture reports;
    // Updates, lays the layouts and returns copies of all surfaces, which outlive the accessor and
    // later edits. It uses EXPECT throughout, because a fatal ASSERT needs a function that returns
    // void.
    const auto convert = [](CorvexSurface& surface) {
        EXPECT_EQ(FnBFun(&surface).update(), 0);
        getFacePatchLayouts(surface);
        FnNurbs fn(&surface);
        const std::vector<NurbsRegion> regions = fn.update();
        std::vector<Surface3d> out(regions.size());
        for (uint32_t i = 0; i < regions.size(); ++i)
            EXPECT_TRUE(fn.getSurface(i, out[i]).isValid()) << "region " << i;
        return out;
    };
    const auto expectSame = [](const std::vector<Surface3d>& a, const std::vector<Surface3d>& b, const char* what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].mKnots[0].mVec, b[i].mKnots[0].mVec) << what << ", region " << i;
            EXPECT_EQ(a[i].mKnots[1].mVec, b[i].mKnots[1].mVec) << what << ", region " << i;
            ASSERT_EQ(a[i].mControlPoints.size(), b[i].mControlPoints.size()) << what << ", region " << i;
            for (std::size_t k = 0; k < a[i].mControlPoints.size(); ++k)
                EXPECT_TRUE(sameAffine(a[i].mControlPoints[k], b[i].mControlPoints[k], 1e-12))
                    << what << ", region " << i << ", point " << k;
        }
    };
    CorvexSurface announced, bare;
    for (CorvexSurface* s : {&announced, &bare}) {
        ASSERT_TRUE(s->readFromString(cxtest::exampleText("stars3and5.cxm")));
        s->capType() = G0CAPS;
    }
    ASSERT_EQ(FnBFun(&announced).update(), 0);
    // Besides giving the surfaces that the undo must bring back, this fills the caches of bare
    // with the old knot lengths. The edit below then meets caches that can be stale, which is the
    // case under test.
    const std::vector<Surface3d> before = convert(bare);
    {
        TopologyManip manip(announced);
        ASSERT_TRUE(cxtest::setKnotLine(announced, manip, 0, 2.0));
        manip.commitStep();
    }
    // Kept alive to the end of the test, because the undo below replays this same manipulator.
    TopologyManip manip(bare);
    // Sets each edge of the line directly, with 2.0 as in the announced edit. The whole line has
    // to be done before the next update, or opposite sides would differ.
    for (const int32_t e : cxtest::knotLine(bare, 0))
        manip.setInterval(e, 2.0);
    manip.commitStep();
    expectSame(convert(bare), convert(announced), "set");
    manip.replay(false);
    expectSame(convert(bare), before, "undone");
    EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.texts()[0] : "");
}

// A conversion hands its regions to the caller with a print of what their search read; a
// later conversion takes them over, unsearched, only while that print holds. Seeded runs of
// grip moves (which leave the search's input alone), knot changes, subdivisions and undo,
// each followed by a conversion from the held state: the regions, their prints and surfaces
// must be those of a whole search and conversion of the surface as it is.
TEST(FnNurbs, HeldRegionsStandForTheSearchOnlyWhileItsInputIsUnchanged)
{
    // Actions: 0 grip move, 1 knot change, 2 subdivision, 3 undo of the last knot change or
    // subdivision. Kept short: every step converts twice.
    struct Model {
        const char* file;
        int32_t capType;
        std::vector<int32_t> actions;
    };
    for (const Model& model : {Model{"stars3and5.cxm", G0CAPS, {0, 1, 0, 3, 0}}, Model{"tjunctions.cxm", G1CAPS, {2, 0}}}) {
        const std::vector<int32_t>& actions = model.actions;
        SCOPED_TRACE(model.file);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText(model.file)));
        surface.capType() = model.capType;
        ASSERT_EQ(FnBFun(&surface).update(), 0);
        FnNurbs::Converted held;
        FnNurbs(&surface).convert(held);
        // Nothing was held before the first conversion, so it has to search.
        EXPECT_FALSE(held.searchKept);
        // The print must exist from the start, since the first action of one model is a grip move
        // that is expected to find it unchanged.
        ASSERT_FALSE(held.searchPrint.isNone());
        // The seed is fixed and mt19937 gives the same sequence on every platform, so a failing
        // step can be repeated.
        std::mt19937 random(39);
        // Manipulators of knot changes and subdivisions stay alive here as the undo stack. Grip
        // moves are not pushed: with the actions 0, 1, 0, 3 the undo takes back the knot change
        // from step 1, past the grip move of step 2, whose effect stays.
        std::vector<std::unique_ptr<TopologyManip>> done;
        for (std::size_t step = 0; step < actions.size(); ++step) {
            const int32_t action = actions[step];
            SCOPED_TRACE("step " + std::to_string(step));
            if (action == 3) {
                ASSERT_FALSE(done.empty());
                done.back()->replay(false);
                done.pop_back();
            } else {
                auto manip = std::make_unique<TopologyManip>(surface);
                if (action == 0) {
                    FnGrip grips(surface);
                    const auto grip = static_cast<int32_t>(random() % static_cast<uint32_t>(grips.getGripCount()));
                    FnGrip::GripPoint p = grips.getGripPoint(grip);
                    p.z += 0.25;
                    grips.moveGripLogged(*manip, grip, p);
                } else {
                    // A live face to subdivide, or an edge whose whole knot line changes.
                    const bool face = action == 2;
                    const auto count = static_cast<uint32_t>(face ? surface.faces().size() : surface.edges().size());
                    bool edited = false;
                    // A random index may hit a dead element, or setKnotLine may return false, so
                    // up to 100 draws are made before the test gives up.
                    for (int32_t tries = 0; tries < 100 && !edited; ++tries) {
                        const auto k = static_cast<int32_t>(random() % count);
                        if (face && isLiveFace(surface, k)) {
                            TopologyEditor(surface).subdivideFace(*manip, k);
                            edited = true;
                        } else if (!face && isLiveEdge(surface, k)) {
                            edited = cxtest::setKnotLine(surface, *manip, k, 1.5);
                        }
                    }
                    ASSERT_TRUE(edited);
                }
                manip->commitStep();
                if (action != 0)
                    done.push_back(std::move(manip));
            }
            ASSERT_EQ(FnBFun(&surface).update(), 0);
            FnNurbs(&surface).convert(held);
            // Just a grip move may keep the search. An undo must not, even though it brings back
            // earlier knots, because held knows just the conversion right before it. Actions 0, 1,
            // 0, 3, 0 expect true, false, true, false, true.
            EXPECT_EQ(held.searchKept, action == 0);

            // A new accessor without held state does the whole search and conversion, and serves
            // as the reference.
            FnNurbs whole(&surface);
            const std::vector<NurbsRegion>& regions = whole.update();
            EXPECT_TRUE(sameRegions(held.regions, regions));
            ASSERT_EQ(held.surfaces.size(), regions.size());
            for (std::size_t i = 0; i < regions.size(); ++i) {
                EXPECT_EQ(held.prints[i], whole.regionPrint(regions[i])) << "region " << i;
                Surface3d expected;
                whole.getSurface(static_cast<uint32_t>(i), expected);
                EXPECT_EQ(held.surfaces[i].mKnots[0].mVec, expected.mKnots[0].mVec) << "region " << i;
                EXPECT_EQ(held.surfaces[i].mKnots[1].mVec, expected.mKnots[1].mVec) << "region " << i;
                ASSERT_EQ(held.surfaces[i].mControlPoints.size(), expected.mControlPoints.size()) << "region " << i;
                for (std::size_t k = 0; k < expected.mControlPoints.size(); ++k) {
                    const HPoint &a = held.surfaces[i].mControlPoints[k], &b = expected.mControlPoints[k];
                    // Compared with ==, not a tolerance: a surface that was taken over must equal
                    // the one a full conversion computes, bit patterns of zero aside.
                    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << "region " << i << " point " << k;
                }
            }
            // Later steps build on this state, so one failure ends the test instead of repeating
            // itself at each step.
            if (HasFailure())
                return;
        }
    }
}

// After a knot change, a subdivision or an edge split the search takes over each held region
// whose flood print comes again and fills the others: its regions and prints must be those of
// a whole search, and somewhere a region must have been taken over. Seeded edits with undo on
// a plain grid, a grid with stars and T-junctions, and the T-junction model.
TEST(FnNurbs, SearchAfterAnEditEqualsAWholeSearch)
{
    // Actions: 0 knot change of a whole knot line, 1 subdivision, 2 edge split, 3 undo of the
    // last edit, 4 the last knot change moved to the next parallel knot line in one edit
    // (regions crossed by both keep their rectangle, not their pieces).
    struct Model {
        const char* name;
        std::function<void(CorvexSurface&)> build;
        std::vector<int32_t> actions;
        // Whether the model has regions an edit leaves alone (the grid and the T-junction
        // model are one region each).
        bool apart = true;
    };
    const auto file = [](const char* name) {
        return [name](CorvexSurface& surface) { ASSERT_TRUE(surface.readFromString(cxtest::exampleText(name))); };
    };
    const auto grid = [](CorvexSurface& surface) {
        cxtest::buildWithVertexGrips(surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 8, 8); });
    };
    const auto stars = [](CorvexSurface& surface) {
        cxtest::buildWithVertexGrips(surface, [](TopologyManip& manip) { return cxtest::buildGridWithStars(manip, 20); });
    };
    const Model models[] = {
        {"grid", grid, {0, 1, 2, 3, 0}, false},
        {"grid with stars", stars, {0, 4, 1, 2, 3}},
        {"tjunctions.cxm", file("tjunctions.cxm"), {1, 0, 2, 3}, false},
    };
    for (const Model& model : models) {
        SCOPED_TRACE(model.name);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        model.build(surface);
        ASSERT_EQ(FnBFun(&surface).update(), 0);
        FnNurbs::Converted held;
        FnNurbs(&surface).search(held);
        ASSERT_EQ(held.floodPrints.size(), held.regions.size());
        std::mt19937 random(39);
        std::vector<std::unique_ptr<TopologyManip>> done;
        // Totals over all steps: filled counts the regions search had to fill, regions those that
        // a whole search finds. The comparison at the end uses both.
        std::size_t filled = 0, regions = 0;
        // Remembers the edge of the last knot change for action 4, which therefore has to come
        // after an action 0 in a model's list.
        int32_t knotEdge = -1;
        for (std::size_t step = 0; step < model.actions.size(); ++step) {
            const int32_t action = model.actions[step];
            SCOPED_TRACE("step " + std::to_string(step));
            if (action == 3) {
                ASSERT_FALSE(done.empty());
                done.back()->replay(false);
                done.pop_back();
            } else {
                auto manip = std::make_unique<TopologyManip>(surface);
                bool edited = false;
                if (action == 4) {
                    ASSERT_TRUE(isLiveEdge(surface, knotEdge));
                    // On from the edge's end, across the side that leaves it: the next line.
                    const LinkData& link = linkOrNone(surface, edgeOrNone(surface, knotEdge).Link);
                    // If the link runs from A to B, link.Next leaves B along the face's side and
                    // its Opp comes back to B in the neighbour face. The Next of that starts at B
                    // again and carries on in the direction of the first edge, so its edge lies on
                    // the neighbouring knot line.
                    const int32_t across = linkOrNone(surface, link.Next).Opp;
                    const int32_t parallel = linkOrNone(surface, linkOrNone(surface, across).Next).Edge;
                    // Both lines change within one manipulator, so they are committed, and undone,
                    // as a single step. The first goes to 1.0, the next to 1.5.
                    edited = cxtest::setKnotLine(surface, *manip, knotEdge, 1.0) &&
                             cxtest::setKnotLine(surface, *manip, parallel, 1.5);
                }
                // Action 4 has its edges given and gets no random retries; if it failed, the
                // assertion below stops the test.
                for (int32_t tries = 0; tries < 100 && !edited && action != 4; ++tries) {
                    const bool face = action == 1;
                    const auto count = static_cast<uint32_t>(face ? surface.faces().size() : surface.edges().size());
                    const auto k = static_cast<int32_t>(random() % count);
                    if (face ? !isLiveFace(surface, k) : !isLiveEdge(surface, k))
                        continue;
                    if (action == 0) {
                        edited = cxtest::setKnotLine(surface, *manip, k, 1.5);
                        knotEdge = k;
                    } else if (action == 1) {
                        TopologyEditor(surface).subdivideFace(*manip, k);
                        edited = true;
                    } else {
                        TopologyEditor(surface).splitEdge(*manip, k, -1.0, -1.0);
                        edited = true;
                    }
                }
                ASSERT_TRUE(edited);
                manip->commitStep();
                done.push_back(std::move(manip));
            }
            if (FnBFun(&surface).update() != 0) {
                // A refused edit is taken back, as the session does.
                ASSERT_NE(action, 3);
                // Taking back works on the newest entry, which is the refused edit only if this
                // step pushed one. After an undo it would be an older, accepted edit, hence the
                // assertion above.
                done.back()->replay(false);
                done.pop_back();
                ASSERT_EQ(FnBFun(&surface).update(), 0);
            }
            // Search works on the held state from the step before and returns how many regions it
            // had to fill; the others came over by their flood print.
            filled += FnNurbs(&surface).search(held);
            EXPECT_FALSE(held.searchKept);

            // The reference: a conversion that starts with nothing held and gives its regions
            // together with their flood prints, in the order that held must match.
            NurbsConversion whole(&surface);
            std::vector<NurbsRegion> expected;
            std::vector<Print128> prints;
            whole.takeRegions(expected, prints);
            EXPECT_TRUE(sameRegions(held.regions, expected));
            EXPECT_EQ(held.floodPrints, prints);
            regions += expected.size();
            if (HasFailure())
                return;
        }
        // Strictly fewer filled than found over all steps, so at least one region was taken over
        // somewhere. With 30 regions found in total, 29 filled passes and 30 fails.
        if (model.apart)
            EXPECT_LT(filled, regions) << "every region was filled again";
    }
}
