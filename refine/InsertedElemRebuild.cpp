#include "refine/InsertedElemRebuild.h"

#include "bfun/BFunShapeTable.h"
#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/FreedMemory.h"
#include "foundation/ScratchVector.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "navigation/GripSupport.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/StarReadMemo.h"
#include "refine/FarGripChains.h"
#include "refine/InsertedPieceMemo.h"
#include "refine/InsertionContext.h"
#include "refine/RefinementPrints.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"
#include "surface/VertRingMemo.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cx4 {

namespace {

bool near(double x, double y, double tol) { return x == y || (x <= y + tol && y - tol <= x); }

// A piece with its box as the scratch table holds it: the sorts and merge passes compare
// boxes far more often than the boxes change.
struct BoxedPair {
    ElemPair pair;
    ElemBox box;
};

// Orders pieces by face, then by the box's low corner in the first parameter (within the
// tolerance), then in the other; T first, or S first when mSFirst.
struct ElemBoxLess {
    double mTol;
    bool mSFirst;
    bool operator()(const BoxedPair& a, const BoxedPair& b) const
    {
        if (a.pair.face != b.pair.face)
            return a.pair.face < b.pair.face;
        const ElemBox& A = a.box;
        const ElemBox& B = b.box;
        const double a1 = mSFirst ? A.minS : A.minT, b1 = mSFirst ? B.minS : B.minT;
        if (!near(a1, b1, mTol))
            return a1 < b1;
        return mSFirst ? A.minT < B.minT : A.minS < B.minS;
    }
};

FullElem defaultRecord(uint32_t grip, uint32_t face)
{
    FullElem r;
    r.grip = grip;
    r.face = face;
    return r;
}

ElemBox shiftedBox(const ParamBox& box, double u, double v)
{
    return ElemBox{box.sMin + u, box.sMax + u, box.tMin + v, box.tMax + v};
}

// Whether the two pieces have one shape and one origin (turns exactly, position within tol).
bool samePiece(const ElementStore& store, ElementIndex a, ElementIndex b, double tol)
{
    const ElemOrigin oa = store.getOrigin(a);
    const ElemOrigin ob = store.getOrigin(b);
    return store.getShape(a) == store.getShape(b) && oa.turn == ob.turn && near(oa.u, ob.u, tol) &&
           near(oa.v, ob.v, tol);
}

// One merge pass over pairs sorted by ElemBoxLess: alongS joins boxes that continue each other
// in S, else in T. A continuation is looked for through the whole row (same face, same first
// sort key), not only next door: pieces of one grip on the same cells sort in the order the
// refined mesh numbers them, and the result must not depend on that numbering.
void mergePass(ElementStore& scratch, double tol, std::vector<BoxedPair>& pairs, bool alongS)
{
    std::size_t i = 0;
    while (i < pairs.size()) {
        const ElemPair& p = pairs[i].pair;
        const ElemBox P = pairs[i].box;
        const double row = alongS ? P.minT : P.minS;
        bool merged = false;
        for (std::size_t j = i + 1; j < pairs.size(); ++j) {
            const ElemPair& c = pairs[j].pair;
            const ElemBox C = pairs[j].box;
            if (c.face != p.face || !near(alongS ? C.minT : C.minS, row, tol))
                break;
            const bool fits = alongS ? near(P.maxT, C.maxT, tol) && near(P.maxS, C.minS, tol)
                                     : near(P.maxS, C.maxS, tol) && near(P.maxT, C.minT, tol);
            if (!fits || !samePiece(scratch, p.elem, c.elem, tol))
                continue;
            const ElemBox joined = alongS ? ElemBox{P.minS, C.maxS, P.minT, P.maxT} : ElemBox{P.minS, P.maxS, P.minT, C.maxT};
            scratch.setBox(p.elem, joined);
            pairs[i].box = scratch.getBox(p.elem);
            scratch.removeElem(c.elem);
            pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(j));
            merged = true;
            break;
        }
        if (!merged)
            ++i; // else p against what follows it now
    }
}

// The piece's cells of a face with a reflex corner: the face box cut at every reflex
// corner, each cell kept when it lies in the face and meets the piece's support.
void addReflexCells(Geometry& surface, IFacePos& face, const FullElem& base, double u, double v,
                    ElementStore& scratch, std::vector<ElemPair>& pairs)
{
    const double tol = surface.tolerance();
    const ParamBox box = face.getParamBox();
    std::vector<double> sLines;
    std::vector<double> tLines;
    for (const double x : {box.sMin, box.sMax})
        insertSortedUnique(sLines, x, 0.0);
    for (const double y : {box.tMin, box.tMax})
        insertSortedUnique(tLines, y, 0.0);
    const int32_t links = face.getLinkCount();
    for (int32_t k = 0; k < links; ++k) {
        if (face.getLinkKind(k) != 2)
            continue;
        const Point<2, double, 1> at = face.getPosAt(k);
        insertSortedUnique(sLines, at.x, 0.0);
        insertSortedUnique(tLines, at.y, 0.0);
    }

    ParamBox support;
    if (base.shape != kNoElem && static_cast<int32_t>(base.shape) < BFunShapeTable::instance().size()) {
        const ParamBox local = BFunShapeTable::instance().knots(static_cast<int32_t>(base.shape)).getSupport();
        const IndexFrame frame(base.origin.u, base.origin.v, static_cast<int32_t>(base.origin.turn));
        frame.transformSegment(local.sMin, local.sMax, local.tMin, local.tMax, support);
    }
    for (std::size_t i = 0; i + 1 < sLines.size(); ++i) {
        for (std::size_t j = 0; j + 1 < tLines.size(); ++j) {
            ParamBox cell(ST_PARAMETER, sLines[i], sLines[i + 1], tLines[j], tLines[j + 1]);
            if (!face.containsBox(cell))
                continue;
            FullElem r = base;
            r.box = ElemBox{sLines[i] + u, sLines[i + 1] + u, tLines[j] + v, tLines[j + 1] + v};
            if (r.box.minS < support.sMax - tol && r.box.minT < support.tMax - tol && r.box.maxS > support.sMin + tol &&
                r.box.maxT > support.tMin + tol) {
                const ElementIndex added = scratch.addElemRecord(r, kNoElem);
                pairs.push_back({r.face, added});
            }
        }
    }
}

// The echoes that laying each grip's records will make: one per record and further grip of the
// grip's combination (about a dozen per record on a triangle mesh, where every refined grip
// combines a star's ring). The compaction writes them into a list reserved for all of them
// at once, instead of one that grows through copies of itself.
uint64_t echoCount(const InsertionContext& context, const std::map<int32_t, Comb>& combs,
                   const InsertedPieceMemo* memo)
{
    uint64_t echoes = 0;
    const ElementStore& scratch = context.mScratch;
    const uint64_t bound = scratch.maxListSize() * kElemListCount + 1;
    for (const int grip : context.mGrips) {
        const auto g = static_cast<uint32_t>(grip);
        const auto found = combs.find(grip);
        const int32_t terms = found == combs.end() ? 0 : found->second.size();
        const uint64_t further = terms < 2 ? 0 : static_cast<uint64_t>(terms) - 1;
        if (further == 0)
            continue;
        uint64_t records = 0;
        if (const InsertedPieceMemo::Pieces* kept = memo ? memo->reused(g) : nullptr) {
            records = static_cast<uint64_t>(kept->recordCount);
        } else {
            for (ElementIndex e = scratch.headLookup(scratch.gripHeads(), g);
                 e != kNoElem && scratch.exists(e) && records < bound; e = scratch.getNextOnGrip(e))
                ++records;
        }
        echoes += records * further;
    }
    return echoes;
}

// False, box untouched, for a face with a reflex corner.
bool readPlainBox(const CorvexSurface& mesh, int32_t face, ParamBox& box)
{
    IFacePos walk(&mesh, face, 0);
    if (walk.hasReflexCorner())
        return false;
    box = walk.getParamBox();
    return true;
}

// On the unrefined mesh: the grips that keep Elems on a face this refinement cut otherwise than
// the last one did. The refinement dropped nothing there (it leaves such a face alone when the
// line that cut it then is gone), so those Elems were laid on the other cut.
void collectStaleGrips(CorvexSurface& mesh, InsertedPieceMemo& memo, const std::set<int>& laid)
{
    std::vector<uint32_t>& stale = memo.staleGrips();
    stale.clear();
    const ElementStore& store = FnBFun(&mesh).get()->elemCache();
    const FnGrip grips(mesh);
    const uint64_t bound = store.maxListSize() * kElemListCount + 1;
    for (const int32_t face : memo.changedFaces()) {
        if (!isLiveFace(mesh, face))
            continue;
        uint64_t steps = 0;
        for (ElementIndex e = store.headLookup(store.faceHeads(), static_cast<uint32_t>(face));
             e != kNoElem && store.exists(e) && steps < bound; e = store.getNextOnFace(e), ++steps) {
            const uint32_t grip = store.getGrip(e);
            if (!laid.contains(static_cast<int>(grip)) && grips.isGripAlive(static_cast<int32_t>(grip)))
                stale.push_back(grip);
        }
    }
    std::sort(stale.begin(), stale.end());
    stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
}

// While the grip's Elems stand on the refined mesh: the unrefined faces whose refinement its
// laying read, as the faces its pieces lie on and the faces round its vertex grown by the
// rings a laying reads past them.
void noteGripReads(Geometry& surface, const RefinementPrints& prints, InsertedPieceMemo& memo, uint32_t grip)
{
    const CorvexSurface& mesh = asSurface(surface);
    ScratchVector<int32_t> seedList;
    std::vector<int32_t>& seeds = *seedList;
    const ElementStore& store = FnBFun(&surface).get()->elemCache();
    const uint64_t bound = store.maxListSize() * kElemListCount + 1;
    uint64_t steps = 0;
    for (ElementIndex e = store.headLookup(store.gripHeads(), grip); e != kNoElem && store.exists(e) && steps < bound;
         e = store.getNextOnGrip(e), ++steps)
        seeds.push_back(static_cast<int32_t>(store.getFace(e)));
    const int32_t vert = FnGrip(mesh).getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(mesh, vert))
        return;
    const VertStar star(&mesh, vert);
    for (int32_t j = 0; j < star.size(); ++j)
        if (const int32_t f = linkOrNone(mesh, star.linkAt(j)).Face; f >= 0)
            seeds.push_back(f);
    std::sort(seeds.begin(), seeds.end());
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
    std::vector<int32_t> reads;
    if (prints.originsAround(seeds, InsertedPieceMemo::kReadRings, reads))
        memo.noteReads(grip, std::move(reads));
}

} // namespace

FaceBoxMemo::FaceBoxMemo(const CorvexSurface& mesh) : mMesh(mesh), mStamp(mesh.elementCounter()) {}

FaceBoxMemo::Entry* FaceBoxMemo::entry(int32_t face)
{
    if (face < 0)
        return nullptr;
    if (mMesh.elementCounter() != mStamp) {
        // Entries of older generations read as unknown: nothing to clear.
        mStamp = mMesh.elementCounter();
        ++mGeneration;
    }
    const auto k = static_cast<std::size_t>(face);
    if (k >= mEntries.size())
        mEntries.resize(std::max(k + 1, mMesh.faces().size()));
    Entry& known = mEntries[k];
    if (known.generation != mGeneration) {
        known = Entry{};
        known.generation = mGeneration;
    }
    return &known;
}

bool FaceBoxMemo::plainBox(int32_t face, ParamBox& box)
{
    Entry* known = entry(face);
    if (!known)
        return readPlainBox(mMesh, face, box);
    if (known->reflex == -1) {
        known->hasBox = readPlainBox(mMesh, face, known->box);
        known->reflex = known->hasBox ? 0 : 1;
    }
    if (known->reflex == 1)
        return false;
    box = known->box;
    return true;
}

ParamBox FaceBoxMemo::box(int32_t face)
{
    Entry* known = entry(face);
    if (!known)
        return IFacePos(&mMesh, face, 0).getParamBox();
    if (!known->hasBox) {
        IFacePos walk(&mMesh, face, 0);
        known->reflex = walk.hasReflexCorner() ? 1 : 0;
        known->box = walk.getParamBox();
        known->hasBox = true;
    }
    return known->box;
}

FacePlaceTable::FacePlaceTable(ChangeTracker& tracker)
{
    // A log grown since is read first, as a lookup would read it.
    if (!tracker.isFrozen())
        tracker.rebuild();
    mUntrackable = !tracker.isTrackable();
    if (mUntrackable)
        return;
    const auto& entries = tracker.entries();
    if (entries.empty() || entries.rbegin()->first < 0)
        return;
    mRows.resize(static_cast<std::size_t>(entries.rbegin()->first) + 1);
    for (const auto& [face, entry] : entries) {
        if (face < 0)
            continue;
        Row& row = mRows[static_cast<std::size_t>(face)];
        row.origin = entry.origin;
        row.place = {entry.u, entry.v, entry.su, entry.sv};
    }
}

int32_t collectInsertedPieces(Geometry& surface, ChangeTracker& tracker, ElementStore& scratch, uint32_t grip,
                              std::vector<ElemPair>& pairs, FaceBoxMemo* boxes, const FacePlaceTable* places)
{
    int32_t unplaced = 0;
    CorvexSurface& mesh = asSurface(surface);
    FnBFun fn(&surface);
    FnPatch patches(&surface);
    const ElementStore& store = fn.get()->elemCache();
    // Read first: detaching grids below changes the records, never the grip's chain.
    ScratchVector<ElementIndex> elemList;
    std::vector<ElementIndex>& elems = *elemList;
    const uint64_t bound = store.maxListSize() * kElemListCount + 1;
    for (ElementIndex e = store.headLookup(store.gripHeads(), grip); e != kNoElem && store.exists(e) && elems.size() < bound;
         e = store.getNextOnGrip(e))
        elems.push_back(e);

    for (const ElementIndex e : elems) {
        const auto refinedFace = static_cast<int32_t>(store.getFace(e));
        ChangeTracker::FacePlace place;
        const int32_t origin = places ? places->origin(refinedFace, place)
                                      : tracker.trackPlacedElement(refinedFace, place).index();
        if (origin == -1)
            continue; // no face of the unrefined mesh to carry the piece to
        const double u = place.u;
        const double v = place.v;
        FullElem r = defaultRecord(grip, static_cast<uint32_t>(origin));

        if (store.hasGrid(e)) {
            const uint32_t grid = store.getGrid(e);
            patches.offsetGridKnots(static_cast<int32_t>(grid), u, v, place.su, place.sv);
            r.grid = grid;
            r.scale = store.getScale(e);
            if (PatchGridHandle(&surface, static_cast<int32_t>(grid)).patchCount() > 0) {
                fn.setElemGrid(e, kNoElem);
                patches.setGridParent(static_cast<int32_t>(grid), -1);
                scratch.addElemRecord(r, kNoElem);
            }
            continue;
        }

        // A plain piece's knots are a shift of its face's frame, never a scale of it.
        if (!place.isShift()) {
            ++unplaced;
            continue;
        }
        r.shape = store.getShape(e);
        const ElemOrigin o = store.getOrigin(e);
        const int32_t turns = static_cast<int32_t>(o.turn);
        r.origin = ElemOrigin{o.u + u, o.v + v, static_cast<uint32_t>(((turns % 4) + 4) % 4)};
        r.scale = store.getScale(e);
        ParamBox box;
        if (boxes ? boxes->plainBox(refinedFace, box) : readPlainBox(mesh, refinedFace, box)) {
            r.box = shiftedBox(box, u, v);
            const ElementIndex added = scratch.addElemRecord(r, kNoElem);
            pairs.push_back({r.face, added});
        } else {
            IFacePos face(&mesh, refinedFace, 0);
            addReflexCells(surface, face, r, u, v, scratch, pairs);
        }
    }
    return unplaced;
}

void mergeInsertedPieces(ElementStore& scratch, double tol, std::vector<ElemPair>& pairs)
{
    std::vector<BoxedPair> boxed;
    boxed.reserve(pairs.size());
    for (const ElemPair& p : pairs)
        boxed.push_back({p, scratch.getBox(p.elem)});
    std::sort(boxed.begin(), boxed.end(), ElemBoxLess{tol, false});
    mergePass(scratch, tol, boxed, true);
    std::sort(boxed.begin(), boxed.end(), ElemBoxLess{tol, true});
    mergePass(scratch, tol, boxed, false);
    pairs.clear();
    for (const BoxedPair& b : boxed)
        pairs.push_back(b.pair);
}

void distributeInsertedRecords(Geometry& surface, const std::vector<FullElem>& records,
                               const std::map<int32_t, Comb>& combs, uint32_t grip, FaceBoxMemo* boxes)
{
    const double tol = surface.tolerance();
    CorvexSurface& mesh = asSurface(surface);
    ElementStore& table = FnBFun(&surface).get()->elemCache();

    ScratchVector<std::pair<uint32_t, double>> termList, echoList;
    std::vector<std::pair<uint32_t, double>>& terms = *termList;
    const auto found = combs.find(static_cast<int32_t>(grip));
    if (found != combs.end()) {
        for (const auto& term : found->second)
            terms.emplace_back(static_cast<uint32_t>(term.key), term.value);
    }
    if (terms.empty())
        terms.emplace_back(grip, 1.0);

    // Each record is stored as compaction would store it, its echoes behind it on the face
    // (the last term first, as compacting echoes added one by one right after it leaves them):
    // written once, never as a full Elem first.
    std::vector<std::pair<uint32_t, double>>& echoes = *echoList;
    echoes.reserve(terms.size());
    for (FullElem r : records) {
        if (r.grid == kNoElem) {
            const auto face = static_cast<int32_t>(r.face);
            const ParamBox whole = boxes ? boxes->box(face) : IFacePos(&mesh, face, 0).getParamBox();
            if (near(r.box.minS, whole.sMin, tol) && near(r.box.maxS, whole.sMax, tol) &&
                near(r.box.minT, whole.tMin, tol) && near(r.box.maxT, whole.tMax, tol))
                r.box = ElemBox{};
        }
        const double scale = r.scale;
        static_cast<ElemLinks&>(r) = ElemLinks{};
        r.grip = terms.front().first;
        r.scale = scale * terms.front().second;
        echoes.clear();
        for (std::size_t k = terms.size(); k-- > 1;)
            echoes.emplace_back(terms[k].first, scale * terms[k].second);
        table.addCompactRecord(r, echoes);
    }
}

void distributeInsertedPieces(Geometry& surface, ElementStore& scratch, const std::map<int32_t, Comb>& combs,
                              uint32_t grip, FaceBoxMemo* boxes)
{
    ScratchVector<FullElem> recordList;
    std::vector<FullElem>& records = *recordList;
    const uint64_t bound = scratch.maxListSize() * kElemListCount + 1;
    for (ElementIndex e = scratch.headLookup(scratch.gripHeads(), grip);
         e != kNoElem && scratch.exists(e) && records.size() < bound; e = scratch.getNextOnGrip(e)) {
        records.push_back(scratch.expandElem(e));
        // The grid goes with the laid record.
        if (records.back().grid != kNoElem)
            scratch.setGrid(e, kNoElem);
    }
    distributeInsertedRecords(surface, records, combs, grip, boxes);
}

namespace {

// A refinement of this many records or more is large: what it freed is handed back to the
// system (about 65-150 ms at 3 million records, too much for an edit's small refinement).
constexpr int64_t kReturnPagesAfter = int64_t{1} << 20;

// rebuildInsertedElements but for the last hand-back; rolledBack: the records taken back.
bool layAndDistribute(InsertionContext& context, TopologyManip::Mark mark, const InsertedElemSteps& steps,
                      int64_t& rolledBack)
{
    if (!steps.collectPendingGrips)
        throw cxex("Rebuild of inserted elements: the pending-grip collection is not installed", cxex::InvalidOperation);
    if (!steps.rebuildElems)
        throw cxex("Rebuild of inserted elements: the blending-function element rebuild is not installed", cxex::InvalidOperation);
    TopologyManip& manip = *context.mManip;
    Geometry& surface = *manip.geometry();
    ChangeTracker tracker(manip);
    const double tol = surface.tolerance();
    std::map<int32_t, Comb> combs;
    tracker.replayGripCombs(combs);
    context.mGrips.clear();
    steps.collectPendingGrips(surface, context.mGrips);
    tracker.rebuild();
    context.mScratch.clear();

    const int32_t held =
        steps.far && steps.focus ? steps.far->hold(asSurface(surface), *steps.focus, combs, context.mGrips) : 0;
    InsertedPieceMemo* memo = steps.memo;
    // Read while the refined mesh stands: the plan's fingerprints, and the faces each grip laid reads.
    std::optional<RefinementPrints> prints;
    if (memo) {
        prints.emplace(asSurface(surface), tracker);
        if (!memo->plan(asSurface(surface), *prints, context.mGrips, steps.focus, &combs))
            return false;
        memo->noteHeld(held);
    }

    // A log the tracker cannot follow would carry no piece back: every grip laid here would be
    // left without Elems over a surface that reads as updated.
    if (!tracker.isTrackable()) {
        const auto lost = std::count_if(context.mGrips.begin(), context.mGrips.end(), [&](int grip) {
            return !(memo && memo->reused(static_cast<uint32_t>(grip)));
        });
        if (lost > 0) {
            manip.rollbackTo(mark);
            throw cxex("Rebuild of inserted elements: the refinement changed faces the change log cannot follow "
                       "back; " +
                           std::to_string(lost) + " grips would be left without Elems",
                       cxex::UnhandledCase);
        }
    }

    // A large refinement's searches and edits leave freed pages resident in the heap, which
    // the lay's lists do not all fit in: at 40,000 faces with stars handing them back first
    // takes about 20 MB off the lay's end.
    if (int64_t{manip.manipCount()} - mark.manips >= kReturnPagesAfter)
        returnFreedPages();
    std::vector<ElemPair> pairs;
    int32_t unplaced = 0;
    {
        // The refined mesh stands while the grips are laid: their support walks share what they
        // read. The memos go with the loop, before the rollback: at 40,000 faces with stars they
        // hold about 160 MB, which the distribution's own growth would add to.
        const GripSupportMemo supportMemo(&asSurface(surface));
        const VertRingMemo rings(&asSurface(surface));
        const StarReadMemo starReads(&asSurface(surface));
        FaceBoxMemo refinedBoxes(asSurface(surface));
        const FacePlaceTable places(tracker);
        for (const int grip : context.mGrips) {
            pairs.clear();
            const auto g = static_cast<uint32_t>(grip);
            if (memo && memo->reused(g)) {
                // Its knots on the refined mesh are cached as laying it would cache them.
                KnotVector knots;
                getGripKnots(surface, g, knots);
                continue;
            }
            steps.rebuildElems(surface, g);
            if (memo && memo->wantsReads(g))
                noteGripReads(surface, *prints, *memo, g);
            unplaced += collectInsertedPieces(surface, tracker, context.mScratch, g, pairs, &refinedBoxes, &places);
            mergeInsertedPieces(context.mScratch, tol, pairs);
            context.mScratch.encodeOrigins();
            context.mScratch.compact();
            FnBFun(&surface).removeGripElems(g);
        }
    }
    // The lay's cut searches kept their crossings for the refined mesh, which no search reads
    // again: their room goes before the distribution grows the store.
    FnBFun(&surface).get()->starCache().dropKeptCrossings();

    prints.reset();
    rolledBack = int64_t{manip.manipCount()} - mark.manips;
    manip.rollbackTo(mark);
    // The refinement's log is not read again in this update: its room goes before the
    // distribution grows the store.
    manip.releaseUnusedRoom();
    // Its mesh, log and lay memos leave the heap's free pages resident too, and the
    // distribution's lists do not fit in them: at 40,000 faces with stars they stood beside
    // those lists, 170 MB over the live data.
    if (rolledBack >= kReturnPagesAfter) {
        // The lists the refinement grew keep its written pages past their ends.
        CorvexSurface& mesh = asSurface(surface);
        mesh.faces().shrinkToFit();
        mesh.edges().shrinkToFit();
        mesh.verts().shrinkToFit();
        mesh.links().shrinkToFit();
        FnBFun(&surface).get()->bfunCache().releaseUnusedRoom();
        returnFreedPages();
    }
    if (memo)
        collectStaleGrips(asSurface(surface), *memo, context.mGrips);
    if (unplaced > 0) {
        // Nothing is laid: the grids carried so far go with their records.
        FnPatch patches(&surface);
        for (const int grip : context.mGrips) {
            const ElementStore& scratch = context.mScratch;
            const uint64_t bound = scratch.maxListSize() * kElemListCount + 1;
            uint64_t steps = 0;
            for (ElementIndex e = scratch.headLookup(scratch.gripHeads(), static_cast<uint32_t>(grip));
                 e != kNoElem && scratch.exists(e) && steps < bound; e = scratch.getNextOnGrip(e), ++steps)
                if (scratch.hasGrid(e))
                    patches.deleteGrid(static_cast<int32_t>(scratch.getGrid(e)));
        }
        context.mScratch.clear();
        throw cxex("Rebuild of inserted elements: " + std::to_string(unplaced) +
                       " plain pieces lie on faces the refinement cut to a scaled frame; their grips would be left "
                       "without Elems",
                   cxex::UnhandledCase);
    }
    if (held > 0)
        steps.far->putBack(surface);
    const uint64_t echoes = echoCount(context, combs, memo);

    ElementStore& store = FnBFun(&surface).get()->elemCache();
    // The records are laid compact: full Elems left from before are compacted first, as they
    // would have been ahead of the laid ones.
    store.compact();
    // The slots the update's drops freed are taken first: after a read's update the list has
    // no room beyond them, and reserving past them would copy the whole list.
    const uint64_t free = store.freeSlots(kEchoElemList);
    store.reserve(kEchoElemList, store.listSize(kEchoElemList) + (echoes > free ? echoes - free : 0));
    FaceBoxMemo boxes(asSurface(surface));
    for (const int grip : context.mGrips) {
        const auto g = static_cast<uint32_t>(grip);
        if (const InsertedPieceMemo::Pieces* kept = memo ? memo->reused(g) : nullptr) {
            distributeInsertedRecords(surface, InsertedPieceMemo::restore(surface, *kept), combs, g, &boxes);
        } else {
            // Copied once the refined mesh is rolled back: the copies take the memory it held,
            // not more. A grip that gets again the pieces it had changes none of its faces.
            if (memo && !memo->keep(surface, g, context.mScratch, combs)) {
                const ElementStore& scratch = context.mScratch;
                const uint64_t bound = scratch.maxListSize() * kElemListCount + 1;
                uint64_t steps = 0;
                for (ElementIndex e = scratch.headLookup(scratch.gripHeads(), g);
                     e != kNoElem && scratch.exists(e) && steps < bound; e = scratch.getNextOnGrip(e), ++steps)
                    memo->touch(scratch.getFace(e));
            }
            distributeInsertedPieces(surface, context.mScratch, combs, g, &boxes);
        }
        context.mScratch.removeGripElems(g, nullptr);
    }
    return true;
}

} // namespace

bool rebuildInsertedElements(InsertionContext& context, TopologyManip::Mark mark, const InsertedElemSteps& steps)
{
    int64_t rolledBack = 0;
    const bool laid = layAndDistribute(context, mark, steps, rolledBack);
    // The distribution's lists and the combinations and change tracking it read, once freed,
    // would stay resident under the surface's conversion that follows an import (about
    // 90 MB at 40,000 faces with stars).
    if (laid && rolledBack >= kReturnPagesAfter)
        returnFreedPages();
    return laid;
}

} // namespace cx4
