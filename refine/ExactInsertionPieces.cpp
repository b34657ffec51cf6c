// The piece lists of exact refinement: per grip the terms its old blending function has been
// split into so far, pending until they fit the mesh, then accepted.
#include "refine/ExactInsertion.h"

#include "bfun/BFunDependents.h"
#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "foundation/ScratchVector.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace cx4 {

namespace {

// Same S count, same length, every interval within the tolerance.
bool sameKnots(const KnotVector& a, const KnotVector& b, double tol)
{
    return a.equals(b, tol);
}

// The grip's whole present function as one piece.
void appendOwnPiece(CorvexSurface& surface, int32_t grip, std::vector<BFun>& pieces)
{
    // The knots come from the mesh as it stands at the call, so this has to run before an edit
    // changes them. The combination is then set to the grip itself with weight 1.0, the state
    // before anything is split off.
    pieces.emplace_back();
    getGripBFun(surface, static_cast<uint32_t>(grip), pieces.back());
    pieces.back().mComb = Comb(&surface, grip, 1.0);
}

} // namespace

// A mark alone counts as holding a function, so acceptIfNew leaves a grip marked kOwnPiece as it
// is instead of giving it an empty entry.
bool ExactInsertion::hasBFuns(int32_t grip) const
{
    return markOf(grip) != kUnmarked || mPending.count(grip) != 0 || mAccepted.count(grip) != 0;
}

// Afterwards the grip has an entry in mPending, none in mAccepted, and no mark. An accepted list
// moves back whole, so parts gathered earlier are tested again rather than lost.
void ExactInsertion::ensurePending(int32_t grip)
{
    if (mPending.count(grip))
        return;
    auto accepted = mAccepted.find(grip);
    if (accepted != mAccepted.end()) {
        mPending[grip].swap(accepted->second);
        mAccepted.erase(accepted);
        return;
    }
    // Read before it is cleared, because it decides below whether the new list starts empty.
    const uint8_t mark = markOf(grip);
    clearMark(grip);
    // A pend comes before an edit: in the nested test the step's own entry is taken too,
    // while the grip's knots are still those it was marked with.
    if (mOuterMarks)
        keepOwnPiece(grip);
    std::vector<BFun>& pieces = mPending[grip];
    // Only kNoPieces leaves the list empty. A grip without a mark gets its own function just as
    // one marked kOwnPiece does.
    if (mark != kNoPieces)
        appendOwnPiece(*mSurface, grip, pieces);
}

// Outside the nested test this turns a kOwnPiece mark into a pending entry. Inside it, refineFaces
// has swapped the outer lists away, and the entry goes into those, leaving the nested ones
// untouched.
void ExactInsertion::keepOwnPiece(int32_t grip)
{
    if (!mOuterMarks) {
        if (markOf(grip) == kOwnPiece)
            ensurePending(grip);
        return;
    }
    std::vector<uint8_t>& marks = *mOuterMarks;
    if (grip < 0 || static_cast<std::size_t>(grip) >= marks.size() ||
        marks[static_cast<std::size_t>(grip)] != kOwnPiece)
        return;
    // Cleared so that a second call returns above; appending the function twice would count it
    // twice.
    marks[static_cast<std::size_t>(grip)] = kUnmarked;
    appendOwnPiece(*mSurface, grip, (*mOuterPending)[grip]);
}

// Fills alive with 1 for each live grip and 0 for the rest; refineFaces keeps it as its record of
// the grips at the step's start. A mark stands in for an entry until something pends the grip, so
// no function is built here.
void ExactInsertion::markOwnPieces(std::vector<uint8_t>& alive)
{
    const FnGrip grips(*mSurface);
    const auto count = static_cast<std::size_t>(std::max(grips.getGripCount(), 0));
    alive.assign(count, 0);
    if (mMarks.size() < count)
        mMarks.resize(count, kUnmarked);
    for (std::size_t g = 0; g < count; ++g) {
        if (!grips.isGripAlive(static_cast<int32_t>(g)))
            continue;
        alive[g] = 1;
        // An existing kNoPieces stays, otherwise a grip whose function was already handed on would
        // get it back.
        if (mMarks[g] == kUnmarked)
            mMarks[g] = kOwnPiece;
    }
    // Grips with entries keep them, unmarked.
    for (const PieceMap* map : {&mPending, &mAccepted})
        for (const auto& entry : *map)
            clearMark(entry.first);
}

// Answers the dependents collection for grips that already have a pending entry. Setting mDeferred
// tells the undefer calls that there is something to take back.
bool ExactInsertion::deferIfPending(uint32_t grip)
{
    if (!mPending.count(static_cast<int32_t>(grip)))
        return false;
    mDeferred = true;
    return true;
}

// mDeferred stays set, since other grips may still be deferred; undeferAll resets it.
void ExactInsertion::undeferGrip(int32_t grip)
{
    if (!mDeferred)
        return;
    if (auto* ext = dynamic_cast<ExBFun*>(mSurface->findExtension(ExBFun::kTypeId)))
        ext->undeferFunction(static_cast<uint32_t>(grip));
}

void ExactInsertion::undeferAll()
{
    if (!mDeferred)
        return;
    mDeferred = false;
    if (auto* ext = dynamic_cast<ExBFun*>(mSurface->findExtension(ExBFun::kTypeId)))
        ext->undeferAllFunctions();
}

// With no entry and no mark left, getGripComb again answers with the grip itself at weight 1.0.
void ExactInsertion::forgetGrip(int32_t grip)
{
    undeferGrip(grip);
    mPending.erase(grip);
    mAccepted.erase(grip);
    clearMark(grip);
}

void ExactInsertion::acceptGrip(int32_t grip)
{
    auto pending = mPending.find(grip);
    if (pending == mPending.end())
        return;
    // Any earlier accepted list is replaced, not extended. The swap hands over the pieces without
    // copying them.
    std::vector<BFun>& accepted = mAccepted[grip];
    accepted.clear();
    accepted.swap(pending->second);
    mPending.erase(pending);
    undeferGrip(grip);
}

// The empty entry says the grip holds nothing. Without it, ensurePending would later give the grip
// its own function on top of the parts it receives.
void ExactInsertion::acceptIfNew(int32_t grip)
{
    if (!hasBFuns(grip))
        mAccepted[grip];
}

// Returns the index of the piece merged into, or -1 if none has the same knots. The grip is pended
// first, so its own function is in the list before a part is added. For a grip marked kNoPieces
// the list is empty: the first part gets -1 and addPiece stores it at 0, and a second with equal
// knots returns 0.
int32_t ExactInsertion::mergePiece(int32_t grip, const BFun& piece)
{
    ensurePending(grip);
    std::vector<BFun>& pieces = mPending[grip];
    const double tol = tolerance();
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!sameKnots(pieces[k].mKnots, piece.mKnots, tol))
            continue;
        // += takes the other's surface when this has none and merges terms only from a
        // combination that has one.
        pieces[k].mComb += piece.mComb;
        return static_cast<int32_t>(k);
    }
    return -1;
}

int32_t ExactInsertion::addPiece(int32_t grip, const BFun& piece)
{
    const int32_t merged = mergePiece(grip, piece);
    if (merged >= 0)
        return merged;
    // mergePiece has already made this entry, so the lookup cannot start a list that lacks the
    // grip's own function.
    std::vector<BFun>& pieces = mPending[grip];
    pieces.push_back(piece);
    return static_cast<int32_t>(pieces.size()) - 1;
}

int32_t ExactInsertion::addPiece(int32_t grip, BFun&& piece)
{
    // Binds as a const reference, so the piece is still whole when it is moved below.
    const int32_t merged = mergePiece(grip, piece);
    if (merged >= 0)
        return merged;
    std::vector<BFun>& pieces = mPending[grip];
    pieces.push_back(std::move(piece));
    return static_cast<int32_t>(pieces.size()) - 1;
}

// Unlike addPiece, this discards whatever the grip held and does not add its own function: the
// given piece is the whole combination, and anything kept beside it would be counted twice.
void ExactInsertion::restartGrip(int32_t grip, BFun piece)
{
    clearMark(grip);
    mAccepted.erase(grip);
    std::vector<BFun>& pieces = mPending[grip];
    pieces.clear();
    pieces.push_back(std::move(piece));
}

// Each reference merges with at most one partner, the first with equal knots, and the lower index
// survives. With four pieces, reference 1 matching piece 2 adds 2 into 1, moves piece 3 into slot
// 2 and leaves three.
void ExactInsertion::mergeEqualPieces(const std::vector<PieceRef>& refs)
{
    for (const PieceRef& ref : refs) {
        std::vector<BFun>& pieces = mPending[ref.grip];
        const auto count = static_cast<int32_t>(pieces.size());
        if (ref.piece < 0 || ref.piece >= count)
            continue;
        const double tol = tolerance();
        for (int32_t j = 0; j < count; ++j) {
            if (j == ref.piece || !sameKnots(pieces[j].mKnots, pieces[ref.piece].mKnots, tol))
                continue;
            const int32_t lo = std::min(j, ref.piece);
            const int32_t hi = std::max(j, ref.piece);
            pieces[lo].mComb += pieces[hi].mComb;
            // The last piece fills the gap; references to it by its old index are not fixed.
            if (hi != count - 1)
                pieces[hi] = std::move(pieces.back());
            pieces.pop_back();
            break;
        }
    }
}

// Pends the grips that depend on the face, so their functions are taken before an edit there
// changes them.
void ExactInsertion::pendFace(int32_t face)
{
    const std::function<bool(uint32_t)> deferPending = [this](uint32_t g) { return deferIfPending(g); };
    // The thread's list, lent for the call: a pend reached from ensurePending gets its own.
    ScratchVector<int32_t> gripList;
    std::vector<int32_t>& grips = *gripList;
    // Collected in full before any grip is pended, because deferPending reads mPending and would
    // answer differently if entries appeared during the walk.
    collectFaceDependents(*mSurface, face, grips, deferPending);
    const auto& faces = mSurface->faces();
    const auto& links = mSurface->links();
    if (face >= 0 && face < static_cast<int32_t>(faces.size())) {
        const int32_t start = faces[face].OriginLink;
        // Ends the walk if the ring never returns to its start.
        const auto bound = static_cast<int32_t>(links.size()) + 1;
        int32_t sides = 0;
        int32_t steps = 0;
        for (int32_t l = start; l >= 0 && steps < bound; ++steps) {
            // Offset 0 adds one, offset 2 takes one away, others add nothing. Four links at 0 and
            // one at 1 give 4; five at 0 give 5, and then the grips of every vertex round the face
            // are added as well.
            const uint32_t offset = links[l].Flags & kValenceOffsetMask;
            sides += offset == 0 ? 1 : offset == 2 ? -1 : 0;
            l = links[l].Next;
            if (l == start)
                break;
        }
        if (sides != 4) {
            steps = 0;
            for (int32_t l = start; l >= 0 && steps < bound; ++steps) {
                appendVertGrips(mSurface, links[l].Vert, grips);
                l = links[l].Next;
                if (l == start)
                    break;
            }
        }
    }
    // A grip listed more than once does no harm: ensurePending returns at once for one already
    // pending.
    for (const int32_t g : grips)
        ensurePending(g);
}

// Takes the edge's own dependents and those of the face on each side. A negative Opp ends the
// walk, so a border edge contributes one side.
void ExactInsertion::pendEdge(int32_t edge)
{
    const std::function<bool(uint32_t)> deferPending = [this](uint32_t g) { return deferIfPending(g); };
    // Lent as in pendFace.
    ScratchVector<int32_t> gripList;
    std::vector<int32_t>& grips = *gripList;
    collectEdgeDependents(*mSurface, edge, grips, deferPending);
    const auto& edges = mSurface->edges();
    const auto& links = mSurface->links();
    if (edge >= 0 && edge < static_cast<int32_t>(edges.size())) {
        const int32_t start = edges[edge].Link;
        const auto bound = static_cast<int32_t>(links.size()) + 1;
        int32_t steps = 0;
        for (int32_t l = start; l >= 0 && steps < bound; ++steps) {
            if (links[l].Face >= 0)
                collectFaceDependents(*mSurface, links[l].Face, grips, deferPending);
            l = links[l].Opp;
            if (l == start)
                break;
        }
    }
    for (const int32_t g : grips)
        ensurePending(g);
}

// The sum of the grip's pieces, pending ones first in the lookup. An entry with an empty list
// gives an empty combination, as do kNoPieces and a negative grip; a grip with neither entry nor
// mark stands for itself.
Comb ExactInsertion::getGripComb(int32_t grip) const
{
    const std::vector<BFun>* pieces = nullptr;
    if (auto found = mPending.find(grip); found != mPending.end())
        pieces = &found->second;
    else if (auto kept = mAccepted.find(grip); kept != mAccepted.end())
        pieces = &kept->second;
    if (!pieces)
        return grip < 0 || markOf(grip) == kNoPieces ? Comb(mSurface) : Comb(mSurface, grip, 1.0);
    Comb sum(mSurface);
    for (const BFun& piece : *pieces)
        sum += piece.mComb;
    return sum;
}

// The engine pointer must be an ExactInsertion. A null grip pointer becomes -1 and yields an empty
// combination.
Comb* ExactInsertion::gripCombCallback(Comb& out, void* engine, const int32_t* grip)
{
    out = static_cast<const ExactInsertion*>(engine)->getGripComb(grip ? *grip : -1);
    return &out;
}

// All sums are built before any grip moves, since a combination can name grips that are moved too.
// flushPlans calls this only when nothing is pending, so clearing the lists there loses no
// unfinished piece.
void ExactInsertion::applyAccepted(TopologyManip& manip)
{
    std::vector<GripCombMove> moves;
    for (const auto& [grip, pieces] : mAccepted) {
        if (pieces.empty())
            continue;
        // Summed even for one piece: a combination without a surface adds nothing, where
        // evaluating it alone would put the grip at the origin.
        Comb sum(mSurface);
        for (const BFun& piece : pieces)
            sum += piece.mComb;
        // A grip whose sum is empty gets no move and stays where it is.
        if (!sum.empty())
            moves.push_back({grip, std::move(sum)});
    }
    if (!moves.empty())
        FnGrip(*mSurface).setGripsToCombs(manip, moves);
    undeferAll();
    mPending.clear();
    mAccepted.clear();
    mMarks.clear();
}

} // namespace cx4
