// Mesh-wide collectors: sets of elements gathered from a whole surface into a container the
// caller owns. Blending functions, repair and refinement ask for the star vertices.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

namespace cx4 {

class CorvexSurface;

// Every live vertex whose compass count (links plus their valence offsets, as the vertex
// handle counts them) is not 4; with withNGonVerts also every vertex of every live face that
// does not have four corners.
void collectStarVerts(const CorvexSurface& surface, std::set<int32_t>& out, bool withNGonVerts);

// Whether any of the vertices collectStarVerts gives passes the test, read only until the
// first that does (an n-gon's corners may be tested more than once).
bool anyStarVert(const CorvexSurface& surface, bool withNGonVerts,
                 const std::function<bool(int32_t)>& test);

// Every face slot that is not deleted.
void collectLiveFaces(const CorvexSurface& surface, std::set<int32_t>& out);

} // namespace cx4
