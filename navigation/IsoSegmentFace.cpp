/*
 * Finds whether and where two iso-segments meet, on four-sided faces and on others. The free
 * functions compare segments that already share a frame; segmentsMeet calls them directly for a
 * four-sided face. On other faces it asks getSideOfSegment for both sides, carries one segment
 * round the boundary with carrySegmentToSide, one rotation per side, and compares the result in
 * the other's frame. Rotations add to the walker's overflowLength, so it is reset before each
 * carry. Looking up an edge segment also moves the walker's cursor, so these calls change the
 * walker's state.
 */
#include "navigation/IsoSegmentFace.h"

#include "navigation/MeshAccess.h"
#include "surface/ElementHandles.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

// Face segments of any kind other than 1 run in S.
int32_t faceKind(const IsoSegment& segment)
{
    return segment.mKind == IsoSegment::kConstantS ? IsoSegment::kConstantS : IsoSegment::kConstantT;
}

double lowEnd(const IsoSegment& s) { return std::min(s.mLo, s.mHi); }
double highEnd(const IsoSegment& s) { return std::max(s.mLo, s.mHi); }

bool inRange(double value, double lo, double hi, double tol)
{
    return lo - tol <= value && value <= hi + tol;
}

// Two edge segments meet where their edges share an end vertex that both ranges reach.
bool edgeSegmentsMeet(const IsoSegment& a, const IsoSegment& b, double tol, double* atA, double* atB)
{
    // Segments of the same edge are reported as not meeting, even where their ranges overlap.
    if (a.mElement == b.mElement || a.mSurface != b.mSurface)
        return false;
    const CorvexSurface& s = *a.mSurface;
    const EdgeData& ea = edgeOrNone(s, a.mElement);
    const EdgeData& eb = edgeOrNone(s, b.mElement);
    const int32_t a0 = linkOrNone(s, ea.Link).Vert;
    const int32_t a1 = linkOrNone(s, linkOrNone(s, ea.Link).Next).Vert;
    const int32_t b0 = linkOrNone(s, eb.Link).Vert;
    const int32_t b1 = linkOrNone(s, linkOrNone(s, eb.Link).Next).Vert;
    const double ka = ea.KnotInterval;
    const double kb = eb.KnotInterval;
    // Both bounds are tested because a range may run backwards, with mLo above mHi.
    const auto reachesStart = [tol](const IsoSegment& x) { return x.mLo <= tol || x.mHi <= tol; };
    const auto reachesEnd = [tol](const IsoSegment& x, double k) {
        return x.mLo >= k - tol || x.mHi >= k - tol;
    };
    // Clamped to the edge, since a range may pass the vertex: a low end of -0.01 reports parameter
    // 0.
    const auto atStart = [](const IsoSegment& x) { return std::max(lowEnd(x), 0.0); };
    const auto atEnd = [](const IsoSegment& x, double k) { return std::min(highEnd(x), k); };
    // Broken links read as vertex -1; without this test two dead edges would seem to share a
    // vertex.
    const auto shared = [](int32_t v, int32_t w) { return v != -1 && v == w; };

    double pa = 0.0;
    double pb = 0.0;
    // The first matching pair wins, so two edges that share both end vertices still yield a single
    // meeting.
    if (shared(a0, b0) && reachesStart(a) && reachesStart(b)) {
        pa = atStart(a);
        pb = atStart(b);
    } else if (shared(a1, b1) && reachesEnd(a, ka) && reachesEnd(b, kb)) {
        pa = atEnd(a, ka);
        pb = atEnd(b, kb);
    } else if (shared(a1, b0) && reachesEnd(a, ka) && reachesStart(b)) {
        pa = atEnd(a, ka);
        pb = atStart(b);
    } else if (shared(a0, b1) && reachesStart(a) && reachesEnd(b, kb)) {
        pa = atStart(a);
        pb = atEnd(b, kb);
    } else {
        return false;
    }
    if (atA)
        *atA = pa;
    if (atB)
        *atB = pb;
    return true;
}

// An edge segment and a face segment crossing it inside the face's index space.
bool edgeMeetsFaceSegment(const IsoSegment& edge, const IsoSegment& face, double tol,
                          double& atEdge, double& atFace)
{
    if (edge.mSurface != face.mSurface)
        return false;
    IsoSegmentFace walk(edge.mSurface, face.mElement);
    if (walk.getLinkCount() == 0 || walk.isUnmapped() || !walk.seekEdge(edge.mElement))
        return false;
    // seekEdge has put the cursor on the edge, so the side read here is the edge's own.
    const int32_t side = walk.getSide();
    const bool four = walk.isFourSided();
    const bool vertical = four && (side == 1 || side == 3);
    const int32_t kind = faceKind(face);
    // On a four-sided face sides 1 and 3 run in T and the others in S; on other faces the whole
    // boundary runs in S. A face segment in the same direction has no single crossing with the
    // edge, so it is rejected even when it lies on it.
    const bool parallel = four ? (vertical ? kind == IsoSegment::kConstantS
                                           : kind == IsoSegment::kConstantT)
                               : kind == IsoSegment::kConstantT;
    if (parallel)
        return false;
    // The range is measured from the vertex the edge's Link leaves, whichever way the face's
    // link runs.
    const CorvexSurface& s = *edge.mSurface;
    const int32_t first = linkOrNone(s, edgeOrNone(s, edge.mElement).Link).Vert;
    const Point<2, double, 1> p0 = walk.getEdgePointPos(first, edge.mLo);
    const Point<2, double, 1> p1 = walk.getEdgePointPos(first, edge.mHi);
    // e0 and e1 hold the coordinate that changes along the edge, c the one that stays fixed.
    const double e0 = vertical ? p0.y : p0.x;
    const double e1 = vertical ? p1.y : p1.x;
    const double c = vertical ? p0.x : p0.y;
    if (!inRange(face.mValue, std::min(e0, e1), std::max(e0, e1), tol) ||
        !inRange(c, lowEnd(face), highEnd(face), tol))
        return false;
    // Linear position along the edge segment: with mLo 0, mHi 2, e0 3, e1 1 and mValue 2.5, u is
    // 0.25 and atEdge is 0.5. Equal ends take u 0 to avoid dividing by zero. u may fall slightly
    // outside 0 .. 1, as the range test above allows tol.
    const double u = e1 == e0 ? 0.0 : (face.mValue - e0) / (e1 - e0);
    atEdge = (1.0 - u) * edge.mLo + u * edge.mHi;
    atFace = std::clamp(c, lowEnd(face), highEnd(face));
    return true;
}

} // namespace

bool isoSegmentsMeet(const IsoSegment& a, const IsoSegment& b, double* atA, double* atB)
{
    if (a.mSurface == nullptr || b.mSurface == nullptr)
        return false;
    const double tol = a.mSurface->tolerance();
    const bool aOnEdge = a.isOnEdge();
    const bool bOnEdge = b.isOnEdge();
    if (aOnEdge && bOnEdge)
        return edgeSegmentsMeet(a, b, tol, atA, atB);
    if (aOnEdge || bOnEdge) {
        double atEdge = 0.0;
        double atFace = 0.0;
        // The helper wants the edge segment first, so a and b may trade places; the outputs are
        // put back in the caller's order below.
        if (!edgeMeetsFaceSegment(aOnEdge ? a : b, aOnEdge ? b : a, tol, atEdge, atFace))
            return false;
        if (atA)
            *atA = aOnEdge ? atEdge : atFace;
        if (atB)
            *atB = aOnEdge ? atFace : atEdge;
        return true;
    }
    // Two face segments: crossing lines of one face.
    if (a.mKind == IsoSegment::kOnEdge || b.mKind == IsoSegment::kOnEdge)
        return false;
    if (faceKind(a) == faceKind(b) || a.mSurface != b.mSurface || a.mElement != b.mElement)
        return false;
    // Each line's constant must lie in the other's range. With a at S = 1 over T 0 .. 2 and b at T
    // = 0.5 over S 0 .. 3, atA becomes 0.5 and atB becomes 1.
    if (!inRange(b.mValue, lowEnd(a), highEnd(a), tol) || !inRange(a.mValue, lowEnd(b), highEnd(b), tol))
        return false;
    if (atA)
        *atA = std::clamp(b.mValue, lowEnd(a), highEnd(a));
    if (atB)
        *atB = std::clamp(a.mValue, lowEnd(b), highEnd(b));
    return true;
}

IsoSegmentFace::IsoSegmentFace(const CorvexSurface* surface, int32_t face, int32_t startSide)
    : IFacePos(surface, face, startSide)
{
}

int32_t IsoSegmentFace::getSideOfSegment(const IsoSegment& segment)
{
    if (isFourSided())
        return 0;
    if (segment.isOnEdge()) {
        // The search goes at most once round and stops with the cursor on the matching link, which
        // callers may rely on. A segment of another surface never matches.
        for (int32_t n = 0; n < mLinkCount; ++n) {
            if (segment.mSurface == mSurface && linkOrNone(mSurface, mLink).Edge == segment.mElement)
                return mSide;
            stepForward();
        }
        return -1;
    }
    return getSideAtCoordinate(segment.mKind == IsoSegment::kConstantS ? segment.mValue
                                                                       : lowEnd(segment));
}

Point<2, double, 1> IsoSegmentFace::rotatePointToNextSide(Point<2, double, 1>& point)
{
    const double length = sideLength(0);
    const double tol = mSurface ? mSurface->tolerance() : 0.0;
    const int32_t k = getSideAtCoordinate(point.x);
    if (point.y > tol + length / 2.0)
        return Point<2, double, 1>::kZero;
    // The right side is built from the old coordinates before point is overwritten. With five
    // sides of length 4, the point (17, 1) on side 4 wraps to side 0 and becomes (1, 3).
    point = {wrapIndex(k + 1, mSideCount) * length + point.y, length - (point.x - k * length), point.w};
    return point;
}

IsoSegment& IsoSegmentFace::rotateSegmentToNextSide(IsoSegment& segment)
{
    if (isFourSided())
        return segment;
    if (isUnmapped() || mLinkCount == 0) {
        segment = IsoSegment{};
        return segment;
    }
    const double length = sideLength(0);
    const double half = length / 2.0;
    const double tol = mSurface->tolerance();
    // Taken before the segment is rewritten, while an edge segment can still be matched to its
    // link.
    const int32_t b = getSideOfSegment(segment);

    if (segment.isOnEdge()) {
        // Along the boundary: find this face's link on the edge and take its position.
        const EdgeData& edge = edgeOrNone(mSurface, segment.mElement);
        const int32_t onFace = EdgeHandle(segment.mElement, mSurface).linkOnFace(mFace).index();
        if (onFace == -1 || segment.mSurface != mSurface) {
            segment = IsoSegment{};
            return segment;
        }
        for (int32_t n = 0; n < mLinkCount && mLink != onFace; ++n)
            stepForward();
        // The boundary coordinate at which this link starts; the edge's range is laid out from it.
        const double x = cursorPosition().x;
        // The range runs from the vertex the edge's Link leaves; this face's link may run the
        // other way.
        double from = segment.mLo;
        double to = segment.mHi;
        if (linkOrNone(mSurface, onFace).Vert != linkOrNone(mSurface, edge.Link).Vert) {
            // Measured from the other end: on an interval of 4 the range 0 .. 1 becomes 4 .. 3, so
            // mLo may end up above mHi.
            from = edge.KnotInterval - from;
            to = edge.KnotInterval - to;
        }
        segment = {x + from, x + to, 0.0, IsoSegment::kConstantT, mSurface, mFace};
    }
    // A line parallel to the side is refused beyond half a side of depth, whereas a constant-S
    // segment is cut to that depth below.
    if (faceKind(segment) == IsoSegment::kConstantT && segment.mValue > tol + half) {
        segment = IsoSegment{};
        return segment;
    }
    const bool constantS = segment.mKind == IsoSegment::kConstantS;
    if (constantS) {
        // The excess has to be recorded before mLo is cut, which loses it. With half 2 and mLo 3,
        // overflowLength grows by 1 and mLo becomes 2.
        if (segment.mLo > half)
            overflowLength() += segment.mLo - half;
        segment.mLo = std::min(segment.mLo, half);
        segment.mHi = std::min(segment.mHi, half);
    }
    const double l = b * length;
    const double m = wrapIndex(b + 1, mSideCount) * length;
    if (constantS) {
        // With length 4 and b 1, the segment S = 5 over T 0 .. 2 becomes T = 3 over S 8 .. 10.
        segment = {m + segment.mLo, m + segment.mHi, length - (segment.mValue - l),
                   IsoSegment::kConstantT, segment.mSurface, segment.mElement};
    } else {
        // With length 4 and b 1, the segment T = 1 over S 5 .. 7 becomes S = 9 over T 3 .. 1. The
        // range turns round, which is why comparisons go through lowEnd and highEnd.
        segment = {length - (segment.mLo - l), length - (segment.mHi - l), m + segment.mValue,
                   IsoSegment::kConstantS, segment.mSurface, segment.mElement};
    }
    return segment;
}

IsoSegment IsoSegmentFace::carrySegmentToSide(const IsoSegment& segment, int32_t side)
{
    if (side < 0 || side >= mSideCount)
        return {};
    IsoSegment carried = segment;
    // A segment already on the wanted side is returned as it was, so an edge segment then stays an
    // edge segment.
    int32_t at = getSideOfSegment(segment);
    if (at < 0)
        return {};
    for (int32_t n = 0; at != side && n < mSideCount; ++n) {
        rotateSegmentToNextSide(carried);
        if (carried.isEmpty())
            return {};
        at = wrapIndex(at + 1, mSideCount);
    }
    return at == side ? carried : IsoSegment{};
}

bool IsoSegmentFace::segmentsMeet(const IsoSegment& a, const IsoSegment& b, double* atA, double* atB)
{
    if (isFourSided())
        return isoSegmentsMeet(a, b, atA, atB);
    const int32_t sa = getSideOfSegment(a);
    const int32_t sb = getSideOfSegment(b);
    const int32_t n = mSideCount;
    const int32_t d = wrapIndex(sa - sb, n);
    const int32_t e = wrapIndex(sb - sa, n);
    // e is the number of rotations that bring a to b's side, d the number that bring b to a's; the
    // shorter way is taken. With five sides, sa 1 and sb 2, d is 4 and e is 1, so a is carried.
    if (d > e || n == 3) {
        overflowLength() = 0.0;
        const IsoSegment a2 = carrySegmentToSide(a, sb);
        if (isoSegmentsMeet(a2, b, atA, atB)) {
            if (atA)
                *atA = overflowLength() + *atA - a2.mLo + a.mLo;
            return true;
        }
        // Only a triangle gets a second try, with b carried instead.
        if (n != 3)
            return false;
    }
    overflowLength() = 0.0;
    const IsoSegment b2 = carrySegmentToSide(b, sa);
    if (isoSegmentsMeet(a, b2, atA, atB)) {
        if (atB)
            *atB = overflowLength() + *atB - b2.mLo + b.mLo;
        return true;
    }
    return false;
}

} // namespace cx4
