#include "legacy/IndexPool.h"

#include "legacy/LegacyFailure.h"

namespace cx {

IndexPool::IndexPool(uint32_t lower, uint32_t upper)
    : mNext(lower)
    , mLower(lower)
    , mUpper(upper)
{
}

uint32_t IndexPool::acquire()
{
    if (!mReleased.empty()) {
        const uint32_t index = *mReleased.begin();
        mReleased.erase(mReleased.begin());
        return index;
    }
    if (mNext > mUpper)
        failLegacy("Maximum number of invalid indexes reached!");
    return mNext++;
}

void IndexPool::release(uint32_t index)
{
    if (index >= mNext)
        failLegacy("Attempt to release an invalid index above the valid range!");
    if (index < mLower)
        failLegacy("Attempt to release an invalid index below the range's lower bound!");
    // The released set is asked before next is lowered: an index both released and just
    // below next would otherwise be handed out twice.
    if (mReleased.count(index) != 0)
        failLegacy("Attempt to release an index that was already released!");
    if (index == mNext - 1)
        --mNext;
    else
        mReleased.insert(index);
}

} // namespace cx
