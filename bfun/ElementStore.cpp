/*
 * Keeps the Elems of a surface in nine lists, one per record kind, and threads them into two sorts
 * of chain: a singly linked one per grip, headed by mGripFaces, and a doubly linked one per face,
 * headed by mFaceGrips. Builders make full Elems, encodeOrigins turns stored origins into stencil
 * codes, and compact moves the Elems into narrower kinds, with inheriting ones as echoes right
 * behind their source on the face. A handle encodes list and slot, so an Elem that changes its
 * kind changes its handle. Removing a grip passes shared pieces on to the Elems that inherit them.
 */
#include "bfun/ElementStore.h"

#include "bfun/BFunCache.h"
#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "cx4/KnotVector"
#include "foundation/Assert.h"
#include "foundation/Exception.h"
#include "foundation/ScratchVector.h"
#include "surface/Geometry.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <type_traits>
#include <utility>

namespace cx4 {

namespace {

// Left without a body, so that asking for the record type of anything but an ElementList fails to
// compile.
template <typename L>
struct ListRecord;
template <typename T>
struct ListRecord<ElementList<T>> {
    using type = T;
};
// The record type of an Elem list (reference or not).
template <typename L>
using RecordOf = typename ListRecord<std::decay_t<L>>::type;

// Calls f with list l of the tuple; l must be below kElemListCount.
template <typename ListsT, typename F>
[[gnu::always_inline]] inline decltype(auto) withList(ListsT& lists, uint32_t l, F&& f)
{
    // The lists have different types, so the run-time number is turned into a compile-time one
    // here. f is compiled for all nine lists and has to return the same type for each.
    switch (l) {
    case 0: return f(std::get<0>(lists));
    case 1: return f(std::get<1>(lists));
    case 2: return f(std::get<2>(lists));
    case 3: return f(std::get<3>(lists));
    case 4: return f(std::get<4>(lists));
    case 5: return f(std::get<5>(lists));
    case 6: return f(std::get<6>(lists));
    case 7: return f(std::get<7>(lists));
    // Numbers above 8 would land here too, which is why the size queries test l before they call.
    default: return f(std::get<8>(lists));
    }
}

// exists and links as every walk of this file takes them, inlined: the chain steps of laying and
// compacting a million Elems each called both, a call per word read.
template <typename ListsT>
[[gnu::always_inline]] inline bool liveIn(const ListsT& lists, ElementIndex e)
{
    // Decoding -1 would give list 7 and slot 0x1FFFFFFF, so it has to be caught before the handle
    // is taken apart.
    if (e == kNoElem)
        return false;
    const uint32_t slot = elemSlot(e);
    return withList(lists, elemList(e), [slot](const auto& list) { return list.isLive(slot); });
}

// Unchecked: e must be live. Each record kind derives from ElemLinks, so one reference type serves
// the nine lists. It points into the list's own storage, so take copies of the words still needed
// before a record is added there.
template <typename ListsT>
[[gnu::always_inline]] inline auto& linksIn(ListsT& lists, ElementIndex e)
{
    using Links = std::conditional_t<std::is_const_v<ListsT>, const ElemLinks, ElemLinks>;
    const uint32_t slot = elemSlot(e);
    return withList(lists, elemList(e), [slot](auto& list) -> Links& { return list[slot]; });
}

// The link words of e when it is live, else null: liveIn and linksIn in one dispatch on the list,
// for the chain walks that take both at every step.
template <typename ListsT>
[[gnu::always_inline]] inline auto* linksIfLive(ListsT& lists, ElementIndex e)
{
    using Links = std::conditional_t<std::is_const_v<ListsT>, const ElemLinks, ElemLinks>;
    if (e == kNoElem)
        return static_cast<Links*>(nullptr);
    const uint32_t slot = elemSlot(e);
    return withList(lists, elemList(e),
                    [slot](auto& list) -> Links* { return list.isLive(slot) ? &list[slot] : nullptr; });
}

// getInheritedElem of a live Elem.
template <typename ListsT>
[[gnu::always_inline]] inline ElementIndex inheritedOf(const ListsT& lists, ElementIndex e)
{
    // The list number is tested but not the life of e, which the caller must already know.
    const uint32_t list = elemList(e);
    if (list == kEchoElemList)
        return static_cast<const EchoElem&>(linksIn(lists, e)).target;
    if (list == kFullElemList)
        return static_cast<const FullElem&>(linksIn(lists, e)).inherited;
    return kNoElem;
}

// Common end of the chain walks that met a dead Elem or took more steps than there are slots. The
// callers stop their walk right after it, so a chain that runs in a circle cannot hold them.
void reportWalk(const char* function)
{
    assertFailed("An Elem chain is broken or longer than the table", __FILE__, __LINE__, function,
                 "chain ends within the Elem count");
}

// attributeSource of an Elem known to be live, when its chain ends within one step (false:
// longer, for the caller to follow the whole way). The layouts ask it of every echo on a face,
// and nearly every echo names a record of its own: that step is taken here without asking
// again whether e lives.
bool shortAttributeSource(const ElementStore& store, ElementIndex e, ElementIndex& source)
{
    const uint32_t list = elemList(e);
    ElementIndex next = kNoElem;
    if (list == kEchoElemList)
        next = store.recordAs<EchoElem>(e).target;
    else if (list == kFullElemList)
        next = store.recordAs<FullElem>(e).inherited;
    // Nothing is inherited: a full Elem is its own source, while an echo without a target has no
    // source and gives -1.
    if (next == kNoElem) {
        source = list == kEchoElemList ? kNoElem : e;
        return true;
    }
    // A dead target settles the question as well: the source is -1, as attributeSource would
    // answer.
    if (!store.exists(next)) {
        source = kNoElem;
        return true;
    }
    const uint32_t nextList = elemList(next);
    // Written before the outcome is known, so source counts only when true is returned. An echo or
    // an inheriting full Elem as the target means the chain goes on, and the caller then has to
    // run attributeSource from e.
    source = next;
    return nextList != kEchoElemList &&
           (nextList != kFullElemList || store.recordAs<FullElem>(next).inherited == kNoElem);
}

// New heads start at -1, so the numbers in the gap read as having no Elems: growing a table of 3
// to index 7 gives eight entries, of which 3 to 7 are -1.
void growTo(std::vector<uint32_t>& heads, uint64_t index)
{
    if (index >= heads.size())
        heads.resize(index + 1, kNoElem);
}

// Stencil value of position p on four intervals k0..k3 of one direction.
double stencilValue(const double (&k)[4], uint32_t p)
{
    // Positions 0 to 3 lie on the negative side, 4 at zero and 5 to 8 on the positive side. With k
    // = {1, 2, 3, 4} the nine values are -6, -4, -3, -2, 0, 3, 7, 11 and 19.
    switch (p) {
    case 0: return -(4 * k[0] + k[1]);
    case 1: return -(2 * k[0] + k[1]);
    case 2: return -(k[0] + k[1]);
    case 3: return -k[1];
    case 4: return 0.0;
    case 5: return k[2];
    case 6: return k[2] + k[3];
    case 7: return k[2] + 2 * k[3];
    default: return k[2] + 4 * k[3];
    }
}

// The four S intervals (first four values) or T intervals (four from the S count) of a
// shape; missing values read 0.
void stencilIntervals(const KnotVector* knots, bool tDirection, double (&k)[4])
{
    for (uint32_t i = 0; i < 4; ++i) {
        k[i] = 0.0;
        if (!knots)
            continue;
        // With mSCount 4 the S direction reads intervals 0 to 3 and the T direction 4 to 7; a
        // negative count is taken as 0. Without knots all four stay 0, and so does each stencil
        // value made from them.
        const uint64_t at = (tDirection ? static_cast<uint64_t>(std::max(knots->mSCount, 0)) : 0) + i;
        if (at < knots->mIntervals.size())
            k[i] = knots->mIntervals[static_cast<std::size_t>(at)];
    }
}

// The stencil position of x: 4 for zero, else the first matching position on its side.
int32_t stencilPosition(const double (&k)[4], double x, double tolerance)
{
    // Zero is settled first: with zero intervals other positions have the value 0 too, and
    // position 4 is the one that has to win.
    if (x == 0.0 || std::abs(x) <= tolerance)
        return 4;
    // Nearest to zero first, so equal values resolve to the innermost position. With k[0] = 0 the
    // positions 0 to 3 all have the value -k[1], and 3 is taken.
    static constexpr uint32_t kBelow[] = {3, 2, 1, 0};
    static constexpr uint32_t kAbove[] = {5, 6, 7, 8};
    const uint32_t* order = x < 0 ? kBelow : kAbove;
    for (uint32_t i = 0; i < 4; ++i) {
        const double value = stencilValue(k, order[i]);
        if (x >= value - tolerance && x <= value + tolerance)
            return static_cast<int32_t>(order[i]);
    }
    // The value is not on the stencil; encodeOrigins then leaves the origin stored as it is.
    return -1;
}

} // namespace

ElementStore::ElementStore(Geometry* surface) : mSurface(surface) {}

// Handles are list and slot numbers and not pointers, so the copied chains and heads name the same
// Elems within the copy. The other store's mGripShapes is not taken over.
ElementStore::ElementStore(const ElementStore& other, Geometry* surface)
    : mLists(other.mLists)
    , mFaceGrips(other.mFaceGrips)
    , mGripFaces(other.mGripFaces)
    , mSurface(surface)
{
}

uint64_t ElementStore::listSize(uint32_t l) const
{
    // The count takes in erased slots, which stay in their list until newSlot hands them out
    // again; freeSlots tells how many there are.
    if (l >= kElemListCount)
        return 0;
    return withList(mLists, l, [](const auto& list) { return list.size(); });
}

uint64_t ElementStore::freeSlots(uint32_t l) const
{
    if (l >= kElemListCount)
        return 0;
    return withList(mLists, l, [](const auto& list) { return static_cast<uint64_t>(list.deleted().size()); });
}

int32_t ElementStore::listGeneration(uint32_t l) const
{
    if (l >= kElemListCount)
        return 0;
    return withList(mLists, l, [](const auto& list) { return list.generation(); });
}

uint64_t ElementStore::maxListSize() const
{
    uint64_t largest = 0;
    for (uint32_t l = 0; l < kElemListCount; ++l)
        largest = std::max(largest, listSize(l));
    return largest;
}

void ElementStore::reserve(uint32_t l, uint64_t slots)
{
    if (l >= kElemListCount)
        return;
    // At least twofold, so that the small reservations of one edit after another stay amortised.
    withList(mLists, l, [slots](auto& list) {
        const uint64_t room = list.items().capacity();
        // With room for 100 slots, a request for 101 reserves 200 and a request for 500 reserves
        // 500.
        if (slots > room)
            list.reserve(std::max(slots, 2 * room));
    });
}

// An upper bound on the live Elems, since dead slots count too. An Elem stands at most once in a
// sound chain, so a walk that takes more steps than this has met a circle.
uint64_t ElementStore::elemBound() const
{
    uint64_t total = 0;
    for (uint32_t l = 0; l < kElemListCount; ++l)
        total += listSize(l);
    return total;
}

uint32_t ElementStore::headLookup(const std::vector<uint32_t>& table, uint32_t index)
{
    return index < table.size() ? table[index] : kNoElem;
}

bool ElementStore::exists(ElementIndex e) const { return liveIn(mLists, e); }

ElemLinks& ElementStore::links(ElementIndex e) { return linksIn(mLists, e); }

const ElemLinks& ElementStore::links(ElementIndex e) const { return linksIn(mLists, e); }

ElementIndex ElementStore::attributeSource(ElementIndex e) const
{
    // An echo never echoes an echo, but a corrupt table might: follow, bounded. The bound sums
    // nine lists' sizes and nearly every chain ends within a step or two: it is taken only once
    // a chain runs on.
    constexpr uint64_t kShortChain = 8;
    uint64_t bound = kShortChain;
    for (uint64_t steps = 0; steps <= bound; ++steps) {
        // At step 8 the limit rises to the slot count plus one, or stays at 8 for a smaller table.
        // The loop then runs on under the new limit without starting again from the first Elem.
        if (steps == kShortChain)
            bound = std::max(kShortChain, elemBound() + 1);
        // Tested at each step, so a chain that leads to an erased Elem ends with -1 before its
        // record is read.
        if (!liveIn(mLists, e))
            return kNoElem;
        const uint32_t l = elemList(e);
        if (l == kEchoElemList)
            e = recordAs<EchoElem>(e).target;
        else if (l == kFullElemList && recordAs<FullElem>(e).inherited != kNoElem)
            e = recordAs<FullElem>(e).inherited;
        else
            return e;
    }
    reportWalk("cx4::ElementStore::attributeSource");
    return kNoElem;
}

uint32_t ElementStore::getGrip(ElementIndex e) const { return liveIn(mLists, e) ? linksIn(mLists, e).grip : kNoElem; }

ElementIndex ElementStore::getNextOnGrip(ElementIndex e) const
{
    return liveIn(mLists, e) ? linksIn(mLists, e).nextOnGrip : kNoElem;
}

ElementIndex ElementStore::getNextOnFace(ElementIndex e) const
{
    return liveIn(mLists, e) ? linksIn(mLists, e).nextOnFace : kNoElem;
}

uint32_t ElementStore::getFace(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return kNoElem;
    // An echo has no face of its own and answers with its source's. The recursion goes one level
    // deep, because a source is not itself an echo.
    if (elemList(e) == kEchoElemList) {
        ElementIndex source = kNoElem;
        if (!shortAttributeSource(*this, e, source))
            source = attributeSource(e);
        return source == kNoElem ? kNoElem : getFace(source);
    }
    return withList(mLists, elemList(e), [&](const auto& list) -> uint32_t {
        using R = RecordOf<decltype(list)>;
        // Echoes have been dealt with above; the branch is here because the lambda is compiled for
        // all nine lists and EchoElem has no face member.
        if constexpr (std::is_same_v<R, EchoElem>)
            return kNoElem;
        else
            return list[elemSlot(e)].face;
    });
}

uint32_t ElementStore::getGripShape(uint32_t grip) const
{
    // A cache set on the store itself comes before the one of the surface's extension. With
    // neither of them, a grip has no shape.
    const BFunCache* cache = mGripShapes;
    if (!cache && mSurface) {
        if (const auto* ext = extensionAs<ExBFun>(mSurface->findExtension(ExBFun::kTypeId)))
            cache = &ext->bfunCache();
    }
    return cache ? cache->shapeOf(grip) : kNoElem;
}

uint32_t ElementStore::getShape(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return kNoElem;
    switch (elemList(e)) {
    // Kinds 0 and 4 store no shape and read their grip's current one, so a new shape or a new grip
    // number changes the answer at once. This is why such an Elem cannot simply be moved to
    // another grip (needsOwnShape).
    case 0:
    case 4: return getGripShape(linksIn(mLists, e).grip);
    case 1: return recordAs<ScaledCellElem>(e).shape;
    case 2: return recordAs<BoxedCellElem>(e).shape;
    case 3: return kNoElem;
    case 5: return recordAs<ScaledOriginElem>(e).shape;
    case 6: return recordAs<BoxedOriginElem>(e).shape;
    case 7: {
        const ElementIndex source = attributeSource(e);
        return source == kNoElem ? kNoElem : getShape(source);
    }
    default: {
        const FullElem& full = recordAs<FullElem>(e);
        if (full.inherited != kNoElem) {
            const ElementIndex source = attributeSource(e);
            return source == kNoElem ? kNoElem : getShape(source);
        }
        // A full Elem made by createElem has no shape yet and answers with its grip's until
        // setShape gives it one.
        return full.shape != kNoElem ? full.shape : getGripShape(full.grip);
    }
    }
}

ElemOrigin ElementStore::getOrigin(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return {};
    switch (elemList(e)) {
    case 0: return decodeOrigin(recordAs<CellElem>(e).originCode, getShape(e));
    case 1: return decodeOrigin(recordAs<ScaledCellElem>(e).originCode, getShape(e));
    case 2: return decodeOrigin(recordAs<BoxedCellElem>(e).originCode, getShape(e));
    // A grid Elem stores no origin. It answers a zero offset with turn 0, which differs from the
    // default ElemOrigin, whose turn is -1 for none.
    case 3: return {0.0, 0.0, 0};
    case 4: return recordAs<OriginElem>(e).origin;
    case 5: return recordAs<ScaledOriginElem>(e).origin;
    case 6: return recordAs<BoxedOriginElem>(e).origin;
    case 7: {
        const ElementIndex source = attributeSource(e);
        return source == kNoElem ? ElemOrigin{} : getOrigin(source);
    }
    default: {
        const FullElem& full = recordAs<FullElem>(e);
        if (full.inherited != kNoElem) {
            const ElementIndex source = attributeSource(e);
            return source == kNoElem ? ElemOrigin{} : getOrigin(source);
        }
        // The stored origin has a meaning only while there is no code: encodeOrigins resets it
        // once the code is written. The code is decoded against the Elem's shape, so the two
        // belong together.
        if (full.originCode == kNoElem)
            return full.origin;
        return decodeOrigin(full.originCode, getShape(e));
    }
    }
}

uint32_t ElementStore::getGrid(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return kNoElem;
    switch (elemList(e)) {
    case 3: return recordAs<GridElem>(e).grid;
    case 7:
    case 8: {
        // The source is live and holds its own attributes.
        ElementIndex source = kNoElem;
        if (!shortAttributeSource(*this, e, source))
            source = attributeSource(e);
        if (source == kNoElem)
            return kNoElem;
        switch (elemList(source)) {
        case 3: return recordAs<GridElem>(source).grid;
        case kFullElemList: return recordAs<FullElem>(source).grid;
        // Sources of the remaining kinds carry no grid, so whatever inherits from them has none
        // either.
        default: return kNoElem;
        }
    }
    default: return kNoElem;
    }
}

bool ElementStore::hasGrid(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return false;
    switch (elemList(e)) {
    // Kind 3 counts as explicit even when its grid number is -1; checkValid reports that case.
    case 3: return true;
    case 7:
    case 8: {
        const ElementIndex source = attributeSource(e);
        if (source == kNoElem)
            return false;
        // The source equals e just for a full Elem that inherits nothing, which makes the cast to
        // FullElem valid. Otherwise the source is asked in turn, and that second call ends there.
        return source == e ? recordAs<FullElem>(e).grid != kNoElem : hasGrid(source);
    }
    default: return false;
    }
}

ElemBox ElementStore::getBox(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return {};
    switch (elemList(e)) {
    case 2: return recordAs<BoxedCellElem>(e).box;
    case 6: return recordAs<BoxedOriginElem>(e).box;
    case 7:
    case 8: {
        ElementIndex source = kNoElem;
        if (!shortAttributeSource(*this, e, source))
            source = attributeSource(e);
        if (source == kNoElem)
            return {};
        switch (elemList(source)) {
        case 2: return recordAs<BoxedCellElem>(source).box;
        case 6: return recordAs<BoxedOriginElem>(source).box;
        case kFullElemList: return recordAs<FullElem>(source).box;
        // Kinds without a box field answer the empty box, the same value by which placeCompacted
        // recognises that no box is needed.
        default: return {};
        }
    }
    default: return {};
    }
}

double ElementStore::getScale(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return 1.0;
    switch (elemList(e)) {
    case 1: return recordAs<ScaledCellElem>(e).scale;
    case 2: return recordAs<BoxedCellElem>(e).scale;
    case 3: return recordAs<GridElem>(e).scale;
    case 5: return recordAs<ScaledOriginElem>(e).scale;
    case 6: return recordAs<BoxedOriginElem>(e).scale;
    case 7: return recordAs<EchoElem>(e).scale;
    // An inheriting full Elem answers with its own scale, just as an echo does; compact carries
    // that scale over when it turns the one into the other.
    case 8: return recordAs<FullElem>(e).scale;
    default: return 1.0;
    }
}

bool ElementStore::inherits(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return false;
    if (elemList(e) == kEchoElemList)
        return true;
    return elemList(e) == kFullElemList && recordAs<FullElem>(e).inherited != kNoElem;
}

// Gives the direct target, without asking whether it still lives or inherits in its turn.
// checkValid needs it that way to report dead targets, and attributeSource is the one that follows
// to the end.
ElementIndex ElementStore::getInheritedElem(ElementIndex e) const
{
    if (!liveIn(mLists, e))
        return kNoElem;
    if (elemList(e) == kEchoElemList)
        return recordAs<EchoElem>(e).target;
    if (elemList(e) == kFullElemList)
        return recordAs<FullElem>(e).inherited;
    return kNoElem;
}

// Brings any kind into the full layout. Fields that the kind lacks keep their defaults (-1, scale
// 1, empty box), so the shape of a kind 0 Elem comes out as -1 and not as its grip's shape.
// writeFull can put the result back into the same slot without loss.
FullElem ElementStore::expandElem(ElementIndex e) const
{
    FullElem full;
    if (!liveIn(mLists, e))
        return full;
    static_cast<ElemLinks&>(full) = linksIn(mLists, e);
    switch (elemList(e)) {
    case 0: {
        const auto& r = recordAs<CellElem>(e);
        full.face = r.face;
        full.originCode = r.originCode;
        break;
    }
    case 1: {
        const auto& r = recordAs<ScaledCellElem>(e);
        full.face = r.face;
        full.originCode = r.originCode;
        full.scale = r.scale;
        full.shape = r.shape;
        break;
    }
    case 2: {
        const auto& r = recordAs<BoxedCellElem>(e);
        full.face = r.face;
        full.originCode = r.originCode;
        full.scale = r.scale;
        full.shape = r.shape;
        full.box = r.box;
        break;
    }
    case 3: {
        const auto& r = recordAs<GridElem>(e);
        full.face = r.face;
        full.grid = r.grid;
        full.scale = r.scale;
        break;
    }
    case 4: {
        const auto& r = recordAs<OriginElem>(e);
        full.face = r.face;
        full.origin = r.origin;
        break;
    }
    case 5: {
        const auto& r = recordAs<ScaledOriginElem>(e);
        full.face = r.face;
        full.origin = r.origin;
        full.scale = r.scale;
        full.shape = r.shape;
        break;
    }
    case 6: {
        const auto& r = recordAs<BoxedOriginElem>(e);
        full.face = r.face;
        full.origin = r.origin;
        full.scale = r.scale;
        full.shape = r.shape;
        full.box = r.box;
        break;
    }
    case 7: {
        const auto& r = recordAs<EchoElem>(e);
        // The target is entered as inherited and nothing is looked up from it, so face, origin,
        // shape, grid and box of the result stay at their defaults.
        full.inherited = r.target;
        full.scale = r.scale;
        break;
    }
    default: full = recordAs<FullElem>(e); break;
    }
    return full;
}

void ElementStore::setFace(ElementIndex e, uint32_t face)
{
    if (!liveIn(mLists, e))
        return;
    withList(mLists, elemList(e), [&](auto& list) {
        using R = RecordOf<decltype(list)>;
        // An echo is passed over without a message: its face is its target's, and changing the
        // target's changes both.
        if constexpr (!std::is_same_v<R, EchoElem>)
            list[elemSlot(e)].face = face;
    });
}

void ElementStore::setOrigin(ElementIndex e, const ElemOrigin& origin)
{
    if (!liveIn(mLists, e))
        return;
    withList(mLists, elemList(e), [&](auto& list) {
        using R = RecordOf<decltype(list)>;
        // The assignment is compiled for the kinds that have the field, and for the others the
        // call does nothing. A full Elem with a stencil code goes on answering from the code,
        // whatever is stored here.
        if constexpr (requires(R r) { r.origin; })
            list[elemSlot(e)].origin = origin;
    });
}

void ElementStore::setShape(ElementIndex e, uint32_t shape)
{
    // Full Elems alone take a new shape. For the compact kinds the shape is settled when the
    // record is created.
    if (liveIn(mLists, e) && elemList(e) == kFullElemList)
        recordAs<FullElem>(e).shape = shape;
}

void ElementStore::setGrid(ElementIndex e, uint32_t grid)
{
    if (!liveIn(mLists, e))
        return;
    withList(mLists, elemList(e), [&](auto& list) {
        using R = RecordOf<decltype(list)>;
        if constexpr (requires(R r) { r.grid; })
            list[elemSlot(e)].grid = grid;
    });
}

void ElementStore::setBox(ElementIndex e, const ElemBox& box)
{
    if (!liveIn(mLists, e))
        return;
    withList(mLists, elemList(e), [&](auto& list) {
        using R = RecordOf<decltype(list)>;
        if constexpr (requires(R r) { r.box; })
            list[elemSlot(e)].box = box;
    });
}

void ElementStore::setScale(ElementIndex e, double scale)
{
    if (!liveIn(mLists, e))
        return;
    withList(mLists, elemList(e), [&](auto& list) {
        using R = RecordOf<decltype(list)>;
        // Kinds 0 and 4 have no scale, and for them this does nothing. When such an Elem needs
        // another scale, it has to become a full Elem first, as in widenForFollower.
        if constexpr (requires(R r) { r.scale; })
            list[elemSlot(e)].scale = scale;
    });
}

// The reverse of expandElem: writes the links and the fields that the kind of e has, and drops the
// rest. The kind does not change, so a scale of 0.5 written to a kind 0 Elem is lost.
void ElementStore::writeFull(ElementIndex e, const FullElem& full)
{
    if (!liveIn(mLists, e))
        return;
    linksIn(mLists, e) = static_cast<const ElemLinks&>(full);
    withList(mLists, elemList(e), [&](auto& list) {
        using R = RecordOf<decltype(list)>;
        R& r = list[elemSlot(e)];
        if constexpr (std::is_same_v<R, FullElem>) {
            r = full;
        } else if constexpr (std::is_same_v<R, EchoElem>) {
            r.target = full.inherited;
            r.scale = full.scale;
        } else {
            r.face = full.face;
            if constexpr (requires { r.originCode; })
                r.originCode = full.originCode;
            if constexpr (requires { r.origin; })
                r.origin = full.origin;
            if constexpr (requires { r.grid; })
                r.grid = full.grid;
            if constexpr (requires { r.scale; })
                r.scale = full.scale;
            if constexpr (requires { r.shape; })
                r.shape = full.shape;
            if constexpr (requires { r.box; })
                r.box = full.box;
        }
    });
}

// Appends one entry per Elem, in chain order, so a grip with two Elems on the face appears twice.
void ElementStore::collectChain(uint32_t face, std::vector<uint32_t>& grips) const
{
    ElementIndex e = headLookup(mFaceGrips, face);
    if (e == kNoElem)
        return;
    const uint64_t bound = elemBound();
    for (uint64_t steps = 0; e != kNoElem; ++steps) {
        // Life is tested before the links are read, and what was collected up to the break stays
        // in the list.
        if (steps > bound || !liveIn(mLists, e)) {
            reportWalk("cx4::ElementStore::collectChain");
            return;
        }
        grips.push_back(linksIn(mLists, e).grip);
        e = linksIn(mLists, e).nextOnFace;
    }
}

// Follows the grip's chain, so a face that carries several of its Elems appears once for each. An
// echo whose source is gone contributes -1.
void ElementStore::collectFaces(uint32_t grip, std::vector<uint32_t>& faces) const
{
    ElementIndex e = headLookup(mGripFaces, grip);
    if (e == kNoElem)
        return;
    const uint64_t bound = elemBound();
    for (uint64_t steps = 0; e != kNoElem; ++steps) {
        if (steps > bound || !liveIn(mLists, e)) {
            reportWalk("cx4::ElementStore::collectFaces");
            return;
        }
        faces.push_back(getFace(e));
        e = linksIn(mLists, e).nextOnGrip;
    }
}

// The same walk and the same results as the overload above, for a caller with a small inline list;
// a change to one belongs in both.
void ElementStore::collectFaces(uint32_t grip, mini_vector<uint32_t, 16>& faces) const
{
    ElementIndex e = headLookup(mGripFaces, grip);
    if (e == kNoElem)
        return;
    const uint64_t bound = elemBound();
    for (uint64_t steps = 0; e != kNoElem; ++steps) {
        if (steps > bound || !liveIn(mLists, e)) {
            reportWalk("cx4::ElementStore::collectFaces");
            return;
        }
        faces.push_back(getFace(e));
        e = linksIn(mLists, e).nextOnGrip;
    }
}

// Walks the face's chain and picks by grip, not the other way round: the grip is stored in each
// record, while the face of an echo would have to be looked up through its target.
void ElementStore::gatherElems(uint32_t grip, uint32_t face, mini_vector<uint32_t, 16>& out) const
{
    ElementIndex e = headLookup(mFaceGrips, face);
    if (e == kNoElem)
        return;
    const uint64_t bound = elemBound();
    for (uint64_t steps = 0; e != kNoElem; ++steps) {
        if (steps > bound || !liveIn(mLists, e)) {
            reportWalk("cx4::ElementStore::gatherElems");
            return;
        }
        if (linksIn(mLists, e).grip == grip)
            out.push_back(e);
        e = linksIn(mLists, e).nextOnFace;
    }
}

// Names the slot that the next record of the list will take, without taking it: two calls in a row
// give the same handle. Freed slots go first, then the end of the list.
ElementIndex ElementStore::newSlot(uint32_t l) const
{
    const uint64_t slot = withList(mLists, l, [](const auto& list) -> uint64_t {
        return list.deleted().empty() ? list.size() : list.deleted().first();
    });
    // Thrown while the table is still unchanged, as the record has not been created at this point.
    if (!elemSlotFits(l, slot))
        throw cxex("The Elem list " + std::to_string(l) + " is full", cxex::InvalidOperation);
    return makeElemIndex(l, static_cast<uint32_t>(slot));
}

// l must be the list whose record type is R: the handle is made from l, but the record goes into
// the list found by its type.
template <typename R>
ElementIndex ElementStore::createRecord(uint32_t l, const R& record)
{
    const ElementIndex e = newSlot(l);
    std::get<ElementList<R>>(mLists).createAt(elemSlot(e), record);
    return e;
}

ElementIndex ElementStore::createElem(uint32_t grip, uint32_t face)
{
    // Comes first because it may throw: the head tables have not grown by then and no link names
    // the new Elem.
    const ElementIndex e = newSlot(kFullElemList);
    growTo(mGripFaces, grip);
    growTo(mFaceGrips, face);
    const ElementIndex oldGripHead = mGripFaces[grip];
    const ElementIndex oldFaceHead = mFaceGrips[face];
    FullElem record;
    record.grip = grip;
    record.nextOnGrip = oldGripHead;
    record.prevOnFace = kNoElem;
    record.nextOnFace = oldFaceHead;
    record.face = face;
    list<kFullElemList>().createAt(elemSlot(e), record);
    // The old head of the face learns of its new predecessor. The grip's chain has no back links,
    // so nothing more is to be done there. A face chain A, B becomes e, A, B.
    if (liveIn(mLists, oldFaceHead))
        linksIn(mLists, oldFaceHead).prevOnFace = e;
    mGripFaces[grip] = e;
    mFaceGrips[face] = e;
    return e;
}

// The link words that come with the record do not matter, as the two calls below overwrite them.
// after, if live, must be on the record's face.
ElementIndex ElementStore::addElemRecord(const FullElem& record, ElementIndex after)
{
    const ElementIndex e = createRecord(kFullElemList, record);
    insertOnFace(e, record.face, after);
    pushOnGrip(e, record.grip);
    return e;
}

// With a live after, e goes right behind it and face is not even read, so after has to stand in
// the chain meant. With -1 or a dead after, e becomes the head of the face.
void ElementStore::insertOnFace(ElementIndex e, uint32_t face, ElementIndex after)
{
    if (!liveIn(mLists, e))
        return;
    ElemLinks& elem = linksIn(mLists, e);
    if (after != kNoElem && liveIn(mLists, after)) {
        ElemLinks& before = linksIn(mLists, after);
        // e takes over the rest of the chain before the link to it is overwritten; the other way
        // round, all behind after would be lost.
        elem.nextOnFace = before.nextOnFace;
        before.nextOnFace = e;
        elem.prevOnFace = after;
        if (liveIn(mLists, elem.nextOnFace))
            linksIn(mLists, elem.nextOnFace).prevOnFace = e;
        return;
    }
    growTo(mFaceGrips, face);
    const ElementIndex oldHead = mFaceGrips[face];
    if (liveIn(mLists, oldHead))
        linksIn(mLists, oldHead).prevOnFace = e;
    elem.prevOnFace = kNoElem;
    elem.nextOnFace = oldHead;
    mFaceGrips[face] = e;
}

// New Elems go to the head, which keeps this at constant cost and leaves the recent Elems where
// compact looks for them first.
void ElementStore::pushOnGrip(ElementIndex e, uint32_t grip)
{
    if (!liveIn(mLists, e))
        return;
    growTo(mGripFaces, grip);
    linksIn(mLists, e).nextOnGrip = mGripFaces[grip];
    mGripFaces[grip] = e;
}

// Takes a live e out of the chain but leaves its own links and its record as they are. The face
// has to be found beforehand, for an echo through its target; it is needed just to replace the
// head.
void ElementStore::unlinkFromFace(ElementIndex e, uint32_t face)
{
    const ElemLinks elem = linksIn(mLists, e);
    if (face < mFaceGrips.size() && mFaceGrips[face] == e)
        mFaceGrips[face] = elem.nextOnFace;
    if (ElemLinks* next = linksIfLive(mLists, elem.nextOnFace))
        next->prevOnFace = elem.prevOnFace;
    if (ElemLinks* prev = linksIfLive(mLists, elem.prevOnFace))
        prev->nextOnFace = elem.nextOnFace;
}

void ElementStore::removeElem(ElementIndex e)
{
    if (!liveIn(mLists, e))
        return;
    told(linksIn(mLists, e).grip);
    // Looked up while the target of an echo can still be reached, and before e is unlinked.
    const uint32_t face = getFace(e);
    const ElemLinks elem = linksIn(mLists, e);
    if (elem.grip < mGripFaces.size()) {
        if (mGripFaces[elem.grip] == e) {
            mGripFaces[elem.grip] = elem.nextOnGrip;
        } else {
            // The grip's chain has no back links, so the predecessor is searched from the head.
            // The cost grows with the number of the grip's Elems, which is why removeGripElems
            // does not call this for each of them.
            ElementIndex p = mGripFaces[elem.grip];
            const uint64_t bound = elemBound();
            for (uint64_t steps = 0; p != kNoElem; ++steps) {
                if (steps > bound || !liveIn(mLists, p)) {
                    reportWalk("cx4::ElementStore::removeElem");
                    break;
                }
                if (linksIn(mLists, p).nextOnGrip == e) {
                    linksIn(mLists, p).nextOnGrip = elem.nextOnGrip;
                    break;
                }
                p = linksIn(mLists, p).nextOnGrip;
            }
        }
    }
    unlinkFromFace(e, face);
    eraseRecord(e);
}

// Frees the slot and touches no link, so the caller has to take e out of both chains. The next
// record of that list may get the same slot, and an old handle would then name a different Elem.
void ElementStore::eraseRecord(ElementIndex e)
{
    if (!liveIn(mLists, e))
        return;
    const uint32_t slot = elemSlot(e);
    withList(mLists, elemList(e), [slot](auto& list) { list.erase(slot); });
}

// Empties the grip's whole chain. An Elem that another grip's Elem inherits from, right behind it
// on the face, passes to that follower; the others are erased. faces, when given, receives the
// faces of the erased ones, with repeats.
void ElementStore::removeGripElems(uint32_t grip, std::vector<uint32_t>* faces)
{
    // A grip on many faces round a split is asked again once its Elems are gone.
    if (grip >= mGripFaces.size() || mGripFaces[grip] == kNoElem)
        return;
    told(grip);
    // The head is cleared up front: each Elem of the chain either goes or changes its grip, so
    // they need not be unlinked from it one by one.
    ElementIndex e = std::exchange(mGripFaces[grip], kNoElem);
    const uint64_t bound = elemBound();
    // (follower's grip, follower, the Elem taking its place): each follower grip's chain is
    // relinked in one walk afterwards, not one walk per follower. The thread's list: a
    // refinement's notices drop grips thousands of times.
    ScratchVector<std::tuple<uint32_t, ElementIndex, ElementIndex>> handedList;
    auto& handed = *handedList;
    for (uint64_t steps = 0; e != kNoElem; ++steps) {
        const ElemLinks* links = linksIfLive(mLists, e);
        if (steps > bound || !links) {
            reportWalk("cx4::ElementStore::removeGripElems");
            break;
        }
        // Read before the record is erased or gets the follower's links, since the walk goes on
        // from here.
        const ElementIndex next = links->nextOnGrip;
        const ElementIndex n = links->nextOnFace;
        const ElemLinks* followerLinks = linksIfLive(mLists, n);
        // Inheriting Elems stand right behind their source on the face, so a look at the next one
        // is enough. A follower of the same grip is no heir, as it goes in this walk too.
        if (followerLinks && followerLinks->grip != grip && inheritedOf(mLists, n) == e) {
            told(followerLinks->grip);
            // The follower takes its attributes from e: e stays, in the follower's place.
            const ElemLinks follower = linksIn(mLists, n);
            if (needsOwnShape(e, follower.grip, getScale(n))) {
                // e cannot carry its shape or scale to the new grip. A full Elem takes the place
                // of both, and e and n are erased by that call.
                handed.emplace_back(follower.grip, n, widenForFollower(e, n));
                e = next;
                continue;
            }
            // Written down while e still belongs to the old grip; after the change of grip below,
            // getShape would answer with the follower's shape.
            if (elemList(e) == kFullElemList)
                setShape(e, getShape(e)); // its grip's shape until now
            handed.emplace_back(follower.grip, n, e);
            ElemLinks& kept = linksIn(mLists, e);
            // e keeps its place on the face and its handle, and n disappears: P, e, n, X becomes
            // P, e, X. Further followers behind n that name e as their source therefore need no
            // change.
            kept.nextOnGrip = follower.nextOnGrip;
            kept.nextOnFace = follower.nextOnFace;
            if (liveIn(mLists, follower.nextOnFace))
                linksIn(mLists, follower.nextOnFace).prevOnFace = e;
            kept.grip = follower.grip;
            // For kinds 0 and 4 this writes nothing, but those come here only when the follower's
            // scale is 1.
            setScale(e, getScale(n));
            eraseRecord(n);
        } else {
            // A piece of its own that is a patch grid: a grid Elem, or a full Elem holding one.
            const uint32_t list = elemList(e);
            // A grid that a full Elem merely inherits belongs to its source and must not be
            // deleted here, so the answer for that case is -1.
            const uint32_t grid = list == 3 ? recordAs<GridElem>(e).grid
                                  : list == kFullElemList && recordAs<FullElem>(e).inherited == kNoElem
                                      ? recordAs<FullElem>(e).grid
                                      : kNoElem;
            if (mSurface && (list == 3 || grid != kNoElem))
                patchGridServices().deleteGrid(*mSurface, grid);
            const uint32_t slot = elemSlot(e);
            // The face has to be known before the record goes. Kinds that store it are read
            // directly, and an echo asks its target.
            const uint32_t face = list == kEchoElemList ? getFace(e) : withList(mLists, list, [slot](const auto& l) -> uint32_t {
                using R = RecordOf<decltype(l)>;
                if constexpr (std::is_same_v<R, EchoElem>)
                    return kNoElem;
                else
                    return l[slot].face;
            });
            if (faces)
                faces->push_back(face);
            unlinkFromFace(e, face);
            withList(mLists, list, [slot](auto& l) { l.erase(slot); });
        }
        e = next;
    }
    relinkHandedOver(handed);
}

// Whether e would read another shape or scale than now, once under the given grip. Kinds 0 and 4
// store neither: a follower with scale 0.5, or whose grip has another shape, makes this true. The
// remaining kinds carry their own values. It must be asked before the grip is changed.
bool ElementStore::needsOwnShape(ElementIndex e, uint32_t grip, double scale) const
{
    const uint32_t list = elemList(e);
    return (list == 0 || list == 4) && (scale != 1.0 || getGripShape(grip) != getShape(e));
}

ElementIndex ElementStore::widenForFollower(ElementIndex e, ElementIndex n)
{
    // The kinds without a shape or scale of their own read their grip's: the piece keeps its
    // shape (and what its origin code means) as a full Elem under the follower's grip.
    FullElem wide = expandElem(e);
    const ElemLinks follower = linksIn(mLists, n);
    // Stored explicitly, while e is still under its old grip: the origin code is a position on
    // this shape's intervals and would mean another offset on the follower's.
    wide.shape = getShape(e);
    wide.scale = getScale(n);
    wide.grip = follower.grip;
    wide.nextOnGrip = follower.nextOnGrip;
    wide.nextOnFace = follower.nextOnFace;
    // e and n are still live here, so the new Elem gets a slot of its own. prevOnFace came over
    // from e and nextOnFace from n, so P, e, n, X becomes P, w, X.
    const ElementIndex w = createRecord(kFullElemList, wide);
    if (liveIn(mLists, wide.prevOnFace))
        linksIn(mLists, wide.prevOnFace).nextOnFace = w;
    else if (wide.face < mFaceGrips.size() && mFaceGrips[wide.face] == e)
        mFaceGrips[wide.face] = w;
    if (liveIn(mLists, wide.nextOnFace))
        linksIn(mLists, wide.nextOnFace).prevOnFace = w;
    // The further followers, right after it on the face, inherit from the wide Elem now.
    const uint64_t bound = elemBound();
    ElementIndex x = wide.nextOnFace;
    // Stops at the first Elem that does not name e. At the end of the chain x is -1, for which
    // getInheritedElem answers -1, and this ends the loop too.
    for (uint64_t walk = 0; walk <= bound && getInheritedElem(x) == e; ++walk) {
        told(linksIn(mLists, x).grip);
        if (elemList(x) == kEchoElemList)
            recordAs<EchoElem>(x).target = w;
        else
            recordAs<FullElem>(x).inherited = w;
        x = linksIn(mLists, x).nextOnFace;
    }
    // The records go last: the loop above still compares against e, and n's links were copied
    // before.
    eraseRecord(n);
    eraseRecord(e);
    return w;
}

// Puts the Elems that took over into the followers' grip chains. If grip 9 has the chain A, n, B
// and the entry is (9, n, w), the chain becomes A, w, B; w already carries n's old link to B.
void ElementStore::relinkHandedOver(std::vector<std::tuple<uint32_t, ElementIndex, ElementIndex>>& handed)
{
    if (handed.empty())
        return;
    // The erased followers' handles stay unused until the next record is made, so they still
    // name exactly the links to replace.
    std::sort(handed.begin(), handed.end());
    const uint64_t bound = elemBound();
    // Looks for n among the entries of one grip, which are sorted by the follower's handle. The 0
    // in the search key sorts no later than any real third value, so the bound lands on n's entry
    // if there is one.
    auto replacement = [&](std::size_t first, std::size_t end, ElementIndex n) {
        const auto at = std::lower_bound(handed.begin() + static_cast<std::ptrdiff_t>(first),
                                         handed.begin() + static_cast<std::ptrdiff_t>(end),
                                         std::tuple<uint32_t, ElementIndex, ElementIndex>{std::get<0>(handed[first]), n, 0});
        return at != handed.begin() + static_cast<std::ptrdiff_t>(end) && std::get<1>(*at) == n ? std::get<2>(*at) : kNoElem;
    };
    // A link to an erased follower names a dead slot unless a widened Elem took that slot
    // again: only then must every link of the chains be looked up, not just the dead ones.
    const bool reused = std::any_of(handed.begin(), handed.end(),
                                    [&](const auto& entry) { return liveIn(mLists, std::get<1>(entry)); });
    for (std::size_t first = 0; first < handed.size();) {
        const uint32_t follower = std::get<0>(handed[first]);
        std::size_t end = first;
        while (end < handed.size() && std::get<0>(handed[end]) == follower)
            ++end;
        if (follower < mGripFaces.size()) {
            // Each follower stands once in its grip's chain: the walk ends at the last one.
            std::size_t left = end - first;
            // Points at the link word and not at an Elem, so the head entry and the links inside
            // the chain are replaced in the same way.
            ElementIndex* at = &mGripFaces[follower];
            for (uint64_t walk = 0; *at != kNoElem; ++walk) {
                ElemLinks* links = linksIfLive(mLists, *at);
                if (reused || !links) {
                    // A handle that is not in the list gives -1 and stays; it is then either a
                    // live Elem to step over or a break to report.
                    if (const ElementIndex by = replacement(first, end, *at); by != kNoElem) {
                        *at = by;
                        if (--left == 0)
                            break;
                        // The walk goes on from the replacement. Its next link is the erased
                        // follower's and may name another erased follower, which the following
                        // turn replaces.
                        links = linksIfLive(mLists, by);
                    }
                }
                if (walk > bound || !links) {
                    reportWalk("cx4::ElementStore::removeGripElems");
                    break;
                }
                at = &links->nextOnGrip;
            }
        }
        first = end;
    }
}

void ElementStore::removeElemsOfGrips(const std::vector<uint32_t>& grips,
                                      std::vector<uint32_t>* faces)
{
    for (const uint32_t grip : grips)
        removeGripElems(grip, faces);
}

// Goes by the grips found on the face, and each of them loses its Elems on all faces, not just on
// this one. A grip listed twice does no harm: the second removal finds no chain and returns.
void ElementStore::removeFaceGripElems(uint32_t face, std::vector<uint32_t>& grips,
                                       std::vector<uint32_t>* faces)
{
    // Entries that the caller already had in grips are left alone; the loop starts at the first
    // new one.
    const std::size_t first = grips.size();
    collectChain(face, grips);
    for (std::size_t i = first; i < grips.size(); ++i)
        removeGripElems(grips[i], faces);
}

void ElementStore::renumberGrip(uint32_t from, uint32_t to)
{
    if (from == to)
        return;
    told(kNoElem);
    if (to == kNoElem) {
        removeGripElems(from, nullptr);
        return;
    }
    // Both entries must exist before the head is moved. The entry at to is overwritten, so that
    // number must have no chain of its own, or its Elems would lose their head.
    growTo(mGripFaces, std::max(from, to));
    mGripFaces[to] = mGripFaces[from];
    mGripFaces[from] = kNoElem;
    ElementIndex e = mGripFaces[to];
    const uint64_t bound = elemBound();
    for (uint64_t steps = 0; e != kNoElem; ++steps) {
        if (steps > bound || !liveIn(mLists, e)) {
            reportWalk("cx4::ElementStore::renumberGrip");
            return;
        }
        // The number is stored in each record as well as in the table, so moving the head alone
        // would leave the two in disagreement, which checkValid reports.
        linksIn(mLists, e).grip = to;
        e = linksIn(mLists, e).nextOnGrip;
    }
}

void ElementStore::dropFaceChain(uint32_t face)
{
    std::vector<uint32_t> grips;
    // A piece handed to a follower on the way goes when that follower's grip has its turn, because
    // the grips of the whole chain were collected before the first removal.
    removeFaceGripElems(face, grips, nullptr);
    if (face < mFaceGrips.size())
        mFaceGrips[face] = kNoElem;
}

void ElementStore::renumberFace(uint32_t from, uint32_t to)
{
    if (from == to)
        return;
    told(kNoElem);
    if (to == kNoElem) {
        dropFaceChain(from);
        return;
    }
    growTo(mFaceGrips, std::max(from, to));
    // As with grips, the chain at to is overwritten, so the number has to be unused.
    mFaceGrips[to] = mFaceGrips[from];
    mFaceGrips[from] = kNoElem;
    ElementIndex e = mFaceGrips[to];
    const uint64_t bound = elemBound();
    for (uint64_t steps = 0; e != kNoElem; ++steps) {
        if (steps > bound || !liveIn(mLists, e)) {
            reportWalk("cx4::ElementStore::renumberFace");
            return;
        }
        // Does nothing for an echo. Its source stands in the same chain and gets the new number in
        // this walk, and the echo answers with it.
        setFace(e, to);
        e = linksIn(mLists, e).nextOnFace;
    }
}

void ElementStore::clear()
{
    told(kNoElem);
    std::apply([](auto&... lists) { (lists.clear(), ...); }, mLists);
    mFaceGrips.clear();
    mGripFaces.clear();
}

ElemOrigin ElementStore::decodeOrigin(uint32_t code, uint32_t shape)
{
    // The code is (g * 9 + f) * 4 + turn. For 129 the turn is 1, 129 >> 2 is 32, and so f is 5 and
    // g is 3.
    const uint32_t turn = code & 3u;
    const uint32_t f = (code >> 2) % 9;
    // f cannot exceed 8 thanks to the remainder, but g could for a large code and is therefore cut
    // to the last position.
    const uint32_t g = std::min<uint32_t>((code >> 2) / 9, 8);
    const KnotVector* knots = shape == kNoElem ? nullptr : bfunShapeKnots(shape);
    double ks[4];
    double kt[4];
    stencilIntervals(knots, false, ks);
    stencilIntervals(knots, true, kt);
    const double s = stencilValue(ks, f);
    const double t = stencilValue(kt, g);
    // The offset (-s, -t) is turned clockwise by a quarter for each step of turn. With s = 2 and t
    // = 3 the results are (-2, -3), (-3, 2), (2, 3) and (3, -2).
    switch (turn) {
    case 0: return {-s, -t, turn};
    case 1: return {-t, s, turn};
    case 2: return {s, t, turn};
    default: return {t, -s, turn};
    }
}

// Replaces the stored origins of full Elems by codes where both offsets fall on the stencil of the
// shape. It has to run before compact, which picks the record kind by whether there is a code and
// leaves no full Elems behind.
void ElementStore::encodeOrigins()
{
    const double tolerance = mSurface ? mSurface->tolerance() : 1e-5;
    auto& fulls = list<kFullElemList>();
    for (uint32_t slot = 0; slot < fulls.size(); ++slot) {
        if (!fulls.isLive(slot))
            continue;
        FullElem& full = fulls[slot];
        if (full.originCode != kNoElem)
            continue;
        const uint32_t shape = getShape(makeElemIndex(kFullElemList, slot));
        // Without a shape there are no intervals to measure the origin against, and it stays as
        // stored.
        if (shape == kNoElem)
            continue;
        const ElemOrigin& o = full.origin;
        double s = 0.0;
        double t = 0.0;
        // Undoes the turn of decodeOrigin: there turn 1 gives (-t, s), so here s is v and t is -u.
        // The origin (-3, 2) leads back to s = 2 and t = 3.
        switch (o.turn) {
        case 1: s = o.v; t = -o.u; break;
        case 2: s = o.u; t = o.v; break;
        case 3: s = -o.v; t = o.u; break;
        default: s = -o.u; t = -o.v; break;
        }
        const KnotVector* knots = bfunShapeKnots(shape);
        double ks[4];
        double kt[4];
        stencilIntervals(knots, false, ks);
        stencilIntervals(knots, true, kt);
        const int32_t f = stencilPosition(ks, s, tolerance);
        const int32_t g = stencilPosition(kt, t, tolerance);
        // Both directions have to match. An origin with just one of them on the stencil stays
        // stored and ends up in kind 4, 5 or 6, or in kind 3 if it has a grid.
        if (f < 0 || g < 0)
            continue;
        // For f = 5, g = 3 and turn 1 this is (27 + 5) * 4 + 1 = 129. The largest position pair,
        // 80, gives at most 323, far from -1.
        full.originCode = (static_cast<uint32_t>(g * 9 + f) * 4u) | o.turn;
        full.origin = ElemOrigin{};
    }
}

// Picks the narrowest kind for m. A grid leads to kind 3; otherwise a code leads to kinds 0 to 2
// and a stored origin to 4 to 6, and within these the scale, shape and box decide. A coded Elem
// with scale 0.5 and no box becomes kind 1, and with a box kind 2.
ElementIndex ElementStore::placeCompacted(const FullElem& m)
{
    const bool plainBox = m.box.isEmpty();
    const bool unitScale = m.scale == 1.0;
    // Kinds 0 and 4 will read the shape from the grip from now on, so they may be chosen only if
    // the two agree at this moment.
    const bool ownShape = m.shape == getGripShape(m.grip);
    ElementIndex b = kNoElem;
    // An Elem with a grid stays explicit even when its origin was encoded: the coded kinds
    // hold no grid, and the grid with its patches would be left without a parent.
    if (m.grid != kNoElem) {
        GridElem r;
        r.grip = m.grip;
        r.face = m.face;
        r.grid = m.grid;
        r.scale = m.scale;
        // Told first, so that a missing patch subsystem leaves the table as it was.
        if (mSurface)
            patchGridServices().setGridParent(*mSurface, m.grid, newSlot(3));
        // Has to land in the slot that was just announced as the grid's parent, so no other grid
        // Elem may be created in between.
        b = createRecord(3, r);
    } else if (m.originCode == kNoElem) {
        if (plainBox && unitScale && ownShape) {
            OriginElem r;
            r.grip = m.grip;
            r.face = m.face;
            r.origin = m.origin;
            b = createRecord(4, r);
        } else if (plainBox) {
            ScaledOriginElem r;
            r.grip = m.grip;
            r.face = m.face;
            r.origin = m.origin;
            r.scale = m.scale;
            r.shape = m.shape;
            b = createRecord(5, r);
        } else {
            BoxedOriginElem r;
            r.grip = m.grip;
            r.face = m.face;
            r.origin = m.origin;
            r.scale = m.scale;
            r.shape = m.shape;
            r.box = m.box;
            b = createRecord(6, r);
        }
    } else if (plainBox && unitScale && ownShape) {
        CellElem r;
        r.grip = m.grip;
        r.face = m.face;
        r.originCode = m.originCode;
        b = createRecord(0, r);
    } else if (plainBox) {
        ScaledCellElem r;
        r.grip = m.grip;
        r.face = m.face;
        r.originCode = m.originCode;
        r.scale = m.scale;
        r.shape = m.shape;
        b = createRecord(1, r);
    } else {
        BoxedCellElem r;
        r.grip = m.grip;
        r.face = m.face;
        r.originCode = m.originCode;
        r.scale = m.scale;
        r.shape = m.shape;
        r.box = m.box;
        b = createRecord(2, r);
    }
    // m's own links are not taken over: the new record goes to the head of both chains, and a full
    // Elem it was made from keeps its place until compact takes it out.
    insertOnFace(b, m.face, kNoElem);
    pushOnGrip(b, m.grip);
    return b;
}

// Returns the echo's handle, so that a caller can pass it as after for the next one and keep a run
// of echoes in order. face matters only when after is not live.
ElementIndex ElementStore::placeEcho(uint32_t grip, double scale, ElementIndex target, uint32_t face,
                                     ElementIndex after)
{
    EchoElem echo;
    echo.grip = grip;
    echo.target = target;
    echo.scale = scale;
    const ElementIndex made = createRecord(kEchoElemList, echo);
    insertOnFace(made, face, after);
    pushOnGrip(made, grip);
    return made;
}

ElementIndex ElementStore::addCompactRecord(const FullElem& record, std::span<const std::pair<uint32_t, double>> echoes)
{
    const ElementIndex b = placeCompacted(record);
    ElementIndex after = b;
    // With echoes for grips 5 and 8 the face's chain begins with b, echo of 5, echo of 8.
    // removeGripElems and widenForFollower count on inheriting Elems standing directly behind
    // their source.
    for (const auto& [grip, scale] : echoes)
        after = placeEcho(grip, scale, b, record.face, after);
    return b;
}

void ElementStore::compact()
{
    auto& fulls = list<kFullElemList>();
    for (uint32_t slot = 0; slot < fulls.size(); ++slot) {
        // An inheriting full Elem is not placed by itself; it becomes an echo when its source has
        // its turn.
        if (!fulls.isLive(slot) || fulls[slot].inherited != kNoElem)
            continue;
        // The new records go to the front of the face's chain, so the run of full Elems behind m
        // stays as it was laid and can be read from this copy's links.
        const FullElem m = fulls[slot];
        const ElementIndex b = placeCompacted(m);

        // The inheriting full Elems right after m become echoes of b.
        ElementIndex after = b;
        ElementIndex n = m.nextOnFace;
        const uint64_t bound = elemBound();
        for (uint64_t steps = 0; liveIn(mLists, n) && elemList(n) == kFullElemList; ++steps) {
            const FullElem& follower = recordAs<FullElem>(n);
            // The next Elem with a piece of its own ends the run; it has its own turn in the outer
            // loop.
            if (follower.inherited == kNoElem)
                break;
            if (steps > bound) {
                reportWalk("cx4::ElementStore::compact");
                break;
            }
            const uint32_t grip = follower.grip;
            const double scale = follower.scale;
            // Read before the echo is placed, so the walk does not depend on what the insertion
            // does to the chain.
            const ElementIndex nextFollower = follower.nextOnFace;
            after = placeEcho(grip, scale, b, m.face, after);
            n = nextFollower;
        }
    }
    // Take the full Elems out of the face chains, then out of their grips' chains: one walk per
    // grip that ends at its last full Elem. They were pushed on since the last compaction, so
    // they lie near the head, and a long chain costs no more than its new Elems (a walk per
    // Elem to the chain's end made laying many grips' pieces on one grip quadratic).
    // Kept per thread: the rebuild compacts its scratch store once per grip.
    thread_local std::vector<uint32_t> grips;
    grips.clear();
    for (uint32_t slot = 0; slot < fulls.size(); ++slot) {
        if (!fulls.isLive(slot))
            continue;
        // The record itself stays live for now, since the grip chains still run through it and are
        // walked below.
        unlinkFromFace(makeElemIndex(kFullElemList, slot), fulls[slot].face);
        const uint32_t grip = fulls[slot].grip;
        if (grip != kNoElem && grip < mGripFaces.size())
            grips.push_back(grip);
    }
    // Mostly one grip's Elems, laid in order.
    if (!std::is_sorted(grips.begin(), grips.end()))
        std::sort(grips.begin(), grips.end());
    const uint64_t bound = elemBound();
    for (std::size_t first = 0; first < grips.size();) {
        const uint32_t grip = grips[first];
        // left counts the grip's full Elems still to be taken out: for the sorted grips 4, 4, 7 it
        // is 2 and then 1. The walk ends as soon as it reaches 0.
        std::size_t left = 0;
        while (first + left < grips.size() && grips[first + left] == grip)
            ++left;
        first += left;
        // Points at the link word, so taking out the head and taking out an inner Elem are the
        // same step.
        ElementIndex* link = &mGripFaces[grip];
        for (uint64_t steps = 0; left > 0 && *link != kNoElem; ++steps) {
            if (steps > bound || !liveIn(mLists, *link)) {
                reportWalk("cx4::ElementStore::compact");
                break;
            }
            const ElementIndex cur = *link;
            if (elemList(cur) == kFullElemList) {
                *link = linksIn(mLists, cur).nextOnGrip;
                // The link has already moved past cur, so clearing its words no longer affects the
                // chain.
                linksIn(mLists, cur).grip = kNoElem;
                linksIn(mLists, cur).nextOnGrip = kNoElem;
                --left;
            } else {
                link = &linksIn(mLists, cur).nextOnGrip;
            }
        }
    }
    // Empties the full list as a whole once no chain leads into it. Handles of full Elems taken
    // before a compaction must not be used after it.
    fulls.clear();
}

void ElementStore::readElemOffsets(const std::map<std::string, int32_t>& options,
                                   ElemOffsets& offsets)
{
    // Reads what appendFrom wrote under the keys elem_offset0 to elem_offset8; a missing key
    // counts as 0.
    for (uint32_t k = 0; k < kElemListCount; ++k) {
        const auto found = options.find("elem_offset" + std::to_string(k));
        offsets[k] = found == options.end() ? 0u : static_cast<uint32_t>(found->second);
    }
}

void ElementStore::appendFrom(const ElementStore& other, std::map<std::string, int32_t>& options)
{
    // Appending to itself works on a copy, because the lists and head tables would otherwise grow
    // while they are being read.
    if (&other == this) {
        const ElementStore copy(other, mSurface);
        appendFrom(copy, options);
        return;
    }
    const auto gripIt = options.find("grip_offset");
    const auto faceIt = options.find("face_offset");
    if (gripIt == options.end() || faceIt == options.end())
        throw cxex("The merge options lack \"grip_offset\" or \"face_offset\"", cxex::InvalidInput);
    const uint32_t gripOffset = static_cast<uint32_t>(gripIt->second);
    const uint32_t faceOffset = static_cast<uint32_t>(faceIt->second);
    // Grid numbers of the appended Elems are shifted by the grid slots that the surface has at
    // this moment, so the count must not yet include the appended grids.
    const uint32_t gridOffset =
        mSurface ? static_cast<uint32_t>(patchGridServices().gridCount(*mSurface)) : 0u;

    // Appended handles must stay within the bits their tags leave.
    for (uint32_t l = 0; l < kElemListCount; ++l) {
        const uint64_t total = listSize(l) + other.listSize(l);
        // The last slot is what has to fit. The test covers all nine lists before the first one
        // grows, so a refusal leaves the store as it was.
        if (total > 0 && !elemSlotFits(l, total - 1))
            throw cxex("The Elem list " + std::to_string(l) + " cannot take the appended Elems",
                       cxex::InvalidOperation);
    }
    ElemOffsets offsets{};
    [&]<std::size_t... L>(std::index_sequence<L...>) {
        ((offsets[L] = std::get<L>(mLists).append(std::get<L>(other.mLists))), ...);
    }(std::make_index_sequence<kElemListCount>{});
    // options also carries results: whoever holds handles into the other store can shift them with
    // these offsets (readElemOffsets, offsetElemIndex).
    for (uint32_t l = 0; l < kElemListCount; ++l)
        options["elem_offset" + std::to_string(l)] = static_cast<int32_t>(offsets[l]);

    for (ElemIterator it(*this); !it.atEnd(); it.advance()) {
        // Elems that were here before the append lie below their list's offset and keep their
        // links.
        if (it.slot() < offsets[it.listNumber()])
            continue;
        const ElementIndex e = it.handle();
        FullElem full = expandElem(e);
        full.grip += gripOffset;
        if (elemList(e) != kEchoElemList)
            full.face += faceOffset;
        // Each handle moves by the offset of the list it names, which may differ from the list of
        // e. With offset 10 for list 0, handle 24 (slot 3) becomes 104 (slot 13); -1 stays -1.
        full.nextOnGrip = offsetElemIndex(full.nextOnGrip, offsets);
        full.prevOnFace = offsetElemIndex(full.prevOnFace, offsets);
        full.nextOnFace = offsetElemIndex(full.nextOnFace, offsets);
        full.inherited = offsetElemIndex(full.inherited, offsets);
        if (full.grid != kNoElem)
            full.grid += gridOffset;
        writeFull(e, full);
    }

    // The tables end up exactly as long as offset plus appended entries, and numbers without a
    // head in the gap read -1. The appended heads can then be written without further growth.
    mFaceGrips.resize(uint64_t{faceOffset} + other.mFaceGrips.size(), kNoElem);
    mGripFaces.resize(uint64_t{gripOffset} + other.mGripFaces.size(), kNoElem);
    for (std::size_t j = 0; j < other.mFaceGrips.size(); ++j)
        if (other.mFaceGrips[j] != kNoElem)
            mFaceGrips[faceOffset + j] = offsetElemIndex(other.mFaceGrips[j], offsets);
    for (std::size_t j = 0; j < other.mGripFaces.size(); ++j)
        if (other.mGripFaces[j] != kNoElem)
            mGripFaces[gripOffset + j] = offsetElemIndex(other.mGripFaces[j], offsets);
}

void ElementStore::truncateTo(const std::map<std::string, int32_t>& options)
{
    const auto faceIt = options.find("face_offset");
    if (faceIt == options.end())
        throw cxex("The merge options lack \"face_offset\"", cxex::InvalidInput);
    const auto gripIt = options.find("grip_offset");
    const uint32_t faceOffset = static_cast<uint32_t>(faceIt->second);
    // Without a grip offset the limit is 0, so the Elems of all grips go and only the face table
    // keeps a length.
    const uint32_t gripOffset = gripIt == options.end() ? 0u : static_cast<uint32_t>(gripIt->second);
    told(kNoElem);

    std::vector<uint32_t> grips;
    // Collected before anything is removed, since removal erases the records that the iterator
    // runs over.
    for (ElemIterator it(*this); !it.atEnd(); it.advance())
        if (it.record().grip >= gripOffset)
            grips.push_back(it.record().grip);
    // One pass drops them all: a grip's second entry finds its chain already empty.
    removeElemsOfGrips(grips, nullptr);
    // The tables are cut only after the removal, which still needs the heads to find and unlink
    // the chains.
    mFaceGrips.resize(faceOffset, kNoElem);
    mGripFaces.resize(gripOffset, kNoElem);
}

namespace {

// Handles, faces and grips print in decimal; -1 as "-1".
struct Idx {
    uint32_t value;
};

std::ostream& operator<<(std::ostream& os, Idx i)
{
    if (i.value == kNoElem)
        return os << "-1";
    return os << i.value;
}

} // namespace

// Checks in three passes, each run only if the one before found nothing. The first establishes
// that links and heads lead to live Elems, which the later ones need, as the third reads linked
// records without testing them. Each finding is written to out.
bool ElementStore::checkValid(std::ostream& out) const
{
    bool passed = true;
    std::map<uint32_t, uint64_t> tally;
    for (ElemIterator it(*this); !it.atEnd(); it.advance()) {
        const ElementIndex e = it.handle();
        const ElemLinks& r = it.record();
        // Counts how many records name each grip, for comparison with the chain lengths in the
        // second pass.
        ++tally[r.grip];
        uint32_t face = kNoElem;
        const ElementIndex k = getInheritedElem(e);
        if (inherits(e)) {
            if (!liveIn(mLists, k)) {
                out << "Elem " << Idx{e} << " inherits attributes from Elem " << Idx{k}
                    << ", but that Elem doesn't exist.\n";
                passed = false;
            } else if (elemList(k) == kEchoElemList) {
                out << "Elem " << Idx{e} << " inherits attributes from Elem " << Idx{k}
                    << ", but that Elem is also an echo Elem and should not be inherited.\n";
                passed = false;
            } else {
                // Taken from the target directly. If the target is dead or an echo, face stays -1
                // and the size test below reports the Elem once more.
                face = getFace(k);
            }
        } else {
            face = getFace(e);
        }
        if (r.nextOnGrip != kNoElem && !liveIn(mLists, r.nextOnGrip)) {
            out << "Elem " << Idx{e} << " (F" << Idx{face} << " G" << Idx{r.grip}
                << ") has an invalid next-on-grip.\n";
            passed = false;
        }
        if (liveIn(mLists, r.nextOnFace) && linksIn(mLists, r.nextOnFace).prevOnFace != e) {
            out << "Elem " << Idx{e}
                << " has a next item (by grip), but that next item's previous element is Elem "
                << Idx{linksIn(mLists, r.nextOnFace).prevOnFace} << "\n";
            passed = false;
        }
        if (liveIn(mLists, r.prevOnFace) && linksIn(mLists, r.prevOnFace).nextOnFace != e) {
            out << "Elem " << Idx{e}
                << " has a previous item (by grip), but that previous item's next element is Elem "
                << Idx{linksIn(mLists, r.prevOnFace).nextOnFace} << "\n";
            passed = false;
        }
        if (r.nextOnFace != kNoElem && !liveIn(mLists, r.nextOnFace)) {
            out << "Elem " << Idx{e} << " (F" << Idx{face} << " G" << Idx{r.grip}
                << ") has an invalid next grip.\n";
            passed = false;
        }
        if (r.prevOnFace != kNoElem && !liveIn(mLists, r.prevOnFace)) {
            out << "Elem " << Idx{e} << " (F" << Idx{face} << " G" << Idx{r.grip}
                << ") has an invalid previous grip.\n";
            passed = false;
        }
        if (face < mFaceGrips.size()) {
            if (!liveIn(mLists, mFaceGrips[face])) {
                out << "Elem " << Idx{e} << " refers to face " << Idx{face}
                    << ", but that face (mFaceGrips) has a non-existent head Elem.\n";
                passed = false;
            }
            // The converse of the rule kept by insertOnFace and createElem: the head of a face has
            // no predecessor.
            if (mFaceGrips[face] == e && r.prevOnFace != kNoElem) {
                out << "Elem " << Idx{e} << " is the head Elem for face " << Idx{face}
                    << ", however it does not have an invalid prevOnFace index.\n";
                passed = false;
            }
        } else {
            out << "Elem " << Idx{e} << " is on face " << Idx{face}
                << ", but mFaceGrips is not large enough to contain that face.\n";
            passed = false;
        }
        if (r.grip < mGripFaces.size()) {
            if (!liveIn(mLists, mGripFaces[r.grip])) {
                out << "Elem " << Idx{e} << " refers to grip " << Idx{r.grip}
                    << ", but that grip (mGripFaces) has a non-existent head Elem.\n";
                passed = false;
            }
        } else {
            out << "Elem " << Idx{e} << " refers to grip " << Idx{r.grip}
                << " but mGripFaces is not large enough to contain that grip.\n";
            passed = false;
        }
    }
    if (!passed)
        return false;

    const uint64_t bound = elemBound();
    for (std::size_t j = 0; j < mGripFaces.size(); ++j) {
        // A record that names the grip but is not in its chain shows as a difference: three
        // records and a chain of two mean that one cannot be reached from the head. The step limit
        // ends the count on a chain that runs in a circle.
        uint64_t n = 0;
        for (ElementIndex e = mGripFaces[j]; e != kNoElem && liveIn(mLists, e) && n <= bound;
             e = linksIn(mLists, e).nextOnGrip)
            ++n;
        const auto found = tally.find(static_cast<uint32_t>(j));
        const uint64_t m = found == tally.end() ? 0 : found->second;
        if (n != m) {
            out << "Grip " << j << " has a list of elems of length " << n << " but there are " << m
                << " Elems which reference that grip.\n";
            passed = false;
        }
    }
    if (!passed)
        return false;

    for (ElemIterator it(*this); !it.atEnd(); it.advance()) {
        const ElementIndex e = it.handle();
        const ElemLinks& r = it.record();
        // Read without a life test: the first pass has returned already if a link led to a dead
        // Elem.
        if (r.nextOnGrip != kNoElem && linksIn(mLists, r.nextOnGrip).grip != r.grip) {
            out << "The Elem " << Idx{e} << "'s next element by face doesn't have a matching grip index: G"
                << Idx{r.grip} << " != G" << Idx{linksIn(mLists, r.nextOnGrip).grip} << "\n";
            passed = false;
        }
        // Compared through getFace and not through the records, because echoes answer with their
        // source's face.
        if (r.nextOnFace != kNoElem && getFace(r.nextOnFace) != getFace(e)) {
            out << "The Elem " << Idx{e} << "'s next element by grip doesn't have a matching face index: F"
                << Idx{getFace(e)} << " != F" << Idx{getFace(r.nextOnFace)} << "\n";
            passed = false;
        }
        if (r.prevOnFace != kNoElem && getFace(r.prevOnFace) != getFace(e)) {
            out << "The Elem " << Idx{e}
                << "'s previous element by grip doesn't have a matching face index: F" << Idx{getFace(e)}
                << " != F" << Idx{getFace(r.prevOnFace)} << "\n";
            passed = false;
        }
        if (hasGrid(e) && getGrid(e) == kNoElem) {
            out << "Elem " << Idx{e} << " is explicit, but does not have a valid grid.\n";
            passed = false;
        }
    }
    return passed;
}

std::size_t ElementStore::memoryUsage() const
{
    // Counts slots in use by size, dead ones included, and not the room reserved beyond them. The
    // head tables add four bytes per entry.
    std::size_t bytes = 0;
    std::apply(
        [&](const auto&... lists) {
            ((bytes += lists.size() * sizeof(RecordOf<decltype(lists)>) +
                       lists.deleted().size() *
                           (sizeof(RecordOf<decltype(lists)>) + 18)),
             ...);
        },
        mLists);
    return bytes + 4 * (mFaceGrips.size() + mGripFaces.size());
}

// Settles at once, so a new iterator stands on the first live Elem, or at the end if there is
// none.
ElemIterator::ElemIterator(const ElementStore& store) : mStore(&store) { settle(); }

// Moves forward from the current position to the next live slot, through list 0 to list 8 and
// upward within each, passing over dead slots and empty lists. Afterwards the position is either
// live or past the last list.
void ElemIterator::settle()
{
    while (mList < kElemListCount) {
        // Read from the store on each call, so slots added to the current list since the last step
        // are still visited.
        const uint64_t size = mStore->listSize(mList);
        while (mSlot < size && !mStore->exists(makeElemIndex(mList, mSlot)))
            ++mSlot;
        if (mSlot < size)
            return;
        ++mList;
        mSlot = 0;
    }
}

void ElemIterator::advance()
{
    if (atEnd())
        return;
    // Leaves the current slot first; settle alone would stay on it for as long as it is live.
    ++mSlot;
    settle();
}

ElementIndex ElemIterator::handle() const
{
    return atEnd() ? kNoElem : makeElemIndex(mList, mSlot);
}

} // namespace cx4
