// The two repair operations that the topology editor calls: the re-derivation of a vertex's
// orientation after an edge split and the knot disparity of a face after a face split.
// repair/ lies above refine/ and installs them from a static object; until then a call
// throws cxex naming the missing service.
#pragma once

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

// OrientLink, OrientDirection and poke-point entry of the vertex from the fans of the seeds.
using VertOrientationRepairFn = void (*)(CorvexSurface& surface, TopologyManip& manip, int32_t vert,
                                         const std::set<int32_t>& seeds);
// The face's knot disparity; -1.0 for a face that has none.
using FaceDisparityFn = double (*)(const CorvexSurface& surface, int32_t face);

// Each returns what was installed before (null when nothing was).
VertOrientationRepairFn installVertOrientationRepair(VertOrientationRepairFn fn);
FaceDisparityFn installFaceDisparity(FaceDisparityFn fn);

void repairVertOrientationService(CorvexSurface& surface, TopologyManip& manip, int32_t vert,
                                  const std::set<int32_t>& seeds);
double faceDisparityService(const CorvexSurface& surface, int32_t face);

} // namespace cx4
