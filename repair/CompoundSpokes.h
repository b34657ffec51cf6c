// Compound-grip spokes at the edge of a surface: whether a spoke points into the compass slots
// that a boundary link's valence offset adds (the boundary gap), and which slots guarantee
// enforcement may reshape. The validity check and the guarantees ask these.
#pragma once

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;

// A spoke of positive length in the first or second gap slot after a boundary link. Spokes
// are read only below the compound grip's valence (others count 0); a vertex without a
// compass has no gap.
bool hasSpokesOffEdge(const CorvexSurface& surface, int32_t vert);

// The compass indices of a boundary vertex whose spokes may be reshaped; an interior vertex
// leaves the set as it was.
void collectOpenSpokes(const CorvexSurface& surface, int32_t vert, std::set<int>& out);

} // namespace cx4
