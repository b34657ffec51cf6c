// The numbering of one cap face's Bezier control points: a (3 cellsS + 1) x (3 cellsT + 1)
// net, row by row with s fastest, neighbouring cells sharing their boundary points, addressed
// from any side of a cell or of the whole grid.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct CapFaceGrid {
    // Ids kept where they exist, new ones 0.
    void reset(int32_t cellsS, int32_t cellsT);
    int32_t pointsPerRow() const { return 3 * mCellsS + 1; }
    int32_t firstPoint(uint32_t cell) const;
    // The id a steps along side s of cell n from the side's start corner and b steps inward
    // (towards side s + 1).
    int32_t idAt(uint32_t cell, int32_t along, int32_t inward, int32_t side) const;
    // The same for the cell p cells along side s of the whole grid and q cells in from it.
    int32_t idAtFromSide(int32_t p, int32_t q, int32_t along, int32_t inward, int32_t side) const;

    int32_t mCellsS = 0;
    int32_t mCellsT = 0;
    std::vector<int32_t> mIds;
    int32_t mCellCorner[4] = {0, 0, 0, 0};
    int32_t mSideStep[4] = {0, 0, 0, 0};
};

} // namespace cx
