// A working object over one surface that welds vertices and puts the control mesh right round
// each weld: merging edges and faces that became duplicates, splitting faces that pass the
// kept vertex twice, removing faces of one or two sides, repairing the vertices round the weld
// and carrying compound grips over through vertex rings. The OBJ import welds coincident
// points with it; every edit goes into the caller's transaction, which the caller commits.
#pragma once

#include "cx4/Point"
#include "meshbuild/VertexRing.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

// Two vertices to weld, in the order given.
struct VertexPair {
    int32_t first = -1;
    int32_t second = -1;
};

class MeshBuilder {
public:
    explicit MeshBuilder(CorvexSurface& surface) : mSurface(&surface) {}

    // Welds (VertexWeld.cpp). weldVerts keeps the smaller index (unsigned) at its own
    // position; every change is a child of one type-21 record [a, b]. Equal indices do nothing.
    void weldVerts(TopologyManip& manip, int32_t a, int32_t b);
    // Groups the grips lying within tol of each other and welds each group's neighbours.
    void weldCoincidentVerts(TopologyManip& manip, double tol);
    // Welds the pairs in order; a vertex an earlier pair merged away stands for the vertex it
    // went into. Under an active symmetry each pair first moves to its midpoint and is welded
    // with weldVertsSymmetric.
    void weldVertPairsSymmetric(TopologyManip& manip, const std::vector<VertexPair>& pairs);
    void weldVertPairs(TopologyManip& manip, const std::vector<VertexPair>& pairs);
    void weldVertPair(TopologyManip& manip, const VertexPair& pair) { weldVerts(manip, pair.first, pair.second); }
    // The weld repeated at every image whose points coincide, the reflection partners set up
    // again (symmetry/, through meshbuild/MeshBuildServices.h); a pair no symmetry test accepts
    // gives the symmetry up in the same step. weldVerts without an active symmetry. False when
    // nothing was done.
    bool weldVertsSymmetric(TopologyManip& manip, int32_t a, int32_t b);
    // A group into its smallest vertex, its grip moved to point after the welds; the point
    // (0, 0, 0, 0) asks for the mean of the group's positions, which is written back.
    void weldVertGroup(TopologyManip& manip, const std::vector<int32_t>& verts, Point<3, double, 1>& point);
    // The same with the grips of every pair moved (at all images) before its symmetric weld;
    // true when some symmetric weld took place.
    bool weldVertGroupSymmetric(TopologyManip& manip, const std::vector<int32_t>& verts,
                                Point<3, double, 1>& point);

    // Gives each vertex of compass size 2 (two links round it and no offsets: a point where
    // two faces meet along two edges, which no patch can reach) a third edge: the one of its
    // faces with the most corners is cut from it to the opposite corner. A vertex between
    // two triangles has no corner to cut to and stays. The number of cuts.
    int32_t cutCompassTwoVerts(TopologyManip& manip);

    // Topology operations of the welds (MeshBuilder.cpp). Equal indices do nothing.
    // The larger edge goes into the smaller (type 22): its links, its end condition when the
    // kept edge has none, and the mean interval when it differs by more than the tolerance.
    void mergeEdges(TopologyManip& manip, int32_t a, int32_t b);
    // The larger of two faces on the same edges is deleted (type 23); the kept face enters
    // mergedFaces().
    void mergeFaces(TopologyManip& manip, int32_t a, int32_t b);
    void mergeDuplicateFaces(TopologyManip& manip, int32_t edge);
    // Merges the edges of the list that join the weld vertex to one far vertex.
    void mergeDuplicateEdges(TopologyManip& manip, std::vector<int32_t>& edges);
    // Splits a face whose loop passes the vertex twice (type 40 [face, new face]); the face
    // keeps the loop that holds its origin link.
    void splitFaceAtVert(TopologyManip& manip, int32_t face, int32_t vert);
    // Takes every link off the edge and deletes it; the edge stays.
    void removeEdgeLinks(TopologyManip& manip, int32_t edge);
    void removeDegenerateFaces(TopologyManip& manip, std::vector<int32_t>& links);
    void fixWeldedFaces(TopologyManip& manip, std::vector<int32_t>& links, std::set<int32_t>& faces);
    void fixWeldVert(TopologyManip& manip, const std::vector<int32_t>& links);
    void fixNeighbourVerts(TopologyManip& manip);
    // Drop the entries that name no live link / edge (the order is not kept).
    void dropDeadLinks(std::vector<int32_t>& links) const;
    void dropDeadEdges(std::vector<int32_t>& edges) const;

    CorvexSurface& surface() const { return *mSurface; }
    void setSolveRings(bool solve) { mSolveRings = solve; }
    // Each weld's edge repair threads the whole boundary loops it meets (the default), or
    // only the links round the weld where that gives the same: soups of loose polygons and
    // extrusions weld in time linear in their size.
    void setWholeLoopRepair(bool whole) { mWholeLoops = whole; }
    bool solveRings() const { return mSolveRings; }
    void setWeldVert(int32_t vert) { mWeldVert = vert; }
    int32_t weldVert() const { return mWeldVert; }
    const std::set<int32_t>& mergedFaces() const { return mMergedFaces; }
    const std::set<int32_t>& repairEdges() const { return mRepairEdges; }
    std::vector<VertexRingEntry>& rings() { return mRings; }

    // Enters map[larger] = smaller for every weld (type 21) recorded from record `from` on.
    static void noteWelds(TopologyManip& manip, int32_t from, std::map<uint32_t, int32_t>& merged);
    // Follows the weld map from a vertex to the vertex that now stands for it.
    static int32_t weldRoot(const std::map<uint32_t, int32_t>& merged, int32_t vert);

private:
    // The links of a face's loop from its origin, and of an edge's ring from its link, each
    // walk bounded by the link count (a loop or ring that does not close ends there).
    void faceLoop(int32_t face, std::vector<int32_t>& out) const;
    std::vector<int32_t> edgeRing(int32_t edge) const;
    bool isLiveLink(int32_t link) const;
    bool isLiveEdge(int32_t edge) const;
    void collectNeighbours(int32_t keep, int32_t gone, const std::vector<int32_t>& faces);
    void pairBoundaries(TopologyManip& manip, int32_t keep, int32_t gone);
    void applyRings(TopologyManip& manip);

    CorvexSurface* mSurface;
    std::set<int32_t> mMergedFaces;
    std::map<int32_t, std::set<int32_t>> mNeighbourStars;
    std::set<int32_t> mRepairEdges;
    int32_t mWeldVert = -1;
    bool mSolveRings = true;
    bool mWholeLoops = true;
    std::vector<VertexRingEntry> mRings;
};

} // namespace cx4
