// Row writing for the star solver's sparse systems.
#include "patches/TripletBuilder.h"

#include <gtest/gtest.h>

#include <vector>

using cx4::Triplet;
using cx4::TripletBuilder;

namespace {

bool same(const Triplet& a, const Triplet& b) { return a.row == b.row && a.column == b.column && a.value == b.value; }

} // namespace

TEST(TripletBuilder, RowsOpenAndClose)
{
    TripletBuilder rows;
    // Starting at 4 rather than 0 shows that entries take their row from mRow: the four rows
    // closed below are 4 to 7, which leaves mRow at 8.
    rows.mRow = 4;
    rows.addOne(7, 2.5);
    rows.add(3, -1.0);  // writes into the next row without closing it
    // addOne writes a coefficient of 1.0 and the right-hand side into the current row and closes
    // it, so this entry joins the open -1.0 in row 5.
    rows.addOne(12, -0.5);
    rows.add(1, 2.0);
    rows.endRow();      // right-hand side 0: no entry
    rows.add(2, 1.0);
    rows.endRow(3.0);

    const std::vector<Triplet> matrix = {{4, 7, 1.0}, {5, 3, -1.0}, {5, 12, 1.0}, {6, 1, 2.0}, {7, 2, 1.0}};
    // Row 6 has a matrix entry but none here, since its right-hand side is 0.
    const std::vector<Triplet> rhs = {{4, 0, 2.5}, {5, 0, -0.5}, {7, 0, 3.0}};
    ASSERT_EQ(rows.mMatrix.size(), matrix.size());
    for (size_t i = 0; i < matrix.size(); ++i)
        EXPECT_TRUE(same(rows.mMatrix[i], matrix[i])) << "matrix entry " << i;
    ASSERT_EQ(rows.mRhs.size(), rhs.size());
    for (size_t i = 0; i < rhs.size(); ++i)
        EXPECT_TRUE(same(rows.mRhs[i], rhs[i])) << "right-hand side " << i;
    EXPECT_EQ(rows.mRow, 8);

    rows.clear();
    EXPECT_TRUE(rows.mMatrix.empty());
    EXPECT_TRUE(rows.mRhs.empty());
    EXPECT_EQ(rows.mRow, 0);
}
