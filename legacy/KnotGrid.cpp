#include "legacy/KnotGrid.h"

namespace cx {

KnotGrid::KnotGrid(const std::vector<double>& sKnots, const std::vector<double>& tKnots, safe_ptr<Patches> patches)
    : mCellPatches(std::move(patches))
    , mSKnots(sKnots)
    , mTKnots(tKnots)
{
    mColumns = mSKnots.empty() ? 0 : static_cast<int32_t>(mSKnots.size() - 1);
    mCellCount = mSKnots.empty() || mTKnots.empty() ? 0 : mColumns * static_cast<int32_t>(mTKnots.size() - 1);
}

void KnotGrid::clear()
{
    mSKnots.clear();
    mTKnots.clear();
    mCellPatches.release();
}

} // namespace cx
