// One entry of a sparse system given as a triplet list: a matrix coefficient (row = equation,
// column = variable) or a right-hand-side value (column = the number of the right-hand side).
// The least-squares solver (fitting/), the fitting driver and knot repair build their systems
// as lists of these.
#pragma once

#include <cstdint>

namespace cx {

struct SparseEntry {
    int32_t row;
    int32_t column;
    double value;
};

static_assert(sizeof(SparseEntry) == 16);

} // namespace cx
