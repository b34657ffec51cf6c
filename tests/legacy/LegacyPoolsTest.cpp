// The older kernel's small pieces: the virtual-index pool, knot sets, shared handles and the
// geometry-set membership table.
#include "fixtures/ConsoleCapture.h"
#include "foundation/Exception.h"
#include "legacy/GeometrySetData.h"
#include "legacy/IndexPool.h"
#include "legacy/KnotGrid.h"
#include "legacy/KnotSet.h"
#include "legacy/SafePtr.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The message and code of the cxex that f throws, and the line the error channel printed.
template <class F>
std::string failureOf(F&& f)
{
    cxtest::ConsoleCapture console;
    try {
        f();
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), 10);
        EXPECT_EQ(console.text(), e.getMessage() + "\n");
        return e.getMessage();
    }
    ADD_FAILURE() << "no cxex";
    return {};
}

TEST(LegacyIndexPool, HandsOutTheRangeThenRefuses)
{
    cx::IndexPool pool(10, 12);
    EXPECT_EQ(pool.acquire(), 10u);
    EXPECT_EQ(pool.acquire(), 11u);
    EXPECT_EQ(pool.acquire(), 12u);
    EXPECT_EQ(failureOf([&] { pool.acquire(); }), "Maximum number of invalid indexes reached!");
    EXPECT_EQ(pool.mNext, 13u);
}

TEST(LegacyIndexPool, ReleaseRules)
{
    cx::IndexPool pool(10, 100);
    for (int i = 0; i < 4; ++i)
        pool.acquire(); // 10..13
    EXPECT_EQ(failureOf([&] { pool.release(14); }), "Attempt to release an invalid index above the valid range!");
    EXPECT_EQ(failureOf([&] { pool.release(9); }),
              "Attempt to release an invalid index below the range's lower bound!");

    pool.release(11);
    EXPECT_EQ(pool.mReleased, std::set<uint32_t>{11});
    EXPECT_EQ(failureOf([&] { pool.release(11); }), "Attempt to release an index that was already released!");

    // next - 1 lowers next and leaves the released set as it was, even with next - 2 in it.
    pool.release(13);
    pool.release(12);
    EXPECT_EQ(pool.mNext, 12u);
    EXPECT_EQ(pool.mReleased, std::set<uint32_t>{11});

    // 11 is now both released and next - 1: a second release must not hand it out twice.
    const cx::IndexPool before = pool;
    EXPECT_EQ(failureOf([&] { pool.release(11); }), "Attempt to release an index that was already released!");
    EXPECT_EQ(pool, before);
    EXPECT_EQ(pool.acquire(), 11u);
    EXPECT_EQ(pool.acquire(), 12u);
}

TEST(LegacyKnotSet, ValuesWithinTheToleranceAreOneKnot)
{
    cx::KnotSet knots({2.0, 1.0, 0.0});
    EXPECT_EQ(knots.insert(1.00000000001), std::make_pair(size_t{1}, false));
    EXPECT_EQ(knots[1], 1.0);
    EXPECT_EQ(knots.insert(1.0 + 2e-10), std::make_pair(size_t{2}, true));
    EXPECT_EQ(knots.size(), 4u);
    EXPECT_EQ(knots.find(2.0 - 5e-11), 3u);
    EXPECT_EQ(knots.find(0.5), knots.size());
}

TEST(LegacySafePtr, CopiesShareUntilTheLastGoes)
{
    cx::safe_ptr<cx::KnotGrid> a(std::make_shared<cx::KnotGrid>(std::vector<double>{0, 1}, std::vector<double>{0, 1}));
    cx::safe_ptr<cx::KnotGrid> b = a;
    EXPECT_EQ(a.useCount(), 2);
    a.release();
    EXPECT_EQ(b->mCellCount, 1);
    b.release();
    cxtest::ConsoleCapture console;
    EXPECT_THROW(b.dereference(), std::runtime_error);
}

using Table = cx::GeometrySetData::MembershipTable;

TEST(LegacyMembershipTable, AssignKeepsSetsDense)
{
    Table table;
    table.assign(0, 2, 6);
    table.assign(1, 2, 6);
    table.assign(2, 3, 6);
    table.assign(3, 1, 6);
    EXPECT_EQ(table.mMemberCount, (std::vector<int32_t>{0, 1, 2, 1}));
    // Set 2 keeps one member.
    table.assign(0, 3, 6);
    EXPECT_EQ(table.mMemberCount, (std::vector<int32_t>{0, 1, 1, 2}));
    // Set 1 loses its last member: the highest set (3) becomes 1.
    table.assign(3, 0, 6);
    EXPECT_EQ(table.mSetOf, (std::vector<uint32_t>{1, 2, 1, 0, 0, 0}));
    EXPECT_EQ(table.mMemberCount, (std::vector<int32_t>{0, 2, 1}));
}

TEST(LegacyMembershipTable, AMoveOutOfAnErasedSetEndsInTheNamedSet)
{
    // The only set loses its last member: the table empties before the element lands.
    Table only;
    std::istringstream line(" 1/5 2/5");
    only.readText(line, 10);
    EXPECT_EQ(only.mSetOf.size(), 10u);
    EXPECT_EQ(only.setOf(5), 2u);

    // The target is the highest set, renumbered into the emptied set's place.
    Table renumbered;
    renumbered.assign(0, 1, 4);
    renumbered.assign(1, 2, 4);
    renumbered.assign(0, 2, 4);
    EXPECT_EQ(renumbered.setOf(0), renumbered.setOf(1));
    EXPECT_EQ(renumbered.mMemberCount, (std::vector<int32_t>{0, 2}));
}

TEST(LegacyMembershipTable, EraseOutOfRangeWarns)
{
    Table table;
    table.assign(0, 1, 2);
    cxtest::ConsoleCapture console;
    table.eraseSet(4);
    EXPECT_EQ(console.text(), "Debug warning: Set not erased; OOB error.\n");
    EXPECT_EQ(table.setOf(0), 1u);
    table.eraseSet(1);
    EXPECT_FALSE(table.inUse());
}

} // namespace
