#include "foundation/MemoEntries.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Entry {
    uint32_t generation = 0;
    int32_t value = -1;
};

} // namespace

// Indices arrive in any order: each one asked for exists afterwards, entries made earlier keep
// their values, and below the slot count no entry is made past it (each entry made is written,
// so an overshoot would stay resident for the memo's life).
TEST(MemoEntries, GrowsToEveryIndexAskedButNotPastTheSlots)
{
    struct Case {
        uint64_t slots;
        std::vector<std::size_t> asked;
    };
    const Case cases[] = {
        {1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 600, 999}}, // doubling from 1 would end at 1,024 or more
        {1000, {999, 0, 500}},                                 // the highest index first
        {100, {40, 41, 99}},                                   // 41 -> 82, then capped at 100
        {10, {3, 12}},                                         // past the slots: grows to the index
        {0, {5}},
    };
    for (const Case& c : cases) {
        std::vector<Entry> entries;
        for (const std::size_t k : c.asked) {
            cx4::growMemoEntries(entries, k, c.slots);
            ASSERT_GT(entries.size(), k) << "slots " << c.slots << ", index " << k;
            entries[k].value = static_cast<int32_t>(k);
            if (k < c.slots)
                EXPECT_LE(entries.size(), c.slots) << "slots " << c.slots << ", index " << k;
        }
        for (const std::size_t k : c.asked)
            EXPECT_EQ(entries[k].value, static_cast<int32_t>(k)) << "slots " << c.slots << ", index " << k;
    }
}

// Indices asked in ascending order one by one move the array a logarithmic number of times,
// also while the slot count grows with them (a memo open through a refinement): a move per new
// slot made such a refinement quadratic.
TEST(MemoEntries, AscendingIndicesMoveTheArrayRarely)
{
    for (const bool slotsGrow : {false, true}) {
        std::vector<Entry> entries;
        int32_t moves = 0;
        for (std::size_t k = 0; k < 100000; ++k) {
            const Entry* before = entries.data();
            cx4::growMemoEntries(entries, k, slotsGrow ? k + 1 : UINT64_MAX);
            moves += entries.data() != before ? 1 : 0;
            ASSERT_GT(entries.size(), k);
        }
        EXPECT_LE(moves, 20) << (slotsGrow ? "slots growing" : "no slot bound");
    }
}
