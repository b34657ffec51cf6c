// Forward-difference evaluation of one Bezier curve of fixed order (4 or more) over numbers or
// homogeneous points: the numeric Bezier patches evaluate their rows and columns with it and
// the bicubic grid stepper walks tessellation grids with additions only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace cx4 {

// The curve's level-2 de Casteljau quadratics Q_i(t) = P_i + 2t D_i + t^2 DD_i are advanced by
// their forward differences; the remaining levels are finished from them at the current t.
// Numeric members have a fixed order; Order 0 names the member of any order (combinations,
// geometry/CombBezierStepper.h).
template <class T, int Order = 0>
class BezierStepper {
    static_assert(Order >= 4, "numeric steppers have a fixed order of 4 or more");

public:
    static constexpr int kQuadratics = Order - 2;

    // Starts on values[0], values[stride], ...: stands at tStart (a tStart within 1e-14 of 0
    // stands at 0 exactly), then takes `steps` equal steps to tEnd.
    void start(const T* values, std::ptrdiff_t stride, double tStart, double tEnd, int32_t steps)
    {
        T p[Order];
        for (int i = 0; i < Order; ++i)
            p[i] = values[static_cast<std::ptrdiff_t>(i) * stride];
        for (int i = 0; i < kQuadratics; ++i) {
            mD[i] = p[i + 1] - p[i];
            mDD[i] = (p[i + 2] - p[i + 1]) - mD[i];
            mQ[i] = p[i];
        }
        mK = 0;
        mN = 0;
        mT = 0.0;
        if (std::abs(tStart) > 1e-14) {
            setSteps(1, tStart);
            advance();
        }
        setSteps(steps, tEnd);
        computeOutput();
    }

    // Restarts the step count from the current parameter.
    void setSteps(int32_t steps, double tEnd)
    {
        mK = 0;
        mN = steps;
        mH = steps > 0 ? (tEnd - mT) / steps : 0.0;
        for (int i = 0; i < kQuadratics; ++i) {
            mDQ[i] = (2 * mH) * (mD[i] + mT * mDD[i]) + (mH * mH) * mDD[i];
            mDDQ[i] = (2 * mH * mH) * mDD[i];
        }
    }

    // One step; past the allowed steps nothing moves.
    void advance()
    {
        ++mK;
        if (mK > mN)
            return;
        mT += mH;
        for (int i = 0; i < kQuadratics; ++i) {
            mQ[i] += mDQ[i];
            mDQ[i] += mDDQ[i];
        }
        computeOutput();
    }

    bool isOver() const { return mK > mN; }
    int32_t stepsTaken() const { return mK; }
    int32_t stepsAllowed() const { return mN; }
    double parameter() const { return mT; }
    // The last two points of de Casteljau's triangle; the curve point lies between them.
    const T& first() const { return mOut[0]; }
    const T& second() const { return mOut[1]; }
    T value() const { return mOut[0] + (mOut[1] - mOut[0]) * mT; }

private:
    void computeOutput()
    {
        T w[kQuadratics];
        for (int i = 0; i < kQuadratics; ++i)
            w[i] = mQ[i];
        int m = kQuadratics;
        const double a = (1 - mT) * (1 - mT);
        const double b = 2 * mT * (1 - mT);
        const double c = mT * mT;
        // Two de Casteljau levels at once.
        while (m > 3) {
            m -= 2;
            for (int j = 0; j < m; ++j)
                w[j] = a * w[j] + b * w[j + 1] + c * w[j + 2];
        }
        // An odd count of quadratics leaves three values: one linear level to the pair.
        if constexpr (kQuadratics % 2 == 1) {
            w[0] = w[0] + (w[1] - w[0]) * mT;
            w[1] = w[1] + (w[2] - w[1]) * mT;
        }
        mOut[0] = w[0];
        mOut[1] = w[1];
    }

    T mD[kQuadratics];
    T mDD[kQuadratics];
    int32_t mK = 0;
    int32_t mN = 0;
    double mT = 0.0;
    double mH = 0.0;
    T mQ[kQuadratics];
    T mDQ[kQuadratics];
    T mDDQ[kQuadratics];
    T mOut[2];
};

} // namespace cx4
