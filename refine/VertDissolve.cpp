// Vertex dissolving: joining the two edges of a vertex that only splits an edge, or merging
// the faces round any other vertex.

#include "refine/MeshRemoval.h"

#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/ToIntSet.h"
#include "navigation/VertStar.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <vector>

namespace cx4 {

namespace {

// Links of the loop through link by Next, up to limit; limit + 1 when it does not close
// within it.
int32_t loopLength(const CorvexSurface& s, int32_t start, int32_t limit)
{
    // With limit 3, a result of 4 stands for four or more links and also for a loop that breaks
    // off.
    int32_t link = start;
    for (int32_t n = 1; n <= limit; ++n) {
        link = linkOrNone(s, link).Next;
        if (link == start)
            return n;
        if (!isLiveLink(s, link))
            break;
    }
    return limit + 1;
}

} // namespace

// Tells whether the vertex has to go by removing its edges. Joining needs exactly two edges, and
// takes one link from each loop through the vertex, so a loop of three would shrink to two.
bool mustMergeAtVert(const CorvexSurface& s, int32_t vert)
{
    const VertStar star(&s, vert);
    const std::set<int32_t> edges = toIntSet([&](std::set<int32_t>& out) { star.collectEdges(out); });
    if (edges.size() != 2)
        return true;
    const std::set<int32_t> faces = toIntSet([&](std::set<int32_t>& out) { star.collectFaces(out); });
    if (faces.empty())
        return false;
    for (const int32_t face : faces) {
        if (face != -1) {
            if (loopLength(s, faceOrNone(s, face).OriginLink, 3) < 4)
                return true;
            continue;
        }
        // The outside: a hole of three links or fewer cannot lose one.
        for (int32_t i = 0; i < star.size(); ++i)
            if (linkOrNone(s, star.linkAt(i)).Face == -1 && loopLength(s, star.linkAt(i), 3) <= 3)
                return true;
    }
    return false;
}

// Chooses between merging and joining, then for joining closes the loops past the vertex before
// deleting its links, one edge, the grips and the vertex itself.
void dissolveVert(CorvexSurface& s, TopologyManip& manip, int32_t vert)
{
    if (!isLiveVert(s, vert))
        return;
    const VertStar star(&s, vert);
    if (mustMergeAtVert(s, vert)) {
        std::set<int32_t> edges;
        for (int32_t i = 0; i < star.size(); ++i) {
            const LinkData& link = linkOrNone(s, star.linkAt(i));
            edges.insert(link.Edge);
            // The edge of the previous link is added as well, because at a border an edge may have
            // no link that starts at this vertex.
            edges.insert(linkOrNone(s, link.Prev).Edge);
        }
        edges.erase(-1);
        removeEdges(s, manip, edges);
        return;
    }

    // Edges and links are copied into sets before the mesh changes, since the star describes the
    // old connections. The lower edge index survives.
    const std::set<int32_t> edges = toIntSet([&](std::set<int32_t>& out) { star.collectEdges(out); });
    const int32_t kept = *edges.begin();
    const int32_t joined = *edges.rbegin();
    const std::set<int32_t> links = toIntSet([&](std::set<int32_t>& out) { star.collectLinks(out); });

    manip.beginChange(kVertDissolved);
    ChangeScope scope(manip);
    manip.logInt(vert);
    manip.logInt(kept);
    manip.logInt(joined);
    manip.notifyChange();
    logVertChange(s, manip, vert);

    // A face whose origin leaves the vertex starts again at its next true corner.
    for (const int32_t link : links) {
        const int32_t face = s.links()[link].Face;
        if (face == -1 || linkOrNone(s, faceOrNone(s, face).OriginLink).Vert != vert)
            continue;
        IFace walk(&s, face);
        for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
            if (walk.getVertIndex(k) != vert && walk.getLinkKind(k) == 0) {
                manip.setFaceOrigin(face, walk.getLinkIndex(k));
                break;
            }
        }
    }

    // The previous link is stretched over the vertex to the next one and moved to the kept edge.
    // Both links are detached first, as either may lie on the edge that goes away.
    for (const int32_t link : links) {
        const int32_t prev = s.links()[link].Prev;
        const int32_t next = s.links()[link].Next;
        manip.detachLinkFromEdge(link);
        manip.detachLinkFromEdge(prev);
        manip.setPrevLink(next, prev);
        manip.setNextLink(prev, next);
        manip.attachLinkToEdge(kept, prev);
    }
    for (const int32_t link : links)
        manip.deleteLink(link);
    // The sum keeps the total knot length: 0.25 and 0.75 become 1. It must be read before the
    // joined edge is deleted.
    manip.setInterval(kept, s.edges()[joined].KnotInterval + s.edges()[kept].KnotInterval);
    manip.deleteEdge(joined);

    // The grips go before the vertex, because the grip is looked up through it.
    FnGrip grips(s);
    grips.removeCompoundGrip(manip, vert);
    grips.deleteGrip(manip, grips.getVertGrip(vert));
    manip.deleteVert(vert);
}

void dissolveVerts(CorvexSurface& s, TopologyManip& manip, const std::set<int32_t>& verts)
{
    // Merging at one vertex may remove others in the set; dissolveVert skips those no longer live.
    for (const int32_t vert : verts)
        dissolveVert(s, manip, vert);
}

} // namespace cx4
