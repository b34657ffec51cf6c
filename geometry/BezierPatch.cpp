/*
 * Raises and restricts numeric patches in place by running curve routines over the rows and then
 * over the columns. Neighbours in a row lie 1 apart and rows lie u apart, so a pass in u takes
 * strides 1 and u, and a pass in v takes them swapped. The patch's own orders fix this layout and
 * stay unchanged.
 */
#include "geometry/BezierPatch.h"

#include "geometry/BezierCurve.h"
#include "geometry/ParamBox.h"

namespace cx4 {

template <class T>
void BezierPatch<T>::assignElevated(const BezierPatch& other)
    requires std::same_as<T, double>
{
    const int32_t u = getOrderU();
    const int32_t v = getOrderV();
    const int32_t otherU = other.getOrderU();
    const int32_t otherV = other.getOrderV();
    if (otherU > u || otherV > v)
        return;
    for (int32_t i = 0; i < otherU; ++i)
        for (int32_t j = 0; j < otherV; ++j)
            setPoint(i, j, other.getPoint(i, j));
    if (otherU < u)
        elevateDegree(otherU - 1, u - 1, data(), 1, u, otherV);
    // Needs the u pass done first, as it raises all u columns: 4 x 2 into 7 x 7 raises 2 rows from
    // 4 to 7 points, then 7 columns from 2 to 7.
    if (otherV < v)
        elevateDegree(otherV - 1, v - 1, data(), u, 1, u);
}

template <class T>
void BezierPatch<T>::restrict(const ParamBox& box)
    requires std::same_as<T, double>
{
    const int32_t u = getOrderU();
    const int32_t v = getOrderV();
    // Rows run in u, columns in v.
    auto cut = [&](double lo, double hi, int32_t degree, int32_t pointStride, int32_t curveStride,
                   int32_t count) {
        // Exact comparisons: a reversed full range (lo 1, hi 0) matches no shortcut and reaches
        // restrictBezier.
        if (lo == 0 && hi == 1)
            return;
        if (lo == 0)
            keepLeftPart(hi, degree, data(), pointStride, curveStride, count);
        else if (hi == 1)
            keepRightPart(lo, degree, data(), pointStride, curveStride, count);
        else
            restrictBezier(lo, hi, degree, data(), pointStride, curveStride, count);
    };
    cut(box.sMin, box.sMax, u - 1, 1, u, v);
    cut(box.tMin, box.tMax, v - 1, u, 1, u);
}

template void BezierPatch<double>::assignElevated(const BezierPatch<double>&);
template void BezierPatch<double>::restrict(const ParamBox&);

} // namespace cx4
