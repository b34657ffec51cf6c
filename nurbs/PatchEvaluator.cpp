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

namespace {

struct Pair {
    HPoint first;
    HPoint second;
};

// One step of de Casteljau, leaning from the nearer end: t = 0 and t = 1 give the end points
// exactly and equal points stay equal (a collapsed row keeps a zero tangent).
template <bool NearStart>
inline HPoint lerp(const HPoint& a, const HPoint& b, double t, double s)
{
    if constexpr (NearStart)
        return a + t * (b - a);
    else
        return b + s * (a - b);
}

template <bool NearStart>
Pair reduceLeaning(const HPoint* src, std::ptrdiff_t stride, int32_t m, double t, HPoint* w)
{
    const double s = 1 - t;
    if (m == 4) {
        // The bicubic case in registers.
        const HPoint a = lerp<NearStart>(src[0], src[stride], t, s);
        const HPoint b = lerp<NearStart>(src[stride], src[2 * stride], t, s);
        const HPoint c = lerp<NearStart>(src[2 * stride], src[3 * stride], t, s);
        return {lerp<NearStart>(a, b, t, s), lerp<NearStart>(b, c, t, s)};
    }
    for (int32_t k = 0; k + 1 < m; ++k)
        w[k] = lerp<NearStart>(src[k * stride], src[(k + 1) * stride], t, s);
    for (int32_t count = m - 2; count >= 2; --count)
        for (int32_t k = 0; k < count; ++k)
            w[k] = lerp<NearStart>(w[k], w[k + 1], t, s);
    return {w[0], w[1]};
}

// De Casteljau on the m points src[k * stride] at t down to the last two points, the levels
// kept in w (m - 1 points); one point is its own pair, none the zero pair.
inline Pair reduceToPair(const HPoint* src, std::ptrdiff_t stride, int32_t m, double t, HPoint* w)
{
    if (m < 3) {
        if (m == 2)
            return {src[0], src[stride]};
        return m == 1 ? Pair{src[0], src[0]} : Pair{};
    }
    return t <= 0.5 ? reduceLeaning<true>(src, stride, m, t, w) : reduceLeaning<false>(src, stride, m, t, w);
}

} // namespace

PatchEvaluator::PatchEvaluator(const HPoint* points, int32_t stride, int32_t c, int32_t n, double u,
                               double v, double uEnd, double vEnd)
{
    setup(points, stride, c, n, u, v, uEnd, vEnd);
}

void PatchEvaluator::setup(const HPoint* points, int32_t stride, int32_t c, int32_t n, double u,
                           double v, double /*uEnd*/, double /*vEnd*/)
{
    // No steps are taken: the ends play no part.
    mCurveCount = std::max(c, 0);
    mCurveOrder = std::max(n, 0);
    if (mCurveCount == 0) {
        mX = mC1 = mY = mC0 = HPoint{};
        mV = 0.0;
        return;
    }
    const double h = isNearZero(u) ? 0.0 : u;
    mV = isNearZero(v) ? 0.0 : v;
    mWork.resize(static_cast<std::size_t>(2 * mCurveCount));
    // De Casteljau's levels of a column or of a row of pairs.
    mColumn.resize(static_cast<std::size_t>(std::max(mCurveOrder, mCurveCount)));
    HPoint* work = mWork.data();
    HPoint* levels = mColumn.data();
    for (int32_t i = 0; i < mCurveCount; ++i) {
        const Pair pair = reduceToPair(points + i, stride, mCurveOrder, mV, levels);
        work[i] = pair.first;
        work[mCurveCount + i] = pair.second;
    }
    const Pair p = reduceToPair(work, 1, mCurveCount, h, levels);
    const Pair q = reduceToPair(work + mCurveCount, 1, mCurveCount, h, levels);
    mX = (1 - h) * p.first + h * p.second;
    mC1 = (1 - mV) * p.second + mV * q.second;
    mY = (1 - h) * q.first + h * q.second;
    mC0 = (1 - mV) * p.first + mV * q.first;
}

PatchEvaluator::HPoint PatchEvaluator::tangentU() const { return affine(mC1) - affine(mC0); }

PatchEvaluator::HPoint PatchEvaluator::tangentV() const { return affine(mY) - affine(mX); }

bool PatchEvaluator::onHeap() const { return mWork.spilled() || mColumn.spilled(); }

} // namespace cx4
