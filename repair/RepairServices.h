// Services of later subsystems that repair calls: the sparse least-squares solve (fitting)
// and the symmetric images of an edge (symmetry), for knot repair. Each is installed once
// from a static object by its subsystem; until then a call throws cxex naming it.
#pragma once

#include "foundation/SparseEntry.h"
#include "refine/SymmetryServices.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class Geometry;

// x minimising |A x - b| subject to C x = d; false, with x as passed, when there is none.
using LeastSquaresSolveFn = bool (*)(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                                     const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                     std::vector<double>& x);
// Inserts the edges that the active symmetries make images of edge, edge included.
using SymmetricEdgesFn = void (*)(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& out);

// Each returns what was installed before (null when nothing was). The symmetry test is
// refine/SymmetryServices.h's.
LeastSquaresSolveFn installLeastSquaresSolve(LeastSquaresSolveFn fn);
SymmetricEdgesFn installSymmetricEdges(SymmetricEdgesFn fn);

bool solveLeastSquaresService(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                              const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                              std::vector<double>& x);

// The class of edges that are images of each other: nothing when no link of edge has a face;
// the edge alone without an active symmetry; otherwise through the installed images.
void collectSymmetricEdges(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& out);

} // namespace cx4
