// Room for many small objects made and dropped last-in first-out: blocks filled in order, each
// object without a heap block of its own. The edit transaction keeps its own records here; a
// refinement of 40,000 faces makes five million of them, 32-byte heap blocks each otherwise.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace cx4 {

class StackArena {
public:
    // The largest alignment a push takes: that of a block's start.
    static constexpr std::size_t kMaxAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    // Blocks double from the first to the largest: a transaction of a few records holds
    // little, a large one few blocks.
    static constexpr std::size_t kFirstBlock = 1024;
    static constexpr std::size_t kLargestBlock = 256 * 1024;

    StackArena() = default;
    StackArena(const StackArena&) = delete;
    StackArena& operator=(const StackArena&) = delete;

    // Room for bytes, aligned to align (a power of two up to kMaxAlign), after everything
    // pushed so far; a request larger than a block gets a block of its size.
    void* push(std::size_t bytes, std::size_t align);
    // Gives back the room from p on: p is what a push answered, and nothing pushed before it
    // is given back.
    void popTo(const void* p);
    // Frees the blocks past the one in use (and that one when it is empty), kept for the
    // next pushes until then.
    void releaseUnused();
    // Bytes in the blocks held.
    std::size_t reserved() const;

private:
    struct Block {
        std::unique_ptr<std::byte[]> room;
        std::size_t size = 0;
    };
    std::vector<Block> mBlocks;
    std::size_t mCurrent = 0; // the block pushed into; mBlocks.size() when there is none
    std::size_t mUsed = 0;    // bytes used in it
};

} // namespace cx4
