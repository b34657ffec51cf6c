// A set of ints made by one filling routine, for callers that want the links or faces of a
// vertex star, or the star vertices of a surface, as a value:
//   toIntSet([&](std::set<int32_t>& s) { star.collectLinks(s); })
#pragma once

#include <cstdint>
#include <set>
#include <utility>

namespace cx4 {

// What the routine throws passes on; the set is dropped.
template <typename Fill>
std::set<int32_t> toIntSet(Fill&& fill)
{
    std::set<int32_t> result;
    std::forward<Fill>(fill)(result);
    return result;
}

} // namespace cx4
