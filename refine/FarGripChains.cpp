#include "refine/FarGripChains.h"

#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "refine/RefinementFocus.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <tuple>

namespace cx4 {

namespace {

std::atomic<bool> gEnabled{true};

// The unrefined grips the refined grip's pieces go to: its combination, or itself.
void termsOf(const std::map<int32_t, Comb>& combs, int grip, std::vector<uint32_t>& out)
{
    out.clear();
    const auto found = combs.find(grip);
    if (found != combs.end())
        for (const auto& term : found->second)
            out.push_back(static_cast<uint32_t>(term.key));
    if (out.empty())
        out.push_back(static_cast<uint32_t>(grip));
}

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// One piece: what an alias of it reads, grids by their number when copied.
bool samePiece(const FullElem& a, const FullElem& b)
{
    return a.face == b.face && a.originCode == b.originCode && sameBits(a.origin.u, b.origin.u) &&
           sameBits(a.origin.v, b.origin.v) && a.origin.turn == b.origin.turn && a.shape == b.shape &&
           a.grid == b.grid && sameBits(a.scale, b.scale) && sameBits(a.box.minS, b.box.minS) &&
           sameBits(a.box.maxS, b.box.maxS) && sameBits(a.box.minT, b.box.minT) && sameBits(a.box.maxT, b.box.maxT);
}

// A piece with its face, shape and scale read through its kind's fall-backs, links cleared.
// The expanded record holds the scale, and the face of every kind but an echo.
FullElem resolved(const ElementStore& store, ElementIndex e)
{
    FullElem full = store.expandElem(e);
    static_cast<ElemLinks&>(full) = ElemLinks{};
    if (elemList(e) == kEchoElemList)
        full.face = store.getFace(e);
    full.shape = store.getShape(e);
    full.inherited = kNoElem;
    return full;
}

} // namespace

void FarGripChains::setEnabled(bool on) { gEnabled = on; }

bool FarGripChains::enabled() { return gEnabled; }

FarGripChains::~FarGripChains() { unwatch(); }

void FarGripChains::take(CorvexSurface& surface, const RefinementFocus& focus)
{
    unwatch();
    mSurface = &surface;
    mLost = false;
    mChains.clear();
    mHeld.clear();
    mFar.clear();
    mVerts.clear();
    if (!enabled())
        return;
    const FnGrip grips(surface);
    const auto count = static_cast<std::size_t>(std::max(grips.getGripCount(), 0));
    mFar.assign(count, 0);
    mVerts.assign(count, -1);
    // The focus walked every face it trusts with its corners: a vertex beyond them has no
    // trusted face round it, with no vertex star built per grip.
    for (std::size_t g = 0; g < count; ++g) {
        const auto grip = static_cast<int32_t>(g);
        const int32_t vert = grips.isGripAlive(grip) ? grips.getGripVert(grip) : -1;
        if (!isLiveVert(surface, vert))
            continue;
        mVerts[g] = vert;
        if (focus.vertRingsOf(vert) > RefinementFocus::kTrusted)
            mFar[g] = kFarGrip;
    }
}

void FarGripChains::watch()
{
    unwatch();
    if (!mSurface || mFar.empty())
        return;
    auto* ext = dynamic_cast<ExBFun*>(mSurface->findExtension(ExBFun::kTypeId));
    if (!ext)
        return;
    mStore = &ext->elemCache();
    mStore->setChangeWatch(&FarGripChains::told, this);
}

void FarGripChains::unwatch()
{
    if (!mStore || !mSurface)
        return;
    // The store watched may have gone with its extension: only the one there now is told.
    auto* ext = dynamic_cast<ExBFun*>(mSurface->findExtension(ExBFun::kTypeId));
    if (ext && &ext->elemCache() == mStore)
        mStore->setChangeWatch(nullptr, nullptr);
    else if (ext)
        mLost = true;
    mStore = nullptr;
}

void FarGripChains::told(void* self, uint32_t grip)
{
    auto& chains = *static_cast<FarGripChains*>(self);
    if (grip == kNoElem)
        chains.mLost = true;
    else if (!chains.mLost)
        chains.copy(grip);
}

bool FarGripChains::far(uint32_t grip, const RefinementFocus& focus) const
{
    return grip < mFar.size() && mFar[grip] && focus.vertRingsOf(mVerts[grip]) > RefinementFocus::kTrusted;
}

void FarGripChains::copy(uint32_t first)
{
    // Told of every grip whose Elems go, most of them near or copied already: those return
    // before the walk's list and bound are made.
    if (first >= mFar.size() || mFar[first] != kFarGrip)
        return;
    // With the grips whose pieces alias its pieces or the reverse, at the same moment: an alias
    // is matched to its source by the piece they share.
    std::vector<uint32_t> todo{first};
    const ElementStore& store = *mStore;
    const uint64_t bound = store.maxListSize() * kElemListCount + 1;
    while (!todo.empty()) {
        const uint32_t grip = todo.back();
        todo.pop_back();
        if (grip >= mFar.size() || mFar[grip] != kFarGrip)
            continue;
        mFar[grip] = kCopiedGrip;
        Chain& chain = mChains[grip];
        uint64_t steps = 0;
        // Links are read straight off Elems just found live: the walks below take a few hundred
        // thousand steps in an update at 10,000 faces.
        for (ElementIndex e = ElementStore::headLookup(store.gripHeads(), grip);
             e != kNoElem && store.exists(e) && steps < bound; e = store.links(e).nextOnGrip, ++steps) {
            Record r;
            if (store.inherits(e)) {
                const ElementIndex source = store.getInheritedElem(e);
                r.alias = true;
                r.full.grip = grip;
                r.full.face = store.getFace(e);
                r.full.scale = store.getScale(e);
                r.sourceGrip = store.getGrip(source);
                r.source = resolved(store, source);
                for (ElementIndex n = source; n != e && store.exists(n) && r.place <= 64; n = store.links(n).nextOnFace)
                    ++r.place;
                // An alias of an alias is laid again.
                chain.usable = chain.usable && !store.inherits(source) && r.place <= 64;
                chain.partners.push_back(r.sourceGrip);
            } else {
                r.full = resolved(store, e);
                r.full.grip = grip;
                if (r.full.grid != kNoElem) {
                    // The drop deletes the grid with its patches: a copy goes back.
                    InsertedPieceMemo::GridCopy grid;
                    ExPatch& patches = *FnPatch(mSurface).get();
                    if (InsertedPieceMemo::copyGridOut(patches, static_cast<int32_t>(r.full.grid), grid)) {
                        r.grid = static_cast<int32_t>(chain.grids.size());
                        chain.grids.push_back(std::move(grid));
                    } else {
                        chain.usable = false;
                    }
                }
                // The aliases of a piece stand right after it on its face.
                for (ElementIndex n = store.links(e).nextOnFace; store.exists(n) && store.getInheritedElem(n) == e;
                     n = store.links(n).nextOnFace)
                    chain.partners.push_back(store.links(n).grip);
            }
            chain.records.push_back(std::move(r));
        }
        // Copied once its Elems were gone: nothing to put back.
        chain.usable = chain.usable && !chain.records.empty();
        std::sort(chain.partners.begin(), chain.partners.end());
        chain.partners.erase(std::unique(chain.partners.begin(), chain.partners.end()), chain.partners.end());
        todo.insert(todo.end(), chain.partners.begin(), chain.partners.end());
    }
}

int32_t FarGripChains::sourceOf(const Record& alias) const
{
    const auto found = mChains.find(alias.sourceGrip);
    if (found == mChains.end())
        return -1;
    const Chain& chain = found->second;
    // The first in chain order that matches: pieces of one face stand in that order.
    const auto face = alias.source.face;
    for (auto at = std::lower_bound(chain.piecesByFace.begin(), chain.piecesByFace.end(), std::pair(face, INT32_MIN));
         at != chain.piecesByFace.end() && at->first == face; ++at)
        if (samePiece(chain.records[static_cast<std::size_t>(at->second)].full, alias.source))
            return at->second;
    return -1;
}

int32_t FarGripChains::hold(const CorvexSurface& refined, const RefinementFocus& focus,
                            const std::map<int32_t, Comb>& combs, std::set<int>& pending)
{
    unwatch();
    mHeld.clear();
    const auto* ext = dynamic_cast<const ExBFun*>(refined.findExtension(ExBFun::kTypeId));
    if (!ext || mLost || mChains.empty())
        return 0;
    const ElementStore& store = ext->elemCache();
    // The far grips the pass dropped; those whose pieces alias theirs, or the reverse, join
    // them dropped or not (a drop hands an aliased piece to its alias's grip).
    std::set<uint32_t> held;
    // Read for every term of every pending grip in each round: flags beside the set.
    std::vector<uint8_t> isHeld;
    std::vector<uint8_t> isRefused;
    const auto flagged = [](const std::vector<uint8_t>& flags, uint32_t grip) {
        return grip < flags.size() && flags[grip] != 0;
    };
    const auto flag = [](std::vector<uint8_t>& flags, uint32_t grip, bool on) {
        if (grip >= flags.size())
            flags.resize(static_cast<std::size_t>(grip) + 1, 0);
        flags[grip] = on ? 1 : 0;
    };
    const auto holdGrip = [&](uint32_t grip) {
        flag(isHeld, grip, true);
        return held.insert(grip).second;
    };
    for (auto& [grip, chain] : mChains) {
        chain.piecesByFace.clear();
        for (std::size_t k = 0; k < chain.records.size(); ++k)
            if (!chain.records[k].alias)
                chain.piecesByFace.emplace_back(chain.records[k].full.face, static_cast<int32_t>(k));
        std::sort(chain.piecesByFace.begin(), chain.piecesByFace.end());
    }
    for (auto& [grip, chain] : mChains) {
        for (Record& r : chain.records)
            if (r.alias) {
                r.sourceIndex = sourceOf(r);
                chain.usable = chain.usable && r.sourceIndex >= 0;
            }
    }
    for (const auto& [grip, chain] : mChains) {
        if (!chain.usable || !far(grip, focus))
            flag(isRefused, grip, true);
        else if (ElementStore::headLookup(store.gripHeads(), grip) == kNoElem)
            holdGrip(grip);
    }
    auto refuse = [&](uint32_t grip) {
        flag(isRefused, grip, true);
        flag(isHeld, grip, false);
        return held.erase(grip) != 0;
    };
    const auto allHeld = [&](const uint32_t* first, const uint32_t* last) {
        return std::all_of(first, last, [&](uint32_t t) { return flagged(isHeld, t); });
    };
    // Each pending grip's terms, once: pending does not change until the rounds end.
    std::vector<uint32_t> terms;
    std::vector<uint32_t> pendingTerms;
    std::vector<std::size_t> pendingStart{0};
    for (const int grip : pending) {
        termsOf(combs, grip, terms);
        pendingTerms.insert(pendingTerms.end(), terms.begin(), terms.end());
        pendingStart.push_back(pendingTerms.size());
    }

    // A refined grip whose pieces go to held grips and to laid ones would give the held ones
    // a second share, and an alias must not point at a piece laid anew: the held set shrinks
    // until neither happens. Each grip joins once and leaves once.
    const std::size_t rounds = 2 * mChains.size() + 2;
    for (std::size_t round = 0; round < rounds && !held.empty(); ++round) {
        bool changed = false;
        for (std::size_t k = 0; k + 1 < pendingStart.size(); ++k) {
            const uint32_t* first = pendingTerms.data() + pendingStart[k];
            const uint32_t* last = pendingTerms.data() + pendingStart[k + 1];
            const bool any = std::any_of(first, last, [&](uint32_t t) { return flagged(isHeld, t); });
            if (any && !allHeld(first, last))
                for (const uint32_t* t = first; t != last; ++t)
                    changed = refuse(*t) || changed;
        }
        std::vector<uint32_t> join;
        for (auto it = held.begin(); it != held.end();) {
            const Chain& chain = mChains.at(*it);
            const bool keep = std::all_of(chain.partners.begin(), chain.partners.end(), [&](uint32_t p) {
                if (flagged(isHeld, p))
                    return true;
                if (flagged(isRefused, p) || !mChains.count(p))
                    return false;
                join.push_back(p);
                return true;
            });
            if (keep) {
                ++it;
                continue;
            }
            flag(isRefused, *it, true);
            flag(isHeld, *it, false);
            it = held.erase(it);
            changed = true;
        }
        for (const uint32_t p : join)
            if (!flagged(isRefused, p))
                changed = holdGrip(p) || changed;
        if (!changed)
            break;
    }
    std::size_t k = 0;
    std::erase_if(pending, [&](int) {
        const bool all = allHeld(pendingTerms.data() + pendingStart[k], pendingTerms.data() + pendingStart[k + 1]);
        ++k;
        return all;
    });
    mHeld = std::move(held);
    return static_cast<int32_t>(mHeld.size());
}

void FarGripChains::putBack(Geometry& surface) const
{
    if (mHeld.empty())
        return;
    ElementStore& store = FnBFun(&surface).get()->elemCache();
    // Those the pass left their Elems go first, all of them before anything is put back.
    for (const uint32_t grip : mHeld)
        if (ElementStore::headLookup(store.gripHeads(), grip) != kNoElem)
            store.removeGripElems(grip, nullptr);
    ExPatch* patches = nullptr;
    // Per held grip, the handle of each of its records put back.
    std::map<uint32_t, std::vector<ElementIndex>> made;
    // (source, place after it on the face, record): each alias goes right after its source,
    // the furthest first, so that they follow it in their old order.
    std::vector<std::tuple<ElementIndex, int32_t, const Record*>> aliases;
    for (const uint32_t grip : mHeld) {
        const Chain& chain = mChains.at(grip);
        std::vector<ElementIndex>& handles = made[grip];
        handles.assign(chain.records.size(), kNoElem);
        // Backwards: each record goes to the head of the grip's chain.
        for (std::size_t k = chain.records.size(); k-- > 0;) {
            const Record& r = chain.records[k];
            if (r.alias)
                continue;
            FullElem full = r.full;
            if (r.grid >= 0) {
                if (!patches)
                    patches = FnPatch(&surface).get();
                full.grid = static_cast<uint32_t>(
                    InsertedPieceMemo::restoreGridCopy(*patches, chain.grids[static_cast<std::size_t>(r.grid)]));
            }
            handles[k] = store.addElemRecord(full, kNoElem);
            if (r.grid >= 0)
                patches->setGridParent(static_cast<int32_t>(full.grid), static_cast<int32_t>(handles[k]));
        }
    }
    for (const uint32_t grip : mHeld)
        for (const Record& r : mChains.at(grip).records)
            if (r.alias)
                aliases.emplace_back(made.at(r.sourceGrip)[static_cast<std::size_t>(r.sourceIndex)], r.place, &r);
    std::sort(aliases.begin(), aliases.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) > std::get<1>(b);
    });
    for (const auto& [source, place, record] : aliases) {
        FullElem echo = record->full;
        echo.inherited = source;
        store.addElemRecord(echo, source);
    }
}

} // namespace cx4
