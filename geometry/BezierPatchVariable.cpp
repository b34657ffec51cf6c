#include "geometry/BezierPatchVariable.h"

#include "cx4/mini_vector"
#include "geometry/BezierCurve.h"
#include "geometry/CombBezierStepper.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace cx4 {

BezierPatchVariable<CombData>::BezierPatchVariable(int32_t orderU, int32_t orderV)
    : mOrderU(orderU), mOrderV(orderV),
      mValues(static_cast<std::size_t>(std::max(0, orderU)) * static_cast<std::size_t>(std::max(0, orderV)))
{
}

void BezierPatchVariable<CombData>::evaluate(double u, double v, CombData* out) const
{
    // Orders up to 16 in v keep the row values inline.
    mini_vector<CombData, 16> rows;
    rows.resize(static_cast<std::size_t>(std::max(0, mOrderV)));
    for (int32_t j = 0; j < mOrderV; ++j)
        rows.data()[j] = evalCombCurve(u, mValues.data() + static_cast<std::ptrdiff_t>(j) * mOrderU, mOrderU);
    *out = evalCombCurve(v, rows.data(), mOrderV);
}

void BezierPatchVariable<CombData>::setOrders(int32_t orderU, int32_t orderV)
{
    const int32_t oldU = mOrderU;
    const int32_t oldV = mOrderV;
    if (orderU == oldU && orderV == oldV)
        return;
    const std::size_t count = static_cast<std::size_t>(std::max(0, orderU)) *
                              static_cast<std::size_t>(std::max(0, orderV));
    if (orderU <= oldU && orderV <= oldV) {
        mOrderU = orderU;
        mOrderV = orderV;
        mValues.resize(count);
        return;
    }

    if (orderU >= oldU && orderV >= oldV) {
        mValues.resize(count);
        // Last row first, each from its last value down: no value is overwritten before it
        // has moved.
        for (int32_t j = oldV - 1; j >= 0; --j)
            for (int32_t i = oldU - 1; i >= 0; --i) {
                const std::size_t from = static_cast<std::size_t>(j) * oldU + i;
                const std::size_t to = static_cast<std::size_t>(j) * orderU + i;
                if (from != to)
                    mValues[to] = mValues[from];
            }
    } else {
        // One order grows and the other shrinks: keep the values both layouts have, then raise.
        std::vector<CombData> laid(count);
        const int32_t keepU = std::min(oldU, orderU);
        const int32_t keepV = std::min(oldV, orderV);
        for (int32_t j = 0; j < keepV; ++j)
            for (int32_t i = 0; i < keepU; ++i)
                laid[static_cast<std::size_t>(j) * orderU + i] =
                    std::move(mValues[static_cast<std::size_t>(j) * oldU + i]);
        mValues.swap(laid);
    }

    const int32_t fromU = std::min(oldU, orderU);
    const int32_t fromV = std::min(oldV, orderV);
    // A patch without values has nothing to raise; its new values stay empty.
    if (fromU > 0 && fromV > 0) {
        if (orderU > fromU)
            elevateDegreeCombs(fromU - 1, orderU - 1, mValues.data(), 1, orderU, orderV);
        if (orderV > fromV)
            elevateDegreeCombs(fromV - 1, orderV - 1, mValues.data(), orderU, 1, orderU);
    }
    mOrderU = orderU;
    mOrderV = orderV;
}

} // namespace cx4
