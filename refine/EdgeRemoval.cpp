// Edge removal: merging the two faces beside an interior edge, with the chains of two-edge
// vertices the merge would leave dangling.

#include "refine/MeshRemoval.h"

#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/ToIntSet.h"
#include "navigation/VertStar.h"
#include "refine/EditorMeshReads.h"
#include "refine/MeshRepairServices.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace cx4 {

namespace {

using Pos = Point<2, double, 1>;

// The valence is refreshed before it is read, so the count follows the links as they are now. A
// dead vertex counts 0, which cannot be mistaken for the 2 that dooms a vertex below.
int32_t linkCountAt(const CorvexSurface& s, int32_t vert)
{
    if (!isLiveVert(s, vert))
        return 0;
    const VertHandle handle(vert, &s);
    handle.updateValence();
    return handle.valence();
}

std::pair<int32_t, int32_t> endsOf(const CorvexSurface& s, int32_t edge)
{
    const LinkData& h = linkOrNone(s, edgeOrNone(s, edge).Link);
    return {h.Vert, linkOrNone(s, h.Next).Vert};
}

bool touches(const CorvexSurface& s, int32_t edge, int32_t vert)
{
    const auto [a, b] = endsOf(s, edge);
    return a == vert || b == vert;
}

// Two links on the edge, leaving different vertices.
bool isPlainEdge(const CorvexSurface& s, int32_t edge)
{
    const std::vector<int32_t> ring = edgeRing(s, edge);
    return ring.size() == 2 && s.links()[ring[0]].Vert != s.links()[ring[1]].Vert;
}

Pos affine(Pos p)
{
    if (p.w != 0.0 && p.w != 1.0)
        return {p.x / p.w, p.y / p.w, 1.0};
    return p;
}

// The plain comparison comes first because two equal infinities subtract to NaN, which fails the
// tolerance test.
bool nearlyEqual(double a, double b, double tol) { return a == b || std::fabs(a - b) <= tol; }

int32_t cornerCount(const CorvexSurface& s, int32_t face) { return IFace(&s, face).getSideCount(); }

// One corner of the merged cycle: the link, the vertex it leaves and the valence offset it will
// carry. All records are gathered before any link of the cycle is rewritten.
struct MergeRecord {
    int32_t link;
    int32_t vert;
    int32_t kind;
};

} // namespace

// Gathers what has to go with edge. A vertex with just two links would dangle, so it goes too and
// takes its other edge along. Take edge AB, where A has three links, B two, and the next edge BC
// ends at C with three: the first pass adds BC, the second finds the ends A and C, adds nothing
// and stops. The outputs are cleared first, but on false they may be partly filled.
bool collectEdgeRemoval(const CorvexSurface& s, int32_t edge, std::set<int32_t>& edges,
                        std::set<int32_t>& verts, std::vector<EdgeRemovalEnd>& ends)
{
    edges.clear();
    verts.clear();
    ends.clear();
    const std::vector<int32_t> ring = edgeRing(s, edge);
    if (ring.size() != 2)
        return false;
    if (s.links()[ring[0]].Face == s.links()[ring[1]].Face)
        return false;

    edges.insert(edge);
    const auto bound = static_cast<size_t>(s.edges().size()) + 1;
    for (size_t pass = 0; pass <= bound; ++pass) {
        std::set<int32_t> grown = edges;
        ends.clear();
        for (const int32_t d : edges) {
            const int32_t h = edgeOrNone(s, d).Link;
            const LinkData& first = linkOrNone(s, h);
            const int32_t endVerts[2] = {first.Vert, linkOrNone(s, first.Next).Vert};
            // The previous link's edge meets the first end and the next link's edge the second, so
            // index k pairs each end with the edge beyond it.
            const int32_t otherEdges[2] = {linkOrNone(s, first.Prev).Edge, linkOrNone(s, first.Next).Edge};
            for (int32_t k = 0; k < 2; ++k) {
                if (linkCountAt(s, endVerts[k]) == 2) {
                    verts.insert(endVerts[k]);
                    if (otherEdges[k] != -1)
                        grown.insert(otherEdges[k]);
                } else {
                    ends.push_back({endVerts[k], d});
                }
            }
        }
        if (grown.size() == edges.size())
            break;
        edges.swap(grown);
    }
    // A closed loop whose vertices all have two links has no end to stop at.
    if (ends.size() < 2)
        return false;

    // A chain that closes on itself at a vertex of three links: the stalk that joins it to
    // the rest goes as well, up to the next vertex that keeps other links.
    if (ends[0].vert == ends[1].vert && linkCountAt(s, ends[0].vert) == 3) {
        int32_t u = ends[0].vert;
        const VertStar star(&s, u);
        // Two of the three links belong to the loop, so the one edge not yet collected is the
        // stalk.
        const std::set<int32_t> around = toIntSet([&](std::set<int32_t>& out) { star.collectEdges(out); });
        int32_t f = -1;
        for (auto it = around.rbegin(); it != around.rend(); ++it)
            if (edges.count(*it) == 0) {
                f = *it;
                break;
            }
        for (size_t steps = 0; f != -1 && steps <= bound; ++steps) {
            edges.insert(f);
            verts.insert(u);
            const auto [a, b] = endsOf(s, f);
            const int32_t m = a == u ? b : a;
            // Both entries move along the stalk together, so the caller gets one end vertex with
            // the same edge twice.
            ends[0] = ends[1] = {m, f};
            if (linkCountAt(s, m) != 2)
                break;
            // The link of f that leaves m is entered from the other edge at m, so its Prev names
            // the next stalk edge. Meeting an edge already collected ends the walk.
            int32_t next = -1;
            for (const int32_t link : edgeRing(s, f))
                if (s.links()[link].Vert == m)
                    next = linkOrNone(s, s.links()[link].Prev).Edge;
            u = m;
            f = edges.count(next) == 0 ? next : -1;
        }
    }

    for (const int32_t d : edges)
        if (edgeRing(s, d).size() > 2)
            return false;
    return true;
}

// Finds the shift that takes b's frame into a's, when a shift alone will do: both faces
// four-sided, and the shared edge equally long and parallel in both. On false, offset is zero.
bool faceOffsetAcrossEdge(const CorvexSurface& s, int32_t a, int32_t b, int32_t edge, Pos& offset)
{
    offset = {0.0, 0.0, 0.0};
    if (!isLiveFace(s, a) || !isLiveFace(s, b))
        return false;
    IFacePos inA(&s, a);
    IFacePos inB(&s, b);
    if (inA.getSideCount() != 4 || inB.getSideCount() != 4)
        return false;
    if (!inA.seekEdge(edge) || !inB.seekEdge(edge))
        return false;
    const Pos p1 = affine(inA.getPosAt(0));
    const Pos p2 = affine(inA.getPosAt(1));
    const Pos q1 = affine(inB.getPosAt(0));
    const Pos q2 = affine(inB.getPosAt(1));
    const double tol = s.tolerance();
    // The two faces run along the shared edge in opposite directions, hence the minus signs, and
    // p1 is the same corner as q2. With p from (2, 0) to (2, 1) and q from (0, 1) to (0, 0), the
    // differences agree and the offset is (2, 0).
    const bool lineUp = nearlyEqual(p2.x - p1.x, -(q2.x - q1.x), tol) &&
                        nearlyEqual(p2.y - p1.y, -(q2.y - q1.y), tol);
    if (!lineUp || !isPlainEdge(s, edge))
        return false;
    offset = {p1.x - q2.x, p1.y - q2.y, 0.0};
    return true;
}

// Merges the two faces beside e into the one with the lower index: collects what must go, walks
// the surviving border into records, relinks it, then deletes the rest. An edge already gone
// counts as success, which lets removeEdges pass over edges that went with an earlier chain.
bool removeEdge(CorvexSurface& s, TopologyManip& manip, int32_t e)
{
    if (!isLiveEdge(s, e))
        return true;
    // Taken before the first edit, so that fail can undo everything back to here.
    const TopologyManip::Mark mark = manip.mark();
    const std::vector<int32_t> ring = edgeRing(s, e);
    if (ring.size() >= 3 || ring.empty())
        return false;

    for (const int32_t link : ring) {
        if (s.links()[link].Face != -1)
            continue;
        // A boundary edge: the face beside it goes instead.
        const int32_t first = s.links()[ring[0]].Face;
        const int32_t face = first != -1 ? first : s.links()[s.links()[ring[0]].Opp].Face;
        return removeFace(s, manip, face);
    }
    if (ring.size() != 2)
        return false;

    const int32_t f1 = s.links()[ring[0]].Face;
    const int32_t f2 = s.links()[ring[1]].Face;
    if (f1 == f2)
        return false;
    const int32_t kept = std::min(f1, f2);
    const int32_t merged = std::max(f1, f2);
    // Read before relinking, because the placement record further down logs the kept face's corner
    // count from before the merge.
    const int32_t keptCorners = cornerCount(s, kept);
    const int32_t mergedCorners = cornerCount(s, merged);

    std::set<int32_t> doomedEdges, doomedVerts;
    std::vector<EdgeRemovalEnd> ends;
    if (!collectEdgeRemoval(s, e, doomedEdges, doomedVerts, ends))
        return false;
    const int32_t vA = ends[0].vert, eA = ends[0].edge;
    const int32_t vB = ends[1].vert, eB = ends[1].edge;

    for (const int32_t link : ring)
        logFaceChange(manip, s.links()[link].Face);
    logVertChange(s, manip, vA);
    if (vB != vA)
        logVertChange(s, manip, vB);

    Pos offset;
    bool aligned = faceOffsetAcrossEdge(s, kept, merged, e, offset);

    // The merged face's origin: its lowest, then leftmost corner in the kept face's frame.
    const double tol = s.tolerance();
    int32_t origin = s.faces()[kept].OriginLink;
    Pos originPos{0.0, 0.0, 1.0};
    if (aligned) {
        bool first = true;
        for (const int32_t face : {kept, merged}) {
            IFacePos walk(&s, face);
            for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
                const int32_t link = walk.getLinkIndex(k);
                Pos p = affine(walk.getPosAt(k));
                if (face == merged) {
                    p.x += offset.x;
                    p.y += offset.y;
                }
                if (first) {
                    originPos = p;
                    first = false;
                    continue;
                }
                if (doomedEdges.count(s.links()[link].Edge) != 0)
                    continue;
                // If the kept face spans (0, 0) to (2, 1) and the offset is (-2, 0), merged's
                // corner (0, 0) lands on (-2, 0): same height, further left, so it becomes the
                // origin.
                if (p.y < originPos.y - tol || (std::fabs(p.y - originPos.y) <= tol && p.x < originPos.x - tol)) {
                    origin = link;
                    originPos = p;
                }
            }
        }
    } else {
        originPos = {0.0, 0.0, 1.0};
    }

    if (!isPlainEdge(s, eA))
        repairLinkLoopService(s, manip, s.faces()[merged].OriginLink);

    manip.beginChange(kFacesMergedAcross);
    ChangeScope scope(manip);
    manip.logInt(e);
    manip.logInt(kept);
    manip.logInt(merged);
    manip.logInt(aligned ? 1 : 0);
    manip.logDouble(offset.x);
    manip.logDouble(offset.y);
    manip.notifyChange();

    // Corner kinds where the chain ends: a T-junction where a straight side continues.
    auto endKind = [&](int32_t vert, int32_t endEdge, bool sumAll) {
        const VertStar star(&s, vert);
        // A corner of offset k spans k + 1 quarter turns, so joining offsets a and b gives a + b +
        // 1. That is why the plain form starts at 1: two true corners make 0 + 0 + 1 = 1, a
        // straight side. The sumAll form returns the bare total of quarter turns.
        int32_t kind = sumAll ? 0 : 1;
        for (int32_t i = 0; i < star.size(); ++i) {
            const LinkData& link = s.links()[star.linkAt(i)];
            if (link.Face != kept && link.Face != merged)
                continue;
            if (sumAll)
                kind += valenceOffset(link) + 1;
            else if (link.Edge == endEdge || linkOrNone(s, link.Prev).Edge == endEdge)
                kind += valenceOffset(link);
        }
        return kind;
    };
    // With a three-cornered face on either side, two distinct ends keep kind 0 and so become true
    // corners.
    int32_t kindA = 0, kindB = 0;
    if (vA == vB) {
        kindA = kindB = endKind(vA, eA, true);
    } else if (keptCorners != 3 && mergedCorners != 3) {
        kindA = endKind(vA, eA, false);
        kindB = endKind(vB, eB, false);
    }

    auto fail = [&]() {
        scope.end(true);
        manip.rollbackTo(mark);
        return false;
    };

    // The merged cycle, walked along the edges that stay.
    int32_t startFace = kept;
    int32_t startLink = -1;
    for (const int32_t face : {kept, merged}) {
        IFace walk(&s, face);
        for (int32_t k = 0; k < walk.getLinkCount() && startLink == -1; ++k)
            if (doomedEdges.count(walk.getEdgeIndex(k)) == 0)
                startLink = walk.getLinkIndex(k);
        if (startLink != -1) {
            startFace = face;
            break;
        }
    }
    if (startLink == -1)
        return fail();
    const int32_t startEdge = s.links()[startLink].Edge;
    const int32_t startVert = s.links()[startLink].Vert;
    // The next edge at vert: that of the link after this one if it meets vert, otherwise that of
    // the link before, so the walk works at either end of a link.
    auto followingEdge = [&](int32_t link, int32_t vert) {
        const int32_t next = linkOrNone(s, s.links()[link].Next).Edge;
        return touches(s, next, vert) ? next : linkOrNone(s, s.links()[link].Prev).Edge;
    };

    std::vector<MergeRecord> records;
    int32_t face = startFace, edge = startEdge, vert = startVert;
    const int64_t bound = walkBound(s);
    bool closed = false;
    for (int64_t steps = 0; steps < bound && !closed; ++steps) {
        int32_t link = -1;
        for (const int32_t l : edgeRing(s, edge))
            if (s.links()[l].Vert == vert && s.links()[l].Face == face)
                link = l;
        if (link == -1)
            return fail();
        const LinkData& data = s.links()[link];
        const int32_t prevEdge = linkOrNone(s, data.Prev).Edge;
        int32_t kind = valenceOffset(data);
        if (vert == vA && (data.Edge == eA || prevEdge == eA))
            kind = kindA;
        else if (vert == vB && (data.Edge == eB || prevEdge == eB))
            kind = kindB;
        records.push_back({link, vert, kind});

        const auto [a, b] = endsOf(s, edge);
        const int32_t nextVert = a == vert ? b : a;
        int32_t current = link;
        int32_t nextEdge = followingEdge(current, nextVert);
        // Crosses each removed edge at nextVert: goes from its link on this side to the opposite
        // one, then asks that face for its edge at the same vertex. Coming round kept with e next,
        // the walk carries on in merged along the edge beyond e. The walk itself only records, so
        // the old link order still holds here.
        for (int64_t cross = 0; doomedEdges.count(nextEdge) != 0; ++cross) {
            if (cross >= bound)
                return fail();
            const LinkData& cur = s.links()[current];
            const int32_t onDoomed = linkOrNone(s, cur.Next).Edge == nextEdge ? cur.Next : cur.Prev;
            current = linkOrNone(s, onDoomed).Opp;
            if (!isLiveLink(s, current))
                return fail();
            face = s.links()[current].Face;
            nextEdge = followingEdge(current, nextVert);
        }
        vert = nextVert;
        edge = nextEdge;
        closed = edge == startEdge && vert == startVert;
    }
    if (!closed || records.size() < 2)
        return fail();

    if (vA == vB) {
        int32_t atA = 0;
        for (const MergeRecord& r : records)
            atA += r.vert == vA ? 1 : 0;
        if (atA == 1)
            for (MergeRecord& r : records)
                if (r.vert == vA)
                    r.kind = std::min(kindA + kindB, 2);
    }
    // A true corner turns the border by one quarter, a straight vertex by none, and kind 2 turns
    // it back by one. Two quads joined along a full side have four corners and two straight
    // vertices, 4 in all. Below 3 the kinds cannot describe a face of three or more sides, so each
    // link becomes a true corner and the shared frame is given up.
    int32_t turn = 0;
    for (const MergeRecord& r : records)
        turn += 1 - r.kind;
    if (turn < 3) {
        for (MergeRecord& r : records)
            r.kind = 0;
        aligned = false;
    }

    // Gathered before relinking, while each star can still be walked by the old links; the
    // orientation repair at the end takes them as seeds.
    std::map<int32_t, std::set<int32_t>> stars;
    for (const MergeRecord& r : records)
        if (stars.count(r.vert) == 0) {
            const VertStar star(&s, r.vert);
            stars[r.vert] = toIntSet([&](std::set<int32_t>& out) { star.collectLinks(out); });
        }

    const auto n = static_cast<int32_t>(records.size());
    for (int32_t j = 0; j < n; ++j) {
        const MergeRecord& r = records[j];
        manip.setLinkFace(r.link, kept);
        // wrapIndex closes the cycle: of six records, the last points on to 0 and the first back
        // to 5.
        manip.setNextLink(r.link, records[wrapIndex(j + 1, n)].link);
        manip.setPrevLink(r.link, records[wrapIndex(j - 1, n)].link);
        manip.setLinkVert(r.link, r.vert);
        manip.setLinkFlags(r.link, (s.links()[r.link].Flags & ~kValenceOffsetMask) |
                                       (static_cast<uint32_t>(r.kind) & kValenceOffsetMask));
        stars[r.vert].insert(r.link);
    }

    auto inCycle = [&](int32_t link) {
        return std::any_of(records.begin(), records.end(), [&](const MergeRecord& r) { return r.link == link; });
    };
    const bool moved = !(std::fabs(originPos.x) <= tol && std::fabs(originPos.y) <= tol);
    // Three outcomes: a moved origin is logged and set; without a shared frame, or with the old
    // origin gone from the cycle, a corner is chosen; otherwise the kept face's origin stays. The
    // inCycle tests keep the origin off a link that is about to be deleted.
    if (aligned && moved && inCycle(origin)) {
        manip.beginChange(kFacePlaced);
        manip.logInt(kept);
        manip.logInt(kept);
        manip.logInt(keptCorners);
        manip.logDouble(originPos.x);
        manip.logDouble(originPos.y);
        manip.notifyChange();
        manip.setFaceOrigin(kept, origin);
    } else if (!aligned || !inCycle(s.faces()[kept].OriginLink)) {
        // The first true corner of the cycle; a cycle without one starts at its first link.
        int32_t corner = records.front().link;
        for (const MergeRecord& r : records)
            if (r.kind == 0) {
                corner = r.link;
                break;
            }
        manip.setFaceOrigin(kept, corner);
    }

    manip.deleteFace(merged);
    // The cycle no longer passes through these edges. edgeRing returns its own list, so deleting
    // links does not disturb the loop over them.
    for (const int32_t d : doomedEdges) {
        for (const int32_t link : edgeRing(s, d))
            manip.deleteLink(link);
        manip.deleteEdge(d);
    }
    FnGrip grips(s);
    for (const int32_t v : doomedVerts) {
        if (!isLiveVert(s, v))
            continue;
        // Grips are looked up through the vertex, so they go before it does.
        grips.removeCompoundGrip(manip, v);
        grips.deleteGrip(manip, grips.getVertGrip(v));
        manip.deleteVert(v);
    }
    grips.removeCompoundGrip(manip, vA);
    grips.removeCompoundGrip(manip, vB);
    for (const auto& [v, seeds] : stars)
        if (isLiveVert(s, v))
            repairVertOrientationService(s, manip, v, seeds);
    return true;
}

// Retries the failures as long as a pass removes something, since one removal can make another
// possible. If two of five edges fail, a retry removes one and the next pass none, the result is 5
// - 1 = 4.
int32_t removeEdges(CorvexSurface& s, TopologyManip& manip, const std::set<int32_t>& edges)
{
    std::set<int32_t> failed;
    for (const int32_t e : edges)
        if (!removeEdge(s, manip, e))
            failed.insert(e);
    bool progress = failed.size() < edges.size();
    while (progress && !failed.empty()) {
        std::set<int32_t> again;
        for (const int32_t e : failed)
            if (!removeEdge(s, manip, e))
                again.insert(e);
        progress = again.size() < failed.size();
        failed.swap(again);
    }
    return static_cast<int32_t>(edges.size() - failed.size());
}

} // namespace cx4
