// The repair operations that refinement calls: the re-derivation of a vertex's orientation
// after an edge split and the knot disparity of a face after a face split (topology editor),
// the faces without four corners and the guarantee enforcement (exact refinement entry).
// repair/ lies above refine/ and installs them from a static object; until then a call
// throws cxex naming the missing service.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

// OrientLink, OrientDirection and poke-point entry of the vertex from the fans of the seeds.
using VertOrientationRepairFn = void (*)(CorvexSurface& surface, TopologyManip& manip, int32_t vert,
                                         const std::set<int32_t>& seeds);
// The face's knot disparity; -1.0 for a face that has none.
using FaceDisparityFn = double (*)(const CorvexSurface& surface, int32_t face);

// Appends the live faces that do not have four corners.
using NGonFacesFn = void (*)(CorvexSurface& surface, std::vector<int32_t>& out);
// Prepares the surface for exact insertion inside the transaction; false when the guarantees
// do not hold afterwards, with status set to the repair's status when it wrote one (status is
// left as the caller set it otherwise).
using GuaranteeEnforcementFn = bool (*)(CorvexSurface& surface, TopologyManip& manip, int32_t& status);

// Each returns what was installed before (null when nothing was).
VertOrientationRepairFn installVertOrientationRepair(VertOrientationRepairFn fn);
FaceDisparityFn installFaceDisparity(FaceDisparityFn fn);
NGonFacesFn installNGonFaces(NGonFacesFn fn);
GuaranteeEnforcementFn installGuaranteeEnforcement(GuaranteeEnforcementFn fn);

void repairVertOrientationService(CorvexSurface& surface, TopologyManip& manip, int32_t vert,
                                  const std::set<int32_t>& seeds);
double faceDisparityService(const CorvexSurface& surface, int32_t face);
void nGonFacesService(CorvexSurface& surface, std::vector<int32_t>& out);
bool guaranteeEnforcementService(CorvexSurface& surface, TopologyManip& manip, int32_t& status);

} // namespace cx4
