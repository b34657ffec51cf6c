#include "foundation/StackArena.h"

#include "foundation/Assert.h"

#include <algorithm>
#include <cstdint>

namespace cx4 {

void* StackArena::push(std::size_t bytes, std::size_t align)
{
    align = std::clamp<std::size_t>(align, 1, kMaxAlign);
    if (mCurrent < mBlocks.size()) {
        const std::size_t at = (mUsed + align - 1) & ~(align - 1);
        if (at + bytes <= mBlocks[mCurrent].size) {
            mUsed = at + bytes;
            return mBlocks[mCurrent].room.get() + at;
        }
    }
    // The next block: the one kept past the current when it is large enough, else a new one
    // in its place (the blocks past the current are empty).
    const std::size_t next = mCurrent < mBlocks.size() ? mCurrent + 1 : 0;
    const std::size_t grown =
        next == 0 ? kFirstBlock : std::min(mBlocks[next - 1].size * 2, kLargestBlock);
    const std::size_t size = std::max(grown, bytes);
    if (next == mBlocks.size())
        mBlocks.push_back({});
    Block& block = mBlocks[next];
    if (block.size < size) {
        block.room.reset();
        block.room = std::make_unique_for_overwrite<std::byte[]>(size);
        block.size = size;
    }
    mCurrent = next;
    mUsed = bytes;
    return block.room.get();
}

void StackArena::popTo(const void* p)
{
    const auto* at = static_cast<const std::byte*>(p);
    // Usually in the current block; a pop past a block's first object moves back a block.
    for (std::size_t b = std::min(mCurrent + 1, mBlocks.size()); b-- > 0;) {
        const std::byte* start = mBlocks[b].room.get();
        if (at >= start && at < start + mBlocks[b].size) {
            mCurrent = b;
            mUsed = static_cast<std::size_t>(at - start);
            return;
        }
    }
    assertFailed("Popped room that the arena did not give", __FILE__, __LINE__, "cx4::StackArena::popTo",
                 "p within a block in use");
}

void StackArena::releaseUnused()
{
    if (mCurrent >= mBlocks.size())
        return;
    // An empty block in use goes too (not the first): the one before is taken as full.
    const bool dropCurrent = mUsed == 0 && mCurrent > 0;
    mBlocks.resize(dropCurrent ? mCurrent : mCurrent + 1);
    mBlocks.shrink_to_fit();
    if (dropCurrent) {
        --mCurrent;
        mUsed = mBlocks[mCurrent].size;
    }
}

std::size_t StackArena::reserved() const
{
    std::size_t bytes = 0;
    for (const Block& block : mBlocks)
        bytes += block.size;
    return bytes;
}

} // namespace cx4
