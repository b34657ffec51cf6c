/*
 * Answers repeated mesh reads from per-thread memos chained from the innermost scope outward.
 * Lookups and keeps both go through active(), which picks the memo for the surface and moves it to
 * a new generation once the surface's change counter differs from its stamp. An entry counts only
 * while its own generation equals the memo's, so a null lookup tells the caller to walk the mesh
 * and hand the result to the matching keep call.
 */
#include "patches/StarReadMemo.h"

#include "foundation/MemoEntries.h"
#include "surface/CorvexSurface.h"

#include <algorithm>

namespace cx4 {

namespace {

// Returned by reference so that the constructor and destructor can relink the chain; being
// thread-local, it needs no lock.
StarReadMemo*& innermost()
{
    static thread_local StarReadMemo* memo = nullptr;
    return memo;
}

// The entry at k, when kept in this generation.
template <typename Entry>
const Entry* keptAt(const std::vector<Entry>& entries, int64_t k, uint32_t generation)
{
    // Slots grown but never written carry generation 0, while a memo starts at 1, so they read as
    // not kept.
    if (k < 0 || static_cast<uint64_t>(k) >= entries.size())
        return nullptr;
    const Entry& entry = entries[static_cast<std::size_t>(k)];
    return entry.generation == generation ? &entry : nullptr;
}

// The entry at k, grown to (slots: the element list's) and stamped with the generation.
template <typename Entry>
Entry& slotAt(std::vector<Entry>& entries, std::size_t k, uint64_t slots, uint32_t generation)
{
    // Growth can move the entries, so a pointer from an earlier lookup should not be held across a
    // keep into the same list.
    growMemoEntries(entries, k, slots);
    Entry& entry = entries[k];
    entry.generation = generation;
    return entry;
}

} // namespace

// mOuter must take the old head before the body replaces it.
StarReadMemo::StarReadMemo(const CorvexSurface* surface)
    : mSurface(surface), mStamp(surface ? surface->changeCounter() : 0), mOuter(innermost())
{
    innermost() = this;
}

// Scopes must close in reverse order of opening, on the thread that opened them, or the chain
// would point at a dead memo.
StarReadMemo::~StarReadMemo() { innermost() = mOuter; }

StarReadMemo* StarReadMemo::active(const CorvexSurface* surface)
{
    StarReadMemo* memo = innermost();
    while (memo && memo->mSurface != surface)
        memo = memo->mOuter;
    if (!memo || surface == nullptr)
        return nullptr;
    // One bump covers any number of edits: stamp 7 against counter 9 turns generation 1 into 2. An
    // outer memo of the same surface keeps its own stamp and catches up when it next answers.
    if (surface->changeCounter() != memo->mStamp) {
        memo->mStamp = surface->changeCounter();
        // Entries of older generations read as unknown: nothing to clear.
        ++memo->mGeneration;
    }
    return memo;
}

const std::vector<StarSpoke>* StarReadMemo::spokes(const CorvexSurface* surface, int32_t vert)
{
    const StarReadMemo* memo = active(surface);
    const Spokes* kept = memo ? keptAt(memo->mVerts, vert, memo->mGeneration) : nullptr;
    return kept ? &kept->spokes : nullptr;
}

const StarReadMemo::LineSpans* StarReadMemo::lineSpans(const CorvexSurface* surface, int32_t link, bool leftAhead)
{
    const StarReadMemo* memo = active(surface);
    const Spans* kept =
        memo && link >= 0 ? keptAt(memo->mLinks, 2 * int64_t{link} + (leftAhead ? 0 : 1), memo->mGeneration) : nullptr;
    return kept ? &kept->spans : nullptr;
}

const std::array<double, 3>* StarReadMemo::sideWalk(const CorvexSurface* surface, int32_t grip, int32_t compass)
{
    const StarReadMemo* memo = active(surface);
    const Walks* kept = memo ? keptAt(memo->mGrips, grip, memo->mGeneration) : nullptr;
    if (!kept)
        return nullptr;
    // The first match wins, so a direction kept twice in one generation still answers with the
    // earlier steps.
    for (const auto& [c, steps] : kept->byCompass)
        if (c == compass)
            return &steps;
    return nullptr;
}

void StarReadMemo::keepSpokes(const CorvexSurface* surface, int32_t vert, const std::vector<StarSpoke>& spokes)
{
    StarReadMemo* memo = active(surface);
    if (!memo || vert < 0 || static_cast<uint64_t>(vert) >= surface->verts().size())
        return;
    // The assignment replaces the whole list, so nothing of an older generation survives it.
    slotAt(memo->mVerts, static_cast<std::size_t>(vert), surface->verts().size(), memo->mGeneration).spokes = spokes;
}

void StarReadMemo::keepLineSpans(const CorvexSurface* surface, int32_t link, bool leftAhead, const LineSpans& spans)
{
    StarReadMemo* memo = active(surface);
    if (!memo || link < 0 || static_cast<uint64_t>(link) >= surface->links().size())
        return;
    // Link 5 uses slot 10 left-handed ahead and slot 11 otherwise, the same layout lineSpans()
    // reads.
    const std::size_t k = 2 * static_cast<std::size_t>(link) + (leftAhead ? 0 : 1);
    slotAt(memo->mLinks, k, 2 * surface->links().size(), memo->mGeneration).spans = spans;
}

void StarReadMemo::keepSideWalk(const CorvexSurface* surface, int32_t grip, int32_t compass,
                                const std::array<double, 3>& steps)
{
    StarReadMemo* memo = active(surface);
    if (!memo || grip < 0)
        return;
    const auto k = static_cast<std::size_t>(grip);
    // An entry of an older generation holds walks of another mesh: emptied, its room kept.
    const bool stale = k >= memo->mGrips.size() || memo->mGrips[k].generation != memo->mGeneration;
    // Staleness has to be read before this call, which stamps the entry as current.
    Walks& walks = slotAt(memo->mGrips, k, UINT64_MAX, memo->mGeneration);
    if (stale)
        walks.byCompass.clear();
    walks.byCompass.emplace_back(compass, steps);
}

} // namespace cx4
