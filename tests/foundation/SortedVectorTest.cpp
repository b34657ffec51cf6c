/*
 * Checks a sorted array that serves as a set when it has a key type alone and as a map when it
 * also has a value type. Contents are copied out through iterators and compared as plain vectors,
 * so order, duplicates and values are checked together. Separate tests pin down the capacities
 * after growth, reserve and release, and who owns the array after copies and moves. The last test
 * runs random edits beside the standard containers as a cross-check.
 */
#include "foundation/SortedVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using IntSet = cx4::sorted_vector<int32_t>;
using IdSet = cx4::sorted_vector<uint32_t>;
using Terms = cx4::sorted_vector<int32_t, double>;

struct TwoDoubles {
    double a;
    double b;
};
using PairMap = cx4::sorted_vector<uint32_t, TwoDoubles>;

template <typename Set>
auto keys(const Set& set)
{
    // Dereferencing the iterator yields the element type, and remove_cvref_t strips const and
    // reference so that it can be a vector element.
    return std::vector<std::remove_cvref_t<decltype(*set.begin())>>(set.begin(), set.end());
}

std::vector<std::pair<int32_t, double>> terms(const Terms& map)
{
    std::vector<std::pair<int32_t, double>> out;
    for (const auto& entry : map)
        out.emplace_back(entry.key, entry.value);
    return out;
}

} // namespace

TEST(SortedVector, SetInsertKeepsDistinctIdsInOrder)
{
    IntSet set;
    set.insert(5);
    const auto second = set.insert(1);
    EXPECT_EQ(second.container, &set);
    EXPECT_EQ(second.position, 0u);
    EXPECT_TRUE(second.inserted);

    const auto again = set.insert(5);
    // The earlier insertion of 1 moved 5 from position 0 to 1. For an id already there, the result
    // gives its present place.
    EXPECT_EQ(again.position, 1u);
    EXPECT_FALSE(again.inserted);
    set.insert(3);
    EXPECT_EQ(keys(set), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_TRUE(set.contains(3));
    EXPECT_FALSE(set.contains(4));
    EXPECT_EQ(set.find(4), set.end());
    EXPECT_EQ(*set.find(5), 5);
}

TEST(SortedVector, SetsOrderAsTheirKeyTypeMapsAsUnsigned)
{
    IntSet signedIds;
    IdSet unsignedIds;
    Terms map;
    for (int32_t id : {4, -1, 0}) {
        signedIds.insert(id);
        unsignedIds.insert(static_cast<uint32_t>(id));
        map[id] = id;
    }
    EXPECT_EQ(keys(signedIds), (std::vector<int32_t>{-1, 0, 4}));
    EXPECT_EQ(keys(unsignedIds), (std::vector<uint32_t>{0, 4, 0xFFFFFFFFu}));
    // The map compares its int32_t keys as unsigned, so -1 counts as 0xFFFFFFFF and goes last. The
    // signed set above puts it first.
    EXPECT_EQ(terms(map), (std::vector<std::pair<int32_t, double>>{{0, 0}, {4, 4}, {-1, -1}}));
}

TEST(SortedVector, MapLookupInsertsAZeroValueInPlace)
{
    Terms map;
    map[9] = 1.0;
    map[2] = 0.5;
    // The first key not below 7 is 9 at position 1, and that is where the new entry goes.
    const uint64_t before = map.lowerBound(7);
    double& value = map[7];
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(value, 0.0);
    // The reference points into the array, so it is used before another insertion can move the
    // entries.
    value = 0.25;
    EXPECT_EQ(terms(map), (std::vector<std::pair<int32_t, double>>{{2, 0.5}, {7, 0.25}, {9, 1.0}}));
    map[7] += 1.0; // present: no new entry
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find(7)->value, 1.25);

    PairMap pairs;
    // TwoDoubles has no initial values of its own, so the 0.0 read from the other member shows
    // that the container clears a new value.
    pairs[3].b = 2.0;
    EXPECT_EQ(pairs.begin()->value.a, 0.0);
    EXPECT_EQ(pairs.begin()->value.b, 2.0);
}

TEST(SortedVector, GrowthAndMinimumAllocation)
{
    struct Step {
        uint64_t size;
        uint64_t capacity;
    };
    // The count of insertions carries over from step to step, so the sizes in a list must rise.
    auto fillAndCheck = [](auto& container, auto insertOne, std::initializer_list<Step> steps) {
        uint64_t inserted = 0;
        for (const Step& step : steps) {
            while (inserted < step.size)
                insertOne(container, static_cast<int32_t>(inserted++));
            EXPECT_EQ(container.capacity(), step.capacity) << "after " << step.size;
        }
    };
    // The first capacities of 32, 8 and 5 match 128 bytes divided by entries of 4, 16 and 24
    // bytes, rounded down. After that the set doubles, 32 to 64 to 128, while maps grow by half: 8
    // to 12 to 18, and 5 to 7.
    IntSet set;
    fillAndCheck(set, [](IntSet& s, int32_t id) { s.insert(id); },
                 {{1, 32}, {32, 32}, {33, 64}, {65, 128}});
    Terms map;
    fillAndCheck(map, [](Terms& m, int32_t id) { m[id] = 1.0; },
                 {{1, 8}, {8, 8}, {9, 12}, {13, 18}});
    PairMap pairs;
    fillAndCheck(pairs, [](PairMap& m, int32_t id) { m[static_cast<uint32_t>(id)]; },
                 {{1, 5}, {6, 7}});

    Terms sized;
    sized.resize(8);
    // Growing by half would give 12, which is too small for 20, so the requested size itself
    // becomes the capacity. Shrinking afterwards keeps the room.
    sized.resize(20);
    EXPECT_EQ(sized.capacity(), 20u);
    sized.resize(3);
    EXPECT_EQ(sized.capacity(), 20u);
}

TEST(SortedVector, ReserveGrowsByHalfWithTheMinimum)
{
    IdSet set;
    set.insert(8);
    // Starts from a set without an array, so the request for 10 is raised to the minimum of 32.
    set.release();
    set.reserve(10);
    EXPECT_EQ(set.capacity(), 32u);
    // Half more than 32 is 48, which covers 40. Half more than 48 is 72, too little for the next
    // request, so that one gets exactly 100.
    set.reserve(40);
    EXPECT_EQ(set.capacity(), 48u);
    set.reserve(100);
    EXPECT_EQ(set.capacity(), 100u);
    set.reserve(50);
    EXPECT_EQ(set.capacity(), 100u);
    EXPECT_EQ(set.size(), 0u);
}

TEST(SortedVector, RangeInsertSkipsIdsAlreadyThere)
{
    IdSet set;
    set.insert(5);
    // The input is unsorted, repeats 3 and contains 5, which the set already holds.
    const std::vector<uint32_t> ids{9, 3, 3, 7, 5};
    set.insert(ids.begin(), ids.end());
    EXPECT_EQ(keys(set), (std::vector<uint32_t>{3, 5, 7, 9}));
}

TEST(SortedVector, EraseClearAndRelease)
{
    IntSet set;
    for (int32_t id : {4, 8, 15, 16})
        set.insert(id);
    EXPECT_TRUE(set.erase(8));
    EXPECT_FALSE(set.erase(8));
    EXPECT_TRUE(set.erase(16));
    EXPECT_EQ(keys(set), (std::vector<int32_t>{4, 15}));

    // Clearing drops the ids and keeps the array, while release gives the array up as well. A
    // released set must still iterate as empty and accept new ids.
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.capacity(), 32u);

    set.release();
    EXPECT_EQ(set.data(), nullptr);
    EXPECT_EQ(set.capacity(), 0u);
    EXPECT_EQ(set.begin(), set.end());
    set.insert(2);
    EXPECT_EQ(keys(set), std::vector<int32_t>{2});
}

TEST(SortedVector, CopiesOwnTheirArray)
{
    Terms map;
    for (int32_t id = 0; id < 10; ++id)
        map[id] = id * 0.5;
    Terms copy(map);
    EXPECT_EQ(copy.capacity(), map.capacity());
    EXPECT_NE(copy.data(), map.data());
    // Writing to the copy and reading the original shows that the two do not share an array.
    copy[3] = -1.0;
    EXPECT_EQ(map[3], 1.5);

    Terms assigned;
    assigned[100] = 1.0;
    assigned = copy;
    EXPECT_EQ(terms(assigned), terms(copy));
    const Terms& alias = assigned;
    // Assigning a map to itself must not give up the array before its entries have been copied.
    assigned = alias;
    EXPECT_EQ(terms(assigned), terms(copy));

    Terms moved(std::move(assigned));
    EXPECT_EQ(terms(moved), terms(copy));
    EXPECT_EQ(assigned.data(), nullptr);

    const Terms empty;
    const Terms emptyCopy(empty);
    // Copying a map that has no array does not allocate one.
    EXPECT_EQ(emptyCopy.data(), nullptr);
}

// Random insertions and erasures against std::set and std::map with the same orders.
TEST(SortedVector, MatchesStandardContainersUnderRandomEdits)
{
    // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
    std::mt19937 random(4242);
    // Negative ids are included because the set and the map order them differently. With 441
    // possible ids and 3000 steps, many edits hit an id that is already there.
    std::uniform_int_distribution<int32_t> pick(-40, 400);
    IntSet set;
    std::set<int32_t> setReference;
    Terms map;
    // The unsigned key gives the reference the same order as the map under test.
    std::map<uint32_t, double> mapReference;
    for (int step = 0; step < 3000; ++step) {
        const int32_t id = pick(random);
        // About one step in four erases, so the containers keep growing while entries also leave
        // from the middle.
        if (random() % 4 == 0) {
            ASSERT_EQ(set.erase(id), setReference.erase(id) == 1);
            ASSERT_EQ(map.erase(id), mapReference.erase(static_cast<uint32_t>(id)) == 1);
        } else {
            const auto result = set.insert(id);
            const auto [at, inserted] = setReference.insert(id);
            ASSERT_EQ(result.inserted, inserted);
            // The number of smaller ids in the reference is the index that the array must report.
            ASSERT_EQ(result.position,
                      static_cast<uint64_t>(std::distance(setReference.begin(), at)));
            // A new entry must start at 0 for the sums to agree, as it does in std::map. The sums
            // are whole numbers small enough for a double to hold exactly, so they can be compared
            // for equality.
            map[id] += step;
            mapReference[static_cast<uint32_t>(id)] += step;
        }
    }
    EXPECT_EQ(keys(set), std::vector<int32_t>(setReference.begin(), setReference.end()));
    std::vector<std::pair<int32_t, double>> expected;
    for (const auto& [key, value] : mapReference)
        expected.emplace_back(static_cast<int32_t>(key), value);
    EXPECT_EQ(terms(map), expected);
}
