// Stand-in for the process-wide blending-function shape table until it lands; to be removed.
#pragma once

#include "cx4/KnotVector"

#include <cstdint>

namespace cx4 {

uint32_t internBFunShape(const KnotVector& knots);
const KnotVector* shapeTableKnots(uint32_t shape);

} // namespace cx4
