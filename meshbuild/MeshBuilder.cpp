/*
 * Tidies mesh topology where vertices have been welded: it merges doubled edges and faces, splits
 * loops that pass one vertex twice, removes faces with fewer than three corners and then settles
 * vertex orientation and grips. The steps feed one another: merging edges can make two faces
 * identical, and removing a two-sided face merges its two edges. Edges and faces touched on the
 * way gather in mRepairEdges and mMergedFaces, while mRings is renamed to the surviving indices.
 * Mesh changes go through the TopologyManip. Lists held by callers may name dead elements after a
 * step, so they are compacted or tested before reuse.
 */
#include "meshbuild/MeshBuilder.h"

#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "navigation/EdgeLinkIterator.h"
#include "navigation/IFace.h"
#include "navigation/VertStar.h"
#include "refine/TopologyEditor.h"
#include "repair/TopologyRepair.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <algorithm>

namespace cx4 {

namespace {

// Compared as unsigned, -1 becomes the largest value, so a missing index never wins against a real
// one: unsignedLess(3, -1) is true.
bool unsignedLess(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }

// A re-oriented vertex's direction turned by the valence offset of the corner it leaves:
// 1 a half turn, 2 a quarter turn; a vertex without a compass direction keeps its value.
int32_t turnByOffset(int32_t direction, int32_t offset)
{
    // Half turns cover directions 0 to 5, quarter turns just 0 to 3. Other pairs fall through
    // unchanged, so offset 2 with direction 4 gives 4.
    if (offset == 1 && direction >= 0 && direction <= 5)
        return kOppositeDirection[direction];
    if (offset == 2 && direction >= 0 && direction <= 3)
        return kNextDirection[direction];
    return direction;
}

template <typename List>
void dropDead(const CorvexSurface& surface, List& list, int32_t type)
{
    // A dead entry is overwritten by the last one, and i stays put because the entry moved in has
    // not been tested yet. Order is lost: with 5 dead, {5, 7, 9} becomes {9, 7}.
    for (size_t i = 0; i < list.size();) {
        if (surface.isValid({list[i], type})) {
            ++i;
            continue;
        }
        list[i] = list.back();
        list.pop_back();
    }
}

} // namespace

bool MeshBuilder::isLiveLink(int32_t link) const
{
    // The sign test must come first, since -1 cast to unsigned would ask about a huge index.
    return link >= 0 && mSurface->links().isLive(static_cast<uint32_t>(link));
}

bool MeshBuilder::isLiveEdge(int32_t edge) const
{
    return edge >= 0 && mSurface->edges().isLive(static_cast<uint32_t>(edge));
}

// Lists the face's links in Next order, beginning at its origin link; splitFaceAtVert depends on
// that start. A dead or negative face gives an empty list, and a dead link ends the walk with what
// was gathered so far.
void MeshBuilder::faceLoop(int32_t face, std::vector<int32_t>& out) const
{
    out.clear();
    if (face < 0 || !mSurface->faces().isLive(static_cast<uint32_t>(face)))
        return;
    const int32_t origin = mSurface->faces()[static_cast<uint32_t>(face)].OriginLink;
    int32_t link = origin;
    // The bound by the number of links ends the walk even if the Next chain never comes back to
    // the origin.
    for (uint64_t n = 0; n < mSurface->links().size() && isLiveLink(link); ++n) {
        out.push_back(link);
        link = mSurface->links()[static_cast<uint32_t>(link)].Next;
        if (link == origin)
            break;
    }
}

// The ring is returned as a separate list, so callers can detach or move its links while going
// through it. A dead edge, or one without a live link, gives an empty list.
std::vector<int32_t> MeshBuilder::edgeRing(int32_t edge) const
{
    std::vector<int32_t> out;
    if (isLiveEdge(edge) && isLiveLink(mSurface->edges()[static_cast<uint32_t>(edge)].Link))
        EdgeLinkIterator(mSurface, edge).appendEdgeRing(out);
    return out;
}

void MeshBuilder::dropDeadLinks(std::vector<int32_t>& links) const
{
    dropDead(*mSurface, links, LINK_INDEX_TYPE);
}

void MeshBuilder::dropDeadEdges(std::vector<int32_t>& edges) const
{
    dropDead(*mSurface, edges, EDGE_INDEX_TYPE);
}

// The smaller index survives and takes over the other edge's links. The order matters: end
// condition, interval and ring are read from the losing edge before it is deleted, and faces are
// compared once the links share one edge.
void MeshBuilder::mergeEdges(TopologyManip& manip, int32_t a, int32_t b)
{
    if (a == b)
        return;
    const int32_t keep = unsignedLess(a, b) ? a : b;
    const int32_t gone = unsignedLess(a, b) ? b : a;
    CorvexSurface& s = *mSurface;
    manip.beginChange(kEdgesMerged);
    ChangeScope scope(manip);
    manip.logInt(keep);
    manip.logInt(gone);
    manip.notifyChange();

    // The surviving edge's own end condition has priority; the other's is carried over just when
    // the survivor has none.
    if (s.hasEndCondition(gone) && !s.hasEndCondition(keep))
        manip.setEndCondition(keep, s.endCondition(gone));
    const double kept = s.edges()[static_cast<uint32_t>(keep)].KnotInterval;
    const double mean = (kept + s.edges()[static_cast<uint32_t>(gone)].KnotInterval) * 0.5;
    // The mean is written only if it differs from the kept interval by more than the tolerance.
    // Intervals 1 and 3 give 2, a change of 1; equal intervals cause no write.
    if (mean - kept > s.tolerance() || mean - kept < -s.tolerance())
        manip.setInterval(keep, mean);
    for (const int32_t link : edgeRing(gone))
        manip.attachLinkToEdge(keep, link);
    mRepairEdges.insert(keep);
    manip.deleteEdge(gone);
    mergeDuplicateFaces(manip, keep);
    for (VertexRingEntry& entry : mRings)
        entry.ring.replaceEdge(gone, keep);
}

// The smaller index survives, and the other face goes with its links. A vertex oriented by one of
// those links is first moved to a link of the kept face, otherwise its OrientLink would name a
// deleted link.
void MeshBuilder::mergeFaces(TopologyManip& manip, int32_t a, int32_t b)
{
    if (a == b)
        return;
    const int32_t keep = unsignedLess(a, b) ? a : b;
    const int32_t gone = unsignedLess(a, b) ? b : a;
    CorvexSurface& s = *mSurface;
    manip.beginChange(kFacesMerged);
    ChangeScope scope(manip);
    manip.logInt(keep);
    manip.logInt(gone);
    manip.notifyChange();

    std::vector<int32_t> loop;
    faceLoop(gone, loop);
    // The first link of the kept face on the ring of an edge; -1 when none is.
    auto keptLinkOn = [&](int32_t edge) {
        for (const int32_t link : edgeRing(edge))
            if (s.links()[static_cast<uint32_t>(link)].Face == keep)
                return link;
        return -1;
    };
    for (const int32_t link : loop) {
        const LinkData data = s.links()[static_cast<uint32_t>(link)];
        mRepairEdges.insert(data.Edge);
        if (data.Vert < 0 || s.verts()[static_cast<uint32_t>(data.Vert)].OrientLink != link)
            continue;
        const int32_t direction = s.verts()[static_cast<uint32_t>(data.Vert)].OrientDirection;
        // If both faces run the same way round, the kept face's link on this edge also starts at
        // the vertex, and the direction carries over unchanged.
        int32_t kept = keptLinkOn(data.Edge);
        if (kept != -1 && s.links()[static_cast<uint32_t>(kept)].Vert == data.Vert) {
            manip.setVertOrient(data.Vert, kept, direction);
            continue;
        }
        // With opposite winding the kept link on this edge starts at its far end. Where one face
        // runs A, B, C and the other C, B, A, the kept face leaves B along edge AB, which is the
        // edge of the previous link here. The orientation thus crosses the corner, and the
        // direction is turned by the corner's valence offset.
        if (isLiveLink(data.Prev))
            kept = keptLinkOn(s.links()[static_cast<uint32_t>(data.Prev)].Edge);
        // Faces on the same edges always have such a link; without one the vertex keeps its
        // orientation for the vertex repair to settle.
        if (kept != -1)
            manip.setVertOrient(data.Vert, kept, turnByOffset(direction, valenceOffset(data)));
    }
    // Deletion waits until the loop above is done, because that loop still reads the Prev links
    // and edge rings of this face.
    for (const int32_t link : loop) {
        manip.detachLinkFromEdge(link);
        manip.deleteLink(link);
    }
    manip.deleteFace(gone);
    mMergedFaces.insert(keep);
    for (VertexRingEntry& entry : mRings)
        entry.ring.replaceFace(gone, keep);
}

// Two faces on the edge count as duplicates when their edge sets are equal, whatever the starting
// corner or winding: {1, 2, 3} matches {3, 1, 2}. The ring and the sets are rebuilt after each
// merge, since the merge deletes links of that ring.
void MeshBuilder::mergeDuplicateFaces(TopologyManip& manip, int32_t edge)
{
    // Each merge deletes a face, so the passes end.
    for (bool merged = true; merged && isLiveEdge(edge);) {
        merged = false;
        const std::vector<int32_t> ring = edgeRing(edge);
        std::vector<std::set<int32_t>> faceEdges(ring.size());
        std::vector<int32_t> faces(ring.size());
        for (size_t i = 0; i < ring.size(); ++i) {
            faces[i] = mSurface->links()[static_cast<uint32_t>(ring[i])].Face;
            if (faces[i] != -1)
                IFace(mSurface, faces[i]).collectEdges(faceEdges[i]);
        }
        for (size_t i = 1; i < ring.size() && !merged; ++i) {
            for (size_t j = 0; j < i && !merged; ++j) {
                // The size test passes over links without a face, whose sets stay empty and would
                // compare equal, as well as faces with just one or two distinct edges.
                if (faceEdges[i].size() > 2 && faceEdges[j].size() > 2 && faces[i] != faces[j] &&
                    faceEdges[i] == faceEdges[j]) {
                    mergeFaces(manip, faces[i], faces[j]);
                    merged = true;
                }
            }
        }
    }
}

// Expects edges that meet mWeldVert, so two of them with the same far vertex join the same pair of
// vertices. If edges 4 and 9 both reach vertex 12, the second one found collides in the map and 9
// is merged into 4.
void MeshBuilder::mergeDuplicateEdges(TopologyManip& manip, std::vector<int32_t>& edges)
{
    // The loop below indexes edges without testing them, so dead entries must go first, and again
    // after each merge.
    dropDeadEdges(edges);
    for (bool merged = true; merged;) {
        merged = false;
        std::map<int32_t, int32_t> byFarVert;
        for (const int32_t edge : edges) {
            const int32_t link = mSurface->edges()[static_cast<uint32_t>(edge)].Link;
            if (!isLiveLink(link))
                continue;
            const LinkData& data = mSurface->links()[static_cast<uint32_t>(link)];
            // A link that starts at the weld vertex has its far end at the start of the next link;
            // otherwise its own start is the far end.
            int32_t far = data.Vert;
            if (far == mWeldVert)
                far = isLiveLink(data.Next) ? mSurface->links()[static_cast<uint32_t>(data.Next)].Vert : -1;
            if (far == mWeldVert || far == -1)
                continue;
            const auto [at, fresh] = byFarVert.emplace(far, edge);
            // The same edge listed twice is not a duplicate pair.
            if (fresh || at->second == edge)
                continue;
            // The merge can kill listed edges and edges held in the map, so the search starts over
            // with a compacted list and an empty map.
            mergeEdges(manip, edge, at->second);
            dropDeadEdges(edges);
            merged = true;
            break;
        }
    }
}

// Cuts a loop that passes the vertex twice into two by exchanging the successors of the links
// before each pass. With links L0 to L4 and the vertex at L1 and L3, L0 now leads to L3 and L2 to
// L1, giving L0, L3, L4 and L1, L2. The second of these has two links and is a case for
// removeDegenerateFaces.
void MeshBuilder::splitFaceAtVert(TopologyManip& manip, int32_t face, int32_t vert)
{
    CorvexSurface& s = *mSurface;
    std::vector<int32_t> loop;
    faceLoop(face, loop);
    int32_t first = -1, second = -1;
    for (const int32_t link : loop) {
        if (s.links()[static_cast<uint32_t>(link)].Vert != vert)
            continue;
        if (first == -1) {
            first = link;
        } else {
            second = link;
            break;
        }
    }
    if (second == -1)
        return; // the loop passes the vertex once: nothing to split
    // Both predecessors are read before relinking, which overwrites the Prev fields they come
    // from.
    const int32_t prevFirst = s.links()[static_cast<uint32_t>(first)].Prev;
    const int32_t prevSecond = s.links()[static_cast<uint32_t>(second)].Prev;
    const int32_t split = manip.createFace();
    manip.beginChange(kFaceSplitOff);
    ChangeScope scope(manip);
    manip.logInt(face);
    manip.logInt(split);
    manip.notifyChange();

    manip.setNextLink(prevFirst, second);
    manip.setPrevLink(second, prevFirst);
    manip.setNextLink(prevSecond, first);
    manip.setPrevLink(first, prevSecond);
    // Each of these two links now follows a different predecessor, so the valence offset stored
    // for the old corner no longer applies.
    manip.setLinkFlags(first, s.links()[static_cast<uint32_t>(first)].Flags & ~kValenceOffsetMask);
    manip.setLinkFlags(second, s.links()[static_cast<uint32_t>(second)].Flags & ~kValenceOffsetMask);
    manip.setFaceFlags(split, s.faces()[static_cast<uint32_t>(face)].Flags);
    // The face keeps the loop that holds its origin link.
    const int32_t origin = s.faces()[static_cast<uint32_t>(face)].OriginLink;
    // The loop was listed from the origin. If the origin starts at the vertex it is itself the
    // first pass, so the loop of the second splits off. Otherwise the origin lies before the first
    // pass and ends up in the loop with second, so the loop of first splits off.
    const int32_t splitOrigin = s.links()[static_cast<uint32_t>(origin)].Vert == vert ? second : first;
    manip.setFaceOrigin(split, splitOrigin);
    int32_t link = splitOrigin;
    for (uint64_t n = 0; n < s.links().size() && isLiveLink(link); ++n) {
        // Meeting a link already moved to the new face means the walk has come full circle.
        if (s.links()[static_cast<uint32_t>(link)].Face == split)
            break;
        manip.setLinkFace(link, split);
        link = s.links()[static_cast<uint32_t>(link)].Next;
    }
}

// Empties an edge by taking its head link again and again, joining that link's neighbours across
// the gap before deleting it. The head is read afresh each time because detaching changes the
// ring. The edge itself stays for the caller to delete.
void MeshBuilder::removeEdgeLinks(TopologyManip& manip, int32_t edge)
{
    CorvexSurface& s = *mSurface;
    for (uint64_t n = 0; n < s.links().size() && isLiveEdge(edge); ++n) {
        const int32_t link = s.edges()[static_cast<uint32_t>(edge)].Link;
        if (!isLiveLink(link))
            break;
        const LinkData data = s.links()[static_cast<uint32_t>(link)];
        if (isLiveLink(data.Next) && isLiveEdge(s.links()[static_cast<uint32_t>(data.Next)].Edge)) {
            mRepairEdges.insert(s.links()[static_cast<uint32_t>(data.Next)].Edge);
            manip.setPrevLink(data.Next, data.Prev);
        }
        if (isLiveLink(data.Prev) && isLiveEdge(s.links()[static_cast<uint32_t>(data.Prev)].Edge)) {
            mRepairEdges.insert(s.links()[static_cast<uint32_t>(data.Prev)].Edge);
            manip.setNextLink(data.Prev, data.Next);
        }
        manip.detachLinkFromEdge(link);
        manip.deleteLink(link);
    }
}

// Collapses faces whose loop has one or two links. Their links are detached first, so hasFacedLink
// tells whether another face still needs the edge; if none does, the remaining links and the edge
// go too. Two different edges bounding a two-sided face are merged into one.
void MeshBuilder::removeDegenerateFaces(TopologyManip& manip, std::vector<int32_t>& links)
{
    CorvexSurface& s = *mSurface;
    auto hasFacedLink = [&](int32_t edge) {
        for (const int32_t link : edgeRing(edge))
            if (s.links()[static_cast<uint32_t>(link)].Face != -1)
                return true;
        return false;
    };
    // Every removal deletes a face, so the restarts end.
    for (bool removed = true; removed;) {
        removed = false;
        std::vector<int32_t> loop;
        for (const int32_t listed : links) {
            if (!isLiveLink(listed))
                continue;
            const int32_t face = s.links()[static_cast<uint32_t>(listed)].Face;
            if (face == -1)
                continue;
            faceLoop(face, loop);
            if (loop.size() > 2)
                continue;
            const int32_t first = s.faces()[static_cast<uint32_t>(face)].OriginLink;
            const int32_t edge = s.links()[static_cast<uint32_t>(first)].Edge;
            mRepairEdges.insert(edge);
            if (loop.size() == 1) {
                manip.detachLinkFromEdge(first);
                if (!hasFacedLink(edge)) {
                    removeEdgeLinks(manip, edge);
                    manip.deleteEdge(edge);
                }
                manip.deleteLink(first);
                manip.deleteFace(face);
            } else {
                // The second link and its edge are read now, while the first link still exists to
                // lead to them.
                const int32_t second = s.links()[static_cast<uint32_t>(first)].Next;
                const int32_t other = s.links()[static_cast<uint32_t>(second)].Edge;
                mRepairEdges.insert(other);
                manip.detachLinkFromEdge(first);
                manip.detachLinkFromEdge(second);
                if (edge == other) {
                    if (!hasFacedLink(edge)) {
                        removeEdgeLinks(manip, edge);
                        manip.deleteEdge(edge);
                    }
                } else {
                    // With both links of the vanishing face already off their edges, the merge
                    // moves just the links that remain and does not compare this face with its
                    // neighbours.
                    mergeEdges(manip, edge, other);
                }
                manip.deleteLink(first);
                manip.deleteLink(second);
                manip.deleteFace(face);
            }
            // Links other than the face's own may have died through removeEdgeLinks or a face
            // merge, so the whole list is checked before the search restarts.
            dropDeadLinks(links);
            removed = true;
            break;
        }
    }
}

// Each face in the set is tried once, at the start vertex of the first listed link found on it.
// The link's face is read anew on every pass because a split relabels links. Degenerate faces come
// last, since a split can itself produce a loop of one or two links.
void MeshBuilder::fixWeldedFaces(TopologyManip& manip, std::vector<int32_t>& links,
                                 std::set<int32_t>& faces)
{
    // Every split takes a face out of the set, so the restarts end.
    for (bool split = true; split;) {
        split = false;
        for (const int32_t link : links) {
            if (!isLiveLink(link))
                continue;
            const LinkData data = mSurface->links()[static_cast<uint32_t>(link)];
            if (faces.erase(data.Face) == 0)
                continue;
            splitFaceAtVert(manip, data.Face, data.Vert);
            split = true;
            break;
        }
    }
    removeDegenerateFaces(manip, links);
}

// Takes the links left at the weld vertex. With none left, the vertex and its grip are deleted and
// mWeldVert becomes -1, so later code must not index with it unchecked. The compound grip is
// removed in either case.
void MeshBuilder::fixWeldVert(TopologyManip& manip, const std::vector<int32_t>& links)
{
    FnGrip grips(*mSurface);
    grips.removeCompoundGrip(manip, mWeldVert);
    if (!links.empty()) {
        TopologyRepair(*mSurface).repairVertOrientation(manip, mWeldVert,
                                                        std::set<int32_t>(links.begin(), links.end()));
        return;
    }
    grips.deleteGrip(manip, grips.getVertGrip(mWeldVert));
    manip.deleteVert(mWeldVert);
    mWeldVert = -1;
}

void MeshBuilder::fixNeighbourVerts(TopologyManip& manip)
{
    CorvexSurface& s = *mSurface;
    TopologyRepair repair(s);
    // Orientation is repaired for the whole set first, because the second pass judges by
    // OrientLink whether a vertex still has links.
    for (const auto& [vert, links] : mNeighbourStars)
        if (s.isValid({vert, VERT_INDEX_TYPE}))
            repair.repairVertOrientation(manip, vert, links);
    FnGrip grips(s);
    for (const auto& entry : mNeighbourStars) {
        const int32_t vert = entry.first;
        if (!s.isValid({vert, VERT_INDEX_TYPE}))
            continue;
        // A vertex with a poke point is kept even without a live orientation link.
        if (!isLiveLink(s.verts()[static_cast<uint32_t>(vert)].OrientLink) && !s.hasPokePoint(vert)) {
            // The vertex lost all its links: it goes with its grips.
            if (grips.hasCompoundGrip(vert)) {
                // The compound grip is held by value here, so its grips can be deleted one by one
                // before an empty one replaces it on the vertex.
                const CompoundGrip compound = grips.getCompoundGrip(vert);
                for (int32_t e = 0; e < compound.gripCount(); ++e)
                    if (grips.isGripAlive(compound.getGrip(e)))
                        grips.deleteGrip(manip, compound.getGrip(e));
                grips.setCompoundGrip(manip, vert, CompoundGrip{});
            }
            grips.deleteGrip(manip, grips.getVertGrip(vert));
            manip.deleteVert(vert);
            continue;
        }
        if (grips.hasCompoundGrip(vert)) {
            const VertHandle handle{vert, &s};
            handle.updateValence();
            // A compound grip fits one valence. If it was made for 4 and the refreshed count is 3,
            // it is removed.
            if (grips.getCompoundValence(vert) != handle.compassCount())
                grips.removeCompoundGrip(manip, vert);
        }
    }
}

// For each live vertex with a compass count of 2, picks the largest face around it and tries to
// connect the vertex to the corner halfway round. Returns the number of connections that gave a
// valid result.
int32_t MeshBuilder::cutCompassTwoVerts(TopologyManip& manip)
{
    CorvexSurface& s = *mSurface;
    int32_t cuts = 0;
    std::vector<int32_t> loop;
    for (uint32_t v = 0; v < s.verts().size(); ++v) {
        const auto vert = static_cast<int32_t>(v);
        if (!s.verts().isLive(v) || VertHandle(vert, &s).compassCount() != 2)
            continue;
        const VertStar star(&s, vert);
        int32_t face = -1;
        size_t corners = 0;
        for (int32_t i = 0; i < star.size(); ++i) {
            const int32_t f = s.links()[static_cast<uint32_t>(star.linkAt(i))].Face;
            if (f == -1)
                continue;
            faceLoop(f, loop);
            // The strict comparison keeps the first face found among those of equal size.
            if (loop.size() > corners) {
                face = f;
                corners = loop.size();
            }
        }
        // A triangle has no corner that is not already a neighbour, so four is the least that can
        // be cut; this also skips vertices without a face.
        if (corners < 4)
            continue;
        faceLoop(face, loop);
        const auto at = std::find_if(loop.begin(), loop.end(), [&](int32_t link) {
            return s.links()[static_cast<uint32_t>(link)].Vert == vert;
        });
        if (at == loop.end())
            continue;
        // Wraps round the loop: in a face of 6, position 4 leads to (4 + 3) % 6 = 1. With 5
        // corners half rounds down to 2, so position 4 also leads to 1.
        const size_t opposite = (static_cast<size_t>(at - loop.begin()) + corners / 2) % corners;
        int32_t first = vert;
        int32_t second = s.links()[static_cast<uint32_t>(loop[opposite])].Vert;
        if (TopologyEditor(s).connectVerts(manip, first, second, face, -1.0).isValid())
            ++cuts;
    }
    return cuts;
}

} // namespace cx4
