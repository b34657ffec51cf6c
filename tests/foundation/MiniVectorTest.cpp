/*
 * Checks a vector that keeps up to N items inside the object and moves to heap storage, for good,
 * once it needs more. The tests drive it over that limit by push_back, resize, copying, assignment
 * and swap, and compare the items through the items helper, the place of storage through
 * storedInline and spilled, and lifetimes through the instance count of Tracked. The later ones
 * pin the exact report for a bad index, which goes to the debug channel while the access still
 * returns a usable item.
 */
#include "cx4/mini_vector"

#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Compares addresses: inline items lie within the bytes of the vector object itself. A spilled
// vector without items has null data and counts as not inline.
template <typename T, std::size_t N>
bool storedInline(const cx4::mini_vector<T, N>& v)
{
    const auto* object = reinterpret_cast<const unsigned char*>(&v);
    const auto* items = reinterpret_cast<const unsigned char*>(v.data());
    return items >= object && items < object + sizeof(v);
}

template <typename T, std::size_t N>
std::vector<T> items(const cx4::mini_vector<T, N>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// Counts its live instances, so that every construction must be matched by one destruction.
struct Tracked {
    // Shared by all instances; the fixture sets it to zero before each test and expects zero
    // afterwards.
    static int live;
    // A nonzero default tells a default-constructed item from one made with a value.
    int value = 7;
    Tracked() { ++live; }
    explicit Tracked(int v) : value(v) { ++live; }
    // Declaring the copy constructor leaves the type without a move constructor, so items moved by
    // the vector are counted as copies too.
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    // Leaves the count alone, since both objects exist before and after.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

// TearDown runs after the locals of the test body are gone, so any item not destroyed, or
// destroyed twice, shows up as a count other than zero.
class MiniVectorLifetime : public ::testing::Test {
protected:
    void SetUp() override { Tracked::live = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

// The star cache's item: constructed as {4, -1.0}.
struct IsoItem {
    // Neither default is zero, so storage that was merely zeroed would not pass for constructed
    // items.
    int32_t kind = 4;
    double weight = -1.0;
    friend bool operator==(const IsoItem&, const IsoItem&) = default;
};

} // namespace

TEST(MiniVector, SpillsPastItsInlineCapacityAndStaysSpilled)
{
    cx4::mini_vector<uint32_t, 4> v;
    for (uint32_t i = 1; i <= 4; ++i)
        v.push_back(i);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_FALSE(v.spilled());
    EXPECT_TRUE(storedInline(v));
    EXPECT_EQ(v.heapCapacity(), 0u);

    v.push_back(5);
    EXPECT_TRUE(v.spilled());
    EXPECT_FALSE(storedInline(v));
    // A lower bound, because push_back may reserve spare room; resize is held to an exact capacity
    // in the next test.
    EXPECT_GE(v.heapCapacity(), 5u);
    EXPECT_EQ(items(v), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    v.resize(2);
    EXPECT_TRUE(v.spilled());
    EXPECT_EQ(items(v), (std::vector<uint32_t>{1, 2}));

    v.clear();
    EXPECT_EQ(v.size(), 0u);
    EXPECT_TRUE(v.spilled());
    // A spilled vector without items reports null for data and end, and it does not fall back to
    // its inline storage.
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.end(), nullptr);

    v.push_back(9);
    EXPECT_TRUE(v.spilled());
    EXPECT_EQ(items(v), std::vector<uint32_t>{9});
}

TEST(MiniVector, ResizeWithinAndBeyondTheInlineCapacity)
{
    cx4::mini_vector<int32_t, 4> v;
    v.push_back(5);
    v.resize(3);
    EXPECT_FALSE(v.spilled());
    // The added items are value-initialized, so plain integers become 0 and are not left
    // undefined.
    EXPECT_EQ(items(v), (std::vector<int32_t>{5, 0, 0}));

    v.resize(6, -1); // one allocation of exactly the new size
    EXPECT_TRUE(v.spilled());
    EXPECT_EQ(v.heapCapacity(), 6u);
    EXPECT_EQ(items(v), (std::vector<int32_t>{5, 0, 0, -1, -1, -1}));

    v.resize(0);
    EXPECT_TRUE(v.spilled());
    EXPECT_EQ(v.data(), nullptr);
}

TEST(MiniVector, ResizeSpillFillsWithTheItemsDefault)
{
    cx4::mini_vector<IsoItem, 4> v;
    v.push_back(IsoItem{1, 0.5});
    v.push_back(IsoItem{2, 0.25});
    // This spills in one step: the two inline items are carried over and the other four are built
    // from the defaults.
    v.resize(6);
    ASSERT_TRUE(v.spilled());
    const std::vector<IsoItem> expected{{1, 0.5}, {2, 0.25}, {4, -1.0},
                                        {4, -1.0}, {4, -1.0}, {4, -1.0}};
    EXPECT_EQ(items(v), expected);
}

TEST_F(MiniVectorLifetime, ConstructsAndDestroysExactlyTheItemsItHolds)
{
    {
        cx4::mini_vector<Tracked, 4> v;
        v.resize(3);
        EXPECT_EQ(Tracked::live, 3);
        v.resize(1);
        EXPECT_EQ(Tracked::live, 1);
        // Adds three copies to the one item left. The temporary passed in is destroyed at the end
        // of the statement, so the count is 4.
        v.resize(4, Tracked(2));
        EXPECT_EQ(Tracked::live, 4);
        v.push_back(Tracked(3)); // spill: the inline copies go away
        EXPECT_EQ(Tracked::live, 5);
        EXPECT_EQ(v[4].value, 3);
        v.clear();
        EXPECT_EQ(Tracked::live, 0);
        v.resize(2);
        EXPECT_EQ(Tracked::live, 2);
    }
    {
        cx4::mini_vector<Tracked, 2> inlineOne;
        inlineOne.resize(2);
        cx4::mini_vector<Tracked, 2> spilledOne;
        spilledOne.resize(5);
        // The originals hold 2 + 5 = 7 items and the copies another 7, which makes 14.
        const cx4::mini_vector<Tracked, 2> copies[] = {inlineOne, spilledOne};
        EXPECT_EQ(Tracked::live, 14);
        inlineOne.swap(spilledOne);
        // The swap works through copies, so the temporary ones must be gone again for the total to
        // stay at 14.
        EXPECT_EQ(Tracked::live, 14);
    }
}

TEST(MiniVector, ValuesTakenFromTheVectorSurviveTheSpill)
{
    cx4::mini_vector<std::string, 2> v;
    // Forty characters do not fit in the string object itself in common libraries, so each string
    // owns memory, and reading a destroyed one is likely to be noticed.
    v.push_back(std::string(40, 'a'));
    v.push_back(std::string(40, 'b'));
    v.push_back(v[0]); // copied from an inline item that the spill destroys
    EXPECT_EQ(items(v), (std::vector<std::string>{std::string(40, 'a'), std::string(40, 'b'),
                                                  std::string(40, 'a')}));

    cx4::mini_vector<std::string, 2> w;
    w.push_back(std::string(40, 'c'));
    // The fill value is a reference to an inline item that the spill destroys, so it has to be
    // copied before that happens.
    w.resize(4, w[0]);
    EXPECT_EQ(items(w), std::vector<std::string>(4, std::string(40, 'c')));
    // The resize allocated room for exactly 4 items, so this push reallocates while its argument
    // refers to the old heap block.
    w.push_back(w[3]);
    EXPECT_EQ(w.size(), 5u);
    EXPECT_EQ(w[4], std::string(40, 'c'));
}

TEST(MiniVector, CopiesKeepTheirOwnStorageAndState)
{
    cx4::mini_vector<int32_t, 4> small;
    small.push_back(1);
    small.push_back(2);
    cx4::mini_vector<int32_t, 4> large;
    for (int32_t i = 0; i < 7; ++i)
        large.push_back(i);

    const cx4::mini_vector<int32_t, 4> smallCopy(small);
    EXPECT_FALSE(smallCopy.spilled());
    EXPECT_TRUE(storedInline(smallCopy));
    EXPECT_EQ(items(smallCopy), items(small));

    cx4::mini_vector<int32_t, 4> largeCopy(large);
    EXPECT_TRUE(largeCopy.spilled());
    // A copy of a spilled vector allocates its own storage; the write below must not reach the
    // original.
    EXPECT_NE(largeCopy.data(), large.data());
    largeCopy[0] = 100;
    EXPECT_EQ(large[0], 0);

    // Assignment resizes: the target keeps its own inline or spilled state.
    largeCopy = small;
    EXPECT_TRUE(largeCopy.spilled());
    EXPECT_EQ(items(largeCopy), (std::vector<int32_t>{1, 2}));
    // Seven items do not fit in the four inline places, so the assignment spills the target.
    small = large;
    EXPECT_TRUE(small.spilled());
    EXPECT_EQ(items(small), items(large));

    cx4::mini_vector<int32_t, 4> emptied;
    emptied.resize(6);
    emptied.resize(0);
    const cx4::mini_vector<int32_t, 4> emptyCopy(emptied); // spilled without storage
    EXPECT_EQ(emptyCopy.size(), 0u);
    EXPECT_EQ(emptyCopy.data(), nullptr);
}

TEST(MiniVector, SwapExchangesItemsByCopies)
{
    cx4::mini_vector<double, 4> first;
    first.push_back(1.0);
    first.push_back(2.0);
    cx4::mini_vector<double, 4> second;
    for (int i = 0; i < 10; ++i)
        second.push_back(10.0 + i);

    // The two sides differ in storage as well as in size, so exchanging pointers alone would not
    // do: two of the items live inside the first object.
    first.swap(second);
    EXPECT_TRUE(first.spilled());
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(first[9], 19.0);
    EXPECT_TRUE(second.spilled()); // stays spilled with 2 items
    EXPECT_EQ(items(second), (std::vector<double>{1.0, 2.0}));
}

TEST(MiniVector, NestedVectorsCopyAndDestroyTheirRows)
{
    using Row = cx4::mini_vector<std::string, 2>;
    cx4::mini_vector<Row, 2> rows;
    for (int r = 0; r < 3; ++r) {
        Row row;
        for (int i = 0; i <= r; ++i)
            row.push_back(std::string(30, static_cast<char>('a' + r)));
        // Row r holds r + 1 strings, so the third row is itself spilled, and pushing it also
        // spills the outer vector, which has to copy the rows already stored.
        rows.push_back(row);
    }
    const cx4::mini_vector<Row, 2> copy(rows);
    // The copy must own its rows and their strings, because the originals are destroyed here.
    rows.clear();
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[2].size(), 3u);
    EXPECT_TRUE(copy[2].spilled());
    EXPECT_EQ(copy[2][2], std::string(30, 'c'));
    EXPECT_FALSE(copy[0].spilled());
}

TEST(MiniVector, BadIndexesAreReportedFromTheirTest)
{
    struct Case {
        int64_t index;
        bool asUnsigned;
        std::string line;
    };
    // The whole report is compared, tabs and the number after the header's path included. Signed
    // indexes fail one of two tests, 194 or 195, and unsigned ones fail 133, so moving these tests
    // within the header may call for new numbers here.
    const std::string prefix = "Failed Assert: Out of bounds index in mini_vector\t"
                               "include/cx4/mini_vector:";
    const std::string function = "\tmini_vector<double,22>::operator []\tFailed: ";
    const Case cases[] = {
        {3, false, prefix + "194" + function + "index < (int) size()\n"},
        {-1, false, prefix + "195" + function + "index >= 0\n"},
        {3, true, prefix + "133" + function + "index < size()\n"},
        {1000000, true, prefix + "133" + function + "index < size()\n"},
    };
    cx4::mini_vector<double, 22> v;
    // Three items in a capacity of 22: index 3 still lies within the inline storage, so the check
    // must go by size and not by capacity.
    v.resize(3, 1.5);
    for (const Case& c : cases) {
        // A new capture for each case keeps its count at one report.
        cxtest::DebugCapture capture;
        double& item = c.asUnsigned ? v[static_cast<uint32_t>(c.index)]
                                    : v[static_cast<int32_t>(c.index)];
        item = 99.0; // goes nowhere near the items
        ASSERT_EQ(capture.count(), 1u) << c.index;
        EXPECT_EQ(capture.texts()[0], c.line);
        EXPECT_EQ(items(v), std::vector<double>(3, 1.5));
    }

    cxtest::DebugCapture capture;
    const cx4::mini_vector<double, 22>& constView = v;
    EXPECT_EQ(v[2], 1.5);
    EXPECT_EQ(constView[std::size_t{0}], 1.5);
    // Reads 0.0 although the loop wrote 99.0 to the items it was given for bad indexes, so such
    // writes must not show in later reads.
    EXPECT_EQ(constView[int64_t{5}], 0.0);
    EXPECT_EQ(capture.count(), 1u);
}

TEST(MiniVector, EnumerationsIndexAsInts)
{
    enum Side { First, Second, Third };
    // A scoped enumeration does not convert to int by itself, so the index operator has to accept
    // it explicitly.
    enum class Slot : uint8_t { A, B, C };
    cx4::mini_vector<int32_t, 4> v;
    v.push_back(10);
    v.push_back(20);
    cxtest::DebugCapture capture;
    EXPECT_EQ(v[Second], 20);
    EXPECT_EQ(v[Slot::A], 10);
    EXPECT_EQ(capture.count(), 0u);
    (void)v[Third];
    (void)v[Slot::C];
    // Both enumerators have the value 2, one past the two items, and both must be reported by the
    // signed test.
    ASSERT_EQ(capture.count(), 2u);
    EXPECT_NE(capture.texts()[0].find("index < (int) size()"), std::string::npos);
    EXPECT_NE(capture.texts()[1].find("index < (int) size()"), std::string::npos);
}

TEST(MiniVector, ReportNamesTheInstance)
{
    cxtest::DebugCapture capture;
    // Still empty, so even index 0 is out of bounds. The report builds the name from the item type
    // and the capacity, and uint32_t appears as unsigned int.
    cx4::mini_vector<uint32_t, 8> v;
    (void)v[0];
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.texts()[0].find("\tmini_vector<unsigned int,8>::operator []\t"),
              std::string::npos)
        << capture.texts()[0];
}
