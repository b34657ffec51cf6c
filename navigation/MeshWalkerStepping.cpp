// Steps of the mesh walker across the mesh: along edges, across four-sided faces (uniform or
// not) and across faces of other side counts read as regular polygons; placement from a point
// inside a face; the iso-segment of the last step.
#include "navigation/MeshWalker.h"

#include "foundation/Enums.h"
#include "navigation/FaceLinkIndex.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace cx4 {

namespace {

// The side opposite side i is (i + 2) mod 4, so a walker that enters through side 1 leaves through
// side 3.
constexpr int32_t kFarSide[4] = {2, 3, 0, 1};
// Unit steps of the four sides of a face's index space, as the face walk takes them.
constexpr double kSideDx[4] = {1.0, 0.0, -1.0, 0.0};
// Read together with kSideDx: a link of interval 2 on side 1 that starts at (3, 0) ends at (3, 2),
// and the same link on side 3 runs back down. Both tables must keep this order, since
// isFarSideCandidate assumes it when it picks the low end of a link.
constexpr double kSideDy[4] = {0.0, 1.0, 0.0, -1.0};
// From (s, t) in a face's index space to the heading codes of the sides a placement aims at.
constexpr int32_t kTurnToSide[4] = {3, 0, 1, 2};

// A side of zero length gives the fraction 0 instead of a NaN or an infinity, so callers can
// divide by side lengths without testing them first.
double ratio(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Whether the link from a to b of far side j lies in the heading from (x, y); h gets the
// distance to it, the offset along it and its coordinate across the heading.
bool isFarSideCandidate(int32_t j, const Point<2, double, 1>& a, const Point<2, double, 1>& b,
                        double x, double y, double tol, FarSideHit& h)
{
    // Sides 0 and 1 run towards growing coordinates and sides 2 and 3 towards falling ones, so a
    // is the low end on the first pair and the high end on the second. Example: far side 2, a =
    // (4, 3), b = (1, 3), walker at (2, 0) gives distance 3, offset 2 and coordinate 3. The
    // tolerance widens the span along the side only, and h is filled in even when the answer is
    // false.
    switch (j) {
    case 1:
        h.distance = a.x - x;
        h.offset = y - a.y;
        h.coordinate = a.x;
        return a.x >= x && a.y <= y + tol && b.y >= y - tol;
    case 2:
        h.distance = a.y - y;
        h.offset = a.x - x;
        h.coordinate = a.y;
        return a.y >= y && a.x >= x - tol && b.x <= x + tol;
    case 3:
        h.distance = x - a.x;
        h.offset = a.y - y;
        h.coordinate = a.x;
        return a.x <= x && a.y >= y - tol && b.y <= y + tol;
    default:
        h.distance = y - a.y;
        h.offset = x - a.x;
        h.coordinate = a.y;
        return a.y <= y && a.x <= x + tol && b.x >= x - tol;
    }
}

// Of two candidates of far side j, whether the one at coordinate c lies nearer than the one
// at nearest (the first found wins a tie).
bool isNearer(int32_t j, double c, double nearest) { return j == 1 || j == 2 ? c < nearest : c > nearest; }

} // namespace

// An invalid walker is left as it stands, so a caller that chains steps can still read the length
// of the step that ended the walk.
MeshWalker& MeshWalker::advance()
{
    if (Valid)
        step();
    return *this;
}

// Makes one step by the walker's direction: 1 and 3 point into a face on either side of the
// current link, the others go along the edge. The ways to cross a face are tried from the most
// specific to the most general, and a face that none of them can cross ends the walk.
void MeshWalker::step()
{
    if (!Valid) {
        invalidate();
        return;
    }
    if (!HasForwardOrientation) {
        stepWithoutHeading();
    } else {
        // Cleared first so that a crossing that fails before it has measured anything does not
        // leave the previous step's length behind.
        StepLength = -1.0;
        if (LinkDirection == 1 || LinkDirection == 3) {
            const int32_t ahead = getFaceAhead().index();
            if (ahead == -1 || !isLiveFace(*Parent, ahead)) {
                invalidate();
            } else if (const auto index = findFaceLinkIndex(*Parent, ahead)) {
                // The stored index answers first. Without one, crossExactQuad is asked next; when
                // it returns false it has not touched the walker, so the face walk below starts
                // from the same position.
                crossIndexedQuad(*index);
            } else if (!crossExactQuad(ahead)) {
                // The order of the tests matters: a scaled face with a reflex corner fails the
                // second test and falls to crossQuad, which searches the whole boundary and
                // demands equal opposite sides. Faces of other side counts are crossed only when
                // they have no reflex corner.
                IFacePos face(Parent, ahead);
                if (face.getLinkCount() == 0)
                    invalidate(); // reported by the face walk
                else if (face.isScaled() && !face.hasReflexCorner())
                    crossNonUniformQuad(face);
                else if (face.isFourSided())
                    crossQuad(face);
                else if (!face.hasReflexCorner())
                    crossPolygon(face);
                else
                    invalidate();
            }
        } else {
            stepAlongEdge();
        }
    }
    // Cleared whichever branch ran, because the position or the validity has changed and the
    // cached surroundings belong to the old one.
    CacheValid = false;
}

// Walks to the end of the current link. From a point on the edge only the rest counts: interval 5
// with LinkDistance 2 gives a step of 3.
void MeshWalker::stepAlongEdge()
{
    // Kept in a local because the move to the vertex changes the walker's position, while the link
    // just travelled is still needed to set the new heading.
    const int32_t along = CurrentLink;
    const double interval = linkKnotInterval(Parent, along);
    StepLength = isOnEdge() ? interval - LinkDistance : interval;
    moveToVert(linkOrNone(Parent, linkOrNone(Parent, along).Next).Vert);
    if (!Valid)
        return;
    int32_t link = along;
    // The link travelled now lies at the walker's back, half a turn from the heading, hence code
    // 2.
    faceLink(link, 2);
}

// Puts the face cursor on the link the walker enters through and sets p to its point in the face's
// index space. Returns the side of that link, or -1 after invalidating the walker, so callers must
// return at once on -1.
int32_t MeshWalker::enterFace(IFacePos& face, Point<2, double, 1>& p)
{
    // Direction 1 enters the current link's own face, direction 3 the face of the opposite link.
    const int32_t own = LinkDirection == 1 ? CurrentLink : linkOrNone(Parent, CurrentLink).Opp;
    if (!face.seekLink(own)) {
        invalidate();
        return -1;
    }
    const int32_t side = face.getSide();
    // The opposite link runs the other way, so a walker on the start vertex of its current link
    // stands at the end of the opposite one: point 0 for direction 1, point 1 for direction 3.
    p = isOnEdge() ? face.getPointAlongLink(LinkDistance) : face.getPosAt(LinkDirection == 1 ? 0 : 1);
    return side;
}

// Crosses a four-sided face whose opposite sides may differ in length. The walker keeps its
// coordinate along the entry side, leaves through the far-side segment that spans it, and its step
// length is blended from the two sides it runs between.
void MeshWalker::crossNonUniformQuad(IFacePos& face)
{
    const double tol = Parent->tolerance();
    double lengths[4];
    for (int32_t i = 0; i < 4; ++i)
        lengths[i] = face.getSideLength(i);
    Point<2, double, 1> p;
    const int32_t i = enterFace(face, p);
    if (i == -1)
        return;
    // On sides 1 and 3 the coordinate that stays fixed during the crossing is t, on sides 0 and 2
    // it is s.
    const bool alongT = i == 1 || i == 3;
    const double e = alongT ? p.y : p.x;
    const int32_t j = kFarSide[i];
    face.restartAtSide(j);
    if (face.isWrapped()) {
        invalidate(); // reported by the face walk
        return;
    }

    int32_t crossing = -1;
    double o = 0.0;
    for (int32_t n = 0; n < face.getLinkCount() && face.getSide() == j; ++n, ++face) {
        const ParamBox box = face.getSegmentBox(true);
        const double lo = alongT ? box.tMin : box.sMin;
        const double hi = alongT ? box.tMax : box.sMax;
        // Both ends are included with tolerance, so a coordinate at the joint of two segments
        // matches the one met first, which is the one that ends there. That is why only the end of
        // the link is tested for a T-junction below.
        if (lo - tol <= e && e <= hi + tol) {
            crossing = face.getLinkIndex();
            // The fraction counts from the low coordinate, not from the start of the link: a
            // segment from 2 to 6 with e = 3 gives 0.25 on either far side.
            o = ratio(e - lo, hi - lo);
            break;
        }
    }
    if (crossing == -1) {
        // The far side does not span the walker's coordinate: the face's space does not close.
        invalidate();
        return;
    }

    // The fraction r runs from 0 at the start of the entry side to 1 at its end, so sides 2 and 3,
    // which run downwards, are measured from their high end.
    double r = 0.0;
    switch (i) {
    case 0: r = ratio(p.x, lengths[0]); break;
    case 1: r = ratio(p.y, lengths[3]); break;
    case 2: r = ratio(lengths[0] - p.x, lengths[0]); break;
    default: r = ratio(lengths[3] - p.y, lengths[3]); break;
    }
    static constexpr int32_t kBefore[4] = {3, 0, 1, 2};
    static constexpr int32_t kAfter[4] = {1, 2, 3, 0};
    // At r = 0 the path runs along the side before the entry side, at r = 1 along the one after
    // it. Example: entry on side 0 at x = 1 with side lengths 4, 6, 4, 2 gives r = 0.25 and a
    // length of 0.75 * 2 + 0.25 * 6 = 3.
    const double length = (1.0 - r) * lengths[kBefore[i]] + r * lengths[kAfter[i]];

    // Links of sides 2 and 3 end at their low coordinate, where o is 0, and those of sides 0 and 1
    // at their high one, where o is 1.
    const bool atEnd = ((j == 2 || j == 3) && isNearlyEqual(o, 0.0, tol)) ||
                       ((j == 0 || j == 1) && isNearlyEqual(o, 1.0, tol));
    int32_t link = crossing;
    if (atEnd && !face.isCorner(1)) {
        // The crossing ends on a T-junction of the far side: land on its vertex.
        moveToVert(face.getVertIndex(1));
        if (Valid)
            faceLink(link, 1);
    } else {
        const double k = linkKnotInterval(Parent, crossing);
        CurrentLink = crossing;
        // LinkDistance counts from the start of the link, so the fraction is turned round on sides
        // 2 and 3: k = 4 and o = 0.25 on side 2 give 3.
        LinkDistance = j <= 1 ? k * o : k - k * o;
        LinkDirection = 0;
        faceLink(link, 3);
    }
    StepLength = length;
}

// Crosses a four-sided face straight, with the walker's coordinate unchanged from side to side.
// This only holds when opposite sides agree within tolerance, so any other face ends the walk
// before the position is read.
void MeshWalker::crossQuad(IFacePos& face)
{
    const double tol = Parent->tolerance();
    double lengths[4];
    for (int32_t i = 0; i < 4; ++i)
        lengths[i] = face.getSideLength(i);
    if (std::fabs(lengths[0] - lengths[2]) > tol || std::fabs(lengths[3] - lengths[1]) > tol) {
        invalidate();
        return;
    }
    Point<2, double, 1> p;
    const int32_t i = enterFace(face, p);
    if (i == -1)
        return;
    const double x = p.x;
    const double y = p.y;
    const int32_t j = kFarSide[i];

    // The nearest link of the far side (or its runs, with a reflex corner) in the heading.
    FarSideHit hit;
    // The whole boundary is searched instead of one run of side j, because with a reflex corner
    // links of the same side can lie in separate runs at different depths.
    for (int32_t n = 0; n < face.getLinkCount(); ++n, ++face) {
        if (face.getSide() != j)
            continue;
        const Point<2, double, 1> a = face.getPosAt(0);
        const Point<2, double, 1> b = face.getPosAt(1);
        FarSideHit h;
        // The candidate is built in its own h and copied only when it wins, since
        // isFarSideCandidate writes to its output even for links it rejects.
        if (isFarSideCandidate(j, a, b, x, y, tol, h) &&
            (hit.link == -1 || isNearer(j, h.coordinate, hit.coordinate))) {
            h.link = face.getLinkIndex();
            hit = h;
        }
    }
    landAcross(hit);
}

// Does the work of crossQuad from plain sums on the stack, for faces where those sums carry no
// rounding error. False means the face does not qualify and the walker is unchanged; true means
// the step is done, even if it ended in an invalid walker.
bool MeshWalker::crossExactQuad(int32_t face)
{
    constexpr int32_t kMaxLinks = 32;
    const CorvexSurface& s = *Parent;
    const FaceData& data = s.faces()[static_cast<uint32_t>(face)];
    const double tol = s.tolerance();
    // Written as a negated comparison so that a NaN tolerance is turned down as well as a negative
    // one.
    if ((data.Flags & kFaceNunurbs) != 0 || !(tol >= 0.0))
        return false;
    int32_t links[kMaxLinks];
    int32_t sides[kMaxLinks];
    double k[kMaxLinks];
    int32_t n = 0;
    int32_t corners = 0;
    bool onGrid = true;
    int32_t link = data.OriginLink;
    do {
        // The limit also ends the loop on a chain of links that never returns to its start.
        if (n == kMaxLinks || !isLiveLink(s, link))
            return false;
        const LinkData& l = s.links()[static_cast<uint32_t>(link)];
        const int32_t kind = valenceOffset(l);
        // The origin a corner, no reflex corner: sides run 0 to 3 once round.
        if (l.Face != face || (n == 0 ? kind != 0 : kind != 0 && kind != 1) || !isLiveLink(s, l.Next) ||
            s.links()[static_cast<uint32_t>(l.Next)].Prev != link)
            return false;
        if (kind == 0)
            ++corners;
        links[n] = link;
        // The first link starts at a corner, so the corners counted so far minus one is the side.
        // A T-junction adds no corner and its link stays on the same side.
        sides[n] = corners - 1;
        k[n] = linkKnotInterval(Parent, link);
        // Zero, negative and non-finite lengths could sum to a signed zero or a NaN.
        if (!(k[n] > 0.0 && k[n] <= DBL_MAX))
            return false;
        // Multiples of 2^-24 below 2^20: every sum of up to 32 of them is exact.
        const double scaled = std::ldexp(k[n], 24);
        // Example: 0.75 is a whole multiple of 2^-24 and passes, while 0.1 is not and clears the
        // flag for the whole face.
        onGrid = onGrid && k[n] < 0x1p20 && scaled == std::floor(scaled);
        ++n;
        link = l.Next;
    } while (link != links[0]);
    // With four links each side is a single interval and nothing has to be added up, so the grid
    // is required only when a side is split.
    if (corners != 4 || (n != 4 && !onGrid))
        return false;
    // Side lengths, and the start of every link summed from the origin.
    double lengths[4] = {0.0, 0.0, 0.0, 0.0};
    // One entry more than there are links: the last holds the point where the boundary closes, so
    // the end of link p is starts[p + 1] without wrapping.
    Point<2, double, 1> starts[kMaxLinks + 1];
    starts[0] = {0.0, 0.0, 1.0};
    for (int32_t p = 0; p < n; ++p) {
        lengths[sides[p]] += k[p];
        starts[p + 1] = {starts[p].x + kSideDx[sides[p]] * k[p], starts[p].y + kSideDy[sides[p]] * k[p], 1.0};
    }
    // Opposite sides equal to the bit: the walk closes on its start, so its compensated sums
    // stand on these starts whichever way its cursor went.
    if (std::bit_cast<uint64_t>(lengths[0]) != std::bit_cast<uint64_t>(lengths[2]) ||
        std::bit_cast<uint64_t>(lengths[1]) != std::bit_cast<uint64_t>(lengths[3]))
        return false;

    const int32_t own = LinkDirection == 1 ? CurrentLink : linkOrNone(Parent, CurrentLink).Opp;
    // A linear search is enough for at most 32 links. A result of n means that the entry link is
    // not on this face's boundary, which ends the walk rather than sending the caller on to the
    // face walk.
    const int32_t i = static_cast<int32_t>(std::find(links, links + n, own) - links);
    if (i == n) {
        invalidate();
        return true;
    }
    const Point<2, double, 1>& at = starts[i];
    const Point<2, double, 1> p = !isOnEdge() ? starts[LinkDirection == 1 ? i : i + 1]
                                              : Point<2, double, 1>{at.x + kSideDx[sides[i]] * LinkDistance,
                                                                    at.y + kSideDy[sides[i]] * LinkDistance, 1.0};
    const int32_t j = kFarSide[sides[i]];
    // The far side's links in walk order from the entry, as the walk meets them.
    FarSideHit hit;
    // Starts after the entry link, which cannot lie on the far side. The order counts, because the
    // first of two equally near links is kept.
    for (int32_t m = 1; m < n; ++m) {
        const int32_t q = (i + m) % n;
        FarSideHit h;
        if (sides[q] == j && isFarSideCandidate(j, starts[q], starts[q + 1], p.x, p.y, tol, h) &&
            (hit.link == -1 || isNearer(j, h.coordinate, hit.coordinate))) {
            h.link = links[q];
            hit = h;
        }
    }
    landAcross(hit);
    return true;
}

// The crossing of crossQuad for a face with a stored index: positions are looked up, and the exit
// link is found by bisection instead of a walk round the boundary. The same check of opposite
// sides comes first.
void MeshWalker::crossIndexedQuad(const FaceLinkIndex& index)
{
    const double tol = Parent->tolerance();
    const double* lengths = index.sideLengths;
    if (std::fabs(lengths[0] - lengths[2]) > tol || std::fabs(lengths[3] - lengths[1]) > tol) {
        invalidate();
        return;
    }
    const int32_t own = LinkDirection == 1 ? CurrentLink : linkOrNone(Parent, CurrentLink).Opp;
    const int32_t at = index.positionOf(own);
    if (at == -1) {
        invalidate();
        return;
    }
    const int32_t i = index.sides[static_cast<size_t>(at)];
    const Point<2, double, 1> p = isOnEdge() ? index.pointAlong(at, LinkDistance)
                                             : index.start(LinkDirection == 1 ? at : at + 1);
    const int32_t j = kFarSide[i];

    // Along the far side the links' starts run monotonically and their distance across stays
    // the same: the first link whose end reaches the walker's coordinate is the walk's
    // winner, when it is a candidate at all; no later one is nearer.
    const int32_t first = index.sideStart[j];
    // Example: far side 2 with links ending at x = 6, 3 and 0 and the walker at x = 4. The middle
    // link reaches it, so hi becomes 1; the first does not, so lo becomes 1 and the second link is
    // chosen. If none reaches it, lo ends equal to count.
    int32_t lo = 0;
    int32_t hi = index.sideLinkCount(j);
    const int32_t count = hi;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const Point<2, double, 1> b = index.start(first + mid + 1);
        const bool reached = j == 0   ? b.x >= p.x - tol
                             : j == 1 ? b.y >= p.y - tol
                             : j == 2 ? b.x <= p.x + tol
                                      : b.y <= p.y + tol;
        if (reached)
            hi = mid;
        else
            lo = mid + 1;
    }
    FarSideHit hit;
    // The first link to reach the coordinate may still fail the full test, for instance when it
    // starts beyond the walker. The hit then keeps its link of -1 and landAcross ends the walk.
    if (lo < count &&
        isFarSideCandidate(j, index.start(first + lo), index.start(first + lo + 1), p.x, p.y, tol, hit))
        hit.link = index.links[static_cast<size_t>(wrapIndex(first + lo, index.linkCount()))];
    landAcross(hit);
}

// Shared end of the straight crossings: puts the walker on the link that was hit, or on a
// T-junction at either of its ends. A hit without a link invalidates the walker.
void MeshWalker::landAcross(const FarSideHit& hit)
{
    const double tol = Parent->tolerance();
    const int32_t winner = hit.link;
    const double distance = hit.distance;
    const double offset = hit.offset;
    if (winner == -1) {
        invalidate();
        return;
    }
    StepLength = distance;
    const LinkData& g = linkOrNone(Parent, winner);
    int32_t link = winner;
    // Only a vertex that is not a corner of the face is snapped to. The heading is the same in all
    // three branches but its code is not: from its start vertex the link lies to the walker's
    // left, code 3, and from its end vertex to the right, code 1.
    if (valenceOffset(g) != 0 && isNearlyEqual(offset, 0.0, tol)) {
        moveToVert(g.Vert);
        if (Valid)
            faceLink(link, 3);
    } else if (valenceOffset(linkOrNone(Parent, g.Next)) != 0 &&
               isNearlyEqual(offset, linkKnotInterval(Parent, winner), tol)) {
        moveToVert(linkOrNone(Parent, g.Next).Vert);
        if (Valid)
            faceLink(link, 1);
    } else {
        // The direction starts from 0, and the last call then turns the walker so that the link's
        // start vertex is a quarter turn to its right, with the crossed face behind it.
        CurrentLink = winner;
        LinkDistance = offset;
        LinkDirection = 0;
        faceFromVert(g.Vert, 1);
    }
}

// Crosses a face read as a regular polygon with sides of equal width. The path bends round the
// nearer corner of the entry side, so it leaves two sides away and is one side long. Example:
// width 4 and an entry 1 after the side's start leave through the side two back, 1 before its end.
void MeshWalker::crossPolygon(IFacePos& face)
{
    const double tol = Parent->tolerance();
    const double width = face.getSideLength(0);
    const bool found = isOnEdge() ? face.seekEdge(linkOrNone(Parent, CurrentLink).Edge)
                                  : face.seekVert(currentVert());
    if (!found) {
        invalidate();
        return;
    }
    // This coordinate runs on round the whole boundary, so subtracting that of the side's first
    // corner gives d, the distance from the start of the side.
    const double x = isOnEdge() ? face.getPointAlongLink(LinkDistance).x : face.getPosAt(0).x;
    face.seekCorner(false);
    double d = x - face.getPosAt(0).x;
    // A side that runs through the origin link starts at the far end of the boundary.
    if (d < 0.0)
        d += face.getSideCount() * width;
    const int32_t links = face.getLinkCount();

    // A walker at the middle of the side, within tolerance, is equally near to both corners.
    // Handedness decides: left-handed goes with the first half, right-handed with the second, and
    // neither ends at the centre.
    if (2.0 * d < width - tol || (isNearlyEqual(2.0 * d, width, tol) && Handedness == LEFT_HANDED)) {
        // First half of the side: out through the side two back, d before its end.
        face.seekCorner(false);
        // Back over the corner to the start of the neighbouring side; one more step back then
        // reaches the last link of the exit side.
        face += -1;
        face.seekCorner(false);
        StepLength = face.getSideLength(0);
        face += -1;
        int32_t link = face.getLinkIndex();
        double k = linkKnotInterval(Parent, link);
        // Spends d link by link backwards from the end of the exit side. Example: a last link of
        // 0.5, one of 3.5 before it and d = 1 leave 0.5 on the longer link, hence a LinkDistance
        // of 3. The count of links bounds the loop.
        for (int32_t n = 0; d > k + tol && n < links; ++n) {
            d -= k;
            face += -1;
            link = face.getLinkIndex();
            k = linkKnotInterval(Parent, link);
        }
        if (isNearlyEqual(d, k, tol)) {
            moveToVert(face.getVertIndex(0));
        } else {
            CurrentLink = link;
            LinkDistance = std::min(k - d, k);
            LinkDirection = 0;
        }
        if (Valid)
            faceLink(link, 3);
    } else if (2.0 * d > width + tol ||
               (isNearlyEqual(2.0 * d, width, tol) && Handedness == RIGHT_HANDED)) {
        // Second half: out through the side two ahead, width - d after its start.
        face += 1;
        face.seekCorner(true);
        StepLength = face.getSideLength(0);
        face += 1;
        face.seekCorner(true);
        double rest = width - d;
        int32_t link = face.getLinkIndex();
        double k = linkKnotInterval(Parent, link);
        for (int32_t n = 0; rest > k + tol && n < links; ++n) {
            rest -= k;
            ++face;
            link = face.getLinkIndex();
            k = linkKnotInterval(Parent, link);
        }
        if (isNearlyEqual(rest, k, tol)) {
            // Here the walker has reached the end of the link, not its start, so the vertex and
            // the code differ from those of the first half.
            moveToVert(face.getVertIndex(1));
            if (Valid)
                faceLink(link, 1);
        } else {
            CurrentLink = link;
            // Tolerance can leave a tiny negative rest, which must not become a position before
            // the link.
            LinkDistance = std::max(rest, 0.0);
            LinkDirection = 0;
            faceLink(link, 3);
        }
    } else {
        // Entered at the middle of the side with no hand to choose: the walk ends at the
        // centre of the face.
        Valid = false;
        CacheValid = false;
        // The link is kept although the walker is no longer valid: getStepParam recognises this
        // ending by it and derives the path to the centre from its side.
        CurrentLink = face.getLinkIndex();
        StepLength = width / 2.0;
    }
}

// The end condition met at the given end of a boundary edge: the smaller of the edge's own and
// that of the next boundary edge at that vertex. Returns -1 when the edge is not on the boundary
// or either value is not set.
double borderEndCondition(const CorvexSurface& surface, int32_t edge, int32_t vert)
{
    if (edge < 0 || !surface.hasEndCondition(edge) || !EdgeHandle(edge, &surface).isBoundary())
        return -1.0;
    const LinkData& b = linkOrNone(surface, EdgeHandle(edge, &surface).linkOnFace(-1).index());
    // A border link that starts at the vertex meets its predecessor there; otherwise the vertex is
    // taken to be its end, where the successor follows.
    const int32_t neighbour = b.Vert == vert ? linkOrNone(surface, b.Prev).Edge : linkOrNone(surface, b.Next).Edge;
    if (neighbour == -1 || !surface.hasEndCondition(neighbour))
        return -1.0;
    return std::min(surface.endCondition(edge), surface.endCondition(neighbour));
}

// Ends the walk at a place where no heading exists. The only result is StepLength, which takes an
// end condition where one applies and -1 where the edge has none.
void MeshWalker::stepWithoutHeading()
{
    if (!Valid) {
        invalidate();
        return;
    }
    const CorvexSurface& s = *Parent;
    const LinkData& current = linkOrNone(Parent, CurrentLink);
    const int32_t edge = current.Edge;
    if (edge == -1 || !s.hasEndCondition(edge)) {
        StepLength = -1.0;
    } else if (isOnEdge() && current.Face == -1) {
        StepLength = s.endCondition(edge);
    } else if (EdgeHandle(edge, Parent).isBoundary()) {
        StepLength = borderEndCondition(s, edge, current.Vert);
    }
    // The end condition is the last step.
    invalidate();
}

// Places the walker from the point (s, t) of a face, on the first boundary point met when heading
// from there towards the given side, 0 to 3. StepLength becomes the distance covered.
void MeshWalker::placeInFace(const FaceHandle& f, double s, double t, int32_t side)
{
    Parent = f.surface();
    // Set before the checks because everything that follows reports failure by clearing it.
    Valid = true;
    CacheValid = false;
    if (Parent == nullptr || !isLiveFace(*Parent, f.index()) || side < 0 || side > 3) {
        invalidate();
        return;
    }
    IFacePos face(Parent, f.index());
    if (face.getLinkCount() == 0 || face.isUnmapped()) {
        invalidate();
        return;
    }
    if (face.isFourSided())
        placeInQuad(face, s, t, side);
    else
        placeInPolygon(face, s, t, side);
}

// The orientation is tested before the walker is moved, since a placement needs a heading at the
// vertex. On false the walker is already invalid and the caller only has to return.
bool MeshWalker::standForPlacement(int32_t vert)
{
    if (!vertHasOrientation(vert)) {
        invalidate();
        return false;
    }
    standAt(vert);
    return Valid;
}

// Sends a ray from (s, t) towards the side and keeps the nearest hit, testing for each link first
// its start vertex and then the stretch along it. A second pass over the result sets the position,
// length and heading.
void MeshWalker::placeInQuad(IFacePos& face, double s, double t, int32_t side)
{
    const double tol = Parent->tolerance();
    double best = DBL_MAX;
    int32_t bestLink = -1;
    int32_t bestSide = 0;
    double bestOffset = -1.0; // knot offset along bestLink; -1 for its start vertex

    // Once a hit lies within tolerance of the point itself nothing can be nearer, so the search
    // stops.
    for (int32_t n = 0; n < face.getLinkCount() && !(best <= tol); ++n, ++face) {
        const int32_t link = face.getLinkIndex();
        const int32_t linkSide = face.getSide();
        const Point<2, double, 1> a = face.getPosAt(0);
        bool onLine = false;
        double distance = 0.0;
        switch (side) {
        case 0:
            onLine = std::fabs(a.x - s) <= tol;
            distance = t - a.y;
            break;
        case 2:
            onLine = std::fabs(a.x - s) <= tol;
            distance = a.y - t;
            break;
        case 1:
            onLine = std::fabs(a.y - t) <= tol;
            distance = a.x - s;
            break;
        default:
            onLine = std::fabs(a.y - t) <= tol;
            distance = s - a.x;
            break;
        }
        // A vertex may be up to the tolerance farther than the best hit and still replace it,
        // while a link must be nearer by more than that. A ray that meets both at the same
        // distance therefore lands on the vertex.
        if (onLine && distance >= -tol && distance <= best + tol) {
            best = std::max(distance, 0.0);
            bestLink = link;
            bestSide = linkSide;
            bestOffset = -1.0;
        }

        const ParamBox box = face.getSegmentBox(true);
        const bool inS = s >= box.sMin - tol && s <= box.sMax + tol;
        const bool inT = t >= box.tMin - tol && t <= box.tMax + tol;
        const bool acrossS = side == 1 || side == 3;
        if (!(acrossS ? inT : inS))
            continue;
        double d0 = acrossS ? box.sMin - s : box.tMin - t;
        double d1 = acrossS ? box.sMax - s : box.tMax - t;
        // Sides 0 and 3 lie towards falling coordinates, so the signs turn to make distances ahead
        // positive. Example: s = 3, side 3 and a box from 0 to 1 give 3 and 2, of which the
        // nearer, 2, is taken.
        if (side == 3 || side == 0) {
            d0 = -d0;
            d1 = -d1;
        }
        double crossing = 0.0;
        // A point that lies on the link itself keeps a crossing of 0. A link with neither end
        // ahead is behind the ray and is skipped.
        if (!(inS && inT)) {
            if (d0 > tol && d1 > tol)
                crossing = std::min(d0, d1);
            else if (d0 > tol)
                crossing = d0;
            else if (d1 > tol)
                crossing = d1;
            else
                continue;
        }
        if (!(crossing < best - tol) || crossing < -tol)
            continue;
        const bool vertical = linkSide == 1 || linkSide == 3;
        // Measured from the start of the link, which is the low end of the box on sides 0 and 1
        // and the high end on sides 2 and 3.
        const double along = vertical ? (linkSide == 1 ? t - box.tMin : box.tMax - t)
                                      : (linkSide == 0 ? s - box.sMin : box.sMax - s);
        const double extent = vertical ? box.tMax - box.tMin : box.sMax - box.sMin;
        const double interval = linkKnotInterval(Parent, link);
        if (extent <= 0.0)
            continue;
        // The box can be scaled, so the distance is converted to knots: 1 along an extent of 2
        // with interval 3 gives 1.5. The test of the extent above prevents a division by zero.
        const double offset = std::max(along * interval / extent, 0.0);
        if (isNearlyEqual(offset, interval, tol))
            continue; // the next link's start vertex, tested there
        best = std::max(crossing, 0.0);
        bestLink = link;
        bestSide = linkSide;
        bestOffset = offset;
    }
    if (bestLink == -1) {
        // The heading meets no boundary point: (s, t) lies outside the face.
        invalidate();
        return;
    }

    if (face.isNonUniform()) {
        const double l0 = face.sideLength(0);
        const double l1 = face.sideLength(1);
        const double l2 = face.sideLength(2);
        const double l3 = face.sideLength(3);
        if (side == 0 || side == 2)
            StepLength = best * ratio(ratio(l1 * s, l3) + l0 - s, l0);
        else
            StepLength = best * ratio(ratio(l2 * t, l0) + l3 - t, l3);
    } else {
        StepLength = best;
    }

    const int32_t before = wrapIndex(bestSide - 1, 4);
    const int32_t after = wrapIndex(bestSide + 1, 4);
    int32_t link = bestLink;
    if (bestOffset >= 0.0) {
        CurrentLink = bestLink;
        LinkDistance = bestOffset;
        LinkDirection = 0;
        // Quarter turns from the direction of the link's start vertex to the heading: 0 runs back
        // along the link, 2 forward along it, 1 out across it and 3 into the face.
        const int32_t code = side == bestSide ? 1 : side == before ? 0 : side == after ? 2 : 3;
        faceFromVert(linkOrNone(Parent, bestLink).Vert, code);
        return;
    }
    const int32_t vert = linkOrNone(Parent, bestLink).Vert;
    if (!standForPlacement(vert))
        return;
    const int32_t size = VertHandle(vert, Parent).compassCount();
    // With four directions at the vertex quarter turns from the link are enough. Any other number
    // has to be counted in compass positions below.
    if (size == 4) {
        faceLink(link, side == bestSide ? 3 : side == before ? 2 : side == after ? 0 : 1);
        return;
    }
    VertCompass around(Parent, vert);
    around.seekLink(bestLink);
    if (around.isDone()) {
        invalidate();
        return;
    }
    const int32_t g = around.getCompass();
    // This is the direction at the walker's back, hence the code 2 in the call that follows. The
    // result can drop below zero: g = 1 and a heading along the link give -1, which wraps to 4
    // among five directions.
    const int32_t h = side == bestSide ? g + 1 : side == before ? g : side == after ? g - 2 : g - 1;
    faceCompass(wrapIndex(h, size), 2);
}

// Reads s as running round the polygon in sectors of one side width each, with t measured inwards.
// The sector, the offset in it and the heading give the side that is met, and the offset is then
// walked off along that side's links.
void MeshWalker::placeInPolygon(IFacePos& face, double s, double t, int32_t side)
{
    const double tol = Parent->tolerance();
    const double width = face.getSideLength(0);
    const int32_t sides = face.getSideCount();
    if (!(width > 0.0) || sides <= 0) {
        invalidate();
        return;
    }
    // The tolerance moves a point just short of a sector's end into the next sector, and the clamp
    // keeps the far end of the boundary in the last one. Example: width 2 and s = 5 give sector 2
    // with z = 1.
    const int32_t v = std::clamp(static_cast<int32_t>(std::trunc((s + tol) / width)), 0, sides - 1);
    const double z = s - v * width;

    // Which side the heading meets, how far along it, and the turn there.
    int32_t target = v;
    double offset = 0.0;
    int32_t code = 3;
    double length = 0.0;
    // The first four cases are points already on the sector's border: the length stays 0 and only
    // the turn depends on the heading. The table index is the heading counted from the border side
    // stood on, so border side 3 adds 1 modulo 4 and border side 1 adds 3.
    if (isNearlyEqual(z, 0.0, tol)) {
        target = v - 1;
        offset = width - t;
        code = kTurnToSide[(side + 1) % 4];
    } else if (isNearlyEqual(z, width, tol)) {
        target = v + 1;
        offset = t;
        code = kTurnToSide[(side + 3) % 4];
    } else if (isNearlyEqual(t, 0.0, tol)) {
        offset = z;
        code = kTurnToSide[side];
    } else if (isNearlyEqual(t, width, tol)) {
        target = v - 2;
        offset = width - z;
        code = kTurnToSide[(side + 2) % 4];
    } else {
        switch (side) {
        case 0:
            offset = z;
            length = t;
            break;
        case 3:
            target = v - 1;
            offset = width - t;
            length = z;
            break;
        case 2:
            // A path across the sector bends round the nearer corner as in crossPolygon, so the
            // half it starts in decides between the side two ahead and the side two back. The
            // offset from the start of that side is the same in both cases.
            target = z > width / 2.0 + tol ? v + 2 : v - 2;
            offset = width - z;
            length = width - t;
            break;
        default:
            target = t > width / 2.0 + tol ? v - 3 : v + 1;
            offset = t;
            length = width - z;
            break;
        }
    }
    StepLength = length;

    // The target can be negative or run past the last side: sector 0 and two sides back give -2,
    // which is side 3 of five.
    face.restartAtSide(wrapIndex(target, sides));
    if (face.isWrapped()) {
        invalidate(); // reported by the face walk
        return;
    }
    int32_t link = face.getLinkIndex();
    double interval = linkKnotInterval(Parent, link);
    double sum = interval;
    for (int32_t n = 1; sum < offset - tol && n < face.getLinkCount(); ++n) {
        ++face;
        link = face.getLinkIndex();
        interval = linkKnotInterval(Parent, link);
        sum += interval;
    }
    if (isNearlyEqual(offset, 0.0, tol)) {
        if (standForPlacement(linkOrNone(Parent, link).Vert))
            faceLink(link, code);
    } else if (isNearlyEqual(offset, sum, tol)) {
        // Seen from its end the link points the other way, so the code is turned by half.
        if (standForPlacement(face.getVertIndex(1)))
            faceLink(link, (code + 2) % 4);
    } else {
        CurrentLink = link;
        // The sum includes the current link, so its interval is added back. Intervals 1 and 2 with
        // offset 2.5 give 2.5 - 3 + 2 = 1.5 on the second link.
        LinkDistance = offset - sum + interval;
        LinkDirection = 0;
        faceFromVert(linkOrNone(Parent, link).Vert, (code + 2) % 4);
    }
}

// Rebuilds the last step from the position it ended at, the step length and what lies behind the
// walker. The segment holds the coordinate where the step began, the one where it ended and the
// one that stayed fixed. It must be called before the walker is moved or turned again; without a
// usable step an empty segment is returned.
IsoSegment MeshWalker::getStepParam()
{
    updateCompass();
    if (!Valid) {
        // Stopped at the centre of a face that is not four-sided: the way in from its side.
        if (CurrentLink == -1 || Parent == nullptr)
            return {};
        const int32_t f = linkOrNone(Parent, CurrentLink).Face;
        if (!isLiveFace(*Parent, f))
            return {};
        IFacePos face(Parent, f);
        const double width = face.getSideLength(0);
        if (!face.seekLink(CurrentLink))
            return {};
        const double a = face.getSide();
        return {0.0, width / 2.0, a * width + width / 2.0, IsoSegment::kConstantS, Parent, f};
    }
    if (StepLength == 0.0)
        return {};

    // A link at the walker's back means that the step ran along an edge, otherwise it crossed the
    // face behind.
    const int32_t behind = CompassLinks[2];
    const int32_t edge = linkOrNone(Parent, behind).Edge;
    if (behind != -1 && edge != -1) {
        const EdgeData& data = edgeOrNone(Parent, edge);
        // Edge parameters count from the start of the edge's own link. A walker standing on that
        // start came down to 0; in the other case it came up to the full interval.
        if (isOnVert() && linkOrNone(Parent, data.Link).Vert == currentVert())
            return {StepLength, 0.0, 0.0, IsoSegment::kOnEdge, Parent, edge};
        return {data.KnotInterval - StepLength, data.KnotInterval, 0.0, IsoSegment::kOnEdge, Parent,
                edge};
    }

    const int32_t f = CompassFaces[2];
    if (f == -1 || !isLiveFace(*Parent, f))
        return {};
    IFacePos face(Parent, f);
    Point<2, double, 1> p;
    if (isOnEdge()) {
        const int32_t walkerEdge = linkOrNone(Parent, CurrentLink).Edge;
        if (!face.seekEdge(walkerEdge))
            return {};
        const int32_t first = linkOrNone(Parent, edgeOrNone(Parent, walkerEdge).Link).Vert;
        p = face.getEdgePointPos(first, getEdgeParam());
    } else {
        if (!face.seekVert(currentVert()))
            return {};
        p = face.getPosAt(0);
        // At a reflex corner the cursor may sit on the link ahead of the walker, which is not the
        // side the step arrived at. The link before it is taken instead.
        if (face.isReflexAt() && face.getLinkIndex() == CompassLinks[0])
            face += -1;
    }
    const int32_t i = face.getSide();

    if (FaceHandle(f, Parent).cornerCount() == 4) {
        double n = StepLength;
        if (face.isNonUniform()) {
            const ParamBox box = face.getParamBox();
            const double width = box.sMax - box.sMin;
            const double height = box.tMax - box.tMin;
            const bool vertical = i == 1 || i == 3;
            const double o = vertical ? ratio(p.y, height) : ratio(p.x, width);
            const double w = vertical ? width : height;
            // The crossing's length weighs the two sides it runs beside by where it runs, as
            // the step measured it: low coordinate towards side 0 or 3, whichever side it ends on.
            const double low = face.sideLength(vertical ? 0 : 3);
            const double high = face.sideLength(vertical ? 2 : 1);
            // Turns the measured length back into index space, undoing the blend. Example: low 2,
            // high 6 and o = 0.25 weigh 3, so a step of 3 in a face of height 2 covers the full 2.
            n = ratio(w * StepLength, high * o + low * (1.0 - o));
        }
        // Here i is the side the step ended on, so it began at the higher coordinate for sides 0
        // and 3 and at the lower one for sides 1 and 2.
        switch (i) {
        case 0: return {p.y + n, p.y, p.x, IsoSegment::kConstantS, Parent, f};
        case 1: return {p.x - n, p.x, p.y, IsoSegment::kConstantT, Parent, f};
        case 2: return {p.y - n, p.y, p.x, IsoSegment::kConstantS, Parent, f};
        case 3: return {p.x + n, p.x, p.y, IsoSegment::kConstantT, Parent, f};
        default: return {};
        }
    }

    const double tol = Parent->tolerance();
    const double width = face.getSideLength(0);
    const double u = p.x - width * i;
    // A crossing that enters in the first half of a side ends in the second half of its exit side,
    // and the reverse. The exact middle must therefore count as second half for a left-handed
    // walker, matching the choice made in crossPolygon.
    const bool secondHalf = Handedness == LEFT_HANDED ? 2.0 * u >= width - tol
                                                      : 2.0 * u > width + tol;
    if (secondHalf) {
        const int32_t b = wrapIndex(i + 1, face.getSideCount());
        // The path lies in the sector of the next side, where t is fixed. Example: width 4, side 1
        // and u = 3 give a run from 12 to 8 at t = 1.
        return {width * b + StepLength, width * b, width - u, IsoSegment::kConstantT, Parent, f};
    }
    return {StepLength, 0.0, p.x, IsoSegment::kConstantS, Parent, f};
}

} // namespace cx4
