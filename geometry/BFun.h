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
    // Sets interval 1 from the anchor in NORTH, EAST, SOUTH or WEST (the outermost of a cubic
    // side); any other direction changes nothing.
    void setOuterInterval(int32_t direction, double value) { mKnots.setInterval(direction, 1, value); }

    // Scales the combination; the knots stay.
    BFun& operator*=(double factor)
    {
        mComb *= factor;
        return *this;
    }

    // Splits the function at a new knot `offset` from the anchor in `direction` (NORTH, EAST,
    // SOUTH or WEST): this keeps the piece behind the knot, `front` is overwritten with the
    // piece ahead of it, anchored one knot further on. The combinations are scaled so that
    // the two pieces sum to the function before. New piece lengths within `tolerance` of 0
    // or of the split interval snap to it. The direction's list needs two intervals on each
    // side of the anchor; with fewer, this stays as it is and `front` gets an empty
    // combination over the same knots.
    void insertKnot(int32_t direction, double offset, BFun& front, double tolerance);
};

} // namespace cx4
