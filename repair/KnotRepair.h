// Knot repair: new knot intervals for a surface whose faces do not match (opposite sides of
// quads, all sides of other faces), as close as it can to the current knots relative to their
// size, one value for an edge and its symmetric images. Sparse least squares with a uniform
// fallback; the result goes through the caller's transaction. The body build runs it when
// matching knots fail.
#pragma once

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

class KnotRepair {
public:
    explicit KnotRepair(CorvexSurface& surface) : mSurface(&surface) {}

    // repair with no held edges.
    bool run(TopologyManip& manip);
    // True when the intervals were written (or none had to change); false when no usable
    // solution was found, with nothing written. Held edges keep their knots.
    bool repair(TopologyManip& manip, const std::set<int32_t>& heldEdges);

    CorvexSurface* mSurface;
    // The representative edge of every class whose first solution was not positive.
    std::set<int32_t> mNonPositiveEdges;
};

} // namespace cx4
