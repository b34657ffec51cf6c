#include "refine/TopologyEditor.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "refine/MeshRepairServices.h"
#include "refine/SymmetryServices.h"
#include "refine/TopologyEditCombs.h"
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

constexpr uint32_t kTJunctionKind = 1u;

// The links of the edge's ring from its own link along Opp; empty when the ring does not
// come back within every link of the surface.
std::vector<int32_t> edgeRing(const CorvexSurface& s, int32_t edge)
{
    std::vector<int32_t> ring;
    const int32_t first = edgeOrNone(s, edge).Link;
    int32_t link = first;
    for (int64_t n = 0; n < walkBound(s) && isLiveLink(s, link); ++n) {
        ring.push_back(link);
        link = s.links()[link].Opp;
        if (link == first)
            return ring;
    }
    ring.clear();
    return ring;
}

} // namespace

VertHandle TopologyEditor::splitEdge(TopologyManip& manip, int32_t edge, double a, double b)
{
    CorvexSurface& s = *mSurface;
    if (!isLiveEdge(s, edge))
        throw cxex("splitEdge: the edge to split is not an edge of the surface", cxex::InvalidIndex);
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
    const bool regular = ring.size() == 2;

    std::map<int32_t, std::set<int32_t>> stars;
    for (const int32_t v : {p, q})
        if (isLiveVert(s, v) && s.verts()[v].OrientLink == -1)
            VertStar(&s, v).collectLinks(stars[v]);

    const int32_t n = manip.createVert();

    const double k = s.edges()[edge].KnotInterval;
    const double tol = s.tolerance();
    if (a < 0.0) {
        a = 0.5 * k;
        b = 0.5 * k;
    } else if (b < 0.0) {
        b = std::abs(k - a) <= tol ? 0.0 : k - a;
    }

    FnGrip grips(s);
    if (grips.hasGrips()) {
        // a = b = 0 on a non-zero edge has no fraction: the middle stands in.
        const double w = a + b != 0.0 ? k * a / (a + b) : 0.5 * k;
        int32_t grip = -1;
        grips.createGripAtComb(manip, editEdgePointComb(s, edge, w), n, grip);
    }

    const int32_t f = manip.createEdge(mPlaceAfterSource ? edge : -1);
    if (s.hasEndCondition(edge))
        manip.setEndCondition(f, s.endCondition(edge));
    manip.setInterval(edge, a);
    manip.setInterval(f, b);

    const int32_t newOrientDir = regular ? NORTH : INVALID_DIRECTION;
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
            if (s.verts()[n].OrientLink == -1)
                manip.setVertOrient(n, l, newOrientDir);
        } else {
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

VertHandle TopologyEditor::splitEdgeFrom(TopologyManip& manip, int32_t edge, int32_t vert, double distance)
{
    const CorvexSurface& s = *mSurface;
    const EdgeData& data = edgeOrNone(s, edge);
    if (linkOrNone(s, data.Link).Vert == vert)
        return splitEdge(manip, edge, distance, -1.0);
    return splitEdge(manip, edge, data.KnotInterval - distance, -1.0);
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
    for (const int32_t f : work)
        if (isLiveFace(*mSurface, f))
            subdivideFace(manip, f);
}

VertHandle TopologyEditor::subdivideFace(TopologyManip& manip, int32_t face)
{
    if (isAnySymmetryActive(*mSurface))
        throw cxex("The symmetric face subdivision is not available in this build of the kernel",
                   cxex::InvalidOperation);
    return subdivideFaceAtCenter(manip, face);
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
        const bool alongT = side == 1 || side == 3;
        const double testS = alongT ? minS : x;
        const double testT = alongT ? y : minT;
        if (testS < minS - tolerance || testS > maxS + tolerance || testT < minT - tolerance ||
            testT > maxT + tolerance)
            continue;
        double d = 0.0, e = 0.0;
        switch (side) {
        case 0: d = x - minS; e = y - minT; break;
        case 1: d = y - minT; e = maxS - x; break;
        case 2: d = maxS - x; e = maxT - y; break;
        default: d = maxT - y; e = x - minS; break;
        }
        if (e < -tol || e > bestDistance)
            continue;
        bestDistance = e;
        const int32_t link = walk.getLinkIndex(k);
        const int32_t edge = s.links()[link].Edge;
        const double interval = edgeOrNone(s, edge).KnotInterval;
        const bool forward = linkOrNone(s, edgeOrNone(s, edge).Link).Vert == s.links()[link].Vert;
        best.edge = edge;
        best.parameter = std::clamp(forward ? d : interval - d, 0.0, std::max(interval, 0.0));
    }
    return best;
}

} // namespace cx4
