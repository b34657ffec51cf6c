// The repair object for a surface's control mesh after bulk edits: vertex orientations and
// poke points, link loops, face windings, the boundary links round a set of edges, and the
// boundary gaps of compound grips. Every change goes through the caller's transaction.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace cx4 {

class CorvexSurface;
class RefinementFocus;
class TopologyManip;

class TopologyRepair {
public:
    explicit TopologyRepair(CorvexSurface& surface) : mSurface(&surface) {}

    // Orientation: OrientLink, OrientDirection and the poke-point entry of one vertex from
    // the fans reached from seeds (its poke-point links and OrientLink when empty).
    void repairVertOrientation(TopologyManip& manip, int32_t vert, const std::set<int32_t>& seeds);
    // Every live vertex of the map, ascending.
    void repairVertOrientations(TopologyManip& manip, const std::map<int32_t, std::set<int32_t>>& seeds);
    // Reverses the loop through link by Next: each link takes its predecessor's edge and
    // swaps Prev and Next.
    void reverseLinkLoop(TopologyManip& manip, int32_t link, bool repairVerts);
    void reverseFace(TopologyManip& manip, int32_t face);
    // Walks the loop through link by Next (once round at most), makes each link the Prev of
    // its Next, and with withStars re-derives the orientation of every vertex on the loop.
    void repairLinkLoop(TopologyManip& manip, int32_t link, bool withStars);
    // Makes the winding of the face's region agree across shared edges; false, with its own
    // changes rolled back, when no winding can (a Moebius band, a three-face edge, an edge
    // with one link).
    bool repairFace(TopologyManip& manip, int32_t face, bool flipStart);
    // repairFace on every live face; the first failure rolls everything back.
    bool repairAllFaces(TopologyManip& manip);

    // Boundary links round the given edges: missing ones made, surplus ones deleted, the
    // rest threaded into loops against the faces, offsets and end conditions set. Unless
    // mWholeLoops (the default), only the links at the edges' ends, and on along edges still
    // without an end condition, are threaded anew when that gives what threading their whole
    // loops would: each weld or removal then costs what it touches.
    void repairEdges(TopologyManip& manip, const std::set<int32_t>& edges);

    // Boundary gaps: compass sizes of 4 for boundary vertices without compound grips; whether
    // a compound grip has a spoke of positive length in a gap.
    void regularizeBoundaryOffsets(TopologyManip& manip);
    bool hasSpokesOffEdge(int32_t vert) const;

    // Guarantee enforcement before exact refinement (GuaranteeEnforcement.cpp): repairs the
    // faces, refuses a surface that breaks the basic guarantees (mStatus 4-7, everything
    // rolled back), otherwise makes the star neighbourhoods regular enough for insertion and
    // extends the T-junctions whose extensions cross and the reflex corners.
    // False with mStatus 8 when the final test still fails (nothing rolled back).
    bool enforceGuarantees(TopologyManip& manip);
    // False when the T-junctions near the stars did not settle within the pass's budget of
    // edits (faces * 4 + 16).
    bool extendStarTJunctions(TopologyManip& manip, const std::set<int32_t>& stars);
    // Whether it edited; each edit spends one of the budget. Looks up to `maxRings` rings of
    // faces out from the vertex.
    bool extendTJunctionNear(TopologyManip& manip, int32_t vert, int32_t& budget, int32_t maxRings = 2);
    // Extends the T-junctions at the corners of faces round every inner vertex whose compound
    // grip reaches along its spokes (whose extra grips read the knots there as a full row);
    // whether it edited.
    bool extendSpokeTJunctions(TopologyManip& manip);
    // Extends every T-junction whose extension meets one of the other direction, every reflex
    // corner both ways, and every T-junction whose knot reaches rows that read an uneven
    // flagged face differently (where the functions the knots describe would not sum to one),
    // again until none is left or the budget (faces * 4 + 16 edits) is spent; whether it
    // edited. A face without four sides is subdivided round its centre first; one that
    // cannot be (a reflex corner and other than four sides) is left, with a debug message.
    // Meshes whose extensions meet nowhere are left as they are.
    bool extendCrossingTJunctions(TopologyManip& manip);
    // Carries the rows of inner compound grips that end beside an uneven flagged face on to the
    // neighbours along them, until the columns past their ends read no side of such a face;
    // whether it edited.
    bool carryCompoundRowsBesideUnevenFaces(TopologyManip& manip);
    void insertStarKnots(TopologyManip& manip);
    void resetBoundaryEdges(TopologyManip& manip);
    void resetBoundaryGrips(TopologyManip& manip, const std::set<int32_t>& verts);
    void balanceSpokes(TopologyManip& manip);
    // Cycles of balanceSpokes and matchStarSpokes (stars collected afresh) until one edits nothing.
    void settleSpokes(TopologyManip& manip, std::set<int32_t>& stars);
    bool matchStarSpokes(TopologyManip& manip, const std::set<int32_t>& stars);
    bool openStarSpokes(TopologyManip& manip, int32_t vert);
    bool matchEdgeSpokes(TopologyManip& manip, int32_t edge);
    bool guaranteesMet();

    CorvexSurface* mSurface;
    bool mSkipStarSpokes = false;
    bool mWholeLoops = true;
    // Set for a local update: enforcement edits only where the focus's passes refine (the
    // update holds the result to the last one's fingerprints and falls back to the whole).
    const RefinementFocus* mFocus = nullptr; // not owned
    // Why enforcement refused the surface: 4 manifold vertices, 5 matching knots, 6 a
    // zero-interval edge, 7 a vertex of compass size 2, 8 the final test failed.
    int32_t mStatus = 0;
    std::set<int32_t> mTouchedVerts;
    // The surface's change counter when the crossing search last found none (0: never).
    int32_t mNoCrossingsAt = 0;
};

} // namespace cx4
