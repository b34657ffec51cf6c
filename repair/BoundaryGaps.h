// Boundary gaps: the compass slots that a faceless link's valence offset adds at a vertex on the
// edge of a surface. Gives boundary vertices a compass of 4 where it can, tells whether a
// compound grip has a spoke in a gap and which slots guarantee enforcement may reshape. The
// validity check, the guarantees and topology repair use these.
#pragma once

#include <cstdint>
#include <set>

namespace cx4 {

struct CompoundGrip;
class CorvexSurface;
class TopologyManip;

// Spoke length at a compass slot; slots past the compound grip's valence (a compass may be
// larger) have no spoke and count 0.
int32_t compoundSpokeAt(const CompoundGrip& grip, int32_t slot);

// Every faceless link, in index order, whose vertex has no compound grip and a compass size K
// other than 4 gets the valence offset max(0, offset - K + 4) (low two bits), and the vertex a
// change notice; a later link of the same vertex sees the size the earlier change made.
void regularizeBoundaryOffsets(TopologyManip& manip);
// The same for the faceless links of the given vertices only.
void regularizeBoundaryOffsets(TopologyManip& manip, const std::set<int32_t>& verts);

// A spoke of positive length in the first or second gap slot after a boundary link. Spokes
// are read only below the compound grip's valence (others count 0); a vertex without a
// compass has no gap.
bool hasSpokesOffEdge(const CorvexSurface& surface, int32_t vert);

// The compass indices of a boundary vertex whose spokes may be reshaped; an interior vertex
// leaves the set as it was.
void collectOpenSpokes(const CorvexSurface& surface, int32_t vert, std::set<int>& out);

} // namespace cx4
