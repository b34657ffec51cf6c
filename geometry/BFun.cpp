#include "geometry/BFun.h"

#include "foundation/Enums.h"

#include <cmath>

namespace cx4 {

void BFun::insertKnot(int32_t direction, double offset, BFun& front, double tolerance)
{
    if (direction < NORTH || direction > WEST)
        return;
    const bool alongS = direction == EAST || direction == WEST;
    const bool forwards = direction == NORTH || direction == EAST;
    const int32_t first = alongS ? 0 : mKnots.mSCount;
    const int32_t n = alongS ? mKnots.mSCount : mKnots.getTCount();
    // Index in the direction's list of interval i from the anchor.
    auto entry = [&](int32_t i) { return forwards ? n / 2 + i : (n - 1) / 2 - i; };

    BFun ahead;
    ahead.mKnots = mKnots;
    ahead.mComb = Comb(mComb.getGeometry());
    if (n < 0 || entry(-2) < 0 || entry(-2) >= n || entry(1) < 0 || entry(1) >= n) {
        // Too short to split: the whole function stays behind.
        front = std::move(ahead);
        return;
    }

    double* list = mKnots.mIntervals.data() + first;
    const double i0 = list[entry(0)];
    const double im1 = list[entry(-1)];
    const double i1 = std::max(list[entry(1)], 0.0);
    const double im2 = std::max(list[entry(-2)], 0.0);
    const bool innerNonNegative = i0 >= 0 && im1 >= 0;

    ahead.mComb = mComb;
    int32_t split = 0;
    double m = 0.0;
    if (offset <= i0) {
        const double frontSum = i1 + i0 + im1;
        const double backSum = im1 + i0 + im2;
        const double f = frontSum == 0 ? 0.0 : (i0 + i1 - offset) / frontSum;
        const double b = backSum == 0 ? 1.0 : 1.0 - (i0 - offset) / backSum;
        if (innerNonNegative && std::isfinite(f))
            ahead.mComb *= f;
        if (innerNonNegative && std::isfinite(b))
            mComb *= b;
        split = entry(0);
        m = forwards ? offset : i0 - offset;
    } else {
        // A zero sum gives a non-finite factor, which leaves the copy unscaled.
        const double f = (i0 + i1 - offset) / (i0 + i1 + im1);
        if (innerNonNegative && std::isfinite(f))
            ahead.mComb *= f;
        split = entry(1);
        m = forwards ? offset - i0 : i0 + i1 - offset;
    }

    const double w = list[split];
    if (m == 0 || std::fabs(m) <= tolerance)
        m = 0.0;
    if (m == w || std::fabs(m - w) <= tolerance)
        m = w;

    // The refined list has n + 1 entries; each piece takes n of them, the one ahead the end
    // that lies ahead in `direction`.
    auto refined = [&](int32_t k) {
        if (k < split)
            return list[k];
        if (k == split)
            return m;
        if (k == split + 1)
            return w - m;
        return list[k - 1];
    };
    double* frontList = ahead.mKnots.mIntervals.data() + first;
    const int32_t frontStart = forwards ? 1 : 0;
    const int32_t backStart = forwards ? 0 : 1;
    for (int32_t k = 0; k < n; ++k)
        frontList[k] = refined(k + frontStart);
    // Written from the far end when the receiver's entries move down, so none is read after
    // it is overwritten.
    if (backStart == 0) {
        for (int32_t k = n - 1; k >= 0; --k)
            list[k] = refined(k);
    } else {
        for (int32_t k = 0; k < n; ++k)
            list[k] = refined(k + 1);
    }
    front = std::move(ahead);
}

} // namespace cx4
