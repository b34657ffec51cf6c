#include "nurbs/PatchSideWalker.h"

#include "patches/PatchHandle.h"
#include "surface/Geometry.h"

#include <tuple>

namespace cx4 {

PatchSideWalker::PatchSideWalker(Geometry* surface, int32_t patch) : mPatch(patch)
{
    restart(surface);
}

void PatchSideWalker::restart(Geometry* surface)
{
    mSurface = surface;
    mStops.clear();
    mNext = 0;
    mSide = -1;
    mDone = false;
    mCapped = false;
    mLower = {0.0, 0.0};
    mUpper = {1.0, 1.0};

    int32_t c0 = -1, r0 = -1, c1 = -1, r1 = -1;
    const GridEntry* grid = nullptr;
    if (surface != nullptr) {
        const PatchHandle patch(surface, mPatch);
        if (patch.isValid()) {
            const auto [s0, t0] = patch.lowerCorner();
            const auto [s1, t1] = patch.upperCorner();
            mLower = {s0, t0};
            mUpper = {s1, t1};
            std::tie(c0, r0) = patch.gridCell();
            std::tie(c1, r1) = patch.gridCellEnd();
            if (c0 >= 0)
                grid = &patch.extension()->grid(patch.entry().mGrid);
        }
    }
    auto add = [this](double s, double t, int32_t side) {
        if (static_cast<int32_t>(mStops.size()) >= kMaxSegments) {
            mCapped = true;
            return;
        }
        mStops.push_back({{s, t}, side});
    };
    // A neighbour's corner lies on a side where the two cells beyond it hold different patches.
    auto differ = [grid](int32_t ca, int32_t ra, int32_t cb, int32_t rb) {
        return grid->cellAt(ca, ra) != grid->cellAt(cb, rb);
    };
    if (grid != nullptr)
        for (int32_t c = c0 + 1; c < c1 && !mCapped; ++c)
            if (differ(c - 1, r0 - 1, c, r0 - 1))
                add(grid->sKnot(c), mLower.v, 0);
    add(mUpper.u, mLower.v, 0);
    if (grid != nullptr)
        for (int32_t r = r0 + 1; r < r1 && !mCapped; ++r)
            if (differ(c1, r - 1, c1, r))
                add(mUpper.u, grid->tKnot(r), 1);
    add(mUpper.u, mUpper.v, 1);
    if (grid != nullptr)
        for (int32_t c = c1 - 1; c > c0 && !mCapped; --c)
            if (differ(c - 1, r1, c, r1))
                add(grid->sKnot(c), mUpper.v, 2);
    add(mLower.u, mUpper.v, 2);
    if (grid != nullptr)
        for (int32_t r = r1 - 1; r > r0 && !mCapped; --r)
            if (differ(c0 - 1, r - 1, c0 - 1, r))
                add(mLower.u, grid->tKnot(r), 3);
    add(mLower.u, mLower.v, 3);
}

void PatchSideWalker::advance()
{
    if (mDone)
        return;
    if (mNext >= mStops.size()) {
        mDone = true;
        return;
    }
    mSide = mStops[mNext].side;
    ++mNext;
    mDone = mNext == mStops.size();
}

TessParam PatchSideWalker::position() const { return mNext == 0 ? mLower : mStops[mNext - 1].at; }

TessParam PatchSideWalker::localPosition() const
{
    const TessParam p = position();
    return {p.u - mLower.u, p.v - mLower.v};
}

} // namespace cx4
