// The driving operations of exact refinement: the star and face passes, the plan loop that
// tests the pending pieces and runs the queued plans cycle after cycle, and the refinement
// step that subdivides a region and hands every grip round it the pieces it now has.
#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "foundation/Logging.h"
#include "foundation/ScratchVector.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/FaceRegion.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeSummaries.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace cx4 {

namespace {

// The grips of a vertex in the lent list, in place of what it held: a refinement step reads
// those of every vertex round its region.
const std::vector<int32_t>& gripsOfVert(ScratchVector<int32_t>& list, const Geometry* surface, int32_t vert)
{
    list->clear();
    appendVertGrips(surface, vert, *list);
    return *list;
}

// The bounds of one flush: a cycle settles pieces or edits the mesh, a flush that finishes
// takes a handful of them and adds faces round a few regions. One cycle per face the mesh had on
// entry, or a mesh grown many times over, means the cycles are not converging.
constexpr std::size_t kMinFlushBound = 64;
constexpr std::size_t kFlushGrowth = 16;
// A cycle that leaves the mesh as it was only moves pieces between grips. A flush that
// finishes runs at most 8 such cycles in a row; pieces handed round a star's compound grip
// without a home run them until the cycle bound, splitting and gathering again every time.
constexpr std::size_t kIdleCycleBound = 24;

std::vector<int32_t> faceLinkRing(const CorvexSurface& surface, int32_t face)
{
    std::vector<int32_t> ring;
    const auto& faces = surface.faces();
    const auto& links = surface.links();
    if (!FaceHandle(face, &surface).isValid())
        return ring;
    const int32_t start = faces[face].OriginLink;
    const auto bound = links.size() + 1;
    for (int32_t l = start; l >= 0 && ring.size() < bound;) {
        ring.push_back(l);
        l = links[l].Next;
        if (l == start)
            break;
    }
    return ring;
}

// The state a plan cycle can change besides the mesh: every piece of every grip, and the
// star vertices waiting for a pass. Equal prints of two cycles mean the second repeats the first.
class PieceState {
public:
    void add(uint64_t x) { mHash = (mHash ^ x) * 1099511628211ull; }
    void add(double x)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        add(bits);
    }
    void add(const ExactInsertion::PieceMap& map)
    {
        add(static_cast<uint64_t>(map.size()));
        for (const auto& [grip, pieces] : map) {
            add(static_cast<uint64_t>(static_cast<uint32_t>(grip)));
            add(static_cast<uint64_t>(pieces.size()));
            for (const BFun& piece : pieces) {
                for (const auto& term : piece.mComb) {
                    add(static_cast<uint64_t>(static_cast<uint32_t>(term.key)));
                    add(term.value);
                }
                // The stored intervals and the S count name every side's intervals.
                add(static_cast<uint64_t>(piece.mKnots.size()));
                add(static_cast<uint64_t>(static_cast<uint32_t>(piece.mKnots.mSCount)));
                for (const double interval : piece.mKnots.mIntervals)
                    add(interval);
            }
        }
    }
    uint64_t value() const { return mHash; }

private:
    uint64_t mHash = 1469598103934665603ull;
};

struct CycleState {
    TopologyManip::Mark mark;
    uint64_t pieces = 0;
    std::set<int32_t> stars;
    std::size_t endConditions = 0;

    friend bool operator==(const CycleState& a, const CycleState& b)
    {
        return a.mark.manips == b.mark.manips && a.mark.changes == b.mark.changes && a.pieces == b.pieces &&
               a.stars == b.stars && a.endConditions == b.endConditions;
    }
};

CycleState cycleState(const ExactInsertion& engine, const TopologyManip& manip)
{
    PieceState print;
    print.add(engine.mPending);
    print.add(static_cast<uint64_t>(0xACCE9ull));
    print.add(engine.mAccepted);
    return {manip.mark(), print.value(), engine.mStarVerts, engine.mEndConditions.size()};
}

int32_t nonNegativeMod(int32_t x, int32_t n)
{
    return n <= 0 ? 0 : ((x % n) + n) % n;
}

// Clears the flag on every way out of the refinement step.
struct DriverFlag {
    explicit DriverFlag(bool& flag) : mFlag(flag) { mFlag = true; }
    ~DriverFlag() { mFlag = false; }
    DriverFlag(const DriverFlag&) = delete;
    DriverFlag& operator=(const DriverFlag&) = delete;
    bool& mFlag;
};

// Puts the previous content of a set back on every way out of the nested test.
struct ScopedSetSwap {
    ScopedSetSwap(std::set<int32_t>& target, std::set<int32_t> grips) : mTarget(target)
    {
        mSaved.swap(mTarget);
        mTarget = std::move(grips);
    }
    ~ScopedSetSwap() { mTarget.swap(mSaved); }
    ScopedSetSwap(const ScopedSetSwap&) = delete;
    ScopedSetSwap& operator=(const ScopedSetSwap&) = delete;
    std::set<int32_t>& mTarget;
    std::set<int32_t> mSaved;
};

} // namespace

void ExactInsertion::runStarPass(TopologyManip& manip, const std::set<int32_t>& vertices, bool finish)
{
    if (vertices.empty())
        return;
    disableSymmetry(manip);
    std::set<int32_t> faces;
    for (const int32_t v : vertices)
        VertStar(mSurface, v).collectFaces(faces);
    faces.erase(-1);
    expandPendingFaces(faces, faces);
    if (!faces.empty())
        refineFaces(manip, faces);
    if (finish)
        flushPlans(manip, true);
}

void ExactInsertion::runFacePass(TopologyManip& manip, const std::set<int32_t>& faces)
{
    if (faces.empty())
        return;
    disableSymmetry(manip);
    std::set<int32_t> pending;
    expandPendingFaces(faces, pending);
    if (!pending.empty())
        refineFaces(manip, pending);
    flushPlans(manip, true);
}

void ExactInsertion::flushPlans(TopologyManip& manip, bool applyWhenDone)
{
    // A step that failed inside an earlier cycle left pieces that no cycle can finish: every
    // further cycle planned against them and refined round the star again, the mesh growing
    // without end.
    if (mFailed)
        return;
    const std::size_t facesOnEntry = mSurface->faces().size();
    const std::size_t cycleBound = facesOnEntry + kMinFlushBound;
    const std::size_t faceBound = kFlushGrowth * facesOnEntry + kMinFlushBound;
    // A cycle's closing state is the next one's opening state: nothing runs between them, and
    // the print walks every piece of every grip.
    std::optional<CycleState> carried;
    std::size_t idleCycles = 0;
    for (std::size_t cycle = 0;; ++cycle) {
        if (cycle >= cycleBound || mSurface->faces().size() > faceBound) {
            debugStream << "Exact insertion: the plan cycles ran past their bound; the refinement is incomplete."
                        << std::endl;
            mFailed = true;
            return;
        }
        const CycleState before = carried ? std::move(*carried) : cycleState(*this, manip);
        carried.reset();
        if (!mStarVerts.empty()) {
            std::set<int32_t> stars;
            stars.swap(mStarVerts);
            runStarPass(manip, stars, false);
            if (mFailed)
                return;
        }
        const bool again = checkPending();

        // Every list is read afresh at each record: an insertion that refines a star region
        // runs a nested pending check that refills them.
        sortEdgeSplits(mEdgeSplits);
        for (std::size_t i = 0; i < mEdgeSplits.size(); ++i)
            runEdgeSplit(manip, mEdgeSplits[i]);
        for (std::size_t i = 0; i < mVertRefinements.size(); ++i)
            runVertRefinements(manip, {mVertRefinements[i]});
        for (std::size_t i = 0; i < mFaceConnections.size(); ++i)
            runFaceConnections(manip, {mFaceConnections[i]});
        for (std::size_t i = 0; i < mEndConditions.size(); ++i) {
            const EndCondition record = mEndConditions[i];
            setEndCondition(manip, record.edge, record.value);
        }
        for (std::size_t i = 0; i < mFaceInserts.size(); ++i) {
            const FaceInsert record = mFaceInserts[i];
            insertInFace(manip, record.face, record.s, record.t, record.side, false);
        }
        if (!mKnotInsertions.empty()) {
            const std::vector<KnotInsertion> requests = mKnotInsertions;
            runKnotInsertions(requests);
        }

        if (mFailed)
            return;
        if (!again)
            break;
        carried = cycleState(*this, manip);
        if (*carried == before) {
            // A pending grip no plan can serve: another cycle would repeat this one.
            debugStream << "Exact insertion: a plan cycle changed nothing; the refinement is incomplete." << std::endl;
            mFailed = true;
            return;
        }
        const bool idle = carried->mark.manips == before.mark.manips && carried->mark.changes == before.mark.changes &&
                          carried->stars.empty();
        idleCycles = idle ? idleCycles + 1 : 0;
        if (idleCycles >= kIdleCycleBound) {
            debugStream << "Exact insertion: the plan cycles only moved pieces between grips, " << idleCycles
                        << " in a row without a mesh change; the refinement is incomplete." << std::endl;
            mFailed = true;
            return;
        }
    }
    if (applyWhenDone && mPending.empty())
        applyAccepted(manip);
}

void ExactInsertion::refineFaces(TopologyManip& manip, std::set<int32_t>& pendingFaces)
{
    if (mInDriver)
        return;
    DriverFlag driver(mInDriver);
    FnGrip grips(*mSurface);
    // The grips of each vertex met, one vertex at a time.
    ScratchVector<int32_t> gripList;

    disableSymmetry(manip);
    // Every live grip keeps its function through the step: accepted ones are tested again on
    // the mesh it leaves, the others hold their own function, as entries where the step can
    // change their knots and as marks beyond.
    std::vector<uint8_t> gripsBefore;
    markOwnPieces(gripsBefore);
    const PieceMap loose = takeUnfittedPieces();
    while (!mAccepted.empty())
        ensurePending(mAccepted.begin()->first);
    struct StepStart {
        const std::vector<uint8_t>*& slot;
        ~StepStart() { slot = nullptr; }
    } stepStart{mGripsAtStepStart};
    mGripsAtStepStart = &gripsBefore;

    // The grips of two rings round the region get entries: the step's subdivision and the
    // spokes grown at its edge points change their knots without pending them first (the lines
    // planned round the region pend the faces they cross, as every other edit does).
    std::set<int32_t> regionGrips;
    {
        FaceRegion twoRings(*mSurface, pendingFaces, 2);
        for (const int32_t v : twoRings.verts())
            for (const int32_t g : gripsOfVert(gripList, mSurface, v))
                regionGrips.insert(g);
    }
    for (const int32_t g : regionGrips)
        ensurePending(g);

    prepareRegion(pendingFaces);

    TopologyEditor editor(*mSurface);
    mFaceVerts.clear();
    mEdgeVerts.clear();
    const int32_t logStart = manip.changeCount();

    // The grips of the region and one ring round it (A), the edges of that ring that do not
    // touch the region with the region vertex they end at, and the grips of region vertices
    // away from that ring (B).
    FaceRegion oneRing(*mSurface, pendingFaces, 1);
    const std::set<int32_t> ringFaces = oneRing.faces();
    const std::set<int32_t> ringVerts = oneRing.verts();
    std::set<int32_t> A;
    std::map<int32_t, int32_t> boundary;
    const auto& edges = mSurface->edges();
    const auto& links = mSurface->links();
    for (const int32_t f : ringFaces) {
        pendFace(f);
        for (const int32_t l : faceLinkRing(*mSurface, f)) {
            const int32_t e = links[l].Edge;
            pendEdge(e);
            for (const int32_t g : gripsOfVert(gripList, mSurface, links[l].Vert)) {
                ensurePending(g);
                A.insert(g);
            }
            if (!EdgeHandle(e, mSurface).isValid())
                continue;
            const int32_t own = edges[e].Link;
            const int32_t opp = links[own].Opp;
            const bool touchesRegion = pendingFaces.count(links[own].Face) != 0 ||
                                       (opp >= 0 && pendingFaces.count(links[opp].Face) != 0);
            if (touchesRegion)
                continue;
            const int32_t first = links[own].Vert;
            const int32_t second = links[links[own].Next].Vert;
            if (ringVerts.count(first))
                boundary[e] = first;
            else if (ringVerts.count(second))
                boundary[e] = second;
        }
    }
    std::set<int32_t> B;
    for (const int32_t v : ringVerts) {
        if (mCompositeGrips.count(grips.getVertGrip(v)))
            continue;
        // The edges round the vertex, each link's and the one before it, read in place.
        const VertStar star(mSurface, v);
        bool nearBoundary = false;
        for (int32_t i = 0; i < star.size() && !nearBoundary; ++i) {
            const LinkData& data = linkOrNone(*mSurface, star.linkAt(i));
            nearBoundary =
                boundary.count(linkOrNone(*mSurface, data.Prev).Edge) != 0 || boundary.count(data.Edge) != 0;
        }
        if (!nearBoundary)
            for (const int32_t g : gripsOfVert(gripList, mSurface, v))
                B.insert(g);
    }

    planRegion(manip, pendingFaces);

    for (const int32_t f : pendingFaces) {
        if (!FaceHandle(f, mSurface).isValid())
            continue; // merged away by the planner
        const VertHandle centre = editor.subdivideFaceAtCenter(manip, f);
        if (centre.index() >= 0)
            mFaceVerts[f] = centre.index();
    }

    for (ChangeCursor cursor(&manip, logStart, -1, false); !cursor.atEnd();) {
        if (cursor.type() != kEdgeSplit) {
            cursor.next();
            continue;
        }
        const EdgeSplitSummary split = cursor.readType27();
        if (split.splitEdge >= 0 && split.newVert >= 0 &&
            mCombCache.hasEdgeCombs(static_cast<uint32_t>(split.splitEdge)))
            mEdgeVerts[split.splitEdge] = split.newVert;
    }

    growEdgePointSpokes(manip);

    for (const auto& [e, v] : mEdgeVerts)
        for (const int32_t g : gripsOfVert(gripList, mSurface, v))
            acceptIfNew(g);

    // The nested test: only the grips of A carry pieces, so only they are refined against
    // the subdivided mesh; every other grip stands accepted with nothing.
    PieceMap oldPending;
    PieceMap oldAccepted;
    std::vector<uint8_t> outerMarks;
    undeferAll();
    oldPending.swap(mPending);
    oldAccepted.swap(mAccepted);
    outerMarks.swap(mMarks);
    const int32_t gripsNow = grips.getGripCount();
    mMarks.assign(static_cast<std::size_t>(std::max(gripsNow, 0)), kUnmarked);
    for (int32_t g = 0; g < gripsNow; ++g)
        if (grips.isGripAlive(g))
            mMarks[static_cast<std::size_t>(g)] = kNoPieces;
    for (const int32_t g : A) {
        const PieceMap* from = oldPending.count(g) ? &oldPending : oldAccepted.count(g) ? &oldAccepted : nullptr;
        if (!from)
            continue;
        mPending[g] = from->at(g);
        mAccepted.erase(g);
        clearMark(g);
    }
    // The grips the step made lie in the region too: the parts of old functions they take
    // are refined here, so that parts reaching face, edge and vertex points are left out
    // below instead of arriving there after those points have their whole combination.
    for (int32_t g = 0; g < gripsNow; ++g)
        if (grips.isGripAlive(g) && madeInStep(g))
            regionGrips.insert(g);
    // The vertices whose grips get face, edge and vertex points below. The outer ring's
    // composite grips are left out: a part lost there still counts as dropped.
    std::set<int32_t> replaced;
    for (const auto& [f, v] : mFaceVerts)
        replaced.insert(v);
    for (const int32_t e : mSplitEdges)
        if (const auto found = mEdgeVerts.find(e); found != mEdgeVerts.end())
            replaced.insert(found->second);
    for (const std::set<int32_t>* set : {&mCompositeGrips, &B})
        for (const int32_t g : *set)
            if (grips.isGripAlive(g))
                replaced.insert(grips.getGripVert(g));
    PieceMap waiting;
    {
        ScopedSetSwap restrict(mRestrictGrips, regionGrips);
        ScopedSetSwap replacing(mReplacedVerts, std::move(replaced));
        struct NestedScope {
            ExactInsertion& engine;
            ~NestedScope()
            {
                engine.mPartsForMerge = nullptr;
                engine.mOuterPending = nullptr;
                engine.mOuterMarks = nullptr;
            }
        } nested{*this};
        mPartsForMerge = &waiting;
        mOuterPending = &oldPending;
        mOuterMarks = &outerMarks;
        flushPlans(manip, false);
    }

    mCompositeGrips.insert(B.begin(), B.end());
    std::map<int32_t, bool> outerVerts;
    auto anyGripIn = [&](int32_t v) {
        for (const int32_t g : gripsOfVert(gripList, mSurface, v))
            if (A.count(g))
                return true;
        return false;
    };
    for (const auto& [e, v] : boundary) {
        bool inner = false;
        if (EdgeHandle(e, mSurface).isValid()) {
            const int32_t own = edges[e].Link;
            inner = anyGripIn(links[own].Vert) && anyGripIn(links[links[own].Next].Vert);
        }
        auto [it, fresh] = outerVerts.emplace(v, !inner);
        if (!fresh)
            it->second = it->second && !inner;
    }
    // Only grips the combination cache knew get vertex points. A grip the step made there (a
    // spoke grown at a border vertex) has none in the cache, and one built on the edited mesh
    // summed to 0.656; it keeps what the nested test handed it.
    std::set<int32_t> madeAtOuterVerts;
    for (const auto& [v, outer] : outerVerts)
        if (outer)
            for (const int32_t g : gripsOfVert(gripList, mSurface, v))
                (madeInStep(g) ? madeAtOuterVerts : mCompositeGrips).insert(g);

    // The nested results replace what the grips of A held before: their old pieces are now
    // spread over the refined grips, and keeping them as well would count them twice. Pieces
    // still pending there, and parts waiting for a star region's refinement, are kept, not
    // dropped.
    PieceMap refined;
    refined.swap(mAccepted);
    for (PieceMap* kept : {&mPending, &waiting})
        for (auto& [g, pieces] : *kept) {
            std::vector<BFun>& into = refined[g];
            for (BFun& piece : pieces)
                into.push_back(std::move(piece));
        }
    // The grips the step made that the nested test left untouched hold nothing, as entries.
    std::vector<int32_t> madeAndUntouched;
    for (std::size_t g = 0; g < mMarks.size(); ++g)
        if (mMarks[g] == kNoPieces && madeInStep(static_cast<int32_t>(g)) && !refined.count(static_cast<int32_t>(g)))
            madeAndUntouched.push_back(static_cast<int32_t>(g));
    undeferAll();
    mPending.swap(oldPending);
    mAccepted.swap(oldAccepted);
    mMarks.swap(outerMarks);
    for (const int32_t g : A) {
        mPending.erase(g);
        mAccepted.erase(g);
    }

    std::set<int32_t> handled;
    for (const int32_t e : mSplitEdges) {
        const auto found = mEdgeVerts.find(e);
        if (found == mEdgeVerts.end())
            continue;
        const int32_t v = found->second;
        handled.insert(v);
        VertCompass compass(mSurface, v);
        if (!compass.isValid())
            continue;
        compass.seekEdge(e);
        if (compass.isDone())
            continue;
        const int32_t count = mCombCache.edgeCombCount(static_cast<uint32_t>(e));
        int32_t i = 0;
        for (SpokeWalker row(mSurface, v, compass.getCompass(), true); !row.isDone() && i < count; row.next(), ++i) {
            const int32_t g = row.getGrip();
            if (g < 0)
                continue;
            acceptIfNew(g);
            BFun piece;
            piece.mComb = *mCombCache.getEdgeComb(static_cast<uint32_t>(e), i);
            getGripKnots(*mSurface, static_cast<uint32_t>(g), piece.mKnots);
            restartGrip(g, std::move(piece));
        }
    }
    for (const auto& [f, v] : mFaceVerts) {
        const int32_t g = grips.getVertGrip(v);
        handled.insert(v);
        if (g < 0)
            continue;
        acceptIfNew(g);
        BFun piece;
        piece.mComb = *mCombCache.getComb(static_cast<uint32_t>(f));
        getGripKnots(*mSurface, static_cast<uint32_t>(g), piece.mKnots);
        restartGrip(g, std::move(piece));
    }
    for (const int32_t g : mCompositeGrips) {
        if (!grips.isGripAlive(g))
            continue;
        acceptIfNew(g);
        BFun piece;
        piece.mComb = *mCombCache.getCompositeComb(static_cast<uint32_t>(g));
        getGripKnots(*mSurface, static_cast<uint32_t>(g), piece.mKnots);
        restartGrip(g, std::move(piece));
        handled.insert(grips.getGripVert(g));
    }
    for (auto& [g, pieces] : refined) {
        if (handled.count(grips.getGripVert(g)) && !madeAtOuterVerts.count(g))
            continue;
        acceptIfNew(g);
        for (BFun& piece : pieces)
            addPiece(g, std::move(piece));
    }
    for (const int32_t g : madeAndUntouched)
        if (!handled.count(grips.getGripVert(g)) || madeAtOuterVerts.count(g))
            acceptIfNew(g);
    // Back after the step's points have their combinations: the plan cycles after the step
    // refine them against the subdivided mesh like any other pending piece, so that every part
    // reaches its taker whole, points the step replaced included.
    for (const auto& [g, pieces] : loose) {
        if (!grips.isGripAlive(g)) {
            mDroppedPieces += static_cast<int32_t>(pieces.size());
            continue;
        }
        for (const BFun& piece : pieces)
            addPiece(g, piece);
    }
}

ExactInsertion::PieceMap ExactInsertion::takeUnfittedPieces()
{
    PieceMap out;
    const double tol = tolerance();
    for (auto& [g, pieces] : mPending) {
        KnotVector mesh;
        getGripKnots(*mSurface, static_cast<uint32_t>(g), mesh);
        if (mesh.size() == 0)
            continue;
        const auto fits = [&](const BFun& piece) {
            for (int32_t d = 0; d < 4; ++d)
                for (int32_t i = 0; i < 2; ++i) {
                    const double J = piece.mKnots.getInterval(d, i);
                    const double K = mesh.getInterval(d, i);
                    if (J != -1.0 && K != -1.0 && std::abs(J - K) > tol)
                        return false;
                }
            return true;
        };
        const auto firstLoose = std::stable_partition(pieces.begin(), pieces.end(), fits);
        if (firstLoose == pieces.end())
            continue;
        std::vector<BFun>& into = out[g];
        into.assign(std::make_move_iterator(firstLoose), std::make_move_iterator(pieces.end()));
        pieces.erase(firstLoose, pieces.end());
    }
    return out;
}

void ExactInsertion::growEdgePointSpokes(TopologyManip& manip)
{
    FnGrip grips(*mSurface);
    for (const auto& [edge, v] : mEdgeVerts) {
        const int32_t n = mCombCache.edgeCombCount(static_cast<uint32_t>(edge));
        VertCompass compass(mSurface, v);
        if (!compass.isValid())
            continue;
        compass.seekEdge(edge);
        if (compass.isDone())
            continue;
        const int32_t s = compass.getCompass();
        const VertHandle vert(v, mSurface);
        // Each growth widens the sector by one grip; a spoke that stops growing ends it.
        for (int32_t round = 0; round <= n && grips.getSectorSpan(v, s) < n; ++round) {
            const int32_t spanBefore = grips.getSectorSpan(v, s);
            vert.updateValence();
            const int32_t c = vert.compassCount();
            const int32_t a = nonNegativeMod(s + 1, c);
            const int32_t b = nonNegativeMod(s - 1, c);
            const MeshWalker walker(vert, a, 0, 0);
            const bool faceA = walker.hasLinkOrFaceAhead();
            const bool faceB = walker.isValid() && walker.turned(2).hasLinkOrFaceAhead();
            const CompoundGrip& compound = grips.getCompoundGrip(v);
            const bool hasCompound = compound.Valence != 0;
            const int32_t lenA = hasCompound && a < compound.Valence ? compound.spokeLength(a) + 1 : 1;
            const int32_t lenB = hasCompound && b < compound.Valence ? compound.spokeLength(b) + 1 : 1;
            const int32_t spoke = (!faceA || (lenB < lenA && faceB)) ? b : a;
            grips.reshapeSpoke(manip, vert, spoke, 1);
            if (grips.getSectorSpan(v, s) == spanBefore)
                break;
        }
    }
}

} // namespace cx4
