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

ParamBox KnotGrid::cell(uint32_t n) const
{
    if (mColumns <= 0 || n >= static_cast<uint32_t>(mCellCount))
        return ParamBox(0.0, 0.0, 0.0, 0.0);
    const uint32_t i = n % static_cast<uint32_t>(mColumns);
    const uint32_t j = n / static_cast<uint32_t>(mColumns);
    return ParamBox(mSKnots[i], mSKnots[i + 1], mTKnots[j], mTKnots[j + 1]);
}

namespace {

// The interval of a knot set holding x: the first knot clearly above x, moved to the second
// knot when it is the first and to the last when there is none, minus one.
uint32_t intervalOf(const KnotSet& knots, double x)
{
    size_t above = knots.upperBound(x);
    if (above == 0)
        above = 1;
    if (above >= knots.size())
        above = knots.size() - 1;
    return static_cast<uint32_t>(above - 1);
}

} // namespace

uint32_t KnotGrid::cellAt(double s, double t) const
{
    if (mCellCount <= 0)
        return 0;
    return intervalOf(mTKnots, t) * static_cast<uint32_t>(mColumns) + intervalOf(mSKnots, s);
}

const BezierFace* KnotGrid::patch(uint32_t n) const
{
    if (mCellPatches.isNull() || n >= mCellPatches->size())
        return nullptr;
    return &(*mCellPatches)[n];
}

void KnotGrid::clear()
{
    mSKnots.clear();
    mTKnots.clear();
    mCellPatches.release();
}

} // namespace cx
