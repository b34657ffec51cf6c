#include "nurbs/PatchEvaluator.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;

bool isNearZero(double t) { return t == 0 || std::abs(t) <= 1e-14; }

// Divides by the weight where there is one; a direction stays as it is.
HPoint affine(const HPoint& p)
{
    if (p.w == 0)
        return {p.x, p.y, p.z, 0.0};
    return {p.x / p.w, p.y / p.w, p.z / p.w, 0.0};
}

} // namespace

void CurveEvaluator::setup(const HPoint* points, std::ptrdiff_t stride, int32_t n, int32_t steps,
                           double t0, double t1)
{
    mOrder = std::max(n, 0);
    const int32_t q = quadraticCount();
    if (q > 0) {
        mDiffs.resize(static_cast<std::size_t>(2 * q));
        mTable.resize(static_cast<std::size_t>(3 * q));
        HPoint* d1 = mDiffs.data();
        HPoint* d2 = d1 + q;
        HPoint* v = mTable.data();
        for (int32_t i = 0; i < q; ++i) {
            const HPoint& p0 = points[i * stride];
            const HPoint& p1 = points[(i + 1) * stride];
            const HPoint& p2 = points[(i + 2) * stride];
            d1[i] = p1 - p0;
            d2[i] = (p2 - p1) - d1[i];
            v[i] = p0;
        }
    } else {
        mTable.resize(static_cast<std::size_t>(mOrder));
        for (int32_t i = 0; i < mOrder; ++i)
            mTable.data()[i] = points[i * stride];
    }
    // At least the pair, also for a single control point or none.
    mWork.resize(static_cast<std::size_t>(std::max(q > 0 ? q : mOrder, 2)));
    mStepCount = 0;
    mStepIndex = 0;
    mT = 0.0;
    if (!isNearZero(t0)) {
        setSteps(1, t0);
        step();
        setSteps(steps, t1);
    } else {
        setSteps(steps, t1);
        reduce();
    }
}

void CurveEvaluator::setSteps(int32_t steps, double t1)
{
    if (mStepCount < 0)
        return;
    mStepCount = steps;
    mStepIndex = 0;
    mH = steps > 0 ? (t1 - mT) / steps : 0.0;
    const int32_t q = quadraticCount();
    if (q == 0)
        return;
    const HPoint* d1 = mDiffs.data();
    const HPoint* d2 = d1 + q;
    HPoint* f = mTable.data() + q;
    HPoint* s = f + q;
    for (int32_t i = 0; i < q; ++i) {
        f[i] = (2 * mH) * (d1[i] + mT * d2[i]) + (mH * mH) * d2[i];
        s[i] = (2 * mH * mH) * d2[i];
    }
}

bool CurveEvaluator::step()
{
    ++mStepIndex;
    if (mStepIndex > mStepCount)
        return false;
    mT += mH;
    advance();
    reduce();
    return true;
}

void CurveEvaluator::advance()
{
    const int32_t q = quadraticCount();
    HPoint* v = mTable.data();
    HPoint* f = v + q;
    const HPoint* s = f + q;
    for (int32_t i = 0; i < q; ++i) {
        v[i] += f[i];
        f[i] += s[i];
    }
}

void CurveEvaluator::reduce()
{
    const int32_t q = quadraticCount();
    int32_t m = q > 0 ? q : mOrder;
    HPoint* w = mWork.data();
    std::copy_n(mTable.data(), m, w);
    if (m == 1)
        w[1] = w[0];
    const double t = mT;
    const double wa = (1 - t) * (1 - t);
    const double wb = 2 * t * (1 - t);
    const double wc = t * t;
    // Two de Casteljau levels at once.
    while (m > 3) {
        m -= 2;
        for (int32_t j = 0; j < m; ++j)
            w[j] = wa * w[j] + wb * w[j + 1] + wc * w[j + 2];
    }
    if (m == 3) {
        w[0] = w[0] + t * (w[1] - w[0]);
        w[1] = w[1] + t * (w[2] - w[1]);
    }
}

PatchEvaluator::PatchEvaluator(const HPoint* points, int32_t stride, int32_t c, int32_t n, double u,
                               double v, double uEnd, double vEnd)
{
    setup(points, stride, c, n, u, v, uEnd, vEnd);
}

void PatchEvaluator::setup(const HPoint* points, int32_t stride, int32_t c, int32_t n, double u,
                           double v, double uEnd, double vEnd)
{
    mCurveCount = std::max(c, 0);
    mCurveOrder = std::max(n, 0);
    mCurves.resize(static_cast<std::size_t>(mCurveCount));
    mWork.resize(static_cast<std::size_t>(2 * mCurveCount));
    HPoint* work = mWork.data();
    for (int32_t i = 0; i < mCurveCount; ++i) {
        CurveEvaluator& curve = mCurves.data()[i];
        curve.setup(points + i, stride, mCurveOrder, 0, v, vEnd);
        work[i] = curve.first();
        work[mCurveCount + i] = curve.second();
    }
    if (mCurveCount == 0) {
        mX = mC1 = mY = mC0 = HPoint{};
        mV = 0.0;
        return;
    }
    mSpares[0].setup(work, 1, mCurveCount, 0, u, uEnd);
    mSpares[1].setup(work + mCurveCount, 1, mCurveCount, 0, u, uEnd);
    const double h = mSpares[0].parameter();
    mV = mCurves.data()[0].parameter();
    const HPoint& p0 = mSpares[0].first();
    const HPoint& p1 = mSpares[0].second();
    const HPoint& q0 = mSpares[1].first();
    const HPoint& q1 = mSpares[1].second();
    mX = (1 - h) * p0 + h * p1;
    mC1 = (1 - mV) * p1 + mV * q1;
    mY = (1 - h) * q0 + h * q1;
    mC0 = (1 - mV) * p0 + mV * q0;
}

PatchEvaluator::HPoint PatchEvaluator::tangentU() const { return affine(mC1) - affine(mC0); }

PatchEvaluator::HPoint PatchEvaluator::tangentV() const { return affine(mY) - affine(mX); }

bool PatchEvaluator::onHeap() const
{
    if (mCurves.spilled() || mWork.spilled() || mSpares[0].onHeap() || mSpares[1].onHeap())
        return true;
    return std::any_of(mCurves.begin(), mCurves.end(), [](const CurveEvaluator& c) { return c.onHeap(); });
}

} // namespace cx4
