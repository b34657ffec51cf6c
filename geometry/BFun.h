// A blending function: the combination of grips it multiplies and the local knot intervals
// of its shape. Blending-function caches, Bezier extraction and NURBS conversion pass it on.
#pragma once

#include "cx4/KnotVector"
#include "geometry/Comb.h"

#include <cstdint>

namespace cx4 {

struct BFun {
    Comb mComb;
    KnotVector mKnots;

    // Interval i from the anchor in NORTH, EAST, SOUTH or WEST, as mKnots addresses it.
    double getInterval(int32_t direction, int32_t i) const { return mKnots.getInterval(direction, i); }

    // Scales the combination; the knots stay.
    BFun& operator*=(double factor)
    {
        mComb *= factor;
        return *this;
    }
};

} // namespace cx4
