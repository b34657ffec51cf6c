/*
 * Cuts, reverses, elevates and evaluates strided blocks of Bezier curves by repeated linear
 * blending. The templates in the unnamed namespace hold the algorithms once for numbers,
 * homogeneous points and combinations, and the public functions fix the value type and forward to
 * them. Reshaping happens in place, so the direction of each inner loop decides whether a step
 * still reads the values of the level before. A restriction is two cuts, followed by a reversal
 * when the range descends; iso-curves are instead built point by point from a scratch copy.
 */
#include "geometry/BezierCurve.h"

#include "cx4/mini_vector"
#include "geometry/Comb.h"

#include <cstddef>
#include <utility>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;

// One strided curve of a block.
template <class T>
struct CurveView {
    // Not owned; the view is valid only as long as the caller's block.
    T* base;
    std::ptrdiff_t stride;
    T& operator[](int32_t i) const { return base[static_cast<std::ptrdiff_t>(i) * stride]; }
};

template <class T>
CurveView<T> curveOf(T* base, int32_t pointStride, int32_t curveStride, int32_t c)
{
    // In a grid with rows of 4, pointStride 1 and curveStride 4 make each row a curve, while
    // pointStride 4 and curveStride 1 make each column one.
    return {base + static_cast<std::ptrdiff_t>(c) * curveStride, pointStride};
}

// (1 - x) a + x b; numbers and points are blended member by member, combinations as the sum
// of two scaled copies (a factor of exactly 0 contributes no terms).
template <class T>
T blend(const T& a, const T& b, double x)
{
    return (1 - x) * a + x * b;
}

// These overloads let elevationBlend be written once for the three value types.
inline double divideBy(double v, int32_t e) { return v / e; }
// The weight w is divided like the coordinates, because elevation is linear in homogeneous form.
inline HPoint divideBy(const HPoint& v, int32_t e) { return {v.x / e, v.y / e, v.z / e, v.w / e}; }
inline CombData divideBy(const CombData& v, int32_t e) { return v / e; }

// (k a + (e - k) b) / e: one value of a single degree-elevation step.
template <class T>
T elevationBlend(const T& a, const T& b, int32_t k, int32_t e)
{
    return divideBy(k * a + (e - k) * b, e);
}

template <class T>
void keepLeft(double x, int32_t n, T* base, int32_t ps, int32_t cs, int32_t count)
{
    // The full range needs no blending, and skipping it keeps the values bit for bit.
    if (x == 1.0)
        return;
    for (int32_t c = 0; c < count; ++c) {
        const CurveView<T> p = curveOf(base, ps, cs, c);
        // Running k downwards reads the previous level's value k - 1 before it is replaced.
        for (int32_t r = 1; r <= n; ++r)
            for (int32_t k = n; k >= r; --k)
                p[k] = blend(p[k - 1], p[k], x);
    }
}

template <class T>
void keepRight(double x, int32_t n, T* base, int32_t ps, int32_t cs, int32_t count)
{
    if (x == 0.0)
        return;
    for (int32_t c = 0; c < count; ++c) {
        const CurveView<T> p = curveOf(base, ps, cs, c);
        // The mirror of keepLeft: p[n] is never written, and i runs upwards so that p[i + 1] is
        // still the previous level's. Values 0, 4, 0 cut at x = 0.5 become 2, 2, 0.
        for (int32_t r = n; r >= 1; --r)
            for (int32_t i = 0; i < r; ++i)
                p[i] = blend(p[i], p[i + 1], x);
    }
}

template <class T>
void reverseCurves(int32_t n, T* base, int32_t ps, int32_t cs, int32_t count)
{
    for (int32_t c = 0; c < count; ++c) {
        const CurveView<T> p = curveOf(base, ps, cs, c);
        // For n = 3 this swaps 0 with 3 and 1 with 2; for n = 2 the middle value is not visited.
        // With n = 0 the bound is still 0, and the test below stops the value from being swapped
        // with itself.
        for (int32_t i = 0; i <= (n - 1) / 2; ++i)
            if (i != n - i)
                std::swap(p[i], p[n - i]);
    }
}

// The end nearer 1 is cut first when it lies at or above one half, so no divisor is small.
template <class T>
void restrictCurves(double a, double b, int32_t n, T* base, int32_t ps, int32_t cs, int32_t count)
{
    // The second cut's parameter is relative to the part the first one kept. For [0.2, 0.8] the
    // block is cut at 0.8 and then at 0.2 / 0.8 = 0.25; for [0.1, 0.4] it is cut at 0.1 and then
    // at 0.3 / 0.9 = 1/3.
    if (a <= b) {
        if (b >= 0.5) {
            keepLeft(b, n, base, ps, cs, count);
            keepRight(a / b, n, base, ps, cs, count);
        } else {
            keepRight(a, n, base, ps, cs, count);
            keepLeft((b - a) / (1 - a), n, base, ps, cs, count);
        }
        return;
    }
    if (a >= 0.5) {
        keepLeft(a, n, base, ps, cs, count);
        keepRight(b / a, n, base, ps, cs, count);
    } else {
        keepRight(b, n, base, ps, cs, count);
        keepLeft((a - b) / (1 - b), n, base, ps, cs, count);
    }
    // The cuts above produced the ascending range [b, a], so the order is turned to run from a to
    // b.
    reverseCurves(n, base, ps, cs, count);
}

template <class T>
void elevate(int32_t from, int32_t to, T* base, int32_t ps, int32_t cs, int32_t count)
{
    // Goes up one degree per round, so the block needs room for to + 1 values per curve from the
    // start. Values 0, 6 become 0, 3, 6 at degree 2 and 0, 2, 4, 6 at degree 3.
    for (int32_t e = from + 1; e <= to; ++e) {
        for (int32_t c = 0; c < count; ++c) {
            const CurveView<T> p = curveOf(base, ps, cs, c);
            // The end values do not change: the last one moves up a slot and p[0] stays. This copy
            // must come first, since the loop then overwrites p[e - 1] whenever e is above 1.
            p[e] = p[e - 1];
            // Running k downwards reads p[k - 1] before the new degree's value replaces it.
            for (int32_t k = e - 1; k >= 1; --k)
                p[k] = elevationBlend(p[k - 1], p[k], k, e);
        }
    }
}

} // namespace

// The functions from here on are the only way in from outside, as the templates are local to this
// source.
void keepLeftPart(double x, int32_t degree, double* base, int32_t pointStride, int32_t curveStride,
                  int32_t curveCount)
{
    keepLeft(x, degree, base, pointStride, curveStride, curveCount);
}

void keepLeftPart(double x, int32_t degree, HPoint* base, int32_t pointStride, int32_t curveStride,
                  int32_t curveCount)
{
    keepLeft(x, degree, base, pointStride, curveStride, curveCount);
}

void keepLeftPart(double x, int32_t degree, CombData* base, int32_t pointStride,
                  int32_t curveStride, int32_t curveCount)
{
    keepLeft(x, degree, base, pointStride, curveStride, curveCount);
}

void keepRightPart(double x, int32_t degree, double* base, int32_t pointStride, int32_t curveStride,
                   int32_t curveCount)
{
    keepRight(x, degree, base, pointStride, curveStride, curveCount);
}

void keepRightPart(double x, int32_t degree, HPoint* base, int32_t pointStride, int32_t curveStride,
                   int32_t curveCount)
{
    keepRight(x, degree, base, pointStride, curveStride, curveCount);
}

void keepRightPart(double x, int32_t degree, CombData* base, int32_t pointStride,
                   int32_t curveStride, int32_t curveCount)
{
    keepRight(x, degree, base, pointStride, curveStride, curveCount);
}

void restrictBezier(double a, double b, int32_t degree, double* base, int32_t pointStride,
                    int32_t curveStride, int32_t curveCount)
{
    restrictCurves(a, b, degree, base, pointStride, curveStride, curveCount);
}

void restrictBezierPoints(double a, double b, int32_t degree, HPoint* base, int32_t pointStride,
                          int32_t curveStride, int32_t curveCount)
{
    restrictCurves(a, b, degree, base, pointStride, curveStride, curveCount);
}

void elevateDegree(int32_t fromDegree, int32_t toDegree, double* base, int32_t pointStride,
                   int32_t curveStride, int32_t curveCount)
{
    elevate(fromDegree, toDegree, base, pointStride, curveStride, curveCount);
}

void elevateBezierDegree(int32_t fromDegree, int32_t toDegree, HPoint* base, int32_t pointStride,
                         int32_t curveStride, int32_t curveCount)
{
    elevate(fromDegree, toDegree, base, pointStride, curveStride, curveCount);
}

void elevateDegreeCombs(int32_t fromDegree, int32_t toDegree, CombData* base, int32_t pointStride,
                        int32_t curveStride, int32_t curveCount)
{
    elevate(fromDegree, toDegree, base, pointStride, curveStride, curveCount);
}

void evalBezierPoint(const HPoint* points, int32_t order, double x, int32_t pointStride, HPoint* out)
{
    if (!out || order < 1)
        return;
    // Order 7 (the largest patch order) stays inline.
    mini_vector<HPoint, 28> level;
    // The rounds overwrite their input, so they run on a copy and the caller's control points stay
    // intact. The result remains homogeneous; no division by w takes place.
    level.resize(order);
    for (int32_t i = 0; i < order; ++i)
        level.data()[i] = points[static_cast<std::ptrdiff_t>(i) * pointStride];
    HPoint* q = level.data();
    for (int32_t r = order - 1; r >= 1; --r)
        for (int32_t k = 0; k < r; ++k)
            q[k] = (1 - x) * q[k] + x * q[k + 1];
    *out = q[0];
}

void extractIsoCurve(const HPoint* controlPoints, int32_t sOrder, int32_t tOrder, int32_t direction,
                     double x, std::vector<HPoint>& outPoints)
{
    HPoint p;
    if (direction == 1) {
        // Row j holds sOrder neighbouring points, so each row is evaluated at s = x and yields one
        // point of the curve in T.
        for (int32_t j = 0; j < tOrder; ++j) {
            evalBezierPoint(controlPoints + static_cast<std::ptrdiff_t>(j) * sOrder, sOrder, x, 1, &p);
            outPoints.push_back(p);
        }
        return;
    }
    // Column i starts at point i and steps by sOrder, so each column is evaluated at t = x. As
    // above, points are appended and earlier contents of outPoints stay.
    for (int32_t i = 0; i < sOrder; ++i) {
        evalBezierPoint(controlPoints + i, tOrder, x, sOrder, &p);
        outPoints.push_back(p);
    }
}

void keepPatchSide(int32_t side, double x, int32_t rowLength, int32_t rowCount, HPoint* points)
{
    // Sides 0 and 2 treat each column as a curve of degree rowCount - 1, sides 1 and 3 each row as
    // one of degree rowLength - 1. Sides 0 and 2 at the same x give the two halves of one split,
    // as do 3 and 1; since the grid is overwritten, getting both halves takes two copies.
    switch (side) {
    case 0:
        keepLeft(x, rowCount - 1, points, rowLength, 1, rowLength);
        break;
    case 1:
        keepRight(x, rowLength - 1, points, 1, rowLength, rowCount);
        break;
    case 2:
        keepRight(x, rowCount - 1, points, rowLength, 1, rowLength);
        break;
    case 3:
        keepLeft(x, rowLength - 1, points, 1, rowLength, rowCount);
        break;
    default:
        break;
    }
}

} // namespace cx4
