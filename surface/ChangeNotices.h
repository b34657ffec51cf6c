// Change notices: change records that announce an element changed without an edit record
// (type 34 edge, 35 face, 36 vertex), each announced to the extensions on its own. Kernel
// operations that move geometry (grips, knots, settings) call them so caches follow.
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

// One face record.
void logFaceChange(TopologyManip& manip, int32_t face);
// The edge, then every face along it.
void logEdgeChange(const CorvexSurface& surface, TopologyManip& manip, int32_t edge);
// The faces logEdgeChange announces for the edge, in its order; none for an index that names
// no edge.
std::vector<int32_t> facesAlongEdge(const CorvexSurface& surface, int32_t edge);
// The vertex with its grips, then the edges and faces round it.
void logVertChange(const CorvexSurface& surface, TopologyManip& manip, int32_t vert);

} // namespace cx4
