// Rows of a sparse least-squares system written one at a time, as the star solver assembles
// its equality constraints and its least-squares rows. The triplets feed the kernel's sparse
// least-squares solver unchanged.
#pragma once

#include "foundation/SparseEntry.h"

#include <cstdint>
#include <vector>

namespace cx4 {

// One matrix or right-hand-side entry {row, column, value}.
using Triplet = cx::SparseEntry;

struct TripletBuilder {
    std::vector<Triplet> mMatrix;
    // Right-hand side: column always 0, only rows with a value.
    std::vector<Triplet> mRhs;
    // The row being written.
    int32_t mRow = 0;

    // Adds a term to the open row; the row stays open.
    void add(int32_t column, double value) { mMatrix.push_back({mRow, column, value}); }
    // One complete row asking sample `column` to equal `value`, closing the open row.
    void addOne(int32_t column, double value);
    // Closes the open row with its right-hand side (kept only when not 0).
    void endRow(double rhs = 0.0);
    // Empties both lists and starts again at row 0.
    void clear();
    // Gives the memory of both lists back.
    void release();
};

} // namespace cx4
