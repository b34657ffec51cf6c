// Services of later subsystems that the grip edits call: the moves of a grip together with
// its symmetric images (symmetry). The subsystem installs its functions once from a static
// object; until then a call throws.
#pragma once

#include "grips/GripMove.h"

#include <vector>

namespace cx4 {

class FnGrip;
class TopologyManip;

// With an active symmetry every image of the grip moves to the image of the point; without,
// the grip alone moves.
using GripMoveWithImagesFn = void (*)(FnGrip& grips, TopologyManip& manip, const GripMove& move);
// Of a grip and its images the first one listed decides the move.
using GripMovesWithImagesFn = void (*)(FnGrip& grips, TopologyManip& manip,
                                      const std::vector<GripMove>& moves);

struct SymmetricGripEdits {
    GripMoveWithImagesFn moveOne = nullptr;
    GripMovesWithImagesFn moveMany = nullptr;
};

// Returns what was installed before (null members when nothing was).
SymmetricGripEdits installSymmetricGripEdits(const SymmetricGripEdits& edits);

// Each throws cxex naming the missing service when nothing was installed.
void moveGripWithImages(FnGrip& grips, TopologyManip& manip, const GripMove& move);
void moveGripsWithImages(FnGrip& grips, TopologyManip& manip, const std::vector<GripMove>& moves);

} // namespace cx4
