// The layout surface of a conversion: one face per region, traced along the region borders of
// the edited surface, with the borders' edge, vertex and link indices, knot intervals, end
// conditions and vertex positions. Built in a transaction of its own on the layout surface.
#include "nurbs/NurbsConversion.h"

#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <map>
#include <set>

namespace cx4 {

// Rebuilds the layout surface from mCut and mCorners, which must be filled beforehand. Edges,
// links and vertices keep their source indices, so one index can be looked up in both surfaces,
// while faces are numbered afresh. Edges are created first because the later passes recognise a
// border by asking whether the edge is live in the layout. Vertices follow, then a walker on the
// source surface traces each region's face, and last come the joins between faceless links and the
// vertex orientations, which need the links made by the tracing.
void NurbsConversion::buildLayoutMesh()
{
    const CorvexSurface& s = mesh();
    if (!mLayoutMesh)
        mLayoutMesh = new CorvexSurface();
    else
        mLayoutMesh->clear();
    auto& layout = static_cast<CorvexSurface&>(*mLayoutMesh);
    TopologyManip manip(layout);

    // Border edges and their ends.
    std::set<int32_t> verts;
    auto addEdge = [&](int32_t edge, bool boundary) {
        if (isLiveEdge(layout, edge))
            return;
        manip.createEdge(edge);
        manip.setInterval(edge, edgeOrNone(s, edge).KnotInterval);
        if (boundary && s.hasEndCondition(edge))
            manip.setEndCondition(edge, s.endCondition(edge));
        // A link's Vert is the vertex it leaves, so the far end comes from the next link: one
        // leaving 5 and followed by one leaving 9 adds 5 and 9.
        const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
        verts.insert(first.Vert);
        verts.insert(linkOrNone(s, first.Next).Vert);
    };
    for (std::size_t edge = 0; edge < mCut.size(); ++edge)
        if (mCut[edge] != 0 && isLiveEdge(s, static_cast<int32_t>(edge)))
            addEdge(static_cast<int32_t>(edge), false);
    for (int32_t edge = 0; edge < static_cast<int32_t>(s.edges().size()); ++edge)
        if (isLiveEdge(s, edge) && !isInterior(edge))
            addEdge(edge, true);
    const FnGrip grips(s);
    FnGrip layoutGrips(layout);
    for (const int32_t v : verts) {
        if (v < 0)
            continue;
        manip.createVert(v);
        int32_t grip = v;
        layoutGrips.createGripForVert(manip, grips.getVertPosition(v), v, grip);
    }

    // One face per region, traced from its corner with four turns.
    std::map<int32_t, int32_t> boundaryLinks; // by the vertex the faceless link leaves
    int32_t region = 0;
    const int64_t bound = static_cast<int64_t>(s.edges().size()) + 4;
    for (const Corner& corner : mCorners) {
        // Groups without a corner use up no face index: corner vertices 7, -1 and 12 give faces 0
        // and 1.
        if (corner.vertex == -1)
            continue;
        const int32_t face = manip.createFace(region++);
        MeshWalker walker(VertHandle(corner.vertex, &s), corner.compass, 0, NO_HANDED);
        int32_t first = -1, previous = -1, turns = 0;
        // Four turns close the rectangle. A region of 3 by 2 edges takes 3 + 2 + 3 + 2 = 10 links,
        // and the fourth turn comes back at the starting corner; the bound ends a walk that never
        // gets there.
        for (int64_t k = 0; k < bound && walker.isValid() && turns < 4; ++k) {
            const int32_t link = walker.getCurrentLink().index();
            const LinkData& data = linkOrNone(s, link);
            // A link belongs to one face, so meeting one already made ends the trace.
            if (link == -1 || isLiveLink(layout, link))
                break;
            manip.createLink(link);
            if (first == -1) {
                first = link;
                manip.setFaceOrigin(face, link);
            }
            manip.attachLinkToEdge(data.Edge, link);
            manip.setLinkFace(link, face);
            if (previous != -1) {
                manip.setNextLink(previous, link);
                manip.setPrevLink(link, previous);
            }
            walker.updateCompass();
            // Side 3 is the side the trace turns to. A border there makes this a corner of the
            // face, offset 0; without one the face runs straight past the vertex, offset 1.
            const bool turnsHere = isLiveEdge(layout, walker.getCompassEdge(3).index());
            manip.setLinkFlags(link, (data.Flags & ~kValenceOffsetMask) | (turnsHere ? 0u : 1u));
            manip.setLinkVert(link, walker.getVert().index());
            // No region traces the outer side of a boundary edge, so its faceless link is made
            // here, keeping the source's offset.
            if (!isInterior(data.Edge)) {
                const int32_t other = EdgeHandle(data.Edge, &s).otherLink(link).index();
                if (other != -1 && other != link && !isLiveLink(layout, other)) {
                    const LinkData& o = linkOrNone(s, other);
                    manip.createLink(other);
                    manip.attachLinkToEdge(data.Edge, other);
                    manip.setLinkFace(other, -1);
                    manip.setLinkVert(other, o.Vert);
                    manip.setValenceOffset(other, static_cast<int32_t>(o.Flags & kValenceOffsetMask));
                    boundaryLinks[o.Vert] = other;
                }
            }
            previous = link;
            walker.step();
            if (!walker.isValid())
                break;
            walker.updateCompass();
            const int32_t corner3 = walker.getCompassEdge(3).index();
            if (isLiveEdge(layout, corner3)) {
                walker.faceEdge(corner3, 0);
                ++turns;
            }
        }
        if (first != -1 && previous != -1) {
            manip.setNextLink(previous, first);
            manip.setPrevLink(first, previous);
        }
    }

    // The faceless links run round the holes.
    for (const auto& [vert, link] : boundaryLinks) {
        // The far vertex is read from the source, as the layout link may have no next yet; a link
        // leaving 4 for 9 is joined to the entry stored under 9.
        const int32_t far = linkOrNone(s, linkOrNone(s, link).Next).Vert;
        const LinkData& self = linkOrNone(s, link);
        const int32_t end = far != -1 ? far : self.Vert;
        const auto next = boundaryLinks.find(end);
        if (next == boundaryLinks.end())
            continue;
        manip.setNextLink(link, next->second);
        manip.setPrevLink(next->second, link);
    }

    // Each vertex oriented by its first compass direction that is a border.
    for (const int32_t v : verts) {
        if (!isLiveVert(layout, v))
            continue;
        MeshWalker walker(VertHandle(v, &s), 0, 0, NO_HANDED);
        walker.updateCompass();
        // Borders in directions 1 and 3 give k = 1; the search ends at the first border even if no
        // link is found there.
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t edge = walker.getCompassEdge(k).index();
            if (!isLiveEdge(layout, edge))
                continue;
            const int32_t link = EdgeHandle(edge, &layout).linkFromVert(v).index();
            if (link != -1)
                manip.setVertOrient(v, link, k);
            break;
        }
    }
    manip.commitStep();
}

} // namespace cx4
