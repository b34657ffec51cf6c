/*
 * Finds the grips, edges and faces of a surface that lie in or touch a pick volume. setMatrix
 * joins the view map and the volume's bounds into one matrix that takes the volume to the unit
 * cube, so the tests compare with 0 and 1 and the pick centre is x = y = 0.5; the picks use the
 * matrix last set. Segments and triangles have an enclosing test, which wants all corners inside,
 * and a touching one; both return a depth in z or kOutside. The pick methods append hits to the
 * caller's list, and pickNearest keeps the one of least depth.
 */
#include "appl/PickSet.h"

#include "foundation/Assert.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/PatchTessMesh.h"
#include "nurbs/TessPoints.h"
#include "patches/ExPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using HPoint = cx4::Point<3, double, 1>;

constexpr uint32_t kEdgeType = 0;
constexpr uint32_t kFaceType = 1;
constexpr uint32_t kGripType = 4;

void reportVector()
{
    cx4::assertFailed("Cannot call asAffine on a vector (w=0)", __FILE__, __LINE__,
                      "cx4::Point<3,double,1>::asAffine", "w != 0");
}

// Divided by w unless w is 0.
HPoint affine(const HPoint& p)
{
    if (p.w == 0) {
        reportVector();
        return p;
    }
    return {p.x / p.w, p.y / p.w, p.z / p.w, 1.0};
}

// Divided by w unless w is 0 or 1.
HPoint dividedUnlessUnit(const HPoint& p)
{
    if (p.w == 0 || p.w == 1)
        return p;
    // w is kept, not set to 1: (2, 4, 6, 2) becomes (1, 2, 3, 2). The result is for reading x, y
    // and z and must not be divided again.
    return {p.x / p.w, p.y / p.w, p.z / p.w, p.w};
}

bool inUnit(double x) { return x >= 0 && x <= 1; }

// The unit cube met by the box of the points, bounds included.
bool reachesUnitCube(const HPoint* points, std::size_t count)
{
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (std::size_t i = 0; i < count; ++i) {
        const double c[3] = {points[i].x, points[i].y, points[i].z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (!(lo[k] <= 1 && hi[k] >= 0))
            return false;
    return true;
}

// Weights of the pick centre (0.5, 0.5) in the triangle's x and y; a2 is twice its signed area.
// They add up to 1, and at least one is negative when the centre lies outside. Corners (0,0),
// (1,0), (0,1) have a2 = 1 and give 0, 0.5 and 0.5.
void barycentric(double au, double av, double bu, double bv, double cu, double cv, double* w)
{
    const double a2 = (bu - au) * (cv - av) - (bv - av) * (cu - au);
    w[0] = ((bu - 0.5) * (cv - 0.5) - (bv - 0.5) * (cu - 0.5)) / a2;
    w[1] = ((0.5 - au) * (cv - av) - (cu - au) * (0.5 - av)) / a2;
    w[2] = 1 - w[0] - w[1];
}

void widen(double box[6], const HPoint& p)
{
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
        box[2 * k] = std::min(box[2 * k], c[k]);
        box[2 * k + 1] = std::max(box[2 * k + 1], c[k]);
    }
}

// The box of the patch's control points (xmin, xmax, ymin, ymax, zmin, zmax), which holds the
// patch. Every face is boxed on every pick: points of four values are read in one run.
void controlBox(const cx4::PatchHandle& patch, double box[6])
{
    std::fill(box, box + 6, DBL_MAX);
    box[1] = box[3] = box[5] = -DBL_MAX;
    if (patch.valueCount() == 4) {
        // The bounds kept in locals, not in box: the compiler keeps them in registers.
        const cx4::PatchValues values = patch.controlData();
        const auto count = static_cast<std::size_t>(patch.getPointCount());
        double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
        for (std::size_t k = 0; k < count; ++k) {
            double p[4];
            values.read(p, 4, 4 * k); // x, y, z, w are adjacent doubles
            // The same rule as in dividedUnlessUnit, so that this path and the point by point one
            // below give the same box.
            if (p[3] != 0 && p[3] != 1)
                for (int c = 0; c < 3; ++c)
                    p[c] /= p[3];
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
        }
        for (int c = 0; c < 3; ++c) {
            box[2 * c] = lo[c];
            box[2 * c + 1] = hi[c];
        }
        return;
    }
    for (int32_t j = 0; j < patch.getOrderT(); ++j)
        for (int32_t i = 0; i < patch.firstOrder(); ++i)
            widen(box, dividedUnlessUnit(patch.controlPoint(uint16_t(i), uint16_t(j))));
}

HPoint minus(const HPoint& a, const HPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0}; }
double length(const HPoint& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

} // namespace

void cxPickSet::setMatrix(const cx4::Matrix4& r, double xmin, double xmax, double ymin, double ymax, double zmin,
                          double zmax)
{
    cx4::Matrix4 box = cx4::Matrix4::identity();
    // Maps each range onto 0 to 1 by (x - min) / (max - min): with xmin 100 and xmax 110, 105
    // becomes 0.5. The spans are divisors, so no range may be empty. box goes on the left of the
    // product, which puts it after r.
    box(0, 0) = 1 / (xmax - xmin);
    box(1, 1) = 1 / (ymax - ymin);
    box(2, 2) = 1 / (zmax - zmin);
    box(0, 3) = -xmin / (xmax - xmin);
    box(1, 3) = -ymin / (ymax - ymin);
    box(2, 3) = -zmin / (zmax - zmin);
    mMatrix = cx4::Matrix4::product(box, r);
}

// Takes p as a plain position: its w is replaced by 1, so callers divide by w beforehand. The
// result is not divided yet.
HPoint cxPickSet::through(const HPoint& p) const { return mMatrix.transform({p.x, p.y, p.z, 1.0}); }

// p is overwritten with its place relative to the unit cube even when the answer is kOutside.
// Otherwise the answer is z, from 0 to 1.
double cxPickSet::projectPoint(HPoint& p) const
{
    const HPoint q = through(p);
    if (q.w == 0)
        reportVector();
    p = {q.x / q.w, q.y / q.w, q.z / q.w, 1.0};
    return inUnit(p.x) && inUnit(p.y) && inUnit(p.z) ? p.z : kOutside;
}

double cxPickSet::enclosedSegmentDepth(HPoint a, HPoint b, double* t) const
{
    const double da = projectPoint(a);
    const double db = projectPoint(b);
    if (da == kOutside || db == kOutside)
        return kOutside;
    // The spot on the segment's line nearest to the pick centre in x and y, as a fraction from a
    // to b and not held to 0..1. From (0.4, 0.5) to (0.9, 0.5) it is 0.1 * 0.5 / 0.25 = 0.2.
    if (t) {
        const double du = b.x - a.x, dv = b.y - a.y;
        *t = ((0.5 - a.x) * du + (0.5 - a.y) * dv) / (du * du + dv * dv);
    }
    return std::min(da, db);
}

double cxPickSet::touchingSegmentDepth(const HPoint& a, const HPoint& b, double* t) const
{
    HPoint ends[2] = {through(a), through(b)};
    // Worked out before the ends are clipped, so that t counts along the full segment and not
    // along the part left inside.
    if (t) {
        const double du = ends[1].x - ends[0].x, dv = ends[1].y - ends[0].y;
        *t = ((0.5 - ends[0].x) * du + (0.5 - ends[0].y) * dv) / (du * du + dv * dv);
    }
    // Clips the segment against x, y, z >= 0 and then x, y, z <= 1. Each pass leaves it whole,
    // drops it or replaces its outer end, and later planes see the shortened segment.
    for (int plane = 0; plane < 6; ++plane) {
        const int axis = plane % 3;
        const bool lower = plane < 3;
        const auto coord = [axis](const HPoint& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
        const auto inside = [lower](double x) { return lower ? x >= 0 : x <= 1; }; // NaN is outside
        const double p = coord(ends[0]), q = coord(ends[1]);
        const bool inP = inside(p), inQ = inside(q);
        if (inP && inQ)
            continue;
        if (!inP && !inQ)
            return kOutside;
        // One end is inside and the other not, so the divisor is not 0. For the lower plane p = -1
        // and q = 3 give 0.25, the point where the coordinate is 0; for the upper, p = 0 and q = 2
        // give 0.5, where it is 1.
        const double lambda = lower ? p / (p - q) : (1 - p) / (q - p);
        const HPoint cross = ends[0] * (1 - lambda) + ends[1] * lambda;
        ends[inP ? 1 : 0] = cross;
    }
    return std::min(ends[0].z, ends[1].z);
}

double cxPickSet::enclosedTriangleDepth(HPoint a, HPoint b, HPoint c, double* coordinates) const
{
    const double da = projectPoint(a);
    const double db = projectPoint(b);
    const double dc = projectPoint(c);
    if (da == kOutside || db == kOutside || dc == kOutside)
        return kOutside;
    if (coordinates)
        barycentric(a.x, a.y, b.x, b.y, c.x, c.y, coordinates);
    return std::min({da, db, dc});
}

// Runs three tests in turn: the corners' box against the cube, then the three sides, then the
// cube's edges against the triangle's inside. The coordinates are written on a hit and left alone
// on a miss.
double cxPickSet::touchingTriangleDepth(const HPoint& a, const HPoint& b, const HPoint& c, double* coordinates) const
{
    const HPoint A = through(a), B = through(b), C = through(c);
    const HPoint divided[3] = {dividedUnlessUnit(A), dividedUnlessUnit(B), dividedUnlessUnit(C)};
    if (!reachesUnitCube(divided, 3))
        return kOutside;
    const auto withCoordinates = [&](double r) {
        if (coordinates)
            barycentric(A.x, A.y, B.x, B.y, C.x, C.y, coordinates);
        return r;
    };
    // The minimum relies on kOutside being larger than any depth: one side that reaches the volume
    // then outweighs two that miss.
    const double r = std::min({touchingSegmentDepth(a, b), touchingSegmentDepth(a, c), touchingSegmentDepth(b, c)});
    if (r != kOutside)
        return withCoordinates(r);

    // No side reaches the volume: the triangle may still cut through it.
    const HPoint n = cx4::cross(minus(B, A), minus(C, A));
    const double nLength = length(n);
    if (!(nLength > 0))
        return kOutside;
    const HPoint unitN = {n.x / nLength, n.y / nLength, n.z / nLength, 0.0};
    static constexpr int kCubeEdges[12][2][3] = {
        {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 1}}, {{0, 1, 1}, {1, 1, 1}},
        {{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 1, 1}}, {{1, 0, 1}, {1, 1, 1}},
        {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}}, {{0, 1, 0}, {0, 1, 1}}, {{1, 1, 0}, {1, 1, 1}},
    };
    // With all sides outside, a triangle that cuts the cube must be pierced by some cube edge: a
    // large one lying across z = 0.5 meets the four edges that run along z.
    for (const auto& edge : kCubeEdges) {
        const HPoint P{double(edge[0][0]), double(edge[0][1]), double(edge[0][2]), 0.0};
        const HPoint Q{double(edge[1][0]), double(edge[1][1]), double(edge[1][2]), 0.0};
        // k and h are the distances of the edge's ends from the plane, scaled by n's length, with
        // the sign telling the side. Two ends strictly on one side cannot meet it.
        const double k = cx4::dot(minus(P, A), n);
        const double h = cx4::dot(minus(Q, A), n);
        if (k != 0 && h != 0 && (k > 0) == (h > 0))
            continue;
        // Divides the edge in the ratio of the distances: k = 1 and h = -3 give (Q + 3P) / 4, a
        // quarter of the way from P. An end on the plane is taken as it is, which also keeps an
        // edge lying in the plane from dividing by 0.
        HPoint X = k == 0 ? P : h == 0 ? Q : HPoint{(k * Q.x - h * P.x) / (k - h), (k * Q.y - h * P.y) / (k - h),
                                                    (k * Q.z - h * P.z) / (k - h), 0.0};
        // alpha and beta are the shares of A and B in X, each an area over the area of ABC; C has
        // the rest. X is in the triangle when none is negative, so its border counts.
        const double alpha = cx4::dot(cx4::cross(minus(B, X), minus(C, X)), unitN) / nLength;
        const double beta = cx4::dot(cx4::cross(minus(X, A), minus(C, A)), unitN) / nLength;
        if (alpha >= 0 && beta >= 0 && 1 - alpha - beta >= 0)
            return withCoordinates(std::min({A.z, B.z, C.z}));
    }
    return kOutside;
}

bool cxPickSet::boxOverlaps(const double box[6]) const
{
    const cx4::Matrix4& m = mMatrix;
    if (m(3, 0) == 0 && m(3, 1) == 0 && m(3, 2) == 0 && m(3, 3) == 1) {
        // An affine map (the parallel views): the corners' box is the centre's image widened
        // by the half extents through the matrix's magnitudes.
        const double centre[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
        const double half[3] = {(box[1] - box[0]) / 2, (box[3] - box[2]) / 2, (box[5] - box[4]) / 2};
        for (int r = 0; r < 3; ++r) {
            // c and reach give the image's span along one axis: 1.5 and 0.6 span 0.9 to 2.1, which
            // still meets 0..1.
            double c = m(r, 3), reach = 0;
            for (int k = 0; k < 3; ++k) {
                c += m(r, k) * centre[k];
                reach += std::abs(m(r, k)) * half[k];
            }
            if (!(c - reach <= 1 && c + reach >= 0))
                return false;
        }
        return true;
    }
    std::array<HPoint, 8> corners;
    for (int i = 0; i < 8; ++i)
        corners[i] = dividedUnlessUnit(through({box[i & 1 ? 1 : 0], box[i & 2 ? 3 : 2], box[i & 4 ? 5 : 4], 1.0}));
    return reachesUnitCube(corners.data(), corners.size());
}

void cxPickSet::pickGrips(std::vector<cxPickHit>& hits) const
{
    const cx4::ExGrip* grips = mSurface ? cx4::findGripExtension(*mSurface) : nullptr;
    if (!grips)
        return;
    for (auto it = grips->grips().begin(); !it.atEnd(); ++it) {
        HPoint p = affine(grips->grips()[it.index()]);
        const double d = projectPoint(p);
        if (d != kOutside)
            hits.push_back({it.index(), kGripType, 0.0, 0.0, d});
    }
}

void cxPickSet::pickEdges(std::vector<cxPickHit>& hits, bool enclose) const
{
    if (!mSurface)
        return;
    const cx4::FnGrip grips(*mSurface);
    // A vertex ends some four edges: its position, and the planes of the volume it lies
    // beyond, are found once, on the first edge that reaches it.
    constexpr uint8_t kNotYet = 0x80;
    std::vector<HPoint> positions(mSurface->verts().size());
    std::vector<uint8_t> beyond(positions.size(), kNotYet);
    const auto end = [&](int32_t vert, uint8_t& planes) {
        if (vert < 0 || static_cast<std::size_t>(vert) >= positions.size()) {
            planes = 0;
            return affine(grips.getVertPosition(vert));
        }
        const auto v = static_cast<std::size_t>(vert);
        if (beyond[v] == kNotYet) {
            positions[v] = affine(grips.getVertPosition(vert));
            const HPoint q = through(positions[v]);
            const double c[3] = {q.x, q.y, q.z};
            // Bits 0 to 2 mean below 0 in x, y, z and bits 3 to 5 above 1; (-1, 0.5, 2) sets bits
            // 0 and 5. kNotYet is bit 7 and cannot be mistaken for a result.
            uint8_t bits = 0;
            for (int k = 0; k < 3; ++k)
                bits |= (c[k] >= 0 ? 0 : 1u << k) | (c[k] <= 1 ? 0 : 8u << k); // NaN is beyond both
            beyond[v] = bits;
        }
        planes = beyond[v];
        return positions[v];
    };
    for (auto it = mSurface->edges().begin(); !it.atEnd(); ++it) {
        const cx4::LinkData& link = cx4::linkOrNone(*mSurface, (*it).Link);
        uint8_t planesA = 0, planesB = 0;
        const HPoint a = end(link.Vert, planesA);
        const HPoint b = end(cx4::linkOrNone(*mSurface, link.Next).Vert, planesB);
        // Both ends beyond one plane: no part of the edge reaches the volume.
        if (!enclose && (planesA & planesB))
            continue;
        double t = 0.0;
        const double depth = enclose ? enclosedSegmentDepth(a, b, &t) : touchingSegmentDepth(a, b, &t);
        if (depth != kOutside)
            hits.push_back({it.index(), kEdgeType, t, 0.0, depth});
    }
}

namespace {

constexpr uint8_t kFaceGrid = 1;
constexpr uint8_t kSomePatchMeets = 2;

// For every face's grid, whether some of its patches' control boxes meet the pick volume: one
// pass over the patch store, whose control blocks lie together, instead of a walk through
// each face's cells.
std::vector<uint8_t> faceGridReach(const cxPickSet& set, const cx4::ExtensionHandle<cx4::ExPatch>& cache)
{
    cache.refresh();
    const cx4::ExPatch* ext = cache.cachedExtension();
    std::vector<uint8_t> reach;
    if (!ext)
        return reach;
    reach.assign(ext->grids().size(), 0);
    // Grids in use by a face are marked before the pass over the patches, so that patches of other
    // grids are skipped without working out their box.
    for (const int32_t grid : ext->faceGrids())
        if (grid >= 0 && static_cast<std::size_t>(grid) < reach.size())
            reach[grid] = kFaceGrid;
    const auto& patches = ext->patches();
    for (uint32_t p = 0; p < patches.size(); ++p) {
        if (!patches.isLive(p))
            continue;
        const int32_t grid = patches[p].mGrid;
        if (grid < 0 || static_cast<std::size_t>(grid) >= reach.size() || !(reach[grid] & kFaceGrid))
            continue;
        double box[6];
        controlBox(cx4::PatchHandle(cache, static_cast<int32_t>(p)), box);
        if (set.boxOverlaps(box))
            reach[grid] |= kSomePatchMeets;
    }
    return reach;
}

} // namespace

// Gives at most one hit per face. The patches are meshed anew and their triangles tested: for a
// touching pick one triangle is enough, for an enclosing pick a single one outside rejects the
// face.
void cxPickSet::pickFaces(std::vector<cxPickHit>& hits, bool enclose) const
{
    if (!mSurface)
        return;
    // The layout update and the mesh settings take a surface that can be changed, so a pick may
    // bring the surface's cached patch data up to date although this method is const.
    auto* surface = const_cast<cx4::CorvexSurface*>(mSurface);
    cx4::TessSettings settings;
    settings.mSurface = surface;
    settings.mDensity = 3;
    cx4::TessMeshData mesh;
    std::vector<HPoint> points;
    // Every face's layout brought up to date at once, then the patch cache looked up once for
    // all faces: a face's grid is then a read, not a service call and two map searches.
    if (!cx4::getFacePatchLayouts(*surface))
        return;
    const cx4::ExtensionHandle<cx4::ExPatch> cache(-1, surface);
    const std::vector<uint8_t> reach = faceGridReach(*this, cache);
    for (auto it = mSurface->faces().begin(); !it.atEnd(); ++it) {
        cache.refresh(); // a tessellation below may have touched the surface
        const cx4::ExPatch* layouts = cache.cachedExtension();
        const int32_t grid = layouts ? layouts->faceGrid(static_cast<int32_t>(it.index())) : -1;
        if (grid == -1 || static_cast<std::size_t>(grid) >= reach.size())
            continue;
        // A face no patch of which meets the volume has no hit: its cells are never walked.
        if (!(reach[grid] & kSomePatchMeets))
            continue;
        double bestDepth = kOutside, bestCentring = kOutside;
        double bestW[3] = {0, 0, 0};
        cx4::TessParam bestParams[3];
        bool failed = false;
        for (cx4::PatchGridIterator patches(cx4::PatchGridHandle(cache, grid)); !patches.atEnd() && !failed;
             ++patches) {
            const cx4::PatchHandle patch = patches.patch();
            double box[6];
            controlBox(patch, box);
            if (!boxOverlaps(box)) {
                failed = enclose;
                continue;
            }
            cx4::buildPatchTessMesh(settings, patches.patchIndex(), mesh);
            points.clear();
            cx4::evalPatchPickPoints(mesh, patch, points);
            for (HPoint& p : points)
                if (p.w != 0)
                    p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0};
            const auto test = [&](uint32_t i0, uint32_t i1, uint32_t i2) {
                if (failed || i0 >= points.size() || i1 >= points.size() || i2 >= points.size())
                    return;
                double w[3] = {0, 0, 0};
                const double depth = enclose ? enclosedTriangleDepth(points[i0], points[i1], points[i2], w)
                                             : touchingTriangleDepth(points[i0], points[i1], points[i2], w);
                if (depth == kOutside) {
                    failed = enclose;
                    return;
                }
                // How far the weights are from a third each, 0 when the pick centre is at the
                // triangle's centroid: (0.5, 0.3, 0.2) gives 0.167.
                const double centring =
                    std::max({std::abs(1.0 / 3 - w[0]), std::abs(1.0 / 3 - w[1]), std::abs(1.0 / 3 - w[2])});
                // The best centred triangle wins, not the nearest, so the face's depth is the
                // depth of that triangle.
                if (bestDepth == kOutside || bestCentring > centring) {
                    bestDepth = depth;
                    bestCentring = centring;
                    std::copy(w, w + 3, bestW);
                    bestParams[0] = mesh.mParams[i0];
                    bestParams[1] = mesh.mParams[i1];
                    bestParams[2] = mesh.mParams[i2];
                }
            };
            for (std::size_t k = 0; k + 2 < mesh.mTriangles.size(); k += 3)
                test(mesh.mTriangles[k], mesh.mTriangles[k + 1], mesh.mTriangles[k + 2]);
            for (std::size_t k = 0; k + 3 < mesh.mQuads.size(); k += 4) {
                test(mesh.mQuads[k], mesh.mQuads[k + 1], mesh.mQuads[k + 2]);
                test(mesh.mQuads[k + 2], mesh.mQuads[k + 3], mesh.mQuads[k]);
            }
        }
        if (failed || bestDepth == kOutside)
            continue;
        // The patch parameters at the pick centre, blended from the corners by weight: u of 0, 1,
        // 0 with weights 0.2, 0.5, 0.3 gives s = 0.5. Where a triangle is merely touched, a weight
        // can be negative and s or t fall outside its corners' range.
        const double s = bestW[0] * bestParams[0].u + bestW[1] * bestParams[1].u + bestW[2] * bestParams[2].u;
        const double t = bestW[0] * bestParams[0].v + bestW[1] * bestParams[1].v + bestW[2] * bestParams[2].v;
        hits.push_back({it.index(), kFaceType, s, t, bestDepth});
    }
}

cxPickHit cxPickSet::pickNearest(bool faces, bool edges, bool grips) const
{
    std::vector<cxPickHit> hits;
    if (faces)
        pickFaces(hits, false);
    if (edges)
        pickEdges(hits, false);
    if (grips)
        pickGrips(hits);
    if (hits.empty())
        return {};
    cxPickHit best = hits.front();
    // The depths are all z on the pick volume's scale and so compare across kinds. The test is
    // strict, so on a tie the earlier hit stays: faces before edges before grips.
    for (const cxPickHit& hit : hits)
        if (hit.depth < best.depth)
            best = hit;
    return best;
}
