/*
 * Checks a set of 32-bit ids kept as bits in an array of 32-bit words, where id n sits at bit n +
 * 1 modulo 2^32, so that 0xFFFFFFFF takes bit 0 and comes first in order. The tests build sets
 * through makeSet, edit them, and compare the contents read back through the iterators by members.
 * Exact word counts are pinned as well as contents, so a change of growth policy shows up here
 * even when membership stays right. The last test runs the same random edits on a std::set holding
 * id + 1 and compares the two after each step.
 */
#include "foundation/IdSet.h"

#include "surface/TopoI.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Stands for "no such member" in the results of first and the bounded searches; it cannot be
// inserted, so it is never mistaken for a real id.
constexpr uint32_t kNone = cx4::IdSet::kNoMember;
// The id -1 as unsigned. Adding 1 wraps it to 0, which makes it the lowest member in order
// although it is the largest number.
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

cx4::IdSet makeSet(std::initializer_list<uint32_t> ids)
{
    cx4::IdSet set;
    for (uint32_t id : ids)
        set.insert(id);
    return set;
}

std::vector<uint32_t> members(const cx4::IdSet& set)
{
    return std::vector<uint32_t>(set.begin(), set.end());
}

} // namespace

TEST(IdSet, DefaultSetIsEmptyAndSearchesWithoutWords)
{
    const cx4::IdSet set;
    EXPECT_EQ(set.size(), 0);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.first(), kNone);
    // An empty set reports the same last as a set holding just -1, so last alone cannot tell the
    // two apart; first or empty can.
    EXPECT_EQ(set.last(), kMinusOne);
    // The capacity is words * 32 - 1, because bit 0 belongs to -1: no words give -1, and 15 words
    // give 479.
    EXPECT_EQ(set.capacity(), -1);
    EXPECT_EQ(set.wordCount(), 0u);
    EXPECT_TRUE(set.begin() == set.end());
    for (uint32_t id : {kMinusOne, 0u, 31u, 100000u})
        EXPECT_FALSE(set.contains(id)) << id;
    // Searches from bit 0 must not touch the missing word array.
    EXPECT_EQ(set.findAtOrAfter(kMinusOne), kNone);
    EXPECT_EQ(set.findAtOrBefore(kMinusOne), kNone);
    EXPECT_TRUE(set.lowerBound(kMinusOne) == set.end());
    EXPECT_TRUE(set.find(kMinusOne) == set.end());
}

TEST(IdSet, MinusOneIsAnOrdinaryMember)
{
    cx4::IdSet set;
    const auto [at, inserted] = set.insert(kMinusOne);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(*at, kMinusOne);
    EXPECT_EQ(set.wordCount(), 15u);
    EXPECT_EQ(set.capacity(), 15 * 32 - 1);
    EXPECT_EQ(set.first(), kMinusOne);
    EXPECT_EQ(set.last(), kMinusOne);
    EXPECT_EQ(members(set), std::vector<uint32_t>{kMinusOne});

    // A repeated insert reports false and leaves the size at 1, while set with true still returns
    // true for a member that was already there.
    EXPECT_FALSE(set.insert(kMinusOne).second);
    EXPECT_TRUE(set.set(kMinusOne, true));
    EXPECT_EQ(set.size(), 1);
}

TEST(IdSet, MinusTwoIsNeverAMember)
{
    cx4::IdSet set = makeSet({4});
    // The refused insert returns the end iterator instead of a position. The word array must not
    // grow for it either: adding 1 to this id gives the highest possible bit number.
    const auto [at, inserted] = set.insert(kNone);
    EXPECT_FALSE(inserted);
    EXPECT_TRUE(at == set.end());
    EXPECT_FALSE(set.contains(kNone));
    EXPECT_EQ(set.wordCount(), 15u);
    EXPECT_EQ(members(set), std::vector<uint32_t>{4});
}

TEST(IdSet, WordArrayGrowsByHalfWithFourteenSpareWords)
{
    // The new word count is the larger of one and a half times the old count and the index of the
    // needed word plus 15. Id 1000 is bit 1001 in word 31, so 15 words become max(22, 46) = 46. Id
    // 3200 is in word 100, so 100 words become max(150, 115) = 150. Id 478 is bit 479, the last
    // one in 15 words, and causes no growth.
    struct Case {
        uint64_t wordsBefore;
        uint32_t id;
        uint64_t wordsAfter;
    };
    const Case cases[] = {
        {0, kMinusOne, 15}, {0, 30, 15},     {0, 31, 16},    {15, 1000, 46},
        {46, 1500, 69},     {15, 478, 15},   {15, 479, 30},  {100, 3200, 150}, {100, 5000, 171},
    };
    for (const Case& c : cases) {
        cx4::IdSet set;
        set.reserveWords(c.wordsBefore);
        ASSERT_EQ(set.wordCount(), c.wordsBefore);
        set.insert(c.id);
        EXPECT_EQ(set.wordCount(), c.wordsAfter) << c.id << " into " << c.wordsBefore;
        EXPECT_TRUE(set.contains(c.id));
        // Both bounds must come from the inserted id alone, however many empty words were reserved
        // before it.
        EXPECT_EQ(set.first(), c.id);
        EXPECT_EQ(set.last(), c.id);
    }
}

TEST(IdSet, OrdersByBitSoMinusOneComesFirst)
{
    const cx4::IdSet set = makeSet({5, 0, kMinusOne});
    EXPECT_EQ(members(set), (std::vector<uint32_t>{kMinusOne, 0, 5}));
    EXPECT_EQ(*set.lowerBound(1), 5u);
    EXPECT_EQ(*set.lowerBound(5), 5u);
    EXPECT_EQ(*set.lowerBound(kMinusOne), kMinusOne);
    EXPECT_TRUE(set.upperBound(5) == set.end());
    EXPECT_EQ(*set.upperBound(kMinusOne), 0u);
    // The id after kNone is -1, the lowest in order, so an upper bound computed as a plain search
    // from the next id would wrap round to the first member instead of ending.
    EXPECT_TRUE(set.upperBound(kNone) == set.end());
    EXPECT_TRUE(set.lowerBound(kNone) == set.end());
    EXPECT_EQ(*set.find(0), 0u);
    EXPECT_TRUE(set.find(1) == set.end());
}

TEST(IdSet, ErasingTheBoundsMovesThemToTheNextMembers)
{
    cx4::IdSet set = makeSet({3, 7, 40});
    // Removing the smallest member has to search upwards for the new first, and removing 40
    // searches downwards for the new last, here across a word boundary from bit 41 to bit 8.
    EXPECT_TRUE(set.erase(3));
    EXPECT_EQ(set.first(), 7u);
    EXPECT_EQ(set.last(), 40u);
    EXPECT_TRUE(set.erase(40));
    EXPECT_EQ(set.first(), 7u);
    EXPECT_EQ(set.last(), 7u);
    EXPECT_FALSE(set.erase(40));
    EXPECT_TRUE(set.erase(7));
    EXPECT_TRUE(set.empty());
    // Once the last member goes, the bounds return to the values of a new set, while the words
    // stay allocated.
    EXPECT_EQ(set.first(), kNone);
    EXPECT_EQ(set.last(), kMinusOne);
    EXPECT_TRUE(set.begin() == set.end());
    EXPECT_EQ(set.wordCount(), 15u);
}

TEST(IdSet, ErasingBeyondTheWordArrayChangesNothing)
{
    cx4::IdSet set = makeSet({2});
    // Bit 100001 lies far past the 15 words, so erase must check the range before reading a word,
    // and must not grow the array as insert would.
    EXPECT_FALSE(set.erase(100000));
    EXPECT_FALSE(set.erase(kNone));
    EXPECT_EQ(set.wordCount(), 15u);
    EXPECT_EQ(members(set), std::vector<uint32_t>{2});
}

TEST(IdSet, BoundedSearchesAroundTheMembers)
{
    const cx4::IdSet set = makeSet({3, 7});
    EXPECT_EQ(set.findAtOrBefore(50), kNone); // above the largest member
    EXPECT_EQ(set.findAtOrBefore(7), 7u);
    EXPECT_EQ(set.findAtOrBefore(6), 3u);
    EXPECT_EQ(set.findAtOrBefore(2), kNone);
    EXPECT_EQ(set.findAtOrAfter(8), kNone);
    EXPECT_EQ(set.findAtOrAfter(4), 7u);
    // -1 is bit 0, so this searches the whole set from its start.
    EXPECT_EQ(set.findAtOrAfter(kMinusOne), 3u);

    // Across empty words in both directions.
    const cx4::IdSet sparse = makeSet({5, 200, 900});
    // The members sit at bits 6, 201 and 901, in words 0, 6 and 28, so each of these searches has
    // to skip words that hold no bits.
    EXPECT_EQ(sparse.findAtOrAfter(6), 200u);
    EXPECT_EQ(sparse.findAtOrAfter(201), 900u);
    EXPECT_EQ(sparse.findAtOrBefore(899), 200u);
    EXPECT_EQ(sparse.findAtOrBefore(199), 5u);
}

TEST(IdSet, IteratorSurvivesErasureAndGrowth)
{
    cx4::IdSet set = makeSet({1, 2, 3, 60});
    std::vector<uint32_t> seen;
    for (auto it = set.begin(); it != set.end(); ++it) {
        seen.push_back(*it);
        set.erase(*it); // the next step searches from the erased id
        // The iterator still yields the erased id, so it keeps the id itself and not a pointer
        // into the words. That is also why the reallocation below does no harm.
        if (*it == 2)
            set.insert(5000); // reallocates the words under the iterator
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 60, 5000}));
    EXPECT_TRUE(set.empty());

    // Stepping past the end stays at the end and does not wrap round to the first member.
    auto end = set.end();
    ++end;
    EXPECT_TRUE(end == set.end());
}

TEST(IdSet, EraseRangeWalksFromFirstToLast)
{
    cx4::IdSet set = makeSet({1, 2, 5, 9, 10});
    // The range is half open: 2, 5 and 9 go, and 10 stays.
    set.erase(set.lowerBound(2), set.lowerBound(10));
    EXPECT_EQ(members(set), (std::vector<uint32_t>{1, 10}));

    // A range over another set erases that set's members from this one.
    const cx4::IdSet other = makeSet({1, 4, 10});
    // The other set also holds 4, which this one lacks; erasing an absent id on the way is
    // harmless.
    set.erase(other.begin(), other.end());
    EXPECT_TRUE(set.empty());

    // A last the walk never meets ends at the end instead of spinning.
    cx4::IdSet more = makeSet({3, 4});
    more.erase(more.begin(), other.find(4));
    EXPECT_TRUE(more.empty());
}

TEST(IdSet, TruncateRemovesFromTheTopComparingUnsigned)
{
    struct Case {
        std::initializer_list<uint32_t> before;
        uint32_t limit;
        std::vector<uint32_t> after;
    };
    // Members leave from the top while the last one is at least the limit, compared as unsigned.
    // With {-1, 1, 5} and limit 3, 5 goes and 1 stops the walk, so -1 survives below it. With {-1,
    // 5}, once 5 is gone -1 is last, compares as 0xFFFFFFFF and goes too.
    const Case cases[] = {
        {{kMinusOne, 1, 5}, 3, {kMinusOne, 1}},
        {{kMinusOne, 5}, 3, {}},
        {{0, 4}, 0, {}},
        {{kMinusOne, 5}, kMinusOne, {kMinusOne, 5}},
        {{2, 3, 700}, 3, {2}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        cx4::IdSet set = makeSet(c.before);
        set.truncate(c.limit);
        EXPECT_EQ(members(set), c.after) << "limit " << c.limit;
        EXPECT_EQ(set.size(), static_cast<int32_t>(c.after.size()));
    }
}

TEST(IdSet, InsertShiftedAddsTheOffsetUnsigned)
{
    cx4::IdSet set = makeSet({11});
    // The sum wraps: -1 + 10 gives 9, beside 10 and 12 from the other two ids.
    set.insertShifted(makeSet({kMinusOne, 0, 2}), 10);
    EXPECT_EQ(members(set), (std::vector<uint32_t>{9, 10, 11, 12}));

    cx4::IdSet self = makeSet({1, 2});
    // Source and target are the same set here. The ids added must not be shifted again, or 3 would
    // bring in 4 and so on.
    self.insertShifted(self, 1);
    EXPECT_EQ(members(self), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(IdSet, RenumberAppliesEntriesInMapOrder)
{
    using Map = std::map<cx4::TopoI, cx4::TopoI>;
    const Map chain{{{1, 3}, {2, 3}}, {{2, 3}, {3, 3}}};
    const Map same{{{4, 3}, {4, 3}}};
    const Map mixedTypes{{{1, 0}, {6, 0}}, {{1, 3}, {8, 3}}};
    struct Case {
        const Map* map;
        std::initializer_list<uint32_t> before;
        std::vector<uint32_t> after;
    };
    // Each entry acts on the result of the entries before it: with the chain, 1 becomes 2 and the
    // second entry then turns that 2 into 3. An entry mapping an id to itself must keep it, so
    // erasing the old id after inserting the new one would fail the case of 4.
    const Case cases[] = {
        {&chain, {1}, {3}},
        {&chain, {2}, {3}},
        {&chain, {1, 2}, {3}},
        {&chain, {7}, {7}},
        {&same, {4}, {4}},
        {&mixedTypes, {1}, {6}}, // types are not looked at: the first entry takes 1
    };
    for (const Case& c : cases) {
        cx4::IdSet set = makeSet(c.before);
        set.renumber(c.map->begin(), c.map->end());
        EXPECT_EQ(members(set), c.after);
    }
}

TEST(IdSet, CompactKeepsTheWordAboveTheLargestMember)
{
    struct Case {
        std::initializer_list<uint32_t> ids;
        uint64_t words;
    };
    // The kept words reach the bit after the largest member. Id 29 is bit 30, and bit 31 is still
    // in word 0, so one word is enough; id 30 is bit 31, and bit 32 needs a second word. An
    // emptied or unfilled set with words keeps one.
    const Case cases[] = {{{29}, 1}, {{30}, 2}, {{}, 1}, {{3, 1000}, 32}};
    for (const Case& c : cases) {
        cx4::IdSet set = makeSet(c.ids);
        set.reserveWords(46);
        set.compact();
        EXPECT_EQ(set.wordCount(), c.words);
        EXPECT_EQ(members(set), std::vector<uint32_t>(c.ids));
    }
    // A set that has no words stays without them, unlike the empty case above, which had words
    // reserved.
    cx4::IdSet none;
    none.compact();
    EXPECT_EQ(none.wordCount(), 0u);
}

TEST(IdSet, ClearKeepsTheWordsForRefilling)
{
    cx4::IdSet set = makeSet({3, 400});
    const uint64_t words = set.wordCount();
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(400));
    EXPECT_TRUE(set.begin() == set.end());
    EXPECT_EQ(set.wordCount(), words);
    // Bit 301 fits in the words kept by clear, so refilling allocates nothing.
    set.insert(300);
    EXPECT_EQ(set.wordCount(), words);
    EXPECT_EQ(members(set), std::vector<uint32_t>{300});
}

// Clearing reaches every word that held a member, whichever members the erasures left at the
// ends: none comes back when the set is refilled.
TEST(IdSet, ClearLeavesNoMemberBehind)
{
    struct Case {
        std::vector<uint32_t> inserted;
        std::vector<uint32_t> erased;
    };
    // The erasures move the bounds inwards before clear runs, for example from 2..9000 to 63..700,
    // so a clear limited to the words between the bounds must still leave zeros everywhere. The
    // 400 reserved words already cover bit 9001, in word 281, so no growth hides stale bits.
    const Case cases[] = {
        {{kMinusOne, 30, 31, 5000}, {}},
        {{2, 63, 64, 700, 9000}, {2, 9000}},
        {{kMinusOne, 4000}, {kMinusOne}},
        {{100}, {100}},
    };
    for (const Case& c : cases) {
        cx4::IdSet set;
        set.reserveWords(400);
        for (const uint32_t id : c.inserted)
            set.insert(id);
        for (const uint32_t id : c.erased)
            set.erase(id);
        set.clear();
        set.insert(50);
        for (const uint32_t id : c.inserted)
            EXPECT_EQ(set.contains(id), id == 50u) << id;
        EXPECT_EQ(members(set), std::vector<uint32_t>{50});
        EXPECT_EQ(set.size(), 1);
        EXPECT_EQ(set.last(), 50u);
    }
}

TEST(IdSet, CopiesAreIndependent)
{
    cx4::IdSet original = makeSet({kMinusOne, 4, 90});
    cx4::IdSet copy(original);
    EXPECT_EQ(copy.wordCount(), original.wordCount());
    copy.erase(4);
    original.insert(7);
    EXPECT_EQ(members(original), (std::vector<uint32_t>{kMinusOne, 4, 7, 90}));
    EXPECT_EQ(members(copy), (std::vector<uint32_t>{kMinusOne, 90}));

    cx4::IdSet assigned;
    assigned = copy;
    const cx4::IdSet& alias = assigned;
    // Assigning a set to itself, through a reference, must keep its members; freeing the old words
    // before copying would lose them.
    assigned = alias;
    EXPECT_EQ(members(assigned), members(copy));
    const cx4::IdSet moved(std::move(assigned));
    EXPECT_EQ(members(moved), members(copy));
}

// Random edits checked against std::set, ordered by bit (id + 1).
TEST(IdSet, MatchesAnOrderedSetUnderRandomEdits)
{
    std::mt19937 random(12345);
    // The low end -1 exercises bit 0, and the narrow range makes repeated inserts and successful
    // erasures frequent.
    std::uniform_int_distribution<int32_t> pick(-1, 700);
    cx4::IdSet set;
    std::set<uint32_t> reference; // holds id + 1
    for (int step = 0; step < 4000; ++step) {
        const uint32_t id = static_cast<uint32_t>(pick(random));
        if (random() % 3 == 0)
            ASSERT_EQ(set.erase(id), reference.erase(id + 1) == 1);
        else
            ASSERT_EQ(set.insert(id).second, reference.insert(id + 1).second);

        ASSERT_EQ(set.size(), static_cast<int32_t>(reference.size()));
        if (reference.empty()) {
            ASSERT_EQ(set.first(), kNone);
            // The comparisons below dereference the ends of the reference, which an empty std::set
            // does not allow.
            continue;
        }
        ASSERT_EQ(set.first(), *reference.begin() - 1);
        ASSERT_EQ(set.last(), *reference.rbegin() - 1);
        const uint32_t probe = static_cast<uint32_t>(pick(random));
        const auto atOrAfter = reference.lower_bound(probe + 1);
        ASSERT_EQ(set.findAtOrAfter(probe), atOrAfter == reference.end() ? kNone : *atOrAfter - 1);
        const auto after = reference.upper_bound(probe + 1);
        // Dereferencing the end iterator yields kNone, so this comparison needs no separate case
        // for a missing upper bound.
        ASSERT_EQ(*set.upperBound(probe), after == reference.end() ? kNone : *after - 1);
        // Above the largest member findAtOrBefore gives kNone and not that member, which differs
        // from what the reference would answer, so such probes are left out.
        if (probe + 1 <= *reference.rbegin()) {
            const auto atOrBefore = reference.upper_bound(probe + 1);
            const uint32_t expected =
                atOrBefore == reference.begin() ? kNone : *std::prev(atOrBefore) - 1;
            ASSERT_EQ(set.findAtOrBefore(probe), expected);
        }
    }
    std::vector<uint32_t> expected;
    for (uint32_t bit : reference)
        expected.push_back(bit - 1);
    EXPECT_EQ(members(set), expected);
}
