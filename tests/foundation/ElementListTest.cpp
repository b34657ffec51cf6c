/*
 * Checks a slot list in which an erased element keeps its index and is only marked deleted, while
 * a deleted run at the end is cut off. Tests build a list through createAt or listWithMarks, edit
 * it, then compare the live indices, the marks and the generation counter with expected values.
 * That counter matters in most edits, because it has to move by one per edit however many slots
 * change. The last test replays random edits against a std::map that models the live records. No
 * state is shared between tests.
 */
#include "foundation/ElementList.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Shaped like the surface's vertex record: its default item is {-1, 6}.
struct Vert {
    int32_t orientLink = -1;
    int32_t orientDirection = 6;
    // Compares both fields, so a test can tell a default record {-1, 6} from one that was stored.
    friend bool operator==(const Vert&, const Vert&) = default;
};

using VertList = cx4::ElementList<Vert>;

// Uses the iterator by hand because a range-for loop yields records and hides index(). The
// iterator skips deleted slots, so the result is the live indices in ascending order.
std::vector<uint32_t> liveIndices(const VertList& list)
{
    std::vector<uint32_t> indices;
    for (auto it = list.begin(); !it.atEnd(); ++it)
        indices.push_back(it.index());
    return indices;
}

// Copies the marks in the set's own iteration order. Callers compare with ascending lists, so that
// order is checked too.
std::vector<uint32_t> marks(const VertList& list)
{
    return std::vector<uint32_t>(list.deleted().begin(), list.deleted().end());
}

// A list of n slots with exactly the given deletion marks, also ones the list's own
// operations never leave (marks past the end, a deleted last slot).
VertList listWithMarks(uint32_t n, const std::set<uint32_t>& deleted)
{
    VertList list;
    // Marks past the end have to go in first, while the size is still 0. For n = 5 and marks {4,
    // 9}, erase(9) runs here and slot 4 is appended as deleted below, which leaves exactly {4, 9}.
    for (uint32_t mark : deleted)
        if (mark >= n)
            list.erase(mark); // an empty list keeps the mark
    // Going upwards makes each createAt land exactly at the end, so no gap is filled with extra
    // marks. A live slot i holds {i, 0}, so its record tells where it came from; a deleted one
    // holds the default.
    for (uint32_t i = 0; i < n; ++i) {
        if (deleted.count(i) != 0)
            list.appendDeleted();
        else
            list.createAt(i, Vert{static_cast<int32_t>(i), 0});
    }
    return list;
}

} // namespace

TEST(ElementList, NewListIsEmpty)
{
    const VertList list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.generation(), 1);
    // The argument is the index to search after, so 0xFFFFFFFF means "from slot 0". The answer may
    // lie past the size: after 4 it is 5 even in an empty list.
    EXPECT_EQ(list.nextFreeIndex(0xFFFFFFFFu), 0u);
    EXPECT_EQ(list.nextFreeIndex(4), 5u);
    EXPECT_TRUE(list.iterateFrom(0).atEnd());
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_FALSE(list.isLive(0));
}

TEST(ElementList, CreateAtTheEndMakesOneLiveSlot)
{
    VertList list;
    Vert& created = list.createAt(0, Vert{3, 1});
    EXPECT_EQ(created, (Vert{3, 1}));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.isLive(0));
    // The generation starts at 1 and one creation moves it to 2.
    EXPECT_EQ(list.generation(), 2);
    EXPECT_TRUE(list.deleted().empty());
}

TEST(ElementList, CreateAtPastTheEndFillsTheGapWithDeletedDefaults)
{
    VertList list;
    // Slots 0 to 4 are made only to reach index 5. They are marked deleted and hold the default
    // record, so reading them by index still gives a defined value.
    list.createAt(5, Vert{8, 2});
    ASSERT_EQ(list.size(), 6u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_FALSE(list.isLive(i)) << i;
        EXPECT_EQ(list[i], (Vert{-1, 6})) << i;
    }
    EXPECT_EQ(list[5], (Vert{8, 2}));
    EXPECT_EQ(liveIndices(list), std::vector<uint32_t>{5});

    // Each pair is an index to search after and the first free index above it. After 4 the answer
    // is 6, because slot 5 is live and 6 is the first index past the end; after 9 it is simply 10.
    const std::pair<uint32_t, uint32_t> nextFree[] = {
        {0xFFFFFFFFu, 0}, {0, 1}, {2, 3}, {4, 6}, {5, 6}, {9, 10}};
    for (const auto& [after, expected] : nextFree)
        EXPECT_EQ(list.nextFreeIndex(after), expected) << "after " << after;
}

TEST(ElementList, CreateAtLiveSlotKeepsItsRecordAndStillCounts)
{
    VertList list;
    list.createAt(0, Vert{1, 1});
    // The second value {2, 2} is dropped: the call returns a reference to the record already
    // there. It still counts as an edit, so the generation goes from 1 over 2 to 3.
    Vert& again = list.createAt(0, Vert{2, 2});
    EXPECT_EQ(again, (Vert{1, 1}));
    EXPECT_EQ(&again, &list[0]);
    EXPECT_EQ(list.generation(), 3);
}

TEST(ElementList, CreateAtRevivesOneDeletedSlot)
{
    VertList list;
    list.createAt(4, Vert{4, 0});
    // The first call marks 0 to 3 as deleted. This one clears mark 2 alone, stores the new record
    // over the default and leaves the size at 5.
    list.createAt(2, Vert{2, 0});
    EXPECT_EQ(list[2], (Vert{2, 0}));
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(marks(list), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(liveIndices(list), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(list.nextFreeIndex(2), 3u);
}

TEST(ElementList, CreateAtCopiesAValueTakenFromTheListItself)
{
    VertList list;
    list.createAt(0, Vert{7, 3});
    // The argument refers to slot 0 of the same array that has to grow to 1001 slots. Its value
    // must be taken before the old storage goes, or the new slot would be filled from freed
    // memory.
    list.createAt(1000, list[0]); // the slot array moves while growing
    EXPECT_EQ(list[1000], (Vert{7, 3}));
}

TEST(ElementList, CreateAtMinusOneIsRejected)
{
    VertList list;
    list.createAt(1, Vert{});
    try {
        // This index has no valid size above it, since adding one wraps to 0. The exception has to
        // come before any change: size 2 and mark 0, both from createAt(1), must still be there
        // afterwards.
        list.createAt(0xFFFFFFFFu, Vert{});
        FAIL() << "no exception";
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), cxex::InvalidIndex);
    }
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(marks(list), std::vector<uint32_t>{0});
}

TEST(ElementList, EraseOfTheLastLiveSlotDropsTheDeletedRunBelowIt)
{
    VertList list = listWithMarks(4, {1, 2});
    const auto capacity = list.items().capacity();
    const int32_t generation = list.generation();
    // Slot 3 is the last live one above the deleted slots 1 and 2, so all three go and the size
    // drops from 4 to 1. The capacity stays, and the generation moves once, not three times.
    list.erase(3);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.deleted().empty());
    EXPECT_EQ(list.items().capacity(), capacity);
    EXPECT_EQ(list.generation(), generation + 1);
}

TEST(ElementList, EraseInTheMiddleKeepsTheSlotAndItsRecord)
{
    VertList list = listWithMarks(3, {});
    // A live slot follows, so nothing can be cut off. The slot is only marked, and its old record
    // {1, 0} stays readable by index.
    list.erase(1);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_FALSE(list.isLive(1));
    EXPECT_EQ(list[1], (Vert{1, 0}));
    EXPECT_EQ(liveIndices(list), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(list.nextFreeIndex(0xFFFFFFFFu), 1u);
    EXPECT_EQ(list.nextFreeIndex(1), 3u); // a free slot below after is not offered

    const int32_t generation = list.generation();
    list.erase(1); // already deleted: only the generation moves
    EXPECT_EQ(list.generation(), generation + 1);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(marks(list), std::vector<uint32_t>{1});
}

TEST(ElementList, ErasingTheOnlySlotEmptiesTheList)
{
    VertList list;
    list.createAt(0, Vert{});
    // With no live slot left the size returns to 0 and the mark goes with it.
    list.erase(0);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.deleted().empty());
    EXPECT_TRUE(list.begin().atEnd());
}

TEST(ElementList, AppendShiftsTheOtherListsMarks)
{
    VertList list = listWithMarks(4, {});
    const VertList other = listWithMarks(3, {1});
    const int32_t generation = list.generation();
    // The result is the index of the first appended slot, here the old size 4. Mark 1 of the other
    // list becomes 1 + 4 = 5.
    EXPECT_EQ(list.append(other), 4u);
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(marks(list), std::vector<uint32_t>{5});
    EXPECT_EQ(list[6], (Vert{2, 0}));
    EXPECT_EQ(list.generation(), generation + 1);

    // Source and target are the same list, so the old size 7 has to bound the copying. Mark 5 is
    // repeated as 5 + 7 = 12, and slot 13 repeats slot 6.
    EXPECT_EQ(list.append(list), 7u);
    EXPECT_EQ(list.size(), 14u);
    EXPECT_EQ(marks(list), (std::vector<uint32_t>{5, 12}));
    EXPECT_EQ(list[13], (Vert{2, 0}));
}

TEST(ElementList, ResizeCutsMarksAndAddsLiveDefaults)
{
    VertList list = listWithMarks(5, {1, 3});
    // Slots 2 to 4 go and take mark 3 with them. Were it left behind, slot 3 would come back
    // deleted in the resize to 4 below.
    list.resize(2);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(marks(list), std::vector<uint32_t>{1});

    const int32_t generation = list.generation();
    // Slots added by resize are live defaults, unlike the gap slots made by createAt, which are
    // deleted.
    list.resize(4);
    EXPECT_EQ(list.generation(), generation + 1);
    EXPECT_EQ(liveIndices(list), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(list[3], (Vert{-1, 6}));

    // A cut may leave a deleted last slot; resize does not shrink further.
    list.resize(2);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(list.isLive(1));
}

TEST(ElementList, ClearCountsOnlyWhenSomethingWasThere)
{
    VertList list;
    // There is nothing to remove, so the generation stays at 1. Below, createAt moves it to 2 and
    // the second clear to 3.
    list.clear();
    EXPECT_EQ(list.generation(), 1);

    // Index 40 leaves marks 0 to 39, so the slot array and the mark set both own storage that
    // clear has to keep.
    list.createAt(40, Vert{});
    const auto capacity = list.items().capacity();
    const auto words = list.deleted().wordCount();
    list.clear();
    EXPECT_EQ(list.generation(), 3);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.deleted().empty());
    EXPECT_EQ(list.items().capacity(), capacity);
    EXPECT_EQ(list.deleted().wordCount(), words);
}

TEST(ElementList, IteratorsBeyondTheSizeAndWithoutAList)
{
    const VertList list = listWithMarks(3, {0});
    // A start past the size is kept as it is and does not count as the end. The first increment
    // then brings the index back to the size, 3.
    auto beyond = list.iterateFrom(10);
    EXPECT_EQ(beyond.index(), 10u);
    EXPECT_FALSE(beyond.atEnd());
    EXPECT_EQ(*beyond, (Vert{-1, 6})); // reads no slot
    ++beyond;
    EXPECT_TRUE(beyond.atEnd());
    EXPECT_EQ(beyond.index(), 3u);

    // Slot 0 is deleted, so the iterator moves on to slot 1 as soon as it is made.
    auto first = list.iterateFrom(0);
    EXPECT_EQ(first.index(), 1u);
    EXPECT_EQ(*first, (Vert{1, 0}));

    // Stepping past the end is allowed: the iterator stays there and dereferencing gives the
    // default record.
    auto end = list.end();
    ++end;
    EXPECT_TRUE(end.atEnd());
    EXPECT_EQ(*end, (Vert{-1, 6}));

    // Bound to no list, it still has to act as an end iterator and not reach for a list.
    VertList::Iterator detached;
    EXPECT_TRUE(detached.atEnd());
    EXPECT_EQ(*detached, (Vert{-1, 6}));
    ++detached;
    EXPECT_TRUE(detached.atEnd());

    std::vector<Vert> seen;
    for (const Vert& v : list)
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<Vert>{{1, 0}, {2, 0}}));
}

TEST(ElementList, CopyTakesSlotsMarksAndGeneration)
{
    VertList list = listWithMarks(4, {2});
    VertList copy(list);
    EXPECT_EQ(copy.generation(), list.generation());
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(marks(copy), std::vector<uint32_t>{2});
    // Reviving slot 2 in the copy must leave the source's mark and record alone, which shows that
    // neither is shared.
    copy.createAt(2, Vert{9, 9});
    EXPECT_FALSE(list.isLive(2));
    EXPECT_EQ(list[2], (Vert{-1, 6}));
}

TEST(ElementList, CheckDeletedMarksReportsEveryMisplacedMark)
{
    // One row of layout and expected report. With size 5, mark 4 is the final item and marks from
    // 5 up lie past the end; with size 0 even mark 0 is past the end, as there is no final item.
    struct Case {
        uint32_t size;
        std::set<uint32_t> deleted;
        bool passes;
        std::string lines;
    };
    const Case cases[] = {
        {5, {2}, true, ""},
        {5, {4}, false,
         "In the list of faces, the final item (4) is marked deleted. The list should be shrunk "
         "instead.\n"},
        {5, {7}, false,
         "In the list of faces, item 7 is marked deleted, but the list size is only 5.\n"},
        {5, {4, 9}, false,
         "In the list of faces, the final item (4) is marked deleted. The list should be shrunk "
         "instead.\nIn the list of faces, item 9 is marked deleted, but the list size is only "
         "5.\n"},
        {0, {0}, false,
         "In the list of faces, item 0 is marked deleted, but the list size is only 0.\n"},
        {2, {0xFFFFFFFFu}, false,
         "In the list of faces, item 4294967295 is marked deleted, but the list size is only "
         "2.\n"},
        {0, {}, true, ""},
    };
    for (const Case& c : cases) {
        const VertList list = listWithMarks(c.size, c.deleted);
        ASSERT_EQ(list.size(), c.size);
        // Confirms that the helper really built the faulty layout, so that a failure below points
        // at checkDeletedMarks.
        ASSERT_EQ(marks(list), std::vector<uint32_t>(c.deleted.begin(), c.deleted.end()));
        std::ostringstream out;
        EXPECT_EQ(VertList::checkDeletedMarks(out, list, "faces"), c.passes);
        EXPECT_EQ(out.str(), c.lines);
    }
}

// Random creations and erasures against a map of the live records: the list keeps its
// two rules (no mark past the end, live last slot) and reuses the lowest free slots.
TEST(ElementList, KeepsItsRulesUnderRandomEdits)
{
    // The fixed seed repeats the same edits on every run, so a failing step can be reproduced.
    std::mt19937 random(777);
    VertList list;
    std::map<uint32_t, Vert> live;
    int32_t generation = 1;
    for (int step = 0; step < 3000; ++step) {
        // A small index range makes edits often meet slots that are live or were deleted before.
        const uint32_t index = random() % 60;
        if (random() % 2 == 0) {
            // About a quarter of the creations use the random index, the others the lowest free
            // one.
            const uint32_t at = random() % 4 == 0 ? index : list.nextFreeIndex(0xFFFFFFFFu);
            const Vert value{static_cast<int32_t>(step), 0};
            list.createAt(at, value);
            // emplace leaves an existing entry alone, just as createAt keeps the record of a live
            // slot.
            live.emplace(at, value);
        } else if (!live.empty()) {
            // Takes the first live record at or above the index, or the lowest one if there is
            // none. With live {3, 10}, index 7 picks 10 and index 20 picks 3.
            const auto victim = live.lower_bound(index);
            const uint32_t at = victim == live.end() ? live.begin()->first : victim->first;
            list.erase(at);
            live.erase(at);
        } else {
            // An erasure with nothing live makes no call on the list, so the expected generation
            // must not move either.
            continue;
        }
        ++generation;
        ASSERT_EQ(list.generation(), generation);
        // The last slot has to be live, so the size is the highest live index plus one.
        ASSERT_EQ(list.size(), live.empty() ? 0u : live.rbegin()->first + 1);
        std::ostringstream out;
        ASSERT_TRUE(VertList::checkDeletedMarks(out, list, "vertices")) << out.str();
        std::vector<uint32_t> expected;
        for (const auto& [at, value] : live) {
            expected.push_back(at);
            ASSERT_EQ(list[at], value);
        }
        ASSERT_EQ(liveIndices(list), expected);
        // Each slot is either live or marked, never both, so the two counts add up to the size.
        ASSERT_EQ(list.deleted().size() + static_cast<int32_t>(live.size()),
                  static_cast<int32_t>(list.size()));
    }
}
