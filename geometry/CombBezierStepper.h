// The Bezier stepper over sparse combinations of grips, of any order: evaluates a Bezier curve
// whose control values are combinations into the combination of its point. The combination
// patches evaluate their rows and columns with it (evalCombCurve).
#pragma once

#include "cx4/mini_vector"
#include "geometry/BezierStepper.h"
#include "geometry/Comb.h"

#include <cstdint>

namespace cx4 {

// The numeric algorithm in combination arithmetic. Orders 2 and 3 reduce to de Casteljau's
// steps on the values themselves; every buffer stays inline up to order 8.
template <>
class BezierStepper<CombData, 0> {
public:
    // Starts on the `order` values: stands at tStart (a tStart within 1e-14 of 0 stands at 0),
    // then takes `steps` equal steps to tEnd. Order at least 2.
    void start(const CombData* values, int32_t order, double tStart, double tEnd, int32_t steps);
    void setSteps(int32_t steps, double tEnd);
    void advance();

    bool isOver() const { return mK > mN; }
    double parameter() const { return mT; }
    // The last two values of de Casteljau's triangle; the curve's value lies between them.
    const CombData& first() const { return mWork.data()[0]; }
    const CombData& second() const { return mWork.data()[1]; }

private:
    void computeOutput();

    // D_0 .. D_{n-3}, then DD_0 .. DD_{n-3}.
    mini_vector<CombData, 12> mDifferences;
    // Q, dQ and ddQ, n - 2 of each (the n values themselves for n <= 3).
    mini_vector<CombData, 18> mQuadratics;
    mini_vector<CombData, 6> mWork;
    int32_t mOrder = 0;
    int32_t mK = 0;
    int32_t mN = 0;
    double mT = 0.0;
    double mH = 0.0;
};

// The value at x of the Bezier curve of `count` combinations: a copy of an end value for x
// exactly 0 or 1 (and for a single value), otherwise from a stepper standing at x.
CombData evalCombCurve(double x, const CombData* values, int32_t count);

} // namespace cx4
