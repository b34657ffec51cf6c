// Small tests on the S and T ranges of parameter boxes (the first four fields), for work
// that carries boxes between face index spaces with cx4::IndexFrame.
#pragma once

#include "geometry/ParamBox.h"

#include <algorithm>

namespace cx4 {

// sMax, tMin or tMax holds a value: an empty box holds [+DBL_MAX, -DBL_MAX] on each axis.
inline bool hasRanges(const ParamBox& box)
{
    return box.sMax != ParamBox::kEmptyMax || box.tMin != ParamBox::kEmptyMin ||
           box.tMax != ParamBox::kEmptyMax;
}

// May give min > max where the ranges do not meet.
inline ParamRect intersectST(const ParamBox& a, const ParamBox& b)
{
    return {std::max(a.sMin, b.sMin), std::min(a.sMax, b.sMax), std::max(a.tMin, b.tMin),
            std::min(a.tMax, b.tMax)};
}

// Overlap by more than tol on both axes.
inline bool overlapsST(const ParamBox& a, const ParamBox& b, double tol)
{
    return a.sMin < b.sMax - tol && a.tMin < b.tMax - tol && a.sMax > b.sMin + tol &&
           a.tMax > b.tMin + tol;
}

inline bool tRangeContains(const ParamBox& box, double value, double tol)
{
    return box.tMin - tol <= value && value <= box.tMax + tol;
}

inline bool sRangeContains(const ParamBox& box, double value, double tol)
{
    return box.sMin - tol <= value && value <= box.sMax + tol;
}

} // namespace cx4
