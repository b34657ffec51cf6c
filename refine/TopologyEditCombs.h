// The combinations of old grips that place the grips the topology editor makes: a point
// along an edge and the centre of a face. Kept internal to refine/ until the kernel's
// combination builders for topology edits take their place.
#pragma once

#include "geometry/Comb.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// The point at knot distance x from the edge's first vertex, on the straight segment between
// the two end grips; the average of both on an edge of interval 0.
Comb editEdgePointComb(CorvexSurface& surface, int32_t edge, double x);
// The average of the primary grips of the face's corners (T-junctions and reflex corners
// passed over; a corner without a grip still counts).
Comb editFaceCenterComb(CorvexSurface& surface, int32_t face);

} // namespace cx4
