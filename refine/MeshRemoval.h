// Removals from a surface's control mesh inside the caller's open transaction: whole faces
// (with what only they held), edges (merging the faces beside them) and vertices (joining
// their two edges, or merging the faces round them). Exact insertion and the planner take
// back what a plan made; everything is undoable through the transaction.
#pragma once

#include "cx4/Point"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

// Face removal (change record 30). Edges left without faces, links, vertices left without
// links and the grips of those vertices go with the face; vertices that would become
// non-manifold become poke points, new boundary edges get end condition 0.0, and every
// vertex of the face loses its compound grip. False, with nothing done, for a dead face.
// The boundary links round the face are threaded along their whole loops, or with wholeLoops
// false only round the face where that gives the same (a removal then costs what it touches).
bool removeFace(CorvexSurface& surface, TopologyManip& manip, int32_t face, bool wholeLoops = true);
// removeFace on each face, ascending; faces already gone are skipped.
void removeFaces(CorvexSurface& surface, TopologyManip& manip, const std::set<int32_t>& faces,
                 bool wholeLoops = true);
// With an active symmetry each face goes together with its symmetric images, their
// reflections cleared first; the symmetries are brought up to date after each group.
void removeFacesSymmetric(CorvexSurface& surface, TopologyManip& manip, const std::set<int32_t>& faces,
                          bool wholeLoops = true);

// A chain end that stays, and the removed edge that reaches it.
struct EdgeRemovalEnd {
    int32_t vert = -1;
    int32_t edge = -1;
};

// Edge removal (change record 42). An interior edge between two faces merges them into the
// one of smaller index; chains of two-edge vertices that would dangle go with it. A boundary
// edge removes the face beside it. True when the edge is gone (or was not live); false, with
// the transaction as before, when it cannot be removed (more than two links, one face on both
// sides, a chain that cannot be merged, a merged cycle that cannot be walked).
bool removeEdge(CorvexSurface& surface, TopologyManip& manip, int32_t edge);
// Ascending passes over the edges that failed while the pass before removed something; the
// number of edges removed.
int32_t removeEdges(CorvexSurface& surface, TopologyManip& manip, const std::set<int32_t>& edges);
// What merging the faces across an interior edge deletes: the edges and vertices of the
// dangling chains and the chain ends that stay. False when the edge cannot be merged away.
bool collectEdgeRemoval(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& edges,
                        std::set<int32_t>& verts, std::vector<EdgeRemovalEnd>& ends);
// Whether two four-cornered faces line up across their shared edge; offset maps a position of
// face b into face a's index space. (0, 0) when they do not.
bool faceOffsetAcrossEdge(const CorvexSurface& surface, int32_t a, int32_t b, int32_t edge,
                          Point<2, double, 1>& offset);

// Vertex dissolving (change record 45 when two edges are joined). A vertex that only splits an
// edge whose faces keep four links joins its two edges (intervals summed); any other vertex is
// dissolved by removing its edges. Dead vertices are ignored; edges that cannot be removed
// stay.
void dissolveVert(CorvexSurface& surface, TopologyManip& manip, int32_t vert);
void dissolveVerts(CorvexSurface& surface, TopologyManip& manip, const std::set<int32_t>& verts);
// True when the vertex goes by merging faces, false when its two edges can be joined.
bool mustMergeAtVert(const CorvexSurface& surface, int32_t vert);

} // namespace cx4
