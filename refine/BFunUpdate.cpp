// The blending-function update behind cx4::FnBFun::update: exact refinement on a scratch
// transaction, then the Elems of the queued grips rebuilt from the refined state or directly.
// Nothing it does reaches the caller's transaction, on any way out.
#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/StarCache.h"
#include "grips/FnGrip.h"
#include "refine/ElemRebuild.h"
#include "refine/ExactRefinement.h"
#include "refine/FarGripChains.h"
#include "refine/InsertedElemRebuild.h"
#include "refine/InsertedPieceMemo.h"
#include "refine/RefinementFocus.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace cx4 {

namespace {

void collectPending(Geometry& surface, std::set<int>& grips) { FnBFun(&surface).collectGripsWithoutElems(grips); }

void rebuildUnencoded(Geometry& surface, uint32_t grip)
{
    rebuildElems(dynamic_cast<CorvexSurface&>(surface), grip, false);
}

// The Elems of the refined mesh carried back to the unrefined one; rolls the scratch
// transaction back to the mark. False, nothing rolled back, when the memo refused a local pass.
bool rebuildFromRefinement(InsertionContext& ctx, const TopologyManip::Mark& mark, InsertedPieceMemo* memo,
                           FarGripChains* far)
{
    InsertedElemSteps steps;
    steps.collectPendingGrips = &collectPending;
    steps.rebuildElems = &rebuildUnencoded;
    steps.memo = memo;
    steps.focus = ctx.mFocus;
    steps.far = far;
    return rebuildInsertedElements(ctx, mark, steps);
}

// A local pass when the edit leaves stars out of its reach and the last update left
// fingerprints to check the pass against and pieces to take; none otherwise. Without kept
// pieces every grip round every star the pass refines is laid again, and those near the
// reach's edge read faces it cannot be trusted on: the memo refuses the pass, which would
// only add its cost to the whole one (about 0.55 s at 10,000 faces).
// queued: the grips the edit queued, taken before any pass (a refused one queues every grip
// its enforcement and rollback touched, the whole border among them).
std::unique_ptr<RefinementFocus> focusOf(CorvexSurface& surface, const InsertedPieceMemo* memo,
                                         const std::vector<uint32_t>& queued)
{
    if (!memo || !memo->hasPrints() || !memo->hasPieces() || !RefinementFocus::enabled())
        return nullptr;
    auto focus = std::make_unique<RefinementFocus>(surface, queued, memo->focusFaces());
    return focus->leavesOut() ? std::move(focus) : nullptr;
}

// The kept pieces, taken off the extension for the update (the refinement and its rollback
// may replace the extension); a fresh memo when there is none or reuse is off.
std::unique_ptr<InsertedPieceMemo> takeMemo(ExBFun& data)
{
    std::unique_ptr<ExBFun::UpdateMemo> held = std::move(data.updateMemo());
    if (!InsertedPieceMemo::enabled())
        return nullptr;
    std::unique_ptr<InsertedPieceMemo> memo(dynamic_cast<InsertedPieceMemo*>(held.get()));
    if (memo)
        held.release();
    else
        memo = std::make_unique<InsertedPieceMemo>();
    const FnGrip grips(*data.surface());
    std::vector<uint8_t> live(static_cast<std::size_t>(std::max(grips.getGripCount(), 0)), 0);
    for (int32_t g = 0; g < grips.getGripCount(); ++g)
        live[static_cast<std::size_t>(g)] = grips.isGripAlive(g) ? 1 : 0;
    memo->setQueuedByEdit(data.gripsNeedingRefresh(), std::move(live));
    memo->noteLayoutsAsideBefore(*data.surface());
    return memo;
}

// Every live queued grip without Elems gets them on the unrefined mesh.
void rebuildDirectly(CorvexSurface& surface)
{
    FnBFun fn(&surface);
    fn.get();
    bfunServices().refreshPendingGrips(surface);
    fn.get()->starCache().updatePending();
    const FnGrip grips(surface);
    const std::vector<uint32_t> queued = fn.get()->gripsNeedingRefresh();
    for (const uint32_t grip : queued) {
        if (!grips.isGripAlive(static_cast<int32_t>(grip)) || fn.getGripHeadElem(grip).exists())
            continue;
        rebuildElems(surface, grip, true);
    }
}

// The star cache settled on the unrefined mesh, put back once the scratch transaction is
// rolled back to where it was taken: the mesh is then as it was, and the spokes walked again
// and the cuts found again would be these (the refinement and the rollback drop those of
// every grip near a star they touched: thousands). A grip whose knots are no longer those its
// cuts were found with is found again; a changed longest function walks every spoke again,
// so nothing is put back then. The star cuts wait as they did, until asked for.
class KeptStarCache {
public:
    explicit KeptStarCache(CorvexSurface& surface)
    {
        ExBFun& data = *FnBFun(&surface).get();
        data.starCache().updateCapCuts();
        mCache = std::make_unique<StarCache>(data.starCache(), &surface);
        const int32_t count = std::max(FnGrip(surface).getGripCount(), 0);
        mShapes.resize(static_cast<std::size_t>(count));
        for (int32_t g = 0; g < count; ++g)
            mShapes[static_cast<std::size_t>(g)] = data.bfunCache().shapeOf(static_cast<uint32_t>(g));
    }

    // last: no rollback follows, the copy itself goes back.
    void putBack(CorvexSurface& surface, bool last)
    {
        // The knots the rollback dropped are derived again first, as the next read would: on
        // the same mesh they come out the same, and storing them queues their grips' cuts in
        // the cache about to be traded away rather than in the one put back.
        bfunServices().refreshPendingGrips(surface);
        // Looked up again: the insertion's edits and their rollback may have replaced it.
        ExBFun& data = *FnBFun(&surface).get();
        if (!mCache || !(data.bfunCache().longest() == mCache->walkedLength()))
            return;
        if (last) {
            data.starCache().swapContents(*mCache);
            mCache.reset();
        } else {
            StarCache copy(*mCache, &surface);
            data.starCache().swapContents(copy);
        }
        const auto count = static_cast<std::size_t>(std::max(FnGrip(surface).getGripCount(), 0));
        for (std::size_t g = 0; g < std::max(count, mShapes.size()); ++g) {
            const uint32_t kept = g < mShapes.size() ? mShapes[g] : kNoShape;
            if (data.bfunCache().shapeOf(static_cast<uint32_t>(g)) != kept)
                data.starCache().invalidateGrip(static_cast<uint32_t>(g));
        }
    }

private:
    static constexpr uint32_t kNoShape = 0xFFFFFFFFu;
    std::unique_ptr<StarCache> mCache;
    std::vector<uint32_t> mShapes; // each grip's knots when the copy was taken
};

bool atMark(const TopologyManip& manip, const TopologyManip::Mark& mark)
{
    return manip.manipCount() == mark.manips && manip.changeCount() == mark.changes;
}

// One refinement with its rebuild. A local pass that refines nothing, is refused by the
// enforcement or by the memo is rolled back and answers kLocalRefused: the whole pass decides.
constexpr int32_t kLocalRefused = -1;

int32_t refineAndRebuild(CorvexSurface& surface, TopologyManip& scratch, const TopologyManip::Mark& start,
                         InsertedPieceMemo* memo, const RefinementFocus* focus, FarGripChains* far = nullptr)
{
    InsertionContext ctx(scratch);
    ctx.mFocus = focus;
    if (focus && far)
        far->watch();
    const int32_t result = runExactInsertion(ctx);
    // The refined mesh is not the one the cut searches kept their crossings for.
    if (result == kRefined)
        FnBFun(&surface).get()->starCache().dropKeptCrossings();
    // The rebuild stops watching before it lays anything (the pending grips are read first).
    if (far && result != kRefined)
        far->unwatch();
    if (focus) {
        if (result == kRefined && rebuildFromRefinement(ctx, start, memo, far))
            return kRefined;
        scratch.rollbackTo(start);
        return kLocalRefused;
    }
    if (result == kRefined)
        rebuildFromRefinement(ctx, start, memo, nullptr);
    else if (result == kNothingInserted)
        rebuildDirectly(surface);
    return result;
}

// The caller's open transaction is taken off the surface for the update and put back on
// every way out.
class DetachedTransaction {
public:
    explicit DetachedTransaction(Geometry& surface) : mSurface(surface), mSaved(surface.detachOpenManip()) {}
    ~DetachedTransaction() { mSurface.restoreOpenManip(mSaved); }
    DetachedTransaction(const DetachedTransaction&) = delete;
    DetachedTransaction& operator=(const DetachedTransaction&) = delete;

private:
    Geometry& mSurface;
    TopologyManip* mSaved;
};

int32_t runUpdate(CorvexSurface& surface)
{
    ExBFun& data = *FnBFun(&surface).get();
    if (data.gripsNeedingRefresh().empty())
        return 0;
    // A counter of 0 is never a surface's: a fresh record matches nothing.
    if (data.lastRefusal().changeCounter == surface.changeCounter())
        return data.lastRefusal().result;
    std::unique_ptr<InsertedPieceMemo> memo = takeMemo(data);
    const std::vector<uint32_t> queued = data.gripsNeedingRefresh();
    std::unique_ptr<RefinementFocus> focus = focusOf(surface, memo.get(), queued);
    // The far grips noted before any pass; a widened focus reaches no further out.
    FarGripChains far;
    if (focus)
        far.take(surface, *focus);
    KeptStarCache kept(surface);
    TopologyManip scratch(surface);
    const TopologyManip::Mark start = scratch.mark();
    int32_t result = 0;
    try {
        if (focus)
            result = refineAndRebuild(surface, scratch, start, memo.get(), focus.get(), &far);
        if (focus && result == kLocalRefused && memo->widenedFocus()) {
            // Far grips whose kept combination stands on stars the pass left out: once more
            // with those stars in reach, before the whole pass.
            if (atMark(scratch, start))
                kept.putBack(surface, false);
            focus = focusOf(surface, memo.get(), queued);
            if (focus)
                result = refineAndRebuild(surface, scratch, start, memo.get(), focus.get(), &far);
        }
        if (!focus || result == kLocalRefused) {
            if (focus && atMark(scratch, start))
                kept.putBack(surface, false);
            result = refineAndRebuild(surface, scratch, start, memo.get(), nullptr);
        }
        if (atMark(scratch, start))
            kept.putBack(surface, true);
    } catch (...) {
        // Scratch edits must not stay in the user's mesh; the queue stays for the next try.
        try {
            scratch.rollbackTo(start);
        } catch (...) {
        }
        throw;
    }
    if (result != kRefined && result != kNothingInserted) {
        // Looked up again: the insertion's edits and their rollback may have replaced it.
        FnBFun(&surface).get()->lastRefusal() = {surface.changeCounter(), result};
        return result;
    }
    // The refinement's records set aside the layouts round every star; the faces it left as
    // they were get theirs back here, so that the display checks only the touched ones.
    if (memo && result == kRefined)
        memo->restoreUntouchedLayouts(surface);
    ExBFun& after = *FnBFun(&surface).get();
    after.gripsNeedingRefresh().clear();
    after.updateMemo() = std::move(memo);
    return 0;
}

// Queues the grips the last rebuild found laid on another refinement than this one, their
// Elems removed; false when there are none.
bool queueStaleGrips(CorvexSurface& surface)
{
    ExBFun& data = *FnBFun(&surface).get();
    auto* memo = dynamic_cast<InsertedPieceMemo*>(data.updateMemo().get());
    if (!memo || memo->staleGrips().empty())
        return false;
    FnBFun fn(&surface);
    for (const uint32_t grip : memo->staleGrips()) {
        fn.removeGripElems(grip);
        data.invalidFunctions().push_back(grip);
        data.gripsNeedingRefresh().push_back(grip);
    }
    memo->staleGrips().clear();
    return true;
}

int32_t updateElems(Geometry& geometry)
{
    auto* surface = dynamic_cast<CorvexSurface*>(&geometry);
    if (!surface) {
        // Only a Corvex surface has grips to lay.
        bfunServices().refreshPendingGrips(geometry);
        return 0;
    }
    const DetachedTransaction detached(*surface);
    const int32_t result = runUpdate(*surface);
    // An edit that takes back a line the last refinement carried far (an undone subdivision)
    // leaves the grips that line reached as it laid them: they are laid once more.
    if (result == 0 && queueStaleGrips(*surface))
        return runUpdate(*surface);
    return result;
}

struct InstallUpdate {
    InstallUpdate()
    {
        BFunServices services = installBFunServices({});
        services.updateElems = &updateElems;
        installBFunServices(services);
    }
} const installUpdate;

} // namespace

} // namespace cx4
