// Small reads of the control mesh that the topology editor's operations share: side lengths,
// the link of a vertex in a face, the ring of links along an edge. Bounded on a corrupt mesh.
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// The knot length of the side that starts at the corner link, summed with compensation.
double sideKnotLength(const CorvexSurface& s, int32_t corner);
// The first link of the face, from its origin, that leaves the vertex; -1 when none.
int32_t linkOfVertInFace(const CorvexSurface& s, int32_t vert, int32_t face);
// The links of the edge's ring from its own link along Opp; empty when the ring does not come
// back within every link of the surface.
std::vector<int32_t> edgeRing(const CorvexSurface& s, int32_t edge);

} // namespace cx4
