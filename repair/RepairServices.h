// Services of later subsystems that repair calls: the sparse least-squares solve (fitting,
// declared with the patch code, which needs it too) and the symmetric images of an edge
// (symmetry), for knot repair. Each is installed once from a static object by its subsystem;
// until then a call throws cxex naming it.
#pragma once

#include "patches/LeastSquaresService.h"
#include "refine/SymmetryServices.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class Geometry;

// Inserts the edges that the active symmetries make images of edge, edge included.
using SymmetricEdgesFn = void (*)(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& out);

// Returns what was installed before (null when nothing was). The symmetry test is
// refine/SymmetryServices.h's.
SymmetricEdgesFn installSymmetricEdges(SymmetricEdgesFn fn);

// The class of edges that are images of each other: nothing when no link of edge has a face;
// the edge alone without an active symmetry; otherwise through the installed images.
void collectSymmetricEdges(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& out);

} // namespace cx4
