/*
 * Measures how far b departs from the continuation of a across their join. The curve with fewer
 * control points is first raised in a local copy, so both have n points and index k means the same
 * on each side. Then a is reversed, extended over lengthB by de Casteljau steps, and compared with
 * b point by point.
 */
#include "geometry/BezierJoin.h"

#include "cx4/mini_vector"
#include "geometry/BezierCurve.h"

#include <algorithm>
#include <cstddef>

namespace cx4 {

namespace {
using HPoint = Point<3, double, 1>;
} // namespace

int32_t joinDistances(const HPoint* a, int32_t na, int32_t strideA, double lengthA, const HPoint* b,
                      int32_t nb, int32_t strideB, double lengthB, int32_t m, double* out)
{
    if (!a || !b || !out || na < 1 || nb < 1 || m < 1 || lengthA == 0.0)
        return 0;
    // Curves up to order 16 stay inline.
    mini_vector<HPoint, 16> raised;
    if (na != nb) {
        const bool raiseA = na < nb;
        const HPoint* src = raiseA ? a : b;
        const int32_t from = raiseA ? na : nb;
        const int32_t srcStride = raiseA ? strideA : strideB;
        const int32_t to = std::max(na, nb);
        raised.resize(static_cast<std::size_t>(to));
        for (int32_t i = 0; i < from; ++i)
            raised[i] = src[static_cast<std::ptrdiff_t>(i) * srcStride];
        elevateBezierDegree(from - 1, to - 1, raised.data(), 1, 1, 1);
        if (raiseA) {
            a = raised.data();
            strideA = 1;
        } else {
            b = raised.data();
            strideB = 1;
        }
    }
    const int32_t n = std::max(na, nb);
    const int32_t count = std::min(m, n);
    mini_vector<HPoint, 16> e;
    e.resize(static_cast<std::size_t>(count));
    // Reversed, so e[0] is the join. Point k of the extension depends only on the k + 1 points of
    // a nearest the join, so count points suffice.
    for (int32_t k = 0; k < count; ++k)
        e[k] = a[static_cast<std::ptrdiff_t>(n - 1 - k) * strideA];
    // De Casteljau's left part at a negative parameter: a's polynomial run on past the join.
    const double x = -lengthB / lengthA;
    // j falls so that e[j - 1] still holds the previous level. With points p0, p1 and equal
    // lengths, x is -1 and e[1] turns from p0 into 2 p1 - p0.
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = count - 1; j > i; --j)
            e[j] = (1.0 - x) * e[j - 1] + x * e[j];
    for (int32_t k = 0; k < count; ++k) {
        const HPoint d = b[static_cast<std::ptrdiff_t>(k) * strideB] - e[k];
        out[k] = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
    }
    return count;
}

} // namespace cx4
