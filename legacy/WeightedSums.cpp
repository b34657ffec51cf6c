/*
 * Turns each sum into a mean in place and leaves key and weight alone.
 */
#include "legacy/WeightedSums.h"

namespace cx {

void divideByWeights(WeightedSum* records, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        records[i].sum = records[i].weight == 0.0 ? 0.0 : records[i].sum / records[i].weight;
}

} // namespace cx
