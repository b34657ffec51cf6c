// Weighted sums as the older kernel accumulates them: records of an 8-byte key, a sum and its
// total weight, turned into means in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

struct WeightedSum {
    uint64_t key = 0; // not touched
    double sum = 0.0;
    double weight = 0.0;
};
static_assert(sizeof(WeightedSum) == 24);

// sum / weight for each record; a weight of exactly 0 gives 0 (a NaN weight still divides).
void divideByWeights(WeightedSum* records, size_t count);

} // namespace cx
