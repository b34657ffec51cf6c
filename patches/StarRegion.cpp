#include "patches/StarRegion.h"

#include "bfun/ExBFun.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

constexpr int32_t kSideToCompass[4] = {1, 0, 3, 2};

int32_t mod4(int32_t v)
{
    return ((v % 4) + 4) % 4;
}

} // namespace

Point<2, double, 1> segmentElementPoint(const IsoSegment& seg, double value)
{
    if (seg.mElement == -1 || seg.mKind == IsoSegment::kOnEdge)
        return {value, 0.0, 1.0};
    if (seg.mKind == IsoSegment::kConstantS)
        return {seg.mValue, value, 1.0};
    return {value, seg.mValue, 1.0};
}

double segmentKnotScale(const IsoSegment& seg)
{
    if (seg.mElement == -1 || seg.mKind == IsoSegment::kOnEdge || seg.mSurface == nullptr)
        return 1.0;
    const FaceHandle face(seg.mElement, seg.mSurface);
    if (!IFacePos(face).hasCachedSideLengths())
        return 1.0;
    const Point<2, double, 1> a = scaleToSideLengths(face, segmentElementPoint(seg, seg.mLo));
    const Point<2, double, 1> b = scaleToSideLengths(face, segmentElementPoint(seg, seg.mHi));
    const double along = seg.mKind == IsoSegment::kConstantS ? b.y - a.y : b.x - a.x;
    const double scale = along / (seg.mHi - seg.mLo);
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

Point<2, double, 1> segmentRegionPoint(const IsoSegment& seg, const IndexFrame& frame, double value)
{
    const double scale = segmentKnotScale(seg);
    if (scale == 1.0)
        return frame.relativePoint(segmentElementPoint(seg, value));
    return frame.relativePoint(segmentElementPoint(seg, seg.mLo + (value - seg.mLo) * scale));
}

ParamBox StarRegion::hitRegionBox(int32_t h) const
{
    const SegHit& hit = mHits[static_cast<uint32_t>(h)];
    if ((hit.seg & 1u) == 0)
        return getHitBox(h);
    const IsoSegment iso = getIsoSeg(hit.seg);
    if (segmentKnotScale(iso) == 1.0)
        return getHitBox(h);
    const IndexFrame frame = getFrame(hit.seg);
    const Point<2, double, 1> q0 = segmentRegionPoint(iso, frame, hit.a0);
    const Point<2, double, 1> q1 = segmentRegionPoint(iso, frame, hit.a1);
    return ParamBox(ST_PARAMETER, std::min(q0.x, q1.x), std::max(q0.x, q1.x), std::min(q0.y, q1.y),
                    std::max(q0.y, q1.y));
}

int32_t sideToCompass(int32_t side)
{
    return side >= 0 && side < 4 ? kSideToCompass[side] : -1;
}

Point<2, double, 1> compassStep(int32_t code)
{
    switch (code) {
    case 0: return {0.0, 1.0, 0.0};
    case 1: return {1.0, 0.0, 0.0};
    case 2: return {0.0, -1.0, 0.0};
    case 3: return {-1.0, 0.0, 0.0};
    default: return {0.0, 0.0, 0.0};
    }
}

StarRegion::StarRegion(CorvexSurface& surface, uint32_t grip)
    : BoundaryTrans(&surface), mRegionSurface(&surface), mGrid(this)
{
    const int32_t vert = FnGrip(surface).getGripVert(static_cast<int32_t>(grip));
    KnotVector knots;
    getGripKnots(surface, grip, knots);
    mSupport = knots.getSupport();
    if (!isLiveVert(surface, vert))
        return;
    mVert = vert;
    const VertHandle v(vert, &surface);
    const int32_t direction = v.direction();
    const LinkHandle link = v.orientLink();
    if (direction < 0 || direction > 3 || !isLiveLink(surface, link.index()))
        return;
    startAtLink(link, {0.0, 0.0, 1.0}, direction, mSupport);
}

StarRegion::StarRegion(CorvexSurface& surface, const LinkHandle& spoke, const KnotVector& knots)
    : BoundaryTrans(&surface), mSupport(knots.getSupport()), mRegionSurface(&surface), mSectorOnly(true),
      mGrid(this)
{
    mVert = spoke.isValid() ? spoke.vert().index() : -1;
    // The face lies left of the link: the link runs EAST, the face NORTH of it.
    startAtLink(spoke, {0.0, 0.0, 1.0}, 1, mSupport);
}

StarRegion::~StarRegion() = default;

double StarRegion::tolerance() const
{
    return mRegionSurface != nullptr ? mRegionSurface->tolerance() : 0.0;
}

void StarRegion::startAtLink(const LinkHandle& link, Point<2, double, 1> p, int32_t direction,
                             const ParamBox& support)
{
    const CorvexSurface* surface = link.surface();
    if (surface == nullptr || !isLiveLink(*surface, link.index()))
        return;
    const int32_t face = surface->links()[static_cast<uint32_t>(link.index())].Face;
    IFace it(surface, face);
    if (it.getLinkCount() == 0 || !it.seekLink(link.index()))
        return;
    const int32_t compass = sideToCompass(mod4(it.getSide()));
    const int32_t g = mod4(compass - direction);
    const IndexFrame f = getFaceFrameAtLink(surface, face, link.index(), compass);
    if (!f.isValid())
        return;

    // The start point turned into the face: g, then the frame's own turns.
    Point<2, double, 1> q;
    switch (g) {
    case 1: q = {-p.y, p.x, 1.0}; break;
    case 2: q = p; break;
    case 3: q = {p.y, -p.x, 1.0}; break;
    default: q = {-p.x, -p.y, 1.0}; break;
    }
    double x = f.x();
    double y = f.y();
    switch (f.turns()) {
    case 1: x += q.y; y -= q.x; break;
    case 3: x -= q.y; y += q.x; break;
    case 2: x -= q.x; y -= q.y; break;
    default: x += q.x; y += q.y; break;
    }
    addSpokes({face, surface}, IndexFrame(x, y, mod4(f.turns() + g)), support);
    collectKnots();
    growQuadrants();
}

void StarRegion::addSpokes(const FaceHandle& face, const IndexFrame& start, const ParamBox& support)
{
    const double tol = tolerance();
    const CorvexSurface* surface = face.surface();
    // A walk that neither ends nor runs off the mesh is cut after as many steps as links.
    const uint64_t stepCap = surface != nullptr ? 4u * surface->links().size() + 16u : 16u;
    // A sector's region walks its two spokes, along +S and +T.
    const int32_t spokes = mSectorOnly ? 2 : 4;
    for (int32_t i = 0; i < spokes; ++i) {
        const double length = sideDistance(support, i);
        MeshWalker walker;
        const int32_t heading = mod4(kSideToCompass[i] + 1 - start.turns());
        // No walker stands on a star: a sector's spoke starts a little way out along its first
        // edge, and its first segment is drawn back to the star.
        double back = 0.0;
        if (mSectorOnly) {
            const double a = 100.0 * tol;
            Point<2, double, 1> out;
            start.transformPoint({i == 1 ? a : 0.0, i == 0 ? a : 0.0, 1.0}, out);
            walker.placeInFace(face, out.x, out.y, heading);
            back = walker.isValid() ? walker.getDistanceFrom(mVert) : 0.0;
        } else {
            walker.placeInFace(face, start.x(), start.y(), heading);
        }
        double sum = 0.0;
        for (uint64_t steps = 0; length - tol > sum; ++steps) {
            if (walker.isInvalid())
                return;
            if (steps > stepCap)
                break;
            double l = walker.getStepLength();
            IsoSegment r = walker.getStepParam();
            if (back > 0.0 && l > 0.0) {
                // The spoke's first edge, whose start the placement skipped.
                if (r.mKind != IsoSegment::kOnEdge || r.mElement == -1)
                    return;
                r.mLo -= r.mHi > r.mLo ? back : -back;
                l += back;
                back = 0.0;
            }
            if (l > length - sum) {
                const double d = r.mHi - r.mLo;
                const double sign = d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
                // Across a non-uniform face the step's length is in knots, its values in the box.
                r.mHi = r.mLo + (segmentKnotScale(r) == 1.0 ? sign * (length - sum) : d * ((length - sum) / l));
                l = length - sum;
            }
            // A step the walker could not measure (-1) covers no ground.
            if (l > 0.0) {
                int32_t u = 0;
                if (r.mElement == -1 || r.mKind == IsoSegment::kOnEdge)
                    u = r.mHi > r.mLo ? 1 : 3;
                else if (FaceHandle(r.mElement, surface).cornerCount() != 4)
                    u = 4; // no compass in the face: the frame keeps the step's start
                else
                    u = walker.getCompassFaceOrientation(2);
                const Point<2, double, 1> p = segmentElementPoint(r, r.mLo);
                const Point<2, double, 1> step = compassStep(u);
                addSeg(r, IndexFrame(p.x - sum * step.x, p.y - sum * step.y, mod4(u - i)));
                sum += l;
            }
            if (walker.isValid())
                walker.step();
        }
    }
}

void StarRegion::collectKnots()
{
    const double tol = tolerance();
    mKnotsS.clear();
    mKnotsT.clear();
    for (auto at = begin(); at != end(); ++at) {
        const uint32_t seg = at.index();
        const IsoSegment iso = getIsoSeg(seg);
        const IndexFrame frame = getFrame(seg);
        for (const double value : {iso.mLo, iso.mHi}) {
            const Point<2, double, 1> q = segmentRegionPoint(iso, frame, value);
            insertSortedUnique(mKnotsS, q.x, tol);
            insertSortedUnique(mKnotsT, q.y, tol);
        }
    }
}

void computeGripNet(GripNetBuilder& builder, uint32_t grip, const StarRegion& region, double net[49])
{
    computeGripNet(builder, grip, region.mGrid.netPlane(), net);
}

} // namespace cx4
