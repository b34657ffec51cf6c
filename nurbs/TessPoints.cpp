/*
 * Evaluates a patch at the sample parameters of its tessellation mesh and appends the results in
 * mesh order. The display path has two routes: a 4 by 4 patch is stepped incrementally, first
 * round the boundary segments and then over the interior grid, while other orders build an
 * evaluator per sample. Picking uses the evaluator for each order and keeps the weight. The handle
 * overloads copy the control points out and pass them on as a view. Output vectors may already
 * hold other patches' entries, so code here must only append.
 */
#include "nurbs/TessPoints.h"

#include "geometry/BicubicGridStepper.h"
#include "nurbs/PatchEvaluator.h"
#include "nurbs/PatchTessMesh.h"
#include "patches/PatchHandle.h"

#include <cmath>
#include <cstddef>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;
using Affine = Point<3, double, 0>;

// Also turns -0.0 into 0.0. For example 1e-15 becomes 0 while 1e-13 is kept.
double snapZero(double x) { return x == 0 || std::abs(x) <= 1e-14 ? 0.0 : x; }

// A point of weight 0 is reported and kept as its x, y, z.
Affine affineOf(const HPoint& p)
{
    if (p.w == 0) {
        (void)p.asAffine();
        return {p.x, p.y, p.z};
    }
    return p.asAffine();
}

// Along affine(to) - affine(from), a direction taken as it is; for two points scaled by
// to.w * from.w, which the sign keeps pointing the same way. Only the direction is used.
HPoint direction(const HPoint& to, const HPoint& from)
{
    // A weight of 0 has no reciprocal, so that operand enters with factor 1.
    if (to.w == 0 || from.w == 0) {
        const double a = to.w != 0 ? 1 / to.w : 1.0;
        const double b = from.w != 0 ? 1 / from.w : 1.0;
        return {to.x * a - from.x * b, to.y * a - from.y * b, to.z * a - from.z * b, 0.0};
    }
    // With to.w = 2 and from.w = -1 the factors are 1 and -2, giving to + 2 from, which is twice
    // the affine difference to / 2 + from. Without the sign change it would point backwards.
    const double a = to.w * from.w < 0 ? -from.w : from.w;
    const double b = to.w * from.w < 0 ? -to.w : to.w;
    return {to.x * a - from.x * b, to.y * a - from.y * b, to.z * a - from.z * b, 0.0};
}

// Point and normal at the stepper's position; x is the second pass's parameter, y the first's.
// One division for the weight and one for the length: this runs for every display vertex.
void emitStepped(const BicubicGridStepper& stepper, bool swapped, std::vector<Affine>& points,
                 std::vector<Affine>& normals)
{
    const HPoint p = stepper.point();
    if (p.w != 0) {
        const double inverse = 1 / p.w;
        points.push_back({p.x * inverse, p.y * inverse, p.z * inverse});
    } else {
        points.push_back(affineOf(p));
    }
    const HPoint alongX = direction(stepper.result(1), stepper.result(3));
    const HPoint alongY = direction(stepper.result(2), stepper.result(0));
    const HPoint n = cross(alongX, alongY);
    const double length2 = n.x * n.x + n.y * n.y + n.z * n.z;
    // A pole's normal is the fixed (1, 0, 0) on every side. Stepping along v on the east and
    // west sides exchanged the two directions.
    if (length2 == 0) {
        normals.push_back({1, 0, 0});
        return;
    }
    const double scale = (swapped ? -1 : 1) / std::sqrt(length2);
    normals.push_back({n.x * scale, n.y * scale, n.z * scale});
}

void evalBicubic(const TessMeshData& mesh, const HPoint* control, std::vector<Affine>& points,
                 std::vector<Affine>& normals)
{
    const std::vector<TessParam>& params = mesh.mParams;
    const std::size_t segments = mesh.mSideStarts.size() > 1 ? mesh.mSideStarts.size() - 1 : 0;
    int32_t side = 0;
    int32_t counter = 0;
    for (std::size_t k = 0; k < segments; ++k) {
        // mSideCounts holds the number of segments per side. With counts 2, 1, 1, 1, segments 0
        // and 1 are on side 0, segment 2 on side 1, and so on; skipped segments count too.
        if (counter >= mesh.mSideCounts[side] && side < 3) {
            ++side;
            counter = 0;
        }
        ++counter;
        const uint32_t i0 = mesh.mSideStarts[k];
        const uint32_t i1 = mesh.mSideStarts[k + 1];
        if (i1 <= i0 || i1 > params.size())
            continue;
        const auto n = static_cast<int32_t>(i1 - i0);
        const TessParam start = params[i0];
        // The boundary is a closed loop, so the last segment runs back to the first sample.
        const TessParam end = k + 1 == segments ? params[0] : params[i1];
        const bool swapped = side == 1 || side == 3;
        // On sides 1 and 3 v varies and u is held, so the two control strides and the two
        // parameters trade places together.
        BicubicGridStepper stepper =
            swapped ? BicubicGridStepper(control, 4, 1, n, 0, start.v, start.u, end.v, start.u)
                    : BicubicGridStepper(control, 1, 4, n, 0, start.u, start.v, end.u, start.v);
        // Emits the start but not the end, which is the next segment's first point; n points take
        // n - 1 steps.
        for (int32_t j = 0; j < n; ++j) {
            if (j > 0)
                stepper.step();
            emitStepped(stepper, swapped, points, normals);
        }
    }
    // The last side start is also the index of the first interior sample; with no segments the
    // grid begins at sample 0.
    const std::size_t nb = segments > 0 ? mesh.mSideStarts.back() : 0;
    if (nb >= params.size())
        return;
    const int32_t nu = mesh.mGridCountU;
    const int32_t nv = mesh.mGridCountV;
    const TessParam from = params[nb];
    const TessParam to = params.back();
    BicubicGridStepper stepper(control, 1, 4, nu, nv, from.u, from.v, to.u, to.v);
    // nu and nv count steps, so nu = 3 and nv = 2 give 4 * 3 = 12 points.
    const std::size_t count = static_cast<std::size_t>(nu + 1) * static_cast<std::size_t>(nv + 1);
    for (std::size_t k = 0; k < count && !stepper.isOver(); ++k) {
        emitStepped(stepper, false, points, normals);
        stepper.step();
    }
}

// Calls f with the patch's control points as homogeneous points; a patch's own storage packs
// them unaligned, so they are copied out once per patch.
template <class F>
void withControlPoints(const PatchHandle& patch, F&& f)
{
    if (!patch.isValid()) {
        // An empty view still reaches f, so the evaluators append their placeholder entries and
        // the mesh's indices keep matching.
        f(BezierPatchView{});
        return;
    }
    const int32_t s = patch.firstOrder();
    const int32_t t = patch.getOrderT();
    if (s <= 0 || t <= 0) {
        f(BezierPatchView{});
        return;
    }
    const std::size_t count = static_cast<std::size_t>(s) * static_cast<std::size_t>(t);
    // Room for up to 8 by 8 control points without an allocation; a larger patch goes to the heap.
    HPoint local[64];
    std::vector<HPoint> heap;
    HPoint* points = local;
    if (count > 64) {
        heap.resize(count);
        points = heap.data();
    }
    // Four values per point match the layout of HPoint, so the whole net is read in one go.
    if (patch.valueCount() == 4) {
        patch.controlData().read(&points[0].x, 4 * count);
    } else {
        for (int32_t j = 0; j < t; ++j)
            for (int32_t i = 0; i < s; ++i)
                points[j * s + i] = patch.controlPoint(static_cast<uint16_t>(i), static_cast<uint16_t>(j));
    }
    // The view points into this function's own storage, so f must not keep it after returning.
    f(BezierPatchView{s, t, points});
}

} // namespace

void evalPatchTessPoints(const TessMeshData& mesh, const BezierPatchView& patch, std::vector<Affine>& points,
                         std::vector<Affine>& normals)
{
    points.reserve(points.size() + mesh.pointCount());
    normals.reserve(normals.size() + mesh.pointCount());
    if (patch.points == nullptr || patch.orderS <= 0 || patch.orderT <= 0) {
        points.resize(points.size() + mesh.pointCount(), Affine{});
        normals.resize(normals.size() + mesh.pointCount(), Affine{1, 0, 0});
        return;
    }
    if (patch.orderS == 4 && patch.orderT == 4) {
        // The earlier sizes are needed because the vectors may hold entries from before this call;
        // the resize below counts from them.
        const std::size_t pointsBefore = points.size();
        const std::size_t normalsBefore = normals.size();
        evalBicubic(mesh, patch.points, points, normals);
        // A mesh that does not add up still yields one entry per point.
        points.resize(pointsBefore + mesh.pointCount(), Affine{});
        normals.resize(normalsBefore + mesh.pointCount(), Affine{1, 0, 0});
        return;
    }
    for (const TessParam& p : mesh.mParams) {
        const PatchEvaluator eval(patch.points, patch.orderS, patch.orderS, patch.orderT, p.u, p.v);
        HPoint x = eval.interpolateEnds();
        // Divides before snapping, so the tolerance applies to the final coordinates. A point of
        // weight 0 skips the division.
        if (x.w != 0)
            x = {x.x / x.w, x.y / x.w, x.z / x.w, 1.0};
        const Affine a = affineOf(x);
        points.push_back({snapZero(a.x), snapZero(a.y), snapZero(a.z)});
        normals.push_back(cross(eval.tangentU(), eval.tangentV()).normalized().asVector());
    }
}

void evalPatchTessPoints(const TessMeshData& mesh, const PatchHandle& patch, std::vector<Affine>& points,
                         std::vector<Affine>& normals)
{
    withControlPoints(patch, [&](const BezierPatchView& view) { evalPatchTessPoints(mesh, view, points, normals); });
}

void evalPatchPickPoints(const TessMeshData& mesh, const BezierPatchView& patch, std::vector<HPoint>& points)
{
    points.reserve(points.size() + mesh.pointCount());
    for (const TessParam& p : mesh.mParams) {
        if (patch.points == nullptr || patch.orderS <= 0 || patch.orderT <= 0) {
            points.push_back(HPoint{});
            continue;
        }
        const PatchEvaluator eval(patch.points, patch.orderS, patch.orderS, patch.orderT, p.u, p.v);
        const HPoint x = eval.interpolateEnds();
        // The weight is passed on undivided and unsnapped; the caller gets x, y, z still
        // multiplied by it.
        points.push_back({snapZero(x.x), snapZero(x.y), snapZero(x.z), x.w});
    }
}

void evalPatchPickPoints(const TessMeshData& mesh, const PatchHandle& patch, std::vector<HPoint>& points)
{
    withControlPoints(patch, [&](const BezierPatchView& view) { evalPatchPickPoints(mesh, view, points); });
}

void mapTessParams(const TessMeshData& mesh, TessParam a, TessParam b, std::vector<TessParam>& texCoords)
{
    texCoords.reserve(texCoords.size() + mesh.pointCount());
    // Gives exactly a at 0 and b at 1, in either direction. From a.u = 2 to b.u = 4, u = 0.25
    // gives 1.5 + 1 = 2.5.
    for (const TessParam& p : mesh.mParams)
        texCoords.push_back({(1 - p.u) * a.u + p.u * b.u, (1 - p.v) * a.v + p.v * b.v});
}

} // namespace cx4
