/*
 * Checks that equal knot vectors share one index in the shape table, that new ones get the next
 * index in order of first appearance, and that empty or NaN knots get none. The table is a single
 * shared instance, so the fixture empties it before and after each test; the literal indices 0, 1,
 * 2 hold only because of that.
 */
#include "bfun/BFunShapeTable.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using cx4::BFunShapeTable;
using cx4::KnotVector;

class ShapeTable : public ::testing::Test {
protected:
    void SetUp() override { table.resetForTests(); }
    void TearDown() override { table.resetForTests(); }

    BFunShapeTable& table = BFunShapeTable::instance();
};

TEST_F(ShapeTable, IndicesFollowFirstAppearanceAndEqualKnotsShareOne)
{
    const KnotVector uniform({1, 1, 1, 1}, {1, 1, 1, 1});
    const KnotVector wide({1, 2, 1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(cx4::internBFunShape(table, uniform), 0);
    EXPECT_EQ(cx4::internBFunShape(table, wide), 1);
    EXPECT_EQ(cx4::internBFunShape(table, KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})), 0);
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.knots(1).mIntervals[1], 2.0);
    EXPECT_EQ(table.shape(0).index, 0);

    // A smaller shape added later still gets the next index.
    EXPECT_EQ(table.intern(KnotVector({0, 0, 0, 0}, {0, 0, 0, 0})), 2);
    EXPECT_EQ(table.intern(wide), 1);
}

TEST_F(ShapeTable, ComparesExactly)
{
    KnotVector a({1, 1, 1, 1}, {1, 1, 1, 1});
    KnotVector nearly = a;
    // The next double above 1.0, the smallest possible difference, so a comparison with any
    // tolerance would merge the two vectors.
    nearly.mIntervals[7] = std::nextafter(1.0, 2.0);
    EXPECT_NE(table.intern(a), table.intern(nearly));

    // Same intervals, another split between S and T.
    KnotVector split = a;
    split.mSCount = 3;
    EXPECT_EQ(table.intern(split), 2);

    // -0.0 and 0.0 are neither smaller than the other.
    EXPECT_EQ(table.intern(KnotVector({0.0, 1, 1, 1}, {1, 1, 1, 1})),
              table.intern(KnotVector({-0.0, 1, 1, 1}, {1, 1, 1, 1})));
    // Undetermined intervals (-1) are ordinary values.
    EXPECT_EQ(table.intern(KnotVector({-1, 1, 1, 1}, {1, 1, 1, 1})), 4);
    // Five entries: a, nearly, split, one for both signs of zero, and the one holding -1.
    EXPECT_EQ(table.size(), 5);
}

TEST_F(ShapeTable, EmptyAndNaNKnotsAreNeverInterned)
{
    EXPECT_EQ(table.intern(KnotVector{}), -1);
    KnotVector nan({1, 1, 1, 1}, {1, 1, 1, 1});
    // A NaN compares false with everything, so it could never be found again by ordering; it
    // throws instead of taking an index.
    nan.mIntervals[2] = NAN;
    EXPECT_THROW(table.intern(nan), cxex);
    EXPECT_EQ(table.size(), 0);
    EXPECT_THROW(table.shape(0), cxex);
    EXPECT_THROW(table.shape(-1), cxex);
}

TEST_F(ShapeTable, ResetStartsAfresh)
{
    table.intern(KnotVector({2, 2, 2, 2}, {2, 2, 2, 2}));
    table.intern(KnotVector({3, 2, 2, 2}, {2, 2, 2, 2}));
    table.resetForTests();
    EXPECT_EQ(table.size(), 0);
    // These knots had index 1 before the reset; getting 0 shows that both the entries and the
    // numbering were dropped.
    EXPECT_EQ(table.intern(KnotVector({3, 2, 2, 2}, {2, 2, 2, 2})), 0);
}

} // namespace
