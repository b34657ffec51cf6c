/*
 * Keeps one table of function pointers in a function-local static and routes the four symmetric
 * operations through it. Installing replaces the whole table, so an entry left null in the new one
 * becomes unavailable even if the previous table had it. Each forwarding call reads its entry at
 * the moment of the call and has it checked before anything is invoked, so a missing service
 * throws before the mesh is touched.
 */
#include "meshbuild/MeshBuildServices.h"

#include "foundation/Exception.h"

#include <string>
#include <utility>

namespace cx4 {

namespace {

// Function-local, so installations from static objects never meet an unbuilt slot.
MeshBuildSymmetryServices& slot()
{
    static MeshBuildSymmetryServices services;
    return services;
}

template <typename Fn>
Fn require(Fn fn, const char* what)
{
    if (!fn)
        throw cxex(std::string("The ") + what + " (symmetry) is not available in this build of the kernel",
                   cxex::InvalidOperation);
    return fn;
}

} // namespace

MeshBuildSymmetryServices installMeshBuildSymmetryServices(const MeshBuildSymmetryServices& services)
{
    // The exchange hands back the old table by value, so passing that result to a second install
    // restores the earlier state.
    return std::exchange(slot(), services);
}

bool weldVertsSymmetricService(MeshBuilder& builder, TopologyManip& manip, int32_t a, int32_t b)
{
    return require(slot().weldVerts, "symmetric vertex weld")(builder, manip, a, b);
}

bool weldVertGroupSymmetricService(MeshBuilder& builder, TopologyManip& manip,
                                   const std::vector<int32_t>& verts, Point<3, double, 1>& point)
{
    return require(slot().weldGroup, "symmetric group weld")(builder, manip, verts, point);
}

void extrudeRegionSymmetricService(FaceExtruder& extruder, TopologyManip& manip,
                                   const std::set<int32_t>& region, double sideInterval)
{
    require(slot().extrudeRegion, "symmetric region extrusion")(extruder, manip, region, sideInterval);
}

void extrudeFaceSymmetricService(FaceExtruder& extruder, TopologyManip& manip, int32_t face,
                                 double sideInterval)
{
    require(slot().extrudeFace, "symmetric face extrusion")(extruder, manip, face, sideInterval);
}

} // namespace cx4
