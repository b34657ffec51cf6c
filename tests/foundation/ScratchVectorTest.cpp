/*
 * Checks that a scratch list borrows storage from a pool kept per thread and gives it back at the
 * end of its scope. The tests recognise reused storage by its address, so they save data() from
 * one borrower and compare it with that of a later one. Lists alive at the same time must differ,
 * and a list that has grown too large is not kept.
 */
#include "foundation/ScratchVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

// Its own element type, so that no other test's lists sit in the pool.
struct Item {
    int32_t value;
};

} // namespace

TEST(ScratchVector, LendsClearedStorageBackAgain)
{
    const Item* storage = nullptr;
    {
        cx4::ScratchVector<Item> list;
        EXPECT_TRUE(list->empty());
        for (int32_t i = 0; i < 100; ++i)
            list->push_back({i});
        // The address is used after the list is gone, but only for comparison. It must not be read
        // through.
        storage = list->data();
    }
    cx4::ScratchVector<Item> again;
    EXPECT_TRUE(again->empty()); // cleared, though it kept its room
    EXPECT_GE(again->capacity(), 100u);
    EXPECT_EQ(again->data(), storage);
}

TEST(ScratchVector, NestedBorrowersGetListsOfTheirOwn)
{
    cx4::ScratchVector<Item> outer;
    outer->push_back({1});
    {
        cx4::ScratchVector<Item> inner;
        EXPECT_TRUE(inner->empty());
        inner->push_back({2});
        EXPECT_NE(inner->data(), outer->data());
    }
    ASSERT_EQ(outer->size(), 1u);
    EXPECT_EQ((*outer)[0].value, 1);
}

TEST(ScratchVector, ThreadsLendTheirOwnLists)
{
    const Item* here = nullptr;
    {
        cx4::ScratchVector<Item> list;
        list->push_back({1});
        here = list->data();
    }
    const Item* there = nullptr;
    // The thread is joined at once, so "there" is set before it is read and the thread's list is
    // back before the next borrow here.
    std::thread([&] {
        cx4::ScratchVector<Item> list;
        EXPECT_TRUE(list->empty());
        list->push_back({2});
        there = list->data();
    }).join();
    cx4::ScratchVector<Item> list;
    EXPECT_EQ(list->data(), here); // the other thread neither took nor returned this one
    EXPECT_NE(there, here);
}

TEST(ScratchVector, LargeListsAreLetGo)
{
    {
        cx4::ScratchVector<Item> huge;
        // One element above 65,536, the largest capacity that the check below accepts for a
        // borrowed list.
        huge->resize((std::size_t{1} << 16) + 1);
    }
    cx4::ScratchVector<Item> next;
    EXPECT_LE(next->capacity(), std::size_t{1} << 16);
}
