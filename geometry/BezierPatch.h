// Tensor-product Bezier patches: the abstract interface shared by numeric and combination
// patches, and the fixed-order numeric patches (4 x 4, 4 x 2, 7 x 2, 7 x 7) that star-region
// evaluation builds on the stack, raises to larger orders and restricts to parameter boxes.
#pragma once

#include "geometry/BezierStepper.h"

#include <cmath>
#include <concepts>
#include <cstdint>

namespace cx4 {

class ParamBox;

// Control value (i, j), i along u and j along v, is data()[j * getOrderU() + i] (u fastest).
template <class T>
class BezierPatch {
public:
    virtual ~BezierPatch() = default;

    virtual T value(double u, double v) const
    {
        T result{};
        evaluate(u, v, &result);
        return result;
    }
    // A parameter of exactly 0 or 1 takes the end value without arithmetic.
    virtual void evaluate(double u, double v, T* out) const = 0;
    virtual int32_t getOrderU() const = 0;
    virtual int32_t getOrderV() const = 0;
    // Indices are not checked.
    virtual T getPoint(int32_t i, int32_t j) const = 0;
    virtual void setPoint(int32_t i, int32_t j, const T& value) = 0;
    virtual T* data() = 0;
    virtual const T* data() const = 0;

    // Takes over `other` at this patch's orders by degree elevation; nothing when other has a
    // higher order in either direction.
    void assignElevated(const BezierPatch& other)
        requires std::same_as<T, double>;
    // Restricts to the box's S range in u and T range in v (a reversed range reverses).
    void restrict(const ParamBox& box)
        requires std::same_as<T, double>;

protected:
    BezierPatch() = default;
    BezierPatch(const BezierPatch&) = default;
    BezierPatch& operator=(const BezierPatch&) = default;
};

// Compile-time orders, values inline. The values are left for the caller to fill.
template <int32_t U, int32_t V, class T>
class BezierPatchFixed : public BezierPatch<T> {
    static_assert(U >= 4 && (V == 2 || V >= 4), "rows step at order 4 and up; columns too, or are linear");

public:
    BezierPatchFixed() {}

    void evaluate(double u, double v, T* out) const override
    {
        T rows[V];
        for (int32_t j = 0; j < V; ++j) {
            const T* row = mData + j * U;
            if (u == 0)
                rows[j] = row[0];
            else if (u == 1)
                rows[j] = row[U - 1];
            else
                rows[j] = single<U>(row, u);
        }
        if (v == 0) {
            *out = rows[0];
        } else if (v == 1) {
            *out = rows[V - 1];
        } else if constexpr (V == 2) {
            const double d = std::abs(v) <= 1e-14 ? 0.0 : v;
            *out = rows[0] + (rows[1] - rows[0]) * d;
        } else {
            *out = single<V>(rows, v);
        }
    }

    int32_t getOrderU() const override { return U; }
    int32_t getOrderV() const override { return V; }
    T getPoint(int32_t i, int32_t j) const override { return mData[j * getOrderU() + i]; }
    void setPoint(int32_t i, int32_t j, const T& value) override { mData[j * getOrderU() + i] = value; }
    T* data() override { return mData; }
    const T* data() const override { return mData; }

private:
    // One curve evaluated as a stepper standing at x.
    template <int Order>
    static T single(const T* values, double x)
    {
        BezierStepper<T, Order> stepper;
        stepper.start(values, 1, x, 1.0, 0);
        return stepper.value();
    }

    T mData[U * V];
};

} // namespace cx4
