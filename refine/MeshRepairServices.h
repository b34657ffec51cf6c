// The repair operations that the topology editor, the face, edge and vertex removals and
// the insertion planner call: the re-derivation of a vertex's orientation, the knot
// disparity of a face after a face split, the boundary links round a set of edges and the
// Next/Prev links of one link loop, and whether the guarantee cache sees the vertices ready
// for Bezier ends; and, for the exact refinement entry, the faces without four corners
// and the guarantee enforcement.
// repair/ lies above refine/ and installs them from a static object; until then a call
// throws cxex naming the missing service.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class RefinementFocus;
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
// left as the caller set it otherwise). With a focus (a local update) the refusals are still
// tested on the whole mesh, but the regularising edits are made only where the focus's passes
// refine, and the final test is not asked (the refinement goes on after it either way).
using GuaranteeEnforcementFn = bool (*)(CorvexSurface& surface, TopologyManip& manip, int32_t& status,
                                        const RefinementFocus* focus);
// The guarantee cache (created when missing, its vertex caches brought up to date) lists no
// non-manifold vertex and no vertex with a bad Bezier end.
using BezierEndVertsCleanFn = bool (*)(CorvexSurface& surface);
// Boundary links round the edges made, deleted and threaded again (along their whole loops, or
// only round the edges where that gives the same); the vertices the repair touched are added
// to touched.
using BoundaryEdgeRepairFn = void (*)(CorvexSurface& surface, TopologyManip& manip,
                                      const std::set<int32_t>& edges, std::set<int32_t>& touched,
                                      bool wholeLoops);
// Walks the loop through the link by Next, mends Prev links and re-derives the orientations of
// the vertices on it.
using LinkLoopRepairFn = void (*)(CorvexSurface& surface, TopologyManip& manip, int32_t link);

// Each returns what was installed before (null when nothing was).
VertOrientationRepairFn installVertOrientationRepair(VertOrientationRepairFn fn);
FaceDisparityFn installFaceDisparity(FaceDisparityFn fn);
NGonFacesFn installNGonFaces(NGonFacesFn fn);
GuaranteeEnforcementFn installGuaranteeEnforcement(GuaranteeEnforcementFn fn);
BezierEndVertsCleanFn installBezierEndVertsClean(BezierEndVertsCleanFn fn);
BoundaryEdgeRepairFn installBoundaryEdgeRepair(BoundaryEdgeRepairFn fn);
LinkLoopRepairFn installLinkLoopRepair(LinkLoopRepairFn fn);

void repairVertOrientationService(CorvexSurface& surface, TopologyManip& manip, int32_t vert,
                                  const std::set<int32_t>& seeds);
double faceDisparityService(const CorvexSurface& surface, int32_t face);
void nGonFacesService(CorvexSurface& surface, std::vector<int32_t>& out);
bool guaranteeEnforcementService(CorvexSurface& surface, TopologyManip& manip, int32_t& status,
                                 const RefinementFocus* focus = nullptr);
bool bezierEndVertsCleanService(CorvexSurface& surface);
void repairBoundaryEdgesService(CorvexSurface& surface, TopologyManip& manip, const std::set<int32_t>& edges,
                                std::set<int32_t>& touched, bool wholeLoops = true);
void repairLinkLoopService(CorvexSurface& surface, TopologyManip& manip, int32_t link);

} // namespace cx4
