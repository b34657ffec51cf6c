// Mesh-wide collectors: sets of elements gathered from a whole surface into a container the
// caller owns. Blending functions, repair and refinement ask for the star vertices.
#pragma once

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;

// Every live vertex whose compass count (links plus their valence offsets, as the vertex
// handle counts them) is not 4; with withNGonVerts also every vertex of every live face that
// does not have four corners.
void collectStarVerts(const CorvexSurface& surface, std::set<int32_t>& out, bool withNGonVerts);

// Every face slot that is not deleted.
void collectLiveFaces(const CorvexSurface& surface, std::set<int32_t>& out);

} // namespace cx4
