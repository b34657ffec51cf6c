// Services of later subsystems that the grip edits call: the moves of a grip together with
// its symmetric images, and for spoke reshaping whether a symmetry is active and the images
// of a flag (symmetry). The subsystem installs its functions once from a static object; until
// then a call throws.
#pragma once

#include "grips/GripMove.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;
class FnGrip;
class Geometry;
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

// A vertex with an edge and a face at it; -1 for none.
struct GripFlag {
    int32_t vert = -1;
    int32_t edge = -1;
    int32_t face = -1;

    friend bool operator==(const GripFlag&, const GripFlag&) = default;
};

// Whether the geometry has an active symmetry.
using GripSymmetryActiveFn = bool (*)(const Geometry& geometry);
// Appends the flag and its images under the active symmetries, in image order (the flag alone
// without one). faceKind says the flag stands for the face's side rather than the edge.
using GripFlagImagesFn = void (*)(const CorvexSurface& surface, const GripFlag& flag, bool faceKind,
                                  std::vector<GripFlag>& out);

// Each returns what was installed before (null when nothing was).
GripSymmetryActiveFn installGripSymmetryActive(GripSymmetryActiveFn fn);
GripFlagImagesFn installGripFlagImages(GripFlagImagesFn fn);

// Each throws cxex naming the missing service when nothing was installed.
bool isGripSymmetryActive(const Geometry& geometry);
void collectGripFlagImages(const CorvexSurface& surface, const GripFlag& flag, bool faceKind,
                           std::vector<GripFlag>& out);

} // namespace cx4
