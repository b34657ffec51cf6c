// Collectors over a surface's grips: the grips that coincide within a tolerance (vertex
// welding after OBJ import) and whether both ends of an edge have a wide grip sector along
// it (the edge split of topology editing).
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// Replaces the groups by runs of at least two live grips that lie within tol of a neighbour
// on x, then y, then z in turn (single linkage per axis, not a distance test). A coordinate
// is the homogeneous one divided by w, unless w is 0 or 1.
void groupCoincidentGrips(const CorvexSurface& surface, std::vector<std::vector<int32_t>>& groups,
                          double tol);

// True when the grip sector along the edge spans more than one grip column at both of its
// end vertices.
bool edgeEndsHaveWideSectors(const CorvexSurface& surface, int32_t edge);

} // namespace cx4
