/*
 * Caches for each grip the index of its knot vectors in a shared shape table, with records of the
 * edges and faces they depend on. The records of one edge or face form a doubly linked list across
 * grips, whose links are pairs of grip number and position in mDeps and whose start is in
 * mEdgeHeads or mFaceHeads. A derivation adds its dependencies first and then stores the knots,
 * which marks the entry finished. Walking a list finds the grips to clear when its element
 * changes, and clearing a grip unlinks it from its other lists too.
 */
#include "bfun/BFunCache.h"

#include "bfun/ExBFun.h"
#include "bfun/BFunShapeTable.h"
#include "bfun/StarCache.h"
#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/SortedVector.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace cx4 {

namespace {

// Stands for "no grip" in links, "no shape" in entries and "deleted" as the target of a move. Test
// for it before adding an offset or casting to a signed index.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The walking method passes its own name, because the file and line reported here are the same for
// every caller. Callers stop their walk afterwards and keep what they have gathered so far.
void reportWalk(const char* function)
{
    assertFailed("A dependency list is broken or longer than the cache", __FILE__, __LINE__,
                 function, "list ends within the record count");
}

constexpr uint64_t kUncounted = ~uint64_t{0};

// A sound list holds each dependency record once, so a walk past the record count is a
// cycle. Counting the records visits every grip, which would make each short list walk as
// long as the whole cache; the count is taken only once a walk outgrows the grip count.
template <typename CountRecords>
bool walkTooLong(uint64_t steps, uint64_t grips, uint64_t& bound, CountRecords count)
{
    // With 100 grips and 250 records, steps up to 100 pass without a count, step 101 triggers it,
    // and the walk is given up at step 251. The count stays in bound, so later steps reuse it.
    if (steps <= grips)
        return false;
    if (bound == kUncounted)
        bound = count();
    return steps > bound;
}

} // namespace

// An entry without a shape needs no test of its own before this call: kNone lies above any table
// size, so it gives null like any other index out of range.
const KnotVector* bfunShapeKnots(uint32_t shape)
{
    const BFunShapeTable& table = BFunShapeTable::instance();
    return shape < static_cast<uint32_t>(table.size()) ? &table.knots(static_cast<int32_t>(shape))
                                                       : nullptr;
}

// Links are grip numbers and positions rather than pointers, and shapes are indices into the
// shared table, so copying the vectors gives a complete set of lists. The surface comes from the
// caller, and the owner is not taken over from the other cache.
BFunCache::BFunCache(const BFunCache& other, Geometry* surface)
    : mEntries(other.mEntries)
    , mEdgeHeads(other.mEdgeHeads)
    , mFaceHeads(other.mFaceHeads)
    , mLongest(other.mLongest)
    , mSurface(surface)
{
}

void BFunCache::reset()
{
    mEntries.clear();
    mEdgeHeads.clear();
    mFaceHeads.clear();
    mLongest = 0.0;
}

// Gives 0 without a surface, in which case setGripKnots sizes the entries by the grip number
// alone.
uint32_t BFunCache::gripSlotCount() const
{
    return mSurface ? static_cast<uint32_t>(FnGrip(*mSurface).getGripCount()) : 0u;
}

bool BFunCache::isLiveGrip(uint32_t grip) const
{
    // kNone is ruled out first, since the cast would turn it into -1.
    return mSurface && grip != kNone && FnGrip(*mSurface).isGripAlive(static_cast<int32_t>(grip));
}

void BFunCache::releaseUnusedRoom()
{
    // An entry's position is its grip number, so room can be given back only from the end. An
    // entry that has records but no shape yet is kept, because lists already link to it.
    while (!mEntries.empty() && mEntries.back().mShape == kNone && mEntries.back().mDeps.empty())
        mEntries.pop_back();
    mEntries.shrink_to_fit();
}

// Visits every entry, so it is handed to walkTooLong as a callback and not called up front.
uint64_t BFunCache::recordBound() const
{
    uint64_t total = 0;
    for (const auto& entry : mEntries)
        total += entry.mDeps.size();
    return total;
}

// Turns a link into its record, or null when the link is kNone or out of range. The pointer holds
// only until mEntries or that grip's mDeps grows.
BFunDependency* BFunCache::recordAt(uint32_t grip, int16_t sub)
{
    if (grip >= mEntries.size() || sub < 0 || static_cast<std::size_t>(sub) >= mEntries[grip].mDeps.size())
        return nullptr;
    return &mEntries[grip].mDeps[static_cast<std::size_t>(sub)];
}

// Call this for each element a grip depends on before setGripKnots stores the result. Index -1
// means no element and is skipped, as are types other than edge and face.
void BFunCache::addDependency(uint32_t grip, TopoI element)
{
    if (element.index == -1)
        return;
    if (element.type == EDGE_INDEX_TYPE)
        linkDependency(grip, static_cast<uint32_t>(element.index), false);
    else if (element.type == FACE_INDEX_TYPE)
        linkDependency(grip, static_cast<uint32_t>(element.index), true);
}

void BFunCache::linkDependency(uint32_t grip, uint32_t element, bool isFace)
{
    std::vector<BFunDepHead>& heads = isFace ? mFaceHeads : mEdgeHeads;
    // The heads grow to the surface's full element count in one go, so that linking elements in
    // rising order does not resize each time. The sum is done in 64 bits so that it cannot wrap.
    if (element >= heads.size()) {
        uint64_t slots = 0;
        if (const auto* surface = dynamic_cast<const CorvexSurface*>(mSurface))
            slots = isFace ? surface->faces().size() : surface->edges().size();
        heads.resize(std::max<uint64_t>(slots, uint64_t{element} + 1));
    }
    if (grip >= mEntries.size())
        mEntries.resize(uint64_t{grip} + 1);
    auto& deps = mEntries[grip].mDeps;
    // Positions are stored as int16, so a grip holds at most 32767 records, at positions 0 to
    // 32766. One more is reported and not linked.
    if (deps.size() >= 0x7FFF) {
        assertFailed("A grip depends on too many elements", __FILE__, __LINE__,
                     "cx4::BFunCache::linkDependency", "sub-index fits in int16");
        return;
    }
    const int16_t s = static_cast<int16_t>(deps.size());
    const BFunDepHead old = heads[element];
    // New records go to the front of the list. If the head was grip 3 position 0 and grip 5
    // already has two records, the new one is 5/2 with next 3/0, record 3/0 gets prev 5/2, and the
    // head becomes 5/2. The push comes before the old head is looked up, because that head may sit
    // in the same deps, which can move as they grow.
    deps.push_back({element, old.grip, kNone, old.sub, -1});
    if (!old.isEmpty()) {
        if (BFunDependency* first = recordAt(old.grip, old.sub)) {
            first->prev = grip;
            first->sub_prev = s;
        }
    }
    heads[element] = {grip, s};
}

// Finishes a derivation by giving the grip its shape; empty knots leave it without one. The star
// cache is told first, since what it holds for this grip may rest on the old knots.
void BFunCache::setGripKnots(uint32_t grip, const KnotVector& knots)
{
    ExBFun* owner = mOwner;
    if (!owner && mSurface) {
        // With no owner set, the extension is looked up on the surface and created if it is
        // missing, which changes the surface and so touches it.
        owner = extensionAs<ExBFun>(mSurface->findExtension(ExBFun::kTypeId));
        if (!owner) {
            owner = dynamic_cast<ExBFun*>(createExtension(mSurface, ExBFun::kTypeId));
            mSurface->touch();
        }
    }
    if (owner) {
        owner->initialize();
        owner->starCache().invalidateGrip(grip);
    }
    if (grip >= mEntries.size()) {
        if (knots.size() == 0)
            return;
        mEntries.resize(std::max<uint64_t>(uint64_t{grip} + 1, gripSlotCount()));
    }
    // Records added for a grip that had no shape survive this call and become those of the new
    // shape. If the grip still had a shape, its records go, including any just added, so clear a
    // grip before deriving it again.
    clearGrip(grip);
    mEntries[grip].mShape =
        knots.size() == 0 ? kNone : static_cast<uint32_t>(BFunShapeTable::instance().intern(knots));
    // Only ever raised here, so it may exceed the true maximum after grips are cleared.
    // recomputeLongest brings it back down.
    mLongest = std::max(mLongest, knotLength(knots));
}

// Leaves out untouched when it returns false.
bool BFunCache::getGripKnots(uint32_t grip, KnotVector& out) const
{
    const uint32_t shape = shapeOf(grip);
    if (shape == kNone)
        return false;
    const KnotVector* knots = bfunShapeKnots(shape);
    if (!knots)
        return false;
    out = *knots;
    return true;
}

void BFunCache::clearGrip(uint32_t grip)
{
    // Without a shape the grip's records are those of a derivation still under way.
    if (grip >= mEntries.size() || mEntries[grip].mShape == kNone)
        return;
    auto& deps = mEntries[grip].mDeps;
    for (std::size_t i = 0; i < deps.size(); ++i) {
        // Read afresh on each pass: when two records of this grip are neighbours in one list,
        // unlinking the first has already changed the links of the second.
        const BFunDependency r = deps[i];
        const BFunDepHead self{grip, static_cast<int16_t>(i)};
        // A record does not say whether its index is an edge or a face. Comparing both heads with
        // this exact grip and position settles which list it starts.
        if (r.prev == kNone) {
            if (r.index < mFaceHeads.size() && mFaceHeads[r.index] == self)
                mFaceHeads[r.index] = {r.next, r.sub_next};
            else if (r.index < mEdgeHeads.size() && mEdgeHeads[r.index] == self)
                mEdgeHeads[r.index] = {r.next, r.sub_next};
        } else if (BFunDependency* p = recordAt(r.prev, r.sub_prev)) {
            // Joins the neighbours on both sides. With 3/0, 5/2 and 8/1 in a list, clearing grip 5
            // gives 3/0 the next link 8/1 and, below, 8/1 the prev link 3/0.
            p->next = r.next;
            p->sub_next = r.sub_next;
        }
        if (r.next != kNone) {
            if (BFunDependency* n = recordAt(r.next, r.sub_next)) {
                n->prev = r.prev;
                n->sub_prev = r.sub_prev;
            }
        }
    }
    deps.clear();
    // Losing the shape marks the grip as needing a new derivation. mLongest is not lowered.
    mEntries[grip].mShape = kNone;
}

// Takes the head by value, because clearing the grips rewrites the stored head. Grip numbers are
// appended to out, which is not emptied first.
void BFunCache::invalidateList(BFunDepHead head, std::vector<uint32_t>& out)
{
    // Called for every face and edge a refinement touches: the thread's set, not a fresh one.
    static thread_local sorted_vector<uint32_t> grips;
    grips.clear();
    uint64_t bound = kUncounted;
    BFunDepHead at = head;
    for (uint64_t steps = 0; !at.isEmpty(); ++steps) {
        const BFunDependency* r = recordAt(at.grip, at.sub);
        if (!r || walkTooLong(steps, mEntries.size(), bound, [this] { return recordBound(); })) {
            reportWalk("cx4::BFunCache::invalidateList");
            break;
        }
        // Grips are collected before any is cleared, since clearGrip would cut the links this walk
        // follows. The set also folds a grip with two records in the list into one.
        grips.insert(at.grip);
        at = {r->next, r->sub_next};
    }
    for (const uint32_t grip : grips) {
        clearGrip(grip);
        out.push_back(grip);
    }
}

void BFunCache::invalidateEdge(uint32_t edge, std::vector<uint32_t>& out)
{
    if (edge < mEdgeHeads.size())
        invalidateList(mEdgeHeads[edge], out);
}

void BFunCache::invalidateFace(uint32_t face, std::vector<uint32_t>& out)
{
    if (face < mFaceHeads.size())
        invalidateList(mFaceHeads[face], out);
}

// Changes nothing, unlike invalidateList, and lists a grip once per record, so a grip linked twice
// to the element appears twice. If the list is broken, the grips found before the break remain in
// out.
void BFunCache::listGrips(TopoI element, std::vector<uint32_t>& out) const
{
    const std::vector<BFunDepHead>* heads = element.type == EDGE_INDEX_TYPE   ? &mEdgeHeads
                                            : element.type == FACE_INDEX_TYPE ? &mFaceHeads
                                                                              : nullptr;
    // An index of -1 becomes the largest unsigned value and is turned away here as out of range.
    if (!heads || static_cast<uint32_t>(element.index) >= heads->size())
        return;
    uint64_t bound = kUncounted;
    BFunDepHead at = (*heads)[static_cast<uint32_t>(element.index)];
    for (uint64_t steps = 0; !at.isEmpty(); ++steps) {
        if (at.grip >= mEntries.size() || at.sub < 0 ||
            static_cast<std::size_t>(at.sub) >= mEntries[at.grip].mDeps.size() ||
            walkTooLong(steps, mEntries.size(), bound, [this] { return recordBound(); })) {
            reportWalk("cx4::BFunCache::listGrips");
            return;
        }
        out.push_back(at.grip);
        const BFunDependency& r = mEntries[at.grip].mDeps[static_cast<std::size_t>(at.sub)];
        at = {r.next, r.sub_next};
    }
}

// Renumbers an element's list, or clears its grips when to is kNone because the element is gone.
// Cleared grips are added to dropped if given; with a null pointer they are cleared all the same.
void BFunCache::moveList(std::vector<BFunDepHead>& heads, uint32_t from, uint32_t to,
                         std::vector<uint32_t>* dropped)
{
    if (from == to || from == kNone)
        return;
    std::vector<uint32_t> cleared;
    if (to == kNone) {
        if (from < heads.size())
            invalidateList(heads[from], cleared);
    } else {
        if (std::max(from, to) >= heads.size())
            heads.resize(uint64_t{std::max(from, to)} + 1);
        // A list already at the new number would be orphaned: its grips are derived again.
        if (!heads[to].isEmpty())
            invalidateList(heads[to], cleared);
        // Copied only after the target list is cleared: a grip that depends on both elements has
        // then left this list too, perhaps changing its head.
        heads[to] = heads[from];
        heads[from] = BFunDepHead{};
        uint64_t bound = kUncounted;
        BFunDepHead at = heads[to];
        for (uint64_t steps = 0; !at.isEmpty(); ++steps) {
            BFunDependency* r = recordAt(at.grip, at.sub);
            if (!r || walkTooLong(steps, mEntries.size(), bound, [this] { return recordBound(); })) {
                reportWalk("cx4::BFunCache::moveList");
                break;
            }
            // Each record carries its element's number, which clearGrip uses to find the head, so
            // every record in the list must follow the move.
            r->index = to;
            at = {r->next, r->sub_next};
        }
    }
    if (dropped)
        dropped->insert(dropped->end(), cleared.begin(), cleared.end());
}

void BFunCache::moveEdgeList(uint32_t from, uint32_t to, std::vector<uint32_t>* dropped)
{
    moveList(mEdgeHeads, from, to, dropped);
}

void BFunCache::moveFaceList(uint32_t from, uint32_t to, std::vector<uint32_t>* dropped)
{
    moveList(mFaceHeads, from, to, dropped);
}

// Gives a grip's entry a new number and redirects the links that name it. Positions within mDeps
// stay the same, so only grip numbers need changing; moving to kNone just clears the grip.
void BFunCache::moveGrip(uint32_t from, uint32_t to)
{
    if (from == to || from == kNone)
        return;
    if (to == kNone) {
        clearGrip(from);
        return;
    }
    if (std::max(from, to) >= mEntries.size())
        mEntries.resize(uint64_t{std::max(from, to)} + 1);
    // Records left at the new number would stay linked under a grip that is overwritten.
    clearGrip(to);
    mEntries[to].mDeps = mEntries[from].mDeps;
    mEntries[to].mShape = mEntries[from].mShape;
    mEntries[from].mDeps.clear();
    mEntries[from].mShape = kNone;

    auto& deps = mEntries[to].mDeps;
    for (std::size_t j = 0; j < deps.size(); ++j) {
        BFunDependency& r = deps[j];
        if (r.prev == kNone) {
            // Comparing the grip alone is enough. If the grip heads both edge 3 and face 3, it has
            // two such records: the first pass renames the edge head, which then no longer
            // matches, and the second renames the face head.
            if (r.index < mEdgeHeads.size() && mEdgeHeads[r.index].grip == from)
                mEdgeHeads[r.index].grip = to;
            else if (r.index < mFaceHeads.size() && mFaceHeads[r.index].grip == from)
                mFaceHeads[r.index].grip = to;
        } else if (r.prev == from) {
            // Here the neighbour is in this same entry, so each of the two records corrects its
            // own link on its own pass.
            r.prev = to;
        } else if (BFunDependency* p = recordAt(r.prev, r.sub_prev)) {
            p->next = to;
        }
        if (r.next == from) {
            r.next = to;
        } else if (r.next != kNone) {
            if (BFunDependency* n = recordAt(r.next, r.sub_next))
                n->prev = to;
        }
    }
}

// The farthest the support reaches from the origin along either axis, and never below 0. A support
// with s from -2 to 3 and t from -4 to 1 has length 4.
double BFunCache::knotLength(const KnotVector& knots)
{
    const ParamBox support = knots.getSupport();
    return std::max({0.0, support.sMax, support.tMax, -support.sMin, -support.tMin});
}

// Takes the exact maximum over live grips that have a shape; entries of dead grips are passed
// over.
void BFunCache::recomputeLongest()
{
    mLongest = 0.0;
    if (!mSurface)
        return;
    const FnGrip grips(*mSurface);
    const uint32_t count = static_cast<uint32_t>(grips.getGripCount());
    for (uint32_t g = 0; g < count && g < mEntries.size(); ++g) {
        if (!grips.isGripAlive(static_cast<int32_t>(g)))
            continue;
        if (const KnotVector* knots = bfunShapeKnots(mEntries[g].mShape))
            mLongest = std::max(mLongest, knotLength(*knots));
    }
}

// Writes a line for each inconsistency found and returns false if there was one. Run it between
// derivations, because records without a shape count as an error. It also resets mLongest to the
// exact value.
bool BFunCache::checkValid(std::ostream& out)
{
    bool passed = true;
    const auto* surface = dynamic_cast<const CorvexSurface*>(mSurface);
    auto checkHeads = [&](const std::vector<BFunDepHead>& heads, const char* word, int32_t type) {
        for (std::size_t i = 0; i < heads.size(); ++i) {
            const BFunDepHead head = heads[i];
            const bool live = surface && surface->isValid({static_cast<int32_t>(i), type});
            const uint32_t index = static_cast<uint32_t>(i);
            if (!live) {
                if (!head.isEmpty()) {
                    out << word << " " << index
                        << " is deleted, but linked list head for the edge is not invalid.\n";
                    passed = false;
                }
                continue;
            }
            if (head.isEmpty())
                continue;
            const char* problem = nullptr;
            // The order matters: each test makes sure that the lookup in the next one is in range.
            // Only the first problem of a head is reported.
            if (!isLiveGrip(head.grip))
                problem = " refers to a dependency in a grip which doesn't exist.";
            else if (head.grip >= mEntries.size())
                problem = " refers to an OOB cache entry (the grip exists, but the cache is too small)";
            else if (head.sub < 0)
                problem = " refers to an invalid sub-index (grip exists, but sub-index is less than zero)";
            else if (static_cast<std::size_t>(head.sub) >= mEntries[head.grip].mDeps.size())
                problem = " refers to an invalid sub-index (grip exists, but sub-index is greater than the number of listed dependencies)";
            else if (mEntries[head.grip].mDeps[static_cast<std::size_t>(head.sub)].index != index)
                problem = " has a dependency whose index does not claim to have the same index.";
            else if (const BFunDependency& r = mEntries[head.grip].mDeps[static_cast<std::size_t>(head.sub)];
                     r.prev != kNone || r.sub_prev != -1)
                problem = " has an initial dependency whose prev pointer is not NULL";
            if (problem) {
                out << word << " " << index << problem << "\n";
                passed = false;
            }
        }
    };
    checkHeads(mFaceHeads, "Face", FACE_INDEX_TYPE);
    checkHeads(mEdgeHeads, "Edge", EDGE_INDEX_TYPE);

    // A link may be followed only if its grip is alive and both its entry and its position exist.
    auto validTarget = [&](uint32_t grip, int16_t sub) {
        return isLiveGrip(grip) && grip < mEntries.size() && sub >= 0 &&
               static_cast<std::size_t>(sub) < mEntries[grip].mDeps.size();
    };
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        const BFunCacheEntry& entry = mEntries[i];
        const uint32_t grip = static_cast<uint32_t>(i);
        if (!entry.mDeps.empty() && entry.mShape == kNone) {
            out << "Grip " << grip
                << " has dependencies but no valid blending function, which is illegal.\n";
            passed = false;
            continue;
        }
        for (std::size_t j = 0; j < entry.mDeps.size(); ++j) {
            const BFunDependency& r = entry.mDeps[j];
            const BFunDepHead self{grip, static_cast<int16_t>(j)};
            const char* problem = nullptr;
            if (r.prev != kNone) {
                if (!validTarget(r.prev, r.sub_prev))
                    problem = " has illegal previous item--either grip doesn't exist, or it's OOB";
                else if (const BFunDependency& p = mEntries[r.prev].mDeps[static_cast<std::size_t>(r.sub_prev)];
                         p.index != r.index)
                    problem = " -- the previous item has a different index.";
                else if (p.next != grip || p.sub_next != self.sub)
                    problem = " -- the previous item's next pointer doesn't point to this item.";
            } else {
                // A record with no predecessor must be the head of exactly one list, either an
                // edge's or a face's.
                const bool edgeHead = r.index < mEdgeHeads.size() && mEdgeHeads[r.index] == self;
                const bool faceHead = r.index < mFaceHeads.size() && mFaceHeads[r.index] == self;
                if (r.sub_prev != -1)
                    problem = " has invalid prev index but sub_prev is not invalid.";
                else if (!edgeHead && !faceHead)
                    problem = " has an invalid previous item but neither edges nor faces claims it as a head item.";
                else if (edgeHead && faceHead)
                    problem = " is claimed by both edges and faces as a head item.";
            }
            if (!problem) {
                if (r.next == kNone) {
                    if (r.sub_next != -1)
                        problem = " has invalid next index but sub_next is not invalid.";
                } else if (!validTarget(r.next, r.sub_next)) {
                    problem = " has illegal next item--either grip doesn't exist, or it's OOB";
                } else if (const BFunDependency& n = mEntries[r.next].mDeps[static_cast<std::size_t>(r.sub_next)];
                           n.index != r.index) {
                    problem = " -- the next item has a different index.";
                } else if (n.prev != grip || n.sub_prev != self.sub) {
                    problem = " -- the next item's previous pointer doesn't point to this item.";
                }
            }
            if (problem) {
                out << "Grip " << grip << " dependency " << j << problem << "\n";
                passed = false;
            }
        }
    }

    const double stored = mLongest;
    recomputeLongest();
    // A stored value that is too large is accepted, since it is only an upper bound; one that is
    // too small fails.
    if (stored < mLongest) {
        out << "The longest blending function was length " << mLongest
            << ", but the stored value was " << stored << ".\n";
        passed = false;
    }
    return passed;
}

// Adds another cache's entries and lists behind this one's, shifting grips, edges and faces by
// their offsets. With a grip offset of 100, a link to grip 5 becomes one to 105.
void BFunCache::appendFrom(const BFunCache& other, const std::map<std::string, int32_t>& options)
{
    auto read = [&](const char* key) { return static_cast<uint32_t>(requireMergeOffset(options, key)); };
    const uint32_t g = read("grip_offset");
    const uint32_t e = read("edge_offset");
    const uint32_t f = read("face_offset");
    const BFunCache copy(other, mSurface); // other may be this cache
    // Cuts or pads the entries to the offset, so that the other cache's grip 0 lands exactly on
    // it. The heads are sized the same way below.
    mEntries.resize(g);
    for (const BFunCacheEntry& theirs : copy.mEntries) {
        BFunCacheEntry entry;
        entry.mShape = theirs.mShape;
        for (BFunDependency r : theirs.mDeps) {
            // kNone must stay as it is: adding 100 to it would wrap round to grip 99.
            if (r.next != kNone)
                r.next += g;
            if (r.prev != kNone)
                r.prev += g;
            entry.mDeps.push_back(r);
        }
        mEntries.push_back(std::move(entry));
    }
    auto appendHeads = [&](std::vector<BFunDepHead>& heads, const std::vector<BFunDepHead>& theirs,
                           uint32_t offset) {
        heads.resize(offset);
        uint64_t bound = kUncounted;
        for (const BFunDepHead& head : theirs) {
            if (head.isEmpty()) {
                heads.push_back(head);
                continue;
            }
            heads.push_back({head.grip + g, head.sub});
            BFunDepHead at = heads.back();
            for (uint64_t steps = 0; !at.isEmpty(); ++steps) {
                BFunDependency* r = recordAt(at.grip, at.sub);
                if (!r || walkTooLong(steps, mEntries.size(), bound, [this] { return recordBound(); })) {
                    reportWalk("cx4::BFunCache::appendFrom");
                    break;
                }
                // The element number is shifted here and not while the entries are copied, because
                // only the list a record is on tells whether the edge or the face offset applies.
                r->index += offset;
                at = {r->next, r->sub_next};
            }
        }
    };
    appendHeads(mEdgeHeads, copy.mEdgeHeads, e);
    appendHeads(mFaceHeads, copy.mFaceHeads, f);
    recomputeLongest();
}

// Undoes an append by cutting everything from the offsets on. Lists must be unlinked before the
// vectors shrink, or the remaining records would link to entries that are gone.
void BFunCache::truncateTo(const std::map<std::string, int32_t>& options,
                           std::vector<uint32_t>* dropped)
{
    auto read = [&](const char* key) { return static_cast<uint32_t>(requireMergeOffset(options, key)); };
    const uint32_t g = read("grip_offset");
    const uint32_t e = read("edge_offset");
    const uint32_t f = read("face_offset");
    // Appended records link only among appended grips and elements while grips stay with
    // their own vertices; unlinking them first keeps the lists sound even when they do not.
    for (uint64_t grip = g; grip < mEntries.size(); ++grip)
        clearGrip(static_cast<uint32_t>(grip));
    std::vector<uint32_t> cleared;
    // Grips below the offset that still depend on a removed element are cleared here. Only these
    // are reported in dropped, as the others no longer exist.
    for (uint64_t i = e; i < mEdgeHeads.size(); ++i)
        invalidateList(mEdgeHeads[i], cleared);
    for (uint64_t i = f; i < mFaceHeads.size(); ++i)
        invalidateList(mFaceHeads[i], cleared);
    mEntries.resize(g);
    mEdgeHeads.resize(e);
    mFaceHeads.resize(f);
    if (dropped)
        for (const uint32_t grip : cleared)
            if (grip < g)
                dropped->push_back(grip);
    recomputeLongest();
}

// Counts reserved capacity, not just the entries in use. Records held inside an entry are already
// part of its size, so only lists that spilled to the heap are added. The shared shape table is
// not included.
std::size_t BFunCache::memoryUsage() const
{
    std::size_t bytes = sizeof(*this) + mEntries.capacity() * sizeof(BFunCacheEntry) +
                        (mEdgeHeads.capacity() + mFaceHeads.capacity()) * sizeof(BFunDepHead);
    for (const auto& entry : mEntries)
        if (entry.mDeps.spilled())
            bytes += entry.mDeps.heapCapacity() * sizeof(BFunDependency);
    return bytes;
}

} // namespace cx4
