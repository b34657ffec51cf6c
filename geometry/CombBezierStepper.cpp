/*
 * Evaluates a Bezier curve by forward differences. The control values are grouped into overlapping
 * quadratics, each moved along by two additions a step, and the quadratics are then blended down
 * to the last two points of the triangle. start must come first: it leaves the quadratics standing
 * at mT, which setSteps needs to derive the increments for a new step length.
 */
#include "geometry/CombBezierStepper.h"

#include <cmath>
#include <cstddef>

namespace cx4 {

void BezierStepper<CombData, 0>::start(const CombData* values, int32_t order, double tStart,
                                       double tEnd, int32_t steps)
{
    const int32_t n = order;
    mOrder = n;
    mQuadratics.clear();
    if (n >= 4) {
        mDifferences.clear();
        for (int32_t i = 0; i <= n - 2; ++i)
            mDifferences.push_back(values[i + 1] - values[i]);
        for (int32_t i = 1; i <= n - 3; ++i) {
            // Formed before the push, which may move the buffer.
            const CombData second = mDifferences.data()[i + 1] - mDifferences.data()[i];
            mDifferences.push_back(second);
        }
        // D_{n-2} was only needed for the second differences; DD_0 takes its place.
        CombData* d = mDifferences.data();
        d[n - 2] = d[1] - d[0];
        for (int32_t i = 0; i <= n - 3; ++i)
            mQuadratics.push_back(values[i]);
        mWork.resize(static_cast<std::size_t>(n - 2));
    } else {
        for (int32_t i = 0; i < n; ++i)
            mQuadratics.push_back(values[i]);
        mWork.resize(static_cast<std::size_t>(n));
    }
    mK = 0;
    mN = 0;
    mT = 0.0;
    const bool moves = std::abs(tStart) > 1e-14;
    // A start away from 0 is reached as one step from 0, and that advance already fills mWork.
    if (moves) {
        setSteps(1, tStart);
        advance();
    }
    setSteps(steps, tEnd);
    if (!moves)
        computeOutput();
}

void BezierStepper<CombData, 0>::setSteps(int32_t steps, double tEnd)
{
    mK = 0;
    mN = steps;
    mH = steps > 0 ? (tEnd - mT) / steps : 0.0;
    const int32_t n = mOrder;
    if (n <= 3)
        return;
    const int32_t q = n - 2;
    // Drops the increments of the previous step length but keeps Q, which stands at mT.
    mQuadratics.resize(static_cast<std::size_t>(q));
    for (int32_t i = 0; i < q; ++i) {
        const CombData* d = mDifferences.data();
        CombData dq = d[i] + d[q + i] * mT;
        dq += dq;
        dq *= mH;
        mQuadratics.push_back(dq);
    }
    for (int32_t i = 0; i < q; ++i) {
        mQuadratics.push_back(mDifferences.data()[q + i] * (mH * mH));
        CombData* quad = mQuadratics.data();
        CombData& ddq = quad[2 * q + i];
        // Q(t + h) - Q(t) = 2h(D + t DD) + h² DD, and this grows by 2h² DD a step. Control values
        // 0, 1, 4 with h = 0.5 give D = 1 and DD = 2, so increments 1.5 and 2.5 reach 4 at t = 1.
        quad[q + i] += ddq;
        ddq += ddq;
    }
}

void BezierStepper<CombData, 0>::advance()
{
    ++mK;
    if (mK > mN)
        return;
    mT += mH;
    if (mOrder >= 4) {
        const int32_t q = mOrder - 2;
        CombData* quad = mQuadratics.data();
        for (int32_t i = 0; i < q; ++i) {
            quad[i] += quad[q + i];
            quad[q + i] += quad[2 * q + i];
        }
    }
    computeOutput();
}

void BezierStepper<CombData, 0>::computeOutput()
{
    const int32_t count = mOrder >= 4 ? mOrder - 2 : mOrder;
    CombData* w = mWork.data();
    for (int32_t i = 0; i < count; ++i)
        w[i] = mQuadratics.data()[i];
    int32_t m = count;
    const double t = mT;
    while (m > 3) {
        m -= 2;
        // Ascending j reads w[j + 1] and w[j + 2] before they are overwritten. Order 8 goes from 6
        // values to 4, then 2.
        for (int32_t j = 0; j < m; ++j) {
            w[j] *= (1 - t) * (1 - t);
            w[j] += w[j + 1] * (2 * t * (1 - t));
            w[j] += w[j + 2] * (t * t);
        }
    }
    if (m == 3) {
        w[0] += (w[1] - w[0]) * t;
        w[1] += (w[2] - w[1]) * t;
    }
}

CombData evalCombCurve(double x, const CombData* values, int32_t count)
{
    if (count <= 0)
        return CombData();
    if (x == 0 || count == 1)
        return values[0];
    if (x == 1)
        return values[count - 1];
    BezierStepper<CombData> stepper;
    stepper.start(values, count, x, 1.0, 0);
    // Uses parameter() and not x, because a tiny nonzero x leaves the stepper at 0.
    return stepper.first() + (stepper.second() - stepper.first()) * stepper.parameter();
}

} // namespace cx4
