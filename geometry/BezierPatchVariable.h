// Bezier patches whose control values are sparse combinations of grips, with orders chosen at
// run time: evaluating one gives the exact linear dependence of a surface point on the grips.
// The patch extension keeps one per patch and builds, splits and re-orders them.
#pragma once

#include "geometry/BezierPatch.h"
#include "geometry/Comb.h"

#include <cstdint>
#include <vector>

namespace cx4 {

template <class T>
class BezierPatchVariable;

// A value type: copies copy every combination's terms.
template <>
class BezierPatchVariable<CombData> : public BezierPatch<CombData> {
public:
    BezierPatchVariable() = default;
    // orderU x orderV empty combinations.
    BezierPatchVariable(int32_t orderU, int32_t orderV);
    BezierPatchVariable(const BezierPatchVariable&) = default;
    BezierPatchVariable& operator=(const BezierPatchVariable&) = default;
    ~BezierPatchVariable() override = default;

    void evaluate(double u, double v, CombData* out) const override;
    int32_t getOrderU() const override { return mOrderU; }
    int32_t getOrderV() const override { return mOrderV; }
    CombData getPoint(int32_t i, int32_t j) const override { return mValues[j * mOrderU + i]; }
    void setPoint(int32_t i, int32_t j, const CombData& value) override { mValues[j * mOrderU + i] = value; }
    CombData* data() override { return mValues.data(); }
    const CombData* data() const override { return mValues.data(); }
    const std::vector<CombData>& values() const { return mValues; }

    // Raises the orders so that the patch describes the same surface. When neither order
    // grows the values are only cut to the new count (no degree is lowered).
    void setOrders(int32_t orderU, int32_t orderV);

private:
    int32_t mOrderU = 0;
    int32_t mOrderV = 0;
    std::vector<CombData> mValues;
};

} // namespace cx4
