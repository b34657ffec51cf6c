// How closely two Bezier curves that meet end to start continue each other: the NURBS conversion
// reads the continuity order of a patch join from these distances.
#pragma once

#include "cx4/Point"

#include <cstdint>

namespace cx4 {

// a (na points, stride strideA) ends on the join and covers lengthA knot units; b (nb points,
// stride strideB) starts on it and covers lengthB. out[k] is the squared distance (all four
// homogeneous coordinates) between control point k of b and control point k of a's polynomial
// continued across the join over lengthB. Returns the count written: min(m, max(na, nb)); the
// curve with fewer points is raised to the other's degree first.
int32_t joinDistances(const Point<3, double, 1>* a, int32_t na, int32_t strideA, double lengthA,
                      const Point<3, double, 1>* b, int32_t nb, int32_t strideB, double lengthB,
                      int32_t m, double* out);

} // namespace cx4
