// The work object of exact refinement: it refines the control mesh round n-gons and star
// vertices so that every grip keeps exactly the blending function it had, held meanwhile as a
// list of pieces (a combination of old grips with local knot intervals) per grip. One engine
// lives for one refinement call; nothing of it is stored with the surface.
#pragma once

#include "geometry/BFun.h"
#include "refine/CombCache.h"
#include "surface/ElementHandles.h"

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace cx4 {

class CorvexSurface;
class KnotVector;
class MeshWalker;
class TopologyEditor;
class TopologyManip;

class ExactInsertion {
public:
    // Plan records, filled by the pending check and run by the plan loop.
    struct EdgeSplit {
        int32_t edge = -1;
        double param = 0.0; // measured from the vertex of the edge's own link
    };
    struct KnotInsertion {
        int32_t grip = -1;
        int32_t pieceIndex = -1;
        double distance = 0.0;    // from the piece's anchor
        int32_t targetVert = -1;  // whose grip takes the split-off part; -1 none
        int32_t direction = 0;    // NORTH .. WEST of the piece's knots
        int32_t compassOffset = 0; // quarter turns of the split-off part's knots
        // The slot that takes the part where the grip's own layout names it at a star (whose
        // sectors' slots all read alike by their repeated knots); -1: picked by those knots.
        int32_t targetGrip = -1;
        // The split-off part's first two intervals right and left of the direction (-1 kept):
        // across a face of uneven sides they read the side the part arrives at.
        double across[2][2] = {{-1.0, -1.0}, {-1.0, -1.0}};
        // The same where `across` keeps the piece's, read across the band of faces between the
        // two rows (-1 kept): tried first, together with `across`.
        double inBand[2][2] = {{-1.0, -1.0}, {-1.0, -1.0}};
        // `across` read along a star's spokes from the piece's own intervals (`readFrom`): an
        // entry holds only while the part still has the interval it was read from (the other
        // axis's insertion in the same cycle may have split it), and is taken without the check
        // against the grip that takes the part, whose intervals there the step cut finer.
        bool readAtStar = false;
        double readFrom[2][2] = {{-1.0, -1.0}, {-1.0, -1.0}};
    };
    struct FaceInsert {
        int32_t face = -1;
        int32_t side = 0;
        double s = 0.0;
        double t = 0.0;
    };
    struct FaceConnection {
        int32_t vert = -1;
        int32_t farVert = -1;
        int32_t face = -1;
    };
    struct VertRefinement {
        int32_t vert = -1;
        int32_t direction = 0; // 0-3, 6 when the compass index has no direction
        int32_t spokeCount = 0;
    };
    struct EndCondition {
        int32_t edge = -1;
        double value = 0.0;
    };
    // A piece of a grip's list.
    struct PieceRef {
        int32_t grip = -1;
        int32_t piece = -1;
    };
    using PieceMap = std::map<int32_t, std::vector<BFun>>;

    // The handle the insert operations return when they inserted nothing.
    static const VertHandle NullVertHandle;

    explicit ExactInsertion(CorvexSurface* surface);
    ~ExactInsertion();
    ExactInsertion(const ExactInsertion&) = delete;
    ExactInsertion& operator=(const ExactInsertion&) = delete;

    // Records the removal of reflection data that reports a symmetry (with a debug line) and
    // of an active symmetry extension: refinement keeps no symmetry.
    void disableSymmetry(TopologyManip& manip);

    // Piece lists (ExactInsertionPieces.cpp).
    bool hasBFuns(int32_t grip) const;
    void ensurePending(int32_t grip);
    // Merges the piece into the grip's first pending piece with equal knots: its index, else -1.
    int32_t mergePiece(int32_t grip, const BFun& piece);
    void acceptGrip(int32_t grip);
    void acceptIfNew(int32_t grip);
    // Drops the grip's pieces (its vertex goes away).
    void forgetGrip(int32_t grip);
    // Merged into the first pending piece with equal knots, else appended; the piece's index.
    int32_t addPiece(int32_t grip, const BFun& piece);
    // The same, taking an appended piece over without copying its terms and knots.
    int32_t addPiece(int32_t grip, BFun&& piece);
    void restartGrip(int32_t grip, BFun piece);
    // Each listed piece merges with its first equal-knot sibling; the last piece fills the gap.
    void mergeEqualPieces(const std::vector<PieceRef>& pieces);
    void pendFace(int32_t face);
    void pendEdge(int32_t edge);
    // A pend leaves a pending grip as it is, so its knots need not be derived after every edit
    // beside it: such grips are deferred, and queued again once they leave mPending.
    bool deferIfPending(uint32_t grip);
    void undeferGrip(int32_t grip);
    void undeferAll();
    Comb getGripComb(int32_t grip) const;
    static Comb* gripCombCallback(Comb& out, void* engine, const int32_t* grip);
    // Moves every accepted grip to the sum of its pieces (all evaluated before any moves)
    // and empties both maps.
    void applyAccepted(TopologyManip& manip);

    // The pending check and its plans (ExactInsertionPlanning.cpp).
    // Compares every pending piece with its grip's knots, plans the edits or knot insertions
    // that make them agree, accepts the grips that agree; true when another round is needed.
    bool checkPending();
    // Every plan list but the end conditions.
    void clearPlans();
    // A spoke extension at the vertex the walker stands on, on the side needing fewer grips.
    void planVertRefinement(MeshWalker& walker);
    // A knot insertion into the piece (or, where the walk meets an edge, an edge split).
    void planKnotInsertion(int32_t grip, int32_t piece, int32_t direction, int32_t interval,
                           const KnotVector& gripKnots);
    bool planKnotInsertionAtStar(int32_t grip, int32_t piece, int32_t direction, int32_t interval,
                                 const KnotVector& gripKnots);
    void planFaceConnections(int32_t grip, std::vector<FaceConnection>& out);
    // Whether every interval the part read across an uneven face is the target grip's own.
    bool readsAsTarget(const KnotVector& across, const KnotVector& kept, int32_t target) const;
    // Knot insertions exclude mesh plans; sorts, filters and de-duplicates the lists.
    void settlePlans();

    // Piece placement (ExactInsertionPlacement.cpp).
    // The grip of g's vertex whose repeated knots fit the piece best; -1 without grips.
    int32_t pickGripAtVert(int32_t grip, const KnotVector& knots) const;
    // Whether the piece, walked out from the grip, reaches a star region; its star vertices
    // are added to out.
    bool pieceReachesStar(int32_t grip, const KnotVector& knots, std::set<int32_t>& out) const;
    // Forgets what the plans and the two above kept of the mesh once it changed.
    void dropReadsIfEdited() const;

    // Closure of pending face sets and region analysis (ExactInsertionRegions.cpp).
    // Grows out (with input added) by the star regions it touches, by the neighbours that
    // are not four-sided or that it encloses on opposite sides, and by the star regions round
    // the quads it touches on adjacent sides, until nothing more is added.
    void expandPendingFaces(const std::set<int32_t>& input, std::set<int32_t>& out);
    // Adds the faces of the star regions touching the faces on the edge, then closes out.
    void collectStarFaces(int32_t edge, std::set<int32_t>& out);
    // Component numbers 0, 1, ... in ascending order of each component's smallest face.
    void labelComponents(const std::set<int32_t>& region, std::map<int32_t, int32_t>& comp);
    // Quads outside the region touching it on two adjacent sides; the scan stops at the first
    // outside neighbour that is not four-sided.
    void findCornerFaces(const std::set<int32_t>& region, std::set<int32_t>& corners);
    // Run length from a T-junction vertex through the faces beside the region.
    double measureVertExtension(const std::set<int32_t>& region, int32_t vert, std::set<int32_t>& endFaces);
    // Run length from the middle of the start link's edge; adds the crossed side edges to
    // mSplitEdges.
    double measureStrip(const std::set<int32_t>& region, const LinkHandle& start, double half,
                        std::set<int32_t>& endFaces);
    // A region walk ran past the element count: the planner must plan nothing this round.
    bool regionOverflow() const { return mRegionOverflow; }

    // Knot insertions into single pieces, with the recursion guard (ExactInsertionKnots.cpp).
    void runKnotInsertions(const std::vector<KnotInsertion>& requests);

    // Boundary spokes (ExactInsertionSpokes.cpp).
    void noteSplitEdge(TopologyManip& manip, int32_t edge);
    void refineVert(TopologyManip& manip, int32_t vert, int32_t direction);
    void runVertRefinements(TopologyManip& manip, const std::vector<VertRefinement>& records);
    void movePiece(int32_t grip, int32_t piece, int32_t targetGrip);

    // End conditions (ExactInsertionEnds.cpp).
    void setEndCondition(TopologyManip& manip, int32_t edge, double value);
    int32_t applyEndConditions(TopologyManip& manip, const std::vector<EndCondition>& records);

    // Split-off pieces thrown away or requests skipped: a refinement that dropped any is not
    // exact.
    int32_t droppedPieces() const { return mDroppedPieces; }

    CorvexSurface* mSurface;
    PieceMap mPending;
    PieceMap mAccepted;
    // Whether a pend deferred any grip's knots (deferIfPending).
    bool mDeferred = false;
    // Per grip, what it holds without an entry in either map: a refinement step gives every
    // live grip its own function with the knots it has at the step's start (kOwnPiece), and
    // the step's nested test gives every grip but those it refines nothing (kNoPieces). Only
    // grips the step can reach get entries; the others keep the mark until they are touched.
    // A mark is never beside an entry. Exact because an edit pends the grips whose knots it
    // changes before it changes them (keepOwnPiece), while their knots are still the mark's,
    // and the step's own cuts reach only grips that get entries at its start.
    enum PieceMark : uint8_t { kUnmarked = 0, kOwnPiece = 1, kNoPieces = 2 };
    std::vector<uint8_t> mMarks;
    std::vector<EdgeSplit> mEdgeSplits;
    std::vector<KnotInsertion> mKnotInsertions;
    std::vector<FaceInsert> mFaceInserts;
    std::vector<FaceConnection> mFaceConnections;
    std::vector<VertRefinement> mVertRefinements;
    std::vector<EndCondition> mEndConditions;
    std::set<int32_t> mStarVerts;
    // What planning and placing pieces read of the mesh as it stood at mReadStamp (its change
    // counter): the plans and pieces between two edits ask the same again and again.
    // planKnotInsertion's step from a vertex one way (the faces beside it, the edge split
    // under it, or the vertex reached and the turn of its compass), by vertex and direction.
    struct StepAhead {
        int32_t beside[2] = {-1, -1};
        bool onEdge = false;
        EdgeSplit split;
        int32_t target = -1;
        int32_t offset = 0;
    };
    mutable std::map<std::pair<int32_t, int32_t>, StepAhead> mStepsAhead;
    // pieceReachesStar's walks that met no star: the grip, the direction and the piece's
    // first two intervals that way, all the walk reads of the piece.
    mutable std::set<std::tuple<int32_t, int32_t, double, double>> mMissedWalks;
    // pickGripAtVert's answers by the grip asked and the piece's zero intervals each way.
    mutable std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>, int32_t> mPickedGrips;
    mutable int32_t mReadStamp = 0;
    std::map<int32_t, int32_t> mFaceVerts;
    std::map<int32_t, int32_t> mEdgeVerts;
    std::set<int32_t> mSplitEdges;
    std::set<int32_t> mRestrictGrips;
    std::set<int32_t> mCompositeGrips;
    bool mPlanConnections = false;
    bool mInDriver = false;
    std::set<int32_t> mNewVerts;
    // Nesting of the recursive insertion.
    int32_t mDepth = 0;
    int32_t mDroppedPieces = 0;
    bool mRegionOverflow = false;
    // Parts carried across a face of uneven sides read the side they arrive at (off: the
    // piece's reading, as in the star separation).
    bool mReadAcross = false;
    // With mReadAcross, also the piece's own intervals across, over as many edges of the rows
    // as they span (the last try where the other readings never settle).
    bool mReadRowSpans = false;
    // With mReadAcross, also the piece's intervals across the band of faces between rows that
    // are not joined at every step: not read, taken where they read as the target, or always.
    enum class BandReading : uint8_t { kOff, kChecked, kAlways };
    BandReading mReadBands = BandReading::kOff;
    // With mReadAcross, a piece needing knots along both axes first cuts those of the axis
    // whose parts pass no uneven sides.
    bool mCutRowsFirst = false;
    int32_t mReadAcrossCount = 0;
    // A part reached a star after parts were read across: the run stops, for one without it.
    bool mReadAcrossReachedStar = false;
    CombCache mCombCache;

    // The vertices whose grips the running refinement step gives face, edge or vertex points
    // (ExactInsertionPasses.cpp): what the nested test hands them is replaced, so a part
    // thrown away there is no loss.
    std::set<int32_t> mReplacedVerts;
    // Per grip, 1 when it was alive as the running face refinement began; null outside one. A
    // grip made since has no function of its own yet: it gets only the parts handed to it.
    const std::vector<uint8_t>* mGripsAtStepStart = nullptr;
    bool madeInStep(int32_t grip) const
    {
        return mGripsAtStepStart && (grip < 0 || static_cast<std::size_t>(grip) >= mGripsAtStepStart->size() ||
                                     (*mGripsAtStepStart)[static_cast<std::size_t>(grip)] == 0);
    }
    // While the nested test runs: the step's own pending map and marks, set aside.
    PieceMap* mOuterPending = nullptr;
    std::vector<uint8_t>* mOuterMarks = nullptr;
    // While the nested test runs: the parts it cannot hand on because their taker's knots
    // reach a star region, whose refinement cannot start inside the step. The merge gives
    // them to their takers, and the passes after the step refine them there.
    PieceMap* mPartsForMerge = nullptr;

    // Insert operations (ExactInsertionOps.cpp). Each returns the vertex made or found, or
    // NullVertHandle; an edge or face that touches a star region has the region refined first
    // and the insertion tried again on the refined mesh.
    // param is measured from the vertex of the edge's own link; beyond the edge the walk goes
    // on along the mesh line.
    VertHandle insertOnEdge(TopologyManip& manip, int32_t edge, double param, bool finish);
    VertHandle insertInFace(TopologyManip& manip, int32_t face, double s, double t, int32_t side, bool finish);
    // Always ends with a flush of the plans.
    VertHandle insertRecursive(TopologyManip& manip, int32_t vert, int32_t compass, double distance);
    void runEdgeSplits(TopologyManip& manip, const std::vector<EdgeSplit>& splits);
    void runFaceInserts(TopologyManip& manip, const std::vector<FaceInsert>& inserts);
    // By edge (as unsigned), then far parameters first: nearer splits of an edge still
    // measure from the same vertex.
    static void sortEdgeSplits(std::vector<EdgeSplit>& splits);

    // Passes, the plan loop and the refinement step (ExactInsertionPasses.cpp).
    void runStarPass(TopologyManip& manip, const std::set<int32_t>& vertices, bool finish);
    void runFacePass(TopologyManip& manip, const std::set<int32_t>& faces);
    // Tests the pending pieces and runs the queued plans cycle after cycle; with
    // applyWhenDone, moves the grips once nothing is pending.
    void flushPlans(TopologyManip& manip, bool applyWhenDone);
    // Subdivides the pending faces and hands every grip of the refined region its pieces.
    // Ignored while a refinement step runs.
    void refineFaces(TopologyManip& manip, std::set<int32_t>& pendingFaces);
    // A plan cycle wanted another round but could change nothing: the refinement cannot
    // finish and the caller must roll back.
    bool failed() const { return mFailed; }
    bool mFailed = false;
    // Grips created by the change records from `record` on get an empty accepted entry.
    void acceptGripsMadeSince(TopologyManip& manip, int32_t record);

    // Split application, line extension and region planning (ExactInsertionSplits.cpp,
    // ExactInsertionRegionPlan.cpp).
    // A split of an edge param from the vertex of its own link, and a line of length run from
    // it into the faces beside the edge.
    struct EdgeExtension {
        int32_t edge = -1;
        double param = 0.0;
        double length = 0.0;
    };
    // The same between two parts of a region; turn picks which link of the edge the strip was
    // measured from (1: the opposite of its own link).
    struct BridgeExtension {
        int32_t edge = -1;
        int32_t turn = 0;
        double param = 0.0;
        double length = 0.0;
    };
    // A line from a T-junction vertex into its gap.
    struct GapExtension {
        int32_t vertex = -1;
        double length = 0.0;
    };
    // Each splits the record's edge (or takes its vertex) and extends a line from there; every
    // vertex made goes into newVerts, the faces where lines end stay in endFaces.
    void runCornerSplits(TopologyManip& manip, const std::set<int32_t>& faces,
                         const std::vector<EdgeExtension>& records, std::set<int32_t>& endFaces,
                         std::set<int32_t>& newVerts);
    void runBridgeSplits(TopologyManip& manip, const std::vector<BridgeExtension>& records,
                         std::set<int32_t>& endFaces, std::set<int32_t>& newVerts);
    void runGapExtensions(TopologyManip& manip, const std::vector<GapExtension>& records,
                          std::set<int32_t>& endFaces, std::set<int32_t>& newVerts);
    // Cuts across the faces ahead of the walker until the knot length is covered; ends early
    // where no cut can be made. clean: the surface can take boundary spokes.
    void extendLine(TopologyManip& manip, double length, std::set<int32_t>& endFaces, MeshWalker& walker,
                    std::set<int32_t>& newVerts, bool clean);
    // Inserts the lines and vertices the refined mesh needs round the faces about to be
    // subdivided: extensions of their new edges, bridges between separate parts, T-junction
    // extensions, and cuts or merges of the faces where such lines end.
    void planRegion(TopologyManip& manip, const std::set<int32_t>& faces);

    // Face connections and region preparation (ExactInsertionConnections.cpp,
    // ExactInsertionRegionCache.cpp).
    // Each record whose two vertices lie on its face, in order, joins them across the face.
    void runFaceConnections(TopologyManip& manip, const std::vector<FaceConnection>& records);
    // A new edge through a four-sided face between two of its T-junction vertices that lie on
    // one iso-parameter line; the none handle otherwise.
    EdgeHandle connectAcrossFace(TopologyManip& manip, int32_t a, int32_t b, int32_t face);
    // Fills the combination cache for the faces about to be subdivided and the ring round
    // them, then freezes it; sets mSplitEdges to the region's interior edges (and those that
    // touch a face without four sides) and mCompositeGrips to the grips of vertices whose
    // faces all lie in the set.
    void prepareRegion(const std::set<int32_t>& faces);

private:
    double tolerance() const;
    uint8_t markOf(int32_t grip) const
    {
        if (grip < 0 || static_cast<std::size_t>(grip) >= mMarks.size())
            return kUnmarked;
        return mMarks[static_cast<std::size_t>(grip)];
    }
    void clearMark(int32_t grip)
    {
        if (grip >= 0 && static_cast<std::size_t>(grip) < mMarks.size())
            mMarks[static_cast<std::size_t>(grip)] = kUnmarked;
    }
    // Before an edit that may change the grip's knots: a grip the step left marked with its
    // own function gets it as a pending entry (in the step's own map while the nested test
    // runs), read while its knots are still those it was marked with.
    void keepOwnPiece(int32_t grip);
    // Marks every live grip without an entry as keeping its own function; alive gets 1 per
    // live grip.
    void markOwnPieces(std::vector<uint8_t>& alive);
    // Notes a region walk that ran past its bound, with a debug line.
    void noteRegionOverflow(const char* walk);
    // A mesh edit that puts a knot `sum` from the grip's vertex in the direction.
    void planMeshKnot(int32_t grip, int32_t direction, double J, double sum);

    // Insert operations and passes: helpers.
    // Refines the star faces an insertion met; false when there were none, when a refinement
    // step is running (it would be ignored), or when the mesh stayed as it was, so that the
    // insertion would meet the same faces again.
    bool refineStarRegionFirst(TopologyManip& manip, std::set<int32_t>& starFaces, int32_t& retries);
    // The pending pieces whose knots differ from their grip's, taken out of their lists: the
    // combination cache reads a grip's pieces as multiples of its own function, which those
    // are not, so the step's face, edge and vertex points must not count them.
    PieceMap takeUnfittedPieces();
    // Runs one queued split when it lies inside its (live) edge.
    void runEdgeSplit(TopologyManip& manip, EdgeSplit split);
    // Grows the spokes at each new edge vertex until its sector spans the edge's points.
    void growEdgePointSpokes(TopologyManip& manip);

    // Split application and region planning.
    // Whether the guarantee cache sees no non-manifold vertex and no bad Bezier end.
    bool bezierEndsClean();
    void acceptVertGrip(int32_t vert);
    // The faces met going round the face over its edges and corners, in order, passing over
    // gaps on the border; false when the walk ran past its bound.
    bool ringAroundFace(int32_t face, std::vector<int32_t>& ring) const;
    // A four-sided end face with one T-junction: merged with the face across the junction's
    // first edge and given a centre vertex when the sides agree; left as it is where
    // dissolving the junction would join two edges that meet at a corner.
    void mergeFiveLinkFace(TopologyManip& manip, TopologyEditor& editor, const std::set<int32_t>& region,
                           int32_t face);
    // A new vertex in the middle of the face, on a cut from side `side`; its grip and those
    // beside it accepted.
    void insertMiddlePoint(TopologyManip& manip, TopologyEditor& editor, int32_t face, int32_t side);
};

} // namespace cx4
