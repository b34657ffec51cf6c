// Finding where the missing compass directions of a T-junction of the older mesh meet the
// opposite side of the face ahead.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

class Corvex;

// One hit {edge, parameter from its vertex 0} per missing direction of v leading into face f
// (any face when f is NO_FACE); direction receives the first such direction, 4 when none. A
// virtual vertex, one that is no T-junction or one without a compass is refused (a line on
// the debug channel) with false.
bool extendTJunction(const Corvex& mesh, uint32_t v, uint32_t f, uint32_t& direction, std::vector<uint32_t>& edges,
                     std::vector<double>& parameters);

} // namespace cx
