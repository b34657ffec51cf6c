// Grip moves that keep a symmetric surface symmetric: the grip edits' symmetric moves
// (FnGrip::moveGripSymmetric, moveGripsSymmetric) come here through the grips' services.
#pragma once

#include "grips/GripMove.h"

#include <vector>

namespace cx4 {

class FnGrip;
class TopologyManip;

// With an active symmetry every image of the grip moves to the image of the point; without,
// the grip alone moves, logged.
void moveGripSymmetric(FnGrip& grips, TopologyManip& manip, const GripMove& move);
// Of a grip and its images the first one listed decides the move.
void moveGripsSymmetric(FnGrip& grips, TopologyManip& manip, const std::vector<GripMove>& moves);

} // namespace cx4
