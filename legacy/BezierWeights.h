// The Bezier points of one cubic B-spline segment with knot intervals, as weights of the four
// B-spline control points whose support covers the segment.
#pragma once

namespace cx {

// d holds the five consecutive knot intervals around the segment, the segment's own being d[2].
// With P0..P3 the control points, the Bezier points are
//   B0 = c[0] P0 + c[1] P1 + c[2] P2,   B1 = c[3] P1 + c[4] P2,
//   B2 = c[5] P1 + c[6] P2,             B3 = c[7] P1 + c[8] P2 + c[9] P3.
// Sums of intervals that vanish are not guarded: the caller keeps them positive.
void bsplineToBezierWeights(const double d[5], double c[10]);

} // namespace cx
