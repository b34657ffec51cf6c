// The grips whose blending functions were derived from an edge or a face, read from the
// dependency lists of the blending-function cache after the pending functions are derived.
// Exact insertion asks before it changes an element, to know whose functions it touches.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace cx4 {

class Geometry;

// Both create and initialise the blending-function extension when missing and derive its
// pending grips first; they append in list order, nothing for an element beyond the cache's
// table.
void collectEdgeDependents(Geometry& surface, int32_t edge, std::vector<int32_t>& out);
void collectFaceDependents(Geometry& surface, int32_t face, std::vector<int32_t>& out);
// Pending grips deferred answers true for are left underived (refreshPendingGrips) and out.
void collectEdgeDependents(Geometry& surface, int32_t edge, std::vector<int32_t>& out,
                           const std::function<bool(uint32_t)>& deferred);
void collectFaceDependents(Geometry& surface, int32_t face, std::vector<int32_t>& out,
                           const std::function<bool(uint32_t)>& deferred);

} // namespace cx4
