#include "legacy/BezierWeights.h"

namespace cx {

void bsplineToBezierWeights(const double d[5], double c[10])
{
    const double d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3], d4 = d[4];
    const double left = d0 + d1 + d2;  // support of P0 within the segment's reach
    const double mid = d1 + d2 + d3;   // the span the inner points P1, P2 divide
    const double right = d2 + d3 + d4; // support of P3 within the segment's reach
    const double d12 = d1 + d2;
    const double d23 = d2 + d3;

    c[0] = d2 * d2 / (left * d12);
    c[1] = (d0 + d1) * d2 / (left * d12) + d23 * d1 / (mid * d12);
    c[2] = d1 * d1 / (mid * d12);
    c[3] = d23 / mid;
    c[4] = d1 / mid;
    c[5] = d3 / mid;
    c[6] = d12 / mid;
    c[7] = d3 * d3 / (mid * d23);
    c[8] = d12 * d3 / (mid * d23) + (d3 + d4) * d2 / (right * d23);
    c[9] = d2 * d2 / (right * d23);
}

} // namespace cx
