// Services of later subsystems that geometry calls: the grip points that the indices of a
// combination name (grips). The subsystem installs its function once from a static object;
// until then a call throws.
#pragma once

#include "cx4/Point"
#include "foundation/ElementList.h"

namespace cx4 {

class Geometry;

using GripPointList = ElementList<Point<3, double, 1>>;
// The grip list of the geometry's grip extension; null when it has none.
using GripPointsFn = const GripPointList* (*)(const Geometry& geometry);

// Returns what was installed before (null when nothing was).
GripPointsFn installGripPoints(GripPointsFn fn);

// Throws cxex naming the missing service when nothing was installed.
const GripPointList* findGripPoints(const Geometry& geometry);

} // namespace cx4
