// Frames and boxes of single mesh elements: where the edit session puts the triad and how it
// turns it when the alignment option is on.
#include "appl/Modeler.h"

#include "appl/SurfaceQuery.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"

namespace {

using Vector = cx4::Point<3, double, 1>;

constexpr int32_t kEdgeType = 0;
constexpr int32_t kFaceType = 1;
constexpr int32_t kGripType = 4;

// A null surface counts as not live, so the getters below can pass theirs on unchecked.
bool isLive(const cx4::CorvexSurface* surface, int32_t index, int32_t type)
{
    return surface && surface->isValid(cx4::TopoI{index, type});
}

// Below this squared length a face's normal sum or direction says nothing.
constexpr double kVanishing = 1e-7;

// The limit is on the squared length, so a vector shorter than about 0.0003 becomes zero: (0.0003,
// 0, 0) gives 9e-8 and is dropped. OrthonormalizeFrame then picks a substitute instead of scaling
// up noise.
Vector zeroWhenVanishing(const Vector& v)
{
    const double length2 = v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w;
    return length2 <= kVanishing ? Vector{} : v;
}

bool isZero(const Vector& v) { return v == Vector{}; }

Vector madeAffine(const Vector& v) { return v.w == 0 ? v : Vector{v.x / v.w, v.y / v.w, v.z / v.w, 1.0}; }

} // namespace

void cxModeler::GetElementFrame(const cx4::CorvexSurface* surface, cx4::TopoI element, Frame* frame)
{
    // Only the surface is tested here; the getter for each type rejects a null frame or a dead
    // element itself.
    if (!surface || surface->isEmpty())
        return;
    switch (element.type) {
    case kEdgeType:
        GetEdgeFrame(surface, element.index, frame);
        break;
    case kFaceType:
        GetFaceFrame(surface, element.index, frame);
        break;
    case kGripType:
        GetGripFrame(surface, element.index, frame);
        break;
    default:
        break;
    }
}

void cxModeler::GetGripFrame(const cx4::CorvexSurface* surface, int32_t grip, Frame* frame)
{
    if (!frame || !isLive(surface, grip, kGripType))
        return;
    cx4::SurfaceQuery query(*surface);
    const int32_t vert = cx4::FnGrip(*surface).getGripVert(grip);
    const auto directions = query.getVertDirections(vert);
    Frame& f = *frame;
    f[2] = query.getVertNormal(vert).normalized();
    f[0] = directions[0].normalized();
    f[1] = directions[1].normalized();
    // These axes are directions. A w left on z would reach madeAffine at the end of
    // OrthonormalizeFrame, which would divide by it and set w to 1.
    for (Vector& axis : f)
        axis.w = 0.0;
    OrthonormalizeFrame(frame);
}

void cxModeler::GetEdgeFrame(const cx4::CorvexSurface* surface, int32_t edge, Frame* frame)
{
    if (!frame || !isLive(surface, edge, kEdgeType))
        return;
    // Only z and x are filled in. y stays as the caller passed it and becomes the guide when x is
    // zero or parallel to z, so callers should pass a zeroed frame.
    cx4::SurfaceQuery query(*surface);
    (*frame)[2] = query.getEdgeNormal(edge).normalized();
    (*frame)[0] = query.getEdgeDirection(edge).normalized();
    OrthonormalizeFrame(frame);
}

void cxModeler::GetFaceFrame(const cx4::CorvexSurface* surface, int32_t face, Frame* frame)
{
    if (!frame || !isLive(surface, face, kFaceType))
        return;
    cx4::SurfaceQuery query(*surface);
    (*frame)[2] = zeroWhenVanishing(query.getFaceNormal(face));
    (*frame)[0] = zeroWhenVanishing(query.getFaceDirection(face));
    OrthonormalizeFrame(frame);
}

void cxModeler::OrthonormalizeFrame(Frame* frame)
{
    if (!frame)
        return;
    constexpr double kParallel = 0.005;
    constexpr double kNearY = 0.95;
    Vector& x = (*frame)[0];
    Vector& y = (*frame)[1];
    Vector& z = (*frame)[2];
    // This comes before the guide tests because they compare x and y with z.
    if (isZero(z))
        z = {0, 0, 1, 0};
    const auto guides = [&](const Vector& v) { return !isZero(v) && !cx4::isParallel(v, z, kParallel); };
    // y guides alone: with z = (0, 0, 1) and y = (0, 1, 1), x becomes (1, 0, 0) and y is rebuilt
    // as (0, 1, 0), square to both.
    if (!guides(x) && guides(y)) {
        x = cx4::cross(y, z);
        y = cx4::cross(z, x);
    } else {
        // Here y cannot guide either. The Y axis stands in, or the X axis when z runs along Y,
        // since a guide parallel to z would make the cross product vanish.
        if (!guides(x))
            x = cx4::isParallel(z, Vector{0, 1, 0, 0}, kNearY) ? Vector{1, 0, 0, 0} : Vector{0, 1, 0, 0};
        // z keeps its direction and x gives way: x = (1, 0, 1) with z = (0, 0, 1) gives y = (0, 1,
        // 0), then x = (1, 0, 0).
        y = cx4::cross(z, x);
        x = cx4::cross(y, z);
    }
    for (Vector* axis : {&x, &y, &z})
        *axis = madeAffine(*axis).normalized();
}

cx4::ParamBox cxModeler::GetEdgeBox(const cx4::CorvexSurface* surface, int32_t edge)
{
    if (!surface || surface->isEmpty() || !isLive(surface, edge, kEdgeType))
        return cx4::ParamBox(0);
    cx4::ParamBox box(7);
    // Only the end vertices count, so a curved edge may bulge out of this box.
    for (const Vector& end : cx4::SurfaceQuery(*surface).getEdgeEnds(edge))
        box.expandByPoint(end);
    return box;
}

cx4::ParamBox cxModeler::GetFaceBox(const cx4::CorvexSurface* surface, int32_t face)
{
    if (!surface || surface->isEmpty() || !isLive(surface, face, kFaceType))
        return cx4::ParamBox(0);
    return cx4::SurfaceQuery(*surface).getFaceBox(face);
}
