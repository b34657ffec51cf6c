// A pool of unique indices in [lower, upper] with reuse: the older mesh hands out its
// virtual-vertex indices from one and takes them back when such a vertex is deleted.
#pragma once

#include <cstdint>
#include <set>

namespace cx {

class IndexPool {
public:
    IndexPool(uint32_t lower, uint32_t upper);

    // The lowest released index, else the next fresh one; "Maximum number of invalid indexes
    // reached!" (cxex code 10) once the range is used up.
    uint32_t acquire();

    // Gives an index back. An index never handed out or already released is an error
    // (cxex code 10); the pool stays as it was.
    void release(uint32_t index);

    bool operator==(const IndexPool&) const = default;

    std::set<uint32_t> mReleased; // given back, not yet handed out again
    uint32_t mNext;               // the next fresh index
    uint32_t mLower;
    uint32_t mUpper;
};

} // namespace cx
