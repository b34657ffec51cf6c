/*
 * Keeps counts per vertex and per link for the current thread, in a chain of nested scopes. The
 * constructor puts a memo at the head of the chain and the destructor takes it off. A lookup walks
 * the chain outwards to the memo of its surface, moves the generation on if the element counter
 * has changed, and hands out an entry for the caller to read or fill.
 */
#include "surface/VertRingMemo.h"

#include "foundation/MemoEntries.h"
#include "surface/CorvexSurface.h"

#include <algorithm>

namespace cx4 {

namespace {

VertRingMemo*& innermost()
{
    static thread_local VertRingMemo* memo = nullptr;
    return memo;
}

// The entry at index, grown to, and reset when of an older generation; null outside the
// element list's slots.
template <typename Entry>
Entry* entryAt(std::vector<Entry>& entries, int32_t index, uint64_t slots, uint32_t generation)
{
    if (index < 0 || static_cast<uint64_t>(index) >= slots)
        return nullptr;
    const auto k = static_cast<std::size_t>(index);
    // Growth may move the vector's storage, so a pointer from an earlier lookup must not be kept
    // across another one in the same list.
    growMemoEntries(entries, k, slots);
    Entry& entry = entries[k];
    // Entries start at generation 0 and a memo at 1, so a default-built entry takes this reset
    // too.
    if (entry.generation != generation) {
        entry = Entry{};
        entry.generation = generation;
    }
    return &entry;
}

} // namespace

VertRingMemo::VertRingMemo(const CorvexSurface* surface)
    : mSurface(surface), mStamp(surface ? surface->elementCounter() : 0), mOuter(innermost())
{
    innermost() = this;
}

// Scopes must end in the reverse order of their creation, on the thread that opened them, or the
// chain would point at a dead memo.
VertRingMemo::~VertRingMemo() { innermost() = mOuter; }

VertRingMemo* VertRingMemo::active(const CorvexSurface* surface)
{
    VertRingMemo* memo = innermost();
    while (memo && memo->mSurface != surface)
        memo = memo->mOuter;
    if (!memo || surface == nullptr)
        return nullptr;
    if (surface->elementCounter() != memo->mStamp) {
        memo->mStamp = surface->elementCounter();
        // Entries of older generations read as unknown: nothing to clear.
        ++memo->mGeneration;
    }
    return memo;
}

VertRingMemo::Vert* VertRingMemo::vert(const CorvexSurface* surface, int32_t vert)
{
    VertRingMemo* memo = active(surface);
    return memo ? entryAt(memo->mVerts, vert, surface->verts().size(), memo->mGeneration) : nullptr;
}

VertRingMemo::Link* VertRingMemo::link(const CorvexSurface* surface, int32_t link)
{
    VertRingMemo* memo = active(surface);
    return memo ? entryAt(memo->mLinks, link, surface->links().size(), memo->mGeneration) : nullptr;
}

} // namespace cx4
