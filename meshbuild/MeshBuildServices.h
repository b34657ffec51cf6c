// Services of the symmetry subsystem that mesh building calls: the welds that repeat
// themselves at every symmetric image and the extrusion of a region or a face together with
// its images. symmetry/ lies above meshbuild/ and installs them from a static object; until
// then a call throws a cxex naming the missing service.
#pragma once

#include "cx4/Point"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class FaceExtruder;
class MeshBuilder;
class TopologyManip;

// Welds two vertices and every coinciding pair of their images; false when nothing was done.
using SymmetricVertWeldFn = bool (*)(MeshBuilder& builder, TopologyManip& manip, int32_t a, int32_t b);
// Welds a group into its smallest vertex at the point (all zero: the group's mean, written
// back); true when some symmetric weld took place.
using SymmetricGroupWeldFn = bool (*)(MeshBuilder& builder, TopologyManip& manip,
                                      const std::vector<int32_t>& verts, Point<3, double, 1>& point);
// Extrudes a region, or one face, at every symmetric image.
using SymmetricRegionExtrusionFn = void (*)(FaceExtruder& extruder, TopologyManip& manip,
                                            const std::set<int32_t>& region, double sideInterval);
using SymmetricFaceExtrusionFn = void (*)(FaceExtruder& extruder, TopologyManip& manip, int32_t face,
                                          double sideInterval);

struct MeshBuildSymmetryServices {
    SymmetricVertWeldFn weldVerts = nullptr;
    SymmetricGroupWeldFn weldGroup = nullptr;
    SymmetricRegionExtrusionFn extrudeRegion = nullptr;
    SymmetricFaceExtrusionFn extrudeFace = nullptr;
};

// Returns what was installed before (tests put it back).
MeshBuildSymmetryServices installMeshBuildSymmetryServices(const MeshBuildSymmetryServices& services);

// The installed calls, or a cxex naming the missing service.
bool weldVertsSymmetricService(MeshBuilder& builder, TopologyManip& manip, int32_t a, int32_t b);
bool weldVertGroupSymmetricService(MeshBuilder& builder, TopologyManip& manip,
                                   const std::vector<int32_t>& verts, Point<3, double, 1>& point);
void extrudeRegionSymmetricService(FaceExtruder& extruder, TopologyManip& manip,
                                   const std::set<int32_t>& region, double sideInterval);
void extrudeFaceSymmetricService(FaceExtruder& extruder, TopologyManip& manip, int32_t face,
                                 double sideInterval);

} // namespace cx4
