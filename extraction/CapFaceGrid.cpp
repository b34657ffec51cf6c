/*
 * Every address comes down to a cell's first point plus multiples of two steps, one along the side
 * and one inward; reset prepares the corner offsets and steps and must run before any lookup,
 * which divides by mCellsS.
 */
#include "extraction/CapFaceGrid.h"

#include <cstddef>

namespace cx {

void CapFaceGrid::reset(int32_t cellsS, int32_t cellsT)
{
    mCellsS = cellsS;
    mCellsT = cellsT;
    const int32_t m = 3 * cellsS + 1;
    // Ids are kept by flat index, so after a change of cellsS an old id stands at another row and
    // column.
    mIds.resize(size_t(m) * size_t(3 * cellsT + 1), 0);
    // With two cells along s a row has m = 7 points: the corners lie at 0, 3, 24 and 21, and the
    // steps are 1, 7, -1 and -7.
    const int32_t corners[4] = {0, 3, 3 * m + 3, 3 * m};
    const int32_t steps[4] = {1, m, -1, -m};
    for (int k = 0; k < 4; ++k) {
        mCellCorner[k] = corners[k];
        mSideStep[k] = steps[k];
    }
}

int32_t CapFaceGrid::firstPoint(uint32_t cell) const
{
    const int32_t c = int32_t(cell % uint32_t(mCellsS));
    const int32_t r = int32_t(cell / uint32_t(mCellsS));
    return r * 3 * pointsPerRow() + 3 * c;
}

int32_t CapFaceGrid::idAt(uint32_t cell, int32_t along, int32_t inward, int32_t side) const
{
    const int32_t s = side & 3;
    return mIds[size_t(firstPoint(cell) + mCellCorner[s] + along * mSideStep[s] + inward * mSideStep[(s + 1) & 3])];
}

int32_t CapFaceGrid::idAtFromSide(int32_t p, int32_t q, int32_t along, int32_t inward, int32_t side) const
{
    // Sides 2 and 3 run against s and t, so p = 0, q = 0 on side 2 is the grid's last cell.
    int32_t c = p, r = q;
    switch (side & 3) {
    case 1:
        c = mCellsS - 1 - q;
        r = p;
        break;
    case 2:
        c = mCellsS - 1 - p;
        r = mCellsT - 1 - q;
        break;
    case 3:
        c = q;
        r = mCellsT - 1 - p;
        break;
    default:
        break;
    }
    return idAt(uint32_t(r * mCellsS + c), along, inward, side);
}

} // namespace cx
