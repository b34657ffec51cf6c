/*
 * Splits edges, subdivides faces round a centre and finds the side edge nearest to a point. The
 * edge forms all end in splitEdge, which rewires the links along one edge; the symmetric forms
 * first gather the images of an edge or face and then repeat the plain operation on them. Edits go
 * through the caller's TopologyManip, and subdivideFace rolls back to a mark when it fails
 * halfway. Images and orbits have to be read before the mesh changes, and the symmetries are
 * updated after the last edit.
 */
#include "refine/TopologyEditor.h"

#include "refine/EditorMeshReads.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "grips/GripCombBuilder.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "refine/MeshRepairServices.h"
#include "refine/SymmetryServices.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace cx4 {

namespace {

// Set on the links that start at a split vertex, while the bit of value 2 is cleared beside it.
constexpr uint32_t kTJunctionKind = 1u;

} // namespace

VertHandle TopologyEditor::splitEdge(TopologyManip& manip, int32_t edge, double a, double b)
{
    CorvexSurface& s = *mSurface;
    if (!isLiveEdge(s, edge))
        throw cxex("splitEdge: the edge to split is not an edge of the surface", cxex::InvalidIndex);
    // Both checks run before beginChange, so a throw from them leaves the mesh and the change log
    // untouched.
    const std::vector<int32_t> ring = edgeRing(s, edge);
    if (ring.empty())
        throw cxex("splitEdge: the links along the edge do not form a ring", cxex::InvalidIndex);

    manip.beginChange(kEdgeSplit);
    ChangeScope scope(manip);
    manip.logInt(edge);
    manip.notifyChange();
    logEdgeChange(s, manip, edge);

    const int32_t p = s.links()[ring[0]].Vert;
    const int32_t q = linkOrNone(s, s.links()[ring[0]].Next).Vert;
    // Two links along the edge give the new vertex a compass orientation; with any other number it
    // gets INVALID_DIRECTION.
    const bool regular = ring.size() == 2;

    // End vertices without an orientation link have their links collected now, while the old star
    // can still be walked. The repair at the end uses them as seeds.
    std::map<int32_t, std::set<int32_t>> stars;
    for (const int32_t v : {p, q})
        if (isLiveVert(s, v) && s.verts()[v].OrientLink == -1)
            VertStar(&s, v).collectLinks(stars[v]);

    const int32_t n = manip.createVert();

    const double k = s.edges()[edge].KnotInterval;
    const double tol = s.tolerance();
    // Negative numbers are resolved against the old interval: with k = 1, a = 0.25 and b = -1, b
    // becomes 0.75. When both are given they are taken as they are and need not add up to k.
    if (a < 0.0) {
        a = 0.5 * k;
        b = 0.5 * k;
    } else if (b < 0.0) {
        b = std::abs(k - a) <= tol ? 0.0 : k - a;
    }

    // The grip is made before the intervals and links change, because the combination is measured
    // on the undivided edge. With k = 2, a = 1 and b = 3 the point lies at w = 0.5.
    FnGrip grips(s);
    if (grips.hasGrips()) {
        // a = b = 0 on a non-zero edge has no fraction: the middle stands in.
        const double w = a + b != 0.0 ? k * a / (a + b) : 0.5 * k;
        int32_t grip = -1;
        grips.createGripAtComb(manip, GripCombBuilder(s).edgePointComb(edge, w), n, grip);
    }

    const int32_t f = manip.createEdge(mPlaceAfterSource ? edge : -1);
    if (s.hasEndCondition(edge))
        manip.setEndCondition(f, s.endCondition(edge));
    manip.setInterval(edge, a);
    manip.setInterval(f, b);

    const int32_t newOrientDir = regular ? NORTH : INVALID_DIRECTION;
    // Whichever way a link runs, the old edge ends up between p and n and the new edge f between n
    // and q. A link from p gets its new link behind it; a link from q gets it in front.
    for (const int32_t d : ring) {
        const int32_t l = manip.createLink();
        manip.attachLinkToEdge(f, l);
        manip.setLinkFace(l, s.links()[d].Face);
        if (s.links()[d].Vert == p) {
            const int32_t next = s.links()[d].Next;
            manip.setLinkVert(l, n);
            manip.setNextLink(l, next);
            manip.setPrevLink(next, l);
            manip.setPrevLink(l, d);
            manip.setNextLink(d, l);
            manip.setLinkFlags(l, (s.links()[l].Flags & ~2u) | kTJunctionKind);
            // The first link found to start at n becomes its orientation link; later passes leave
            // it alone.
            if (s.verts()[n].OrientLink == -1)
                manip.setVertOrient(n, l, newOrientDir);
        } else {
            // Here d will start at n instead of q, so whatever named d as the link at q must move
            // to l: the face origin, the valence offset flags and the orientation link of q. These
            // are read before d is changed below.
            const int32_t face = s.links()[d].Face;
            if (isLiveFace(s, face) && s.faces()[face].OriginLink == d)
                manip.setFaceOrigin(face, l);
            const int32_t prev = s.links()[d].Prev;
            manip.setLinkVert(l, q);
            manip.setNextLink(l, d);
            manip.setPrevLink(l, prev);
            manip.setNextLink(prev, l);
            manip.setLinkFlags(l, (s.links()[l].Flags & ~kValenceOffsetMask) | (s.links()[d].Flags & kValenceOffsetMask));
            if (isLiveVert(s, q) && s.verts()[q].OrientLink == d)
                manip.setVertOrient(q, l, s.verts()[q].OrientDirection);
            if (s.verts()[n].OrientLink == -1)
                manip.setVertOrient(n, d, newOrientDir);
            manip.setPrevLink(d, l);
            manip.setLinkVert(d, n);
            manip.setLinkFlags(d, (s.links()[d].Flags & ~2u) | kTJunctionKind);
        }
    }

    for (const auto& [vert, seeds] : stars)
        if (isLiveVert(s, vert))
            repairVertOrientationService(s, manip, vert, seeds);
    return {n, &s};
}

// Converts the distance to one from the edge's first vertex: on an interval of 1, 0.25 from the
// second vertex becomes a = 0.75. The distance must not exceed the interval, since splitEdge reads
// a negative a as a request for the middle. A vert that is not the first vertex is taken to be the
// second without a check.
VertHandle TopologyEditor::splitEdgeFrom(TopologyManip& manip, int32_t edge, int32_t vert, double distance)
{
    const CorvexSurface& s = *mSurface;
    const EdgeData& data = edgeOrNone(s, edge);
    if (linkOrNone(s, data.Link).Vert == vert)
        return splitEdge(manip, edge, distance, -1.0);
    return splitEdge(manip, edge, data.KnotInterval - distance, -1.0);
}

VertHandle TopologyEditor::splitEdgeSymmetric(TopologyManip& manip, int32_t edge, double a, double b)
{
    CorvexSurface& s = *mSurface;
    if (!isAnySymmetryActive(s))
        return splitEdge(manip, edge, a, b);
    // The defaults are settled once here, so that all images get the same pair and a reversed
    // image can simply swap it.
    const double k = edgeOrNone(s, edge).KnotInterval;
    const double tol = s.tolerance();
    if (a < 0.0) {
        a = 0.5 * k;
        b = 0.5 * k;
    } else if (b < 0.0) {
        b = std::abs(k - a) <= tol ? 0.0 : k - a;
    }
    const std::vector<int32_t> ring = edgeRing(s, edge);
    // An image is looked up from a vertex, an edge and a face together, so some link of the edge
    // must have a face.
    int32_t face = -1;
    for (const int32_t link : ring)
        if (s.links()[link].Face != -1) {
            face = s.links()[link].Face;
            break;
        }
    if (face == -1)
        return none();
    std::vector<FlagTriple> images;
    collectFlagImages(s, {s.links()[ring[0]].Vert, edge, face}, images);
    if (images.empty())
        return none();

    // Per image edge: bit 0 when the image of the first vertex is its first vertex, bit 1
    // when it is its second.
    std::map<int32_t, int32_t> ends;
    // All images are gathered and their old reflections cleared before the first split, because
    // splitting changes the edges that these indices describe. An edge reached from both of its
    // ends collects bits 1 and 2, which makes 3.
    for (const FlagTriple& image : images) {
        const int32_t g = image[1];
        if (!isLiveEdge(s, g))
            continue;
        const LinkData& own = linkOrNone(s, s.edges()[g].Link);
        const int32_t bits = (image[0] == own.Vert ? 1 : 0) | (image[0] == linkOrNone(s, own.Next).Vert ? 2 : 0);
        ends[g] |= bits;
        if (bits != 0)
            clearEdgeReflectionsOf(manip, g);
    }

    VertHandle result = none();
    for (const auto& [g, bits] : ends) {
        VertHandle atA;
        if (bits == 1) {
            atA = splitEdge(manip, g, a, b);
        } else if (bits != 3) {
            atA = splitEdge(manip, g, b, a);
        } else {
            // Its own reversed image: split at a from both ends.
            const VertHandle first = splitEdge(manip, g, b, a);
            atA = first;
            // The first split left g with length b. For a = 0.25 and b = 0.75 it is cut again at
            // 0.25, giving pieces of 0.25, 0.5 and 0.25. When a and b agree within the tolerance,
            // the one middle vertex serves both ends.
            if (b > a + tol) {
                atA = splitEdge(manip, g, a, b - a);
            } else if (b < a - tol) {
                // With a = 0.75 and b = 0.25 the point at a lies past the first split, so the
                // other edge at that vertex is cut, at a - b = 0.5.
                int32_t beyond = -1;
                VertStar star(&s, first.index());
                for (int32_t i = 0; i < star.size() && beyond == -1; ++i)
                    if (s.links()[star.linkAt(i)].Edge != g)
                        beyond = s.links()[star.linkAt(i)].Edge;
                if (beyond != -1)
                    atA = splitEdge(manip, beyond, a - b, b);
            }
        }
        if (g == edge)
            result = atA;
    }
    updateSymmetriesAfterEdit(manip);
    return result;
}

VertHandle TopologyEditor::splitEdgeFromSymmetric(TopologyManip& manip, int32_t edge, int32_t vert, double distance)
{
    if (!isAnySymmetryActive(*mSurface))
        return splitEdgeFrom(manip, edge, vert, distance);
    const CorvexSurface& s = *mSurface;
    const EdgeData& data = edgeOrNone(s, edge);
    if (linkOrNone(s, data.Link).Vert == vert)
        return splitEdgeSymmetric(manip, edge, distance, -1.0);
    return splitEdgeSymmetric(manip, edge, data.KnotInterval - distance, -1.0);
}

void TopologyEditor::subdivideFaces(TopologyManip& manip, const std::set<int32_t>& faces)
{
    std::set<int32_t> work;
    if (!isAnySymmetryActive(*mSurface)) {
        work = faces;
    } else {
        // One face per orbit: subdivideFace subdivides the images with it.
        std::set<int32_t> covered;
        for (const int32_t f : faces) {
            if (covered.count(f) != 0)
                continue;
            work.insert(f);
            std::vector<int32_t> images;
            collectSymmetricFaceImages(*mSurface, f, images);
            covered.insert(images.begin(), images.end());
            covered.insert(f);
        }
    }
    // The face is tested again just before its turn, since earlier subdivisions in this loop have
    // changed the mesh.
    for (const int32_t f : work)
        if (isLiveFace(*mSurface, f))
            subdivideFace(manip, f);
}

VertHandle TopologyEditor::subdivideFace(TopologyManip& manip, int32_t face)
{
    CorvexSurface& s = *mSurface;
    if (!isAnySymmetryActive(s))
        return subdivideFaceAtCenter(manip, face);
    if (!isLiveFace(s, face))
        return none();

    // Failures after the first possible split go through giveUp, which also undoes side splits
    // already made. The plain returns below come before any change.
    const TopologyManip::Mark mark = manip.mark();
    const auto giveUp = [&] {
        manip.rollbackTo(mark);
        return none();
    };
    int32_t link = s.faces()[face].OriginLink;
    if (IFace(&s, face).hasReflexCorner() || !isLiveLink(s, link))
        return none();
    const int32_t start = s.links()[link].Vert;
    const double tol = s.tolerance();

    // The middle of every side, split at every image at once, so that the images of the face
    // get the same side vertices.
    for (int64_t steps = 0; steps < walkBound(s); ++steps) {
        // h is what remains of the way to the middle of the side. On a side with links of 1 and 3,
        // h starts at 2, the first link uses up 1, and the second is split 1 along. If h comes
        // down to about zero, a vertex already sits in the middle and no split is needed.
        double h = 0.5 * sideKnotLength(s, link);
        if (tol >= h)
            return giveUp();
        for (int64_t n = 0; n < walkBound(s) && linkKnotInterval(&s, link) <= tol + h; ++n) {
            h -= linkKnotInterval(&s, link);
            link = s.links()[link].Next;
        }
        if (std::abs(h) > tol) {
            const int32_t edge = s.links()[link].Edge;
            const double interval = s.edges()[edge].KnotInterval;
            // The split counts from the first vertex of the edge's own link, which may be the far
            // end as seen from this face.
            const double p = linkOrNone(s, s.edges()[edge].Link).Vert == s.links()[link].Vert ? h : interval - h;
            const int32_t middle = splitEdgeSymmetric(manip, edge, p, interval - p).index();
            // A fresh walk is needed because the split changed the boundary. It leaves link
            // starting at the middle vertex, ready to go on to the next corner.
            IFace again(&s, face);
            if (middle == -1 || !again.seekVert(middle))
                return giveUp();
            link = again.getLinkIndex();
        }
        link = s.links()[link].Next;
        for (int64_t n = 0; n < walkBound(s) && valenceOffset(linkOrNone(s, link)) != 0; ++n)
            link = s.links()[link].Next;
        if (!isLiveLink(s, link))
            return giveUp();
        if (s.links()[link].Vert == start)
            break;
    }

    // An edge the face meets twice cancels out here, leaving those met an odd number of times. An
    // edge with the face on both sides could not tell one position in the face from another.
    std::set<int32_t> oddEdges;
    {
        IFace walk(&s, face);
        for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
            const int32_t e = walk.getEdgeIndex(k);
            if (!oddEdges.erase(e))
                oddEdges.insert(e);
        }
    }
    if (oddEdges.empty())
        return giveUp();
    const int32_t e0 = *oddEdges.begin();
    std::vector<FlagTriple> images;
    collectFlagImages(s, {linkOrNone(s, s.edges()[e0].Link).Vert, e0, face}, images);
    // Grouped now: the subdivision changes the partners the grouping reads.
    std::vector<FlagOrbit> orbits;
    if (!images.empty())
        collectFlagOrbits(s, images, orbits);

    // Links are remembered rather than faces: after the subdivision, the face of such a link tells
    // which of the new faces now lies at that image.
    std::vector<int32_t> remembered;
    std::set<int32_t> imageFaces;
    for (const FlagTriple& image : images) {
        remembered.push_back(EdgeHandle(image[1], &s).linkOnFace(image[2]).index());
        if (isLiveFace(s, image[2]))
            imageFaces.insert(image[2]);
        clearFaceReflectionsOf(manip, image[2]);
    }
    VertHandle result = none();
    // Being a set, imageFaces has a face reached by several images subdivided once. A failure at
    // any of them undoes the subdivision of all.
    for (const int32_t f : imageFaces) {
        const VertHandle centre = subdivideFaceAtCenter(manip, f);
        if (centre.index() == -1)
            return giveUp();
        if (f == face)
            result = centre;
    }
    if (!images.empty()) {
        std::vector<FlagTriple> partners;
        for (size_t i = 0; i < images.size(); ++i)
            partners.push_back({images[i][0], images[i][1],
                                remembered[i] == -1 ? -1 : linkOrNone(s, remembered[i]).Face});
        registerOrbitReflections(manip, orbits, partners);
        updateSymmetriesAfterEdit(manip);
    }
    // Images that leave out the face itself subdivided nothing of it: all or nothing.
    if (result.index() == -1)
        return giveUp();
    return result;
}

TopologyEditor::SideEdge TopologyEditor::findSideEdge(int32_t face, double x, double y, int32_t side,
                                                      double tolerance) const
{
    const CorvexSurface& s = *mSurface;
    SideEdge best;
    if (!isLiveFace(s, face))
        return best;
    IFacePos walk(&s, face);
    if (walk.getSideCount() != 4)
        return best;
    double bestDistance = std::numeric_limits<double>::max();
    const double tol = s.tolerance();
    const int32_t count = walk.getLinkCount();
    for (int32_t k = 0; k < count; ++k) {
        if (walk.getSide(k) != side)
            continue;
        const Point<2, double, 1> p0 = walk.getPosAt(k);
        const Point<2, double, 1> p1 = walk.getPosAt(k + 1);
        const double minS = std::min(p0.x, p1.x), maxS = std::max(p0.x, p1.x);
        const double minT = std::min(p0.y, p1.y), maxT = std::max(p0.y, p1.y);
        // Sides 1 and 3 run along y and the others along x. The coordinate across the side is
        // replaced by the segment's own, so the test below checks just the extent along it.
        const bool alongT = side == 1 || side == 3;
        const double testS = alongT ? minS : x;
        const double testT = alongT ? y : minT;
        if (testS < minS - tolerance || testS > maxS + tolerance || testT < minT - tolerance ||
            testT > maxT + tolerance)
            continue;
        double d = 0.0, e = 0.0;
        // d is the distance along the segment in walking order and e the distance from the side
        // into the face. On side 2, which runs towards smaller x, a segment from x = 4 to x = 1
        // gives d = 1 for a point at x = 3.
        switch (side) {
        case 0: d = x - minS; e = y - minT; break;
        case 1: d = y - minT; e = maxS - x; break;
        case 2: d = maxS - x; e = maxT - y; break;
        default: d = maxT - y; e = x - minS; break;
        }
        // A point beyond the side by more than the tolerance is refused. Among equally near
        // segments the later one wins.
        if (e < -tol || e > bestDistance)
            continue;
        bestDistance = e;
        const int32_t link = walk.getLinkIndex(k);
        const int32_t edge = s.links()[link].Edge;
        const double interval = edgeOrNone(s, edge).KnotInterval;
        // When the edge's own link starts at the other end, the distance is turned round: d = 1 on
        // an interval of 3 becomes 2.
        const bool forward = linkOrNone(s, edgeOrNone(s, edge).Link).Vert == s.links()[link].Vert;
        best.edge = edge;
        // The tolerance lets d fall slightly outside the edge, so it is clamped. The upper bound
        // is kept at 0 or more because std::clamp needs ordered bounds.
        best.parameter = std::clamp(forward ? d : interval - d, 0.0, std::max(interval, 0.0));
    }
    return best;
}

} // namespace cx4
