#include "foundation/StackArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using cx4::StackArena;

namespace {

// One pushed object: its room filled with a byte of its own, read back to find overwrites.
struct Pushed {
    unsigned char* room;
    std::size_t bytes;
    unsigned char fill;
};

Pushed pushFilled(StackArena& arena, std::size_t bytes, std::size_t align, unsigned char fill)
{
    auto* room = static_cast<unsigned char*>(arena.push(bytes, align));
    std::memset(room, fill, bytes);
    return {room, bytes, fill};
}

bool intact(const Pushed& p)
{
    for (std::size_t i = 0; i < p.bytes; ++i)
        if (p.room[i] != p.fill)
            return false;
    return true;
}

} // namespace

// Objects of mixed sizes and alignments over many blocks; popping to each kept object's
// successor and pushing again reuses exactly the room given back, never a kept object's.
TEST(StackArena, PopsGiveBackOnlyTheRoomPushedAfter)
{
    struct Shape {
        std::size_t bytes;
        std::size_t align;
    };
    const Shape shapes[] = {{24, 8}, {16, 8}, {40, 8}, {1, 1}, {32, 16}, {1000, 8}};
    StackArena arena;
    std::vector<Pushed> pushed;
    for (int32_t k = 0; k < 12000; ++k) {
        const Shape& s = shapes[k % std::size(shapes)];
        pushed.push_back(pushFilled(arena, s.bytes, s.align, static_cast<unsigned char>(k % 251)));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(pushed.back().room) % s.align, 0u) << k;
    }
    EXPECT_GT(arena.reserved(), std::size_t{4} * StackArena::kLargestBlock);

    // Newest first, as a transaction rolls back; every cut is pushed past again before the next.
    for (std::size_t keep : {std::size_t{11990}, std::size_t{7345}, std::size_t{4000}, std::size_t{37},
                             std::size_t{1}, std::size_t{0}}) {
        arena.popTo(pushed[keep].room);
        const Pushed again = pushFilled(arena, pushed[keep].bytes, shapes[keep % std::size(shapes)].align, 0xEE);
        EXPECT_EQ(again.room, pushed[keep].room) << keep;
        for (int32_t k = 0; k < 3000; ++k)
            pushFilled(arena, shapes[k % std::size(shapes)].bytes, 8, 0xEE);
        for (std::size_t i = 0; i < keep; ++i)
            ASSERT_TRUE(intact(pushed[i])) << "kept object " << i << " overwritten after the pop to " << keep;
        arena.popTo(pushed[keep].room);
        pushed.resize(keep);
    }
}

// A request past the largest block gets a block of its size; the room past the block in
// use goes when released, the room in use stays.
TEST(StackArena, LargeRequestsAndRelease)
{
    StackArena arena;
    const Pushed small = pushFilled(arena, 100, 8, 1);
    const Pushed large = pushFilled(arena, 3 * StackArena::kLargestBlock, 8, 2);
    const Pushed after = pushFilled(arena, 100, 8, 3);
    EXPECT_GE(arena.reserved(), 3 * StackArena::kLargestBlock + 200);
    arena.popTo(large.room);
    EXPECT_TRUE(intact(small));
    arena.releaseUnused();
    EXPECT_LT(arena.reserved(), StackArena::kLargestBlock);
    EXPECT_TRUE(intact(small));
    const Pushed next = pushFilled(arena, 100, 8, 4);
    EXPECT_TRUE(intact(small));
    EXPECT_TRUE(intact(next));
    (void)after;
}
