#include "patches/StarRegion.h"

#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>

namespace cx4 {

namespace {

constexpr int32_t kSideToCompass[4] = {1, 0, 3, 2};

int32_t mod4(int32_t v)
{
    return ((v % 4) + 4) % 4;
}

} // namespace

int32_t nextSpokeLink(const CorvexSurface& surface, int32_t out, bool counterClockwise)
{
    const LinkHandle l(out, &surface);
    if (out < 0 || !l.isValid() || l.face().index() < 0)
        return -1;
    // Counter-clockwise: back along the face's side that arrives at the vertex, then across it;
    // clockwise: across the link's own edge, then on round that face.
    const LinkHandle across = counterClockwise ? l.prev().opp() : l.opp();
    const int32_t from = counterClockwise ? l.prev().index() : out;
    if (!across.isValid() || across.index() == from || across.face().index() < 0)
        return -1;
    return counterClockwise ? across.index() : across.next().index();
}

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
    // A spoke that reaches a star walks on past it as far as the grip's net reads the intervals
    // there.
    KnotVector completed = knots;
    completeIntervalsPastStars(surface, grip, completed);
    mSupportPastStars = completed.getSupport();
    startAtLink(link, {0.0, 0.0, 1.0}, direction, mSupport);
}

StarRegion::StarRegion(CorvexSurface& surface, const LinkHandle& spoke, const KnotVector& knots)
    : BoundaryTrans(&surface), mSupport(knots.getSupport()), mRegionSurface(&surface), mSectorOnly(true),
      mGrid(this)
{
    mVert = spoke.isValid() ? spoke.vert().index() : -1;
    mSpokeLink = spoke.isValid() ? spoke.index() : -1;
    // A sector whose own spoke runs on along a longer side than its first edge (the long side
    // of an uneven face) lays that face's distorted cells; a spoke of it that stops at a star
    // would leave the row past the star to the star steps' plain pieces, which read the long
    // side's interval across the faces above the uneven one (0.02 off). Its spokes go on past
    // such a star as a plain grip's region's do, with the sector's knots there.
    mSectorPastStars = knots.getInterval(NORTH, 1) != knots.getInterval(NORTH, 0) ||
                       knots.getInterval(EAST, 1) != knots.getInterval(EAST, 0);
    mSupportPastStars = mSupport;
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
        if (!walkSpoke(walker, i, length, 0.0, back, stepCap))
            return;
    }
    if (mSectorOnly)
        addSectorBackSpokes(support, stepCap);
}

void StarRegion::addSectorBackSpokes(const ParamBox& support, uint64_t stepCap)
{
    const CorvexSurface* surface = mRegionSurface;
    // The sector's spokes leave the star east (the link) and north (the next one round); west
    // is the spoke after north, south the one before east, as on a plain grid round the star.
    const int32_t north = nextSpokeLink(*surface, mSpokeLink, true);
    const int32_t west = north == -1 ? -1 : nextSpokeLink(*surface, north, true);
    const int32_t south = nextSpokeLink(*surface, mSpokeLink, false);
    // Round a star of valence 3 they are the same spoke, walked once for each sector beside:
    // west it bounds the -+ quadrant only, south the +- one.
    const bool shared = west == south;
    // A sector beside whose face at the star has uneven sides is left alone: the star's pieces
    // read the spokes straight across a spoke that such a face scales, not the face's cells.
    const auto unevenAtStar = [&](int32_t link) {
        const int32_t face = linkOrNone(surface, link).Face;
        return face >= 0 && hasUnevenSides(*surface, face);
    };
    for (const auto& [i, out, beside] : {std::tuple{3, west, north}, std::tuple{2, south, south}}) {
        if (out == -1 || out == mSpokeLink || out == north || unevenAtStar(beside))
            continue;
        MeshWalker walker(LinkHandle(out, surface), NO_HANDED, 0);
        walker.step();
        mSide = !shared ? 0 : (i == 3 ? 2 : 1);
        walkSpoke(walker, i, sideDistance(support, i), 0.0, 0.0, stepCap);
        mSide = 0;
    }
}

bool StarRegion::walkSpoke(MeshWalker& walker, int32_t i, double length, double sum, double back, uint64_t stepCap)
{
    const double tol = tolerance();
    const CorvexSurface* surface = mRegionSurface;
    for (uint64_t steps = 0; length - tol > sum; ++steps) {
        if (walker.isInvalid())
            return false;
        if (steps > stepCap)
            break;
        double l = walker.getStepLength();
        IsoSegment r = walker.getStepParam();
        if (back > 0.0 && l > 0.0) {
            // The spoke's first edge, whose start the placement skipped.
            if (r.mKind != IsoSegment::kOnEdge || r.mElement == -1)
                return false;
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
            const IndexFrame frame(p.x - sum * step.x, p.y - sum * step.y, mod4(u - i));
            const SegHandle added = addSeg(r, frame);
            if (mSide != 0)
                mSegSides.emplace_back(added.seg, mSide);
            sum += l;
            // Past a star the walker has no way straight on: the spoke goes on along the spoke
            // beyond the next one round, on each side, as far as the grip's net reads there.
            const double pastLength = continuesPastStars() ? sideDistance(mSupportPastStars, i) : 0.0;
            if (walker.isValid() && walker.isOnVert() && r.isOnEdge() && pastLength - tol > sum) {
                const VertHandle at = walker.getVert();
                at.updateValence();
                if (at.isValid() && at.index() != mVert && at.compassCount() != 4 && continuesPastStar(at)) {
                    const Point<2, double, 1> a = segmentRegionPoint(r, frame, r.mLo);
                    const Point<2, double, 1> b = segmentRegionPoint(r, frame, r.mHi);
                    walkPastStar(at.index(), r.mElement, i, {b.x - a.x, b.y - a.y, 0.0}, pastLength, sum, stepCap);
                    return true;
                }
            }
        }
        if (walker.isValid())
            walker.step();
    }
    return true;
}

void StarRegion::walkPastStar(int32_t star, int32_t edge, int32_t i, Point<2, double, 1> heading, double length,
                              double sum, uint64_t stepCap)
{
    const CorvexSurface* surface = mRegionSurface;
    // The link leaving the star along the spoke the walk came in by.
    int32_t back = -1;
    const VertStar around(surface, star);
    for (int32_t n = 0; n < around.size(); ++n)
        if (linkOrNone(surface, around.linkAt(n)).Edge == edge)
            back = around.linkAt(n);
    // Round a closed star of valence 3 the spoke two on either way is the one that bounds the
    // other side's quadrants at the star: each side reads the one sector left as its own, the
    // faces at the star on both (the segments serve only their side's quadrants).
    bool closedThree = around.size() == 3 && around.getValence() == 3;
    for (int32_t n = 0; n < around.size() && closedThree; ++n)
        closedThree = linkOrNone(surface, around.linkAt(n)).Face >= 0;
    if (back == -1 || (around.size() < 5 && !closedThree))
        return;
    // The quadrants right of the heading read the spoke two on counter-clockwise as straight on,
    // those left of it the spoke two on clockwise: on a plain grid each is the spoke beyond the
    // one that bounds those quadrants at the star.
    std::array<int32_t, 2> outs{back, back};
    for (const bool counterClockwise : {true, false})
        for (int32_t k = 0; k < 2; ++k) {
            int32_t& out = outs[counterClockwise ? 0 : 1];
            out = out == -1 ? -1 : nextSpokeLink(*surface, out, counterClockwise);
        }
    const double rx = heading.y, ry = -heading.x;
    const bool acrossS = std::fabs(rx) > std::fabs(ry);
    for (const bool counterClockwise : {true, false}) {
        const int32_t out = outs[counterClockwise ? 0 : 1];
        if (out == -1 || out == back)
            continue;
        const double side = (acrossS ? rx : ry) * (counterClockwise ? 1.0 : -1.0);
        mSide = (acrossS ? 1 : 2) * (side > 0.0 ? 1 : -1);
        MeshWalker walker(LinkHandle(out, surface), NO_HANDED, 0);
        walker.step();
        walkSpoke(walker, i, length, sum, 0.0, stepCap);
        mSide = 0;
    }
}

bool StarRegion::continuesPastStars() const
{
    return (!mSectorOnly || mSectorPastStars) && mSide == 0;
}

namespace {

// Whether a face round the vertex has a corner on the border.
bool facesRoundReachBorder(const CorvexSurface& surface, int32_t vert)
{
    for (const int32_t f : facesRound(surface, vert)) {
        if (f < 0)
            return true;
        IFace walk(&surface, f);
        for (int32_t k = 0; k < walk.getLinkCount(); ++k)
            if (isBorderVert(surface, walk.getVertIndex(k)))
                return true;
    }
    return false;
}

} // namespace

bool StarRegion::continuesPastStar(const VertHandle& star) const
{
    // A sector goes on only past a star clear of uneven faces: where one meets the star the
    // star's own pieces read the spokes straight across (sums missed by up to 0.09 more). Past
    // a star of valence 3 its two sides read one spoke; that holds while the star's faces stay
    // off the border, where the two walks placed one face twice (0.70 -> 0.79). Left out, a
    // star next to one of valence 3 laid the faces beyond it from the star's unit spokes and
    // missed the long side beside it (1/144 on faces two spokes off).
    if (!mSectorOnly)
        return true;
    if (vertTouchesUnevenFace(*mRegionSurface, star.index()))
        return false;
    return star.compassCount() > 4 ||
           (star.compassCount() == 3 && !facesRoundReachBorder(*mRegionSurface, star.index()));
}

bool StarRegion::servesQuadrant(uint32_t seg, int32_t sx, int32_t sy) const
{
    for (const auto& [s, side] : mSegSides)
        if (s == seg)
            return std::abs(side) == 1 ? (side > 0) == (sx > 0) : (side > 0) == (sy > 0);
    return true;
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
