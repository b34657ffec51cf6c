// Evaluation of one Bezier curve or tensor-product patch of homogeneous control points down to
// the last two points of de Casteljau's triangle, from which the point and the tangent
// directions follow. The tessellation builds one patch evaluator per sample point of a patch that
// is not bicubic, picking evaluates with it, and edge picking steps curves with it. Up to order 8
// everything lives inside the object, so a stack evaluator never allocates.
#pragma once

#include "cx4/Point"
#include "cx4/mini_vector"

#include <cstddef>
#include <cstdint>

namespace cx4 {

// One curve P_k = points[k * stride], k = 0 .. n - 1. Its level-2 quadratics are walked in equal
// steps by forward differences, and each position is finished by de Casteljau from that level.
class CurveEvaluator {
public:
    using HPoint = Point<3, double, 1>;

    // Stands at t0 (exactly 0 when within 1e-14 of it) and prepares `steps` equal steps to t1.
    void setup(const HPoint* points, std::ptrdiff_t stride, int32_t n, int32_t steps, double t0,
               double t1);
    // Restarts the steps from the current parameter; nothing before the first setup.
    void setSteps(int32_t steps, double t1);
    // One step towards the end; false (and nothing moves) once the steps are used up.
    bool step();
    void advance();
    void reduce();

    // The pair: the curve point lies at first + (second - first) * t, the tangent along
    // second - first (in affine terms for rational curves).
    const HPoint& first() const { return mWork.data()[0]; }
    const HPoint& second() const { return mWork.data()[1]; }
    HPoint value() const { return first() + (second() - first()) * mT; }
    double parameter() const { return mT; }
    int32_t order() const { return mOrder; }
    int32_t stepIndex() const { return mStepIndex; }
    int32_t stepCount() const { return mStepCount; }
    bool onHeap() const { return mDiffs.spilled() || mTable.spilled() || mWork.spilled(); }

private:
    int32_t quadraticCount() const { return mOrder >= 4 ? mOrder - 2 : 0; }

    int32_t mOrder = 0;
    int32_t mStepIndex = 0;
    int32_t mStepCount = -1;
    double mT = 0.0;
    double mH = 0.0;
    // D1_0 .. D1_{n-3}, then D2_0 .. D2_{n-3}.
    mini_vector<HPoint, 12> mDiffs;
    // Order 4 and up: the quadratics' values, first and second forward differences, n - 2
    // each; lower orders: the control points.
    mini_vector<HPoint, 18> mTable;
    mini_vector<HPoint, 6> mWork;
};

// One patch at one (u, v): column i is points[i + k * stride], k = 0 .. n - 1, running along v;
// the columns' pairs are then reduced along u. Up to 8 columns of order 8 nothing is allocated.
// One point is wanted, so every column goes straight down de Casteljau's triangle to its pair
// (no stepping tables).
class PatchEvaluator {
public:
    using HPoint = Point<3, double, 1>;

    PatchEvaluator(const HPoint* points, int32_t stride, int32_t c, int32_t n, double u, double v,
                   double uEnd = 1.0, double vEnd = 1.0);
    void setup(const HPoint* points, int32_t stride, int32_t c, int32_t n, double u, double v,
               double uEnd, double vEnd);

    // The homogeneous patch point.
    HPoint interpolateEnds() const { return mX + (mY - mX) * mV; }
    // Directions (w = 0) of the derivatives along u and along v, not their lengths.
    HPoint tangentU() const;
    HPoint tangentV() const;
    bool onHeap() const;

private:
    int32_t mCurveCount = 0;
    int32_t mCurveOrder = 0;
    // The columns' first points, then their second points.
    mini_vector<HPoint, 16> mWork;
    // De Casteljau's levels of one column or row.
    mini_vector<HPoint, 8> mColumn;
    HPoint mX;
    HPoint mC1;
    HPoint mY;
    HPoint mC0;
    double mV = 0.0;
};

} // namespace cx4
