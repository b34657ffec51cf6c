// The corner test of 4 x 4 grids kept as 16 64-bit entries per item (-1: no entry): the
// grid's corners are entries 0, 3, 12 and 15.
#pragma once

#include <cstdint>

namespace cx {

// Whether the item's corner (0..3) holds an entry; corner 0 is entry 3, 1 is 15, 2 is 12, 3 is 0.
inline bool hasGridCorner(const int64_t* entries, uint32_t item, uint32_t corner)
{
    static constexpr uint32_t kCornerEntry[4] = {3, 15, 12, 0};
    return entries[16 * uint64_t(item) + kCornerEntry[corner & 3u]] != -1;
}

} // namespace cx
