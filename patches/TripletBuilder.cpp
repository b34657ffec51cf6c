/*
 * Appends triplets under a running row number, which advances when a row is closed.
 */
#include "patches/TripletBuilder.h"

namespace cx4 {

void TripletBuilder::addOne(int32_t column, double value)
{
    mMatrix.push_back({mRow, column, 1.0});
    mRhs.push_back({mRow, 0, value});
    ++mRow;
}

void TripletBuilder::endRow(double rhs)
{
    if (rhs != 0.0)
        mRhs.push_back({mRow, 0, rhs});
    ++mRow;
}

void TripletBuilder::clear()
{
    mMatrix.clear();
    mRhs.clear();
    mRow = 0;
}

void TripletBuilder::release()
{
    // Swapping with an empty vector frees the capacity, which clear() need not do. mRow is kept,
    // so the row count survives.
    std::vector<Triplet>().swap(mMatrix);
    std::vector<Triplet>().swap(mRhs);
}

} // namespace cx4
