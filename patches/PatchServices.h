// Services of later subsystems that the patch code calls: the combination patch of a patch
// and the up-to-date patch layout of a face (NURBS conversion and tessellation), and whether a
// surface has non-uniform faces (repair's guarantee cache). Each throws a cxex naming it until
// its subsystem installs it.
#pragma once

#include <cstdint>

namespace cx4 {

class Geometry;

struct PatchServices {
    // Builds the patch's combination patch when it has none.
    void (*ensureCombPatch)(Geometry& surface, int32_t patch) = nullptr;
    // Brings the face's blending functions and patches up to date; its grid, -1 when none.
    int32_t (*getFacePatches)(Geometry& surface, int32_t face) = nullptr;
};

// Returns what was installed before; every member replaces its service, null included.
PatchServices installPatchServices(const PatchServices& services);

// Whether the surface has non-uniform faces, as the guarantee cache lists them (repair).
using NonUniformFacesQuery = bool (*)(Geometry& surface);
// Returns what was installed before.
NonUniformFacesQuery installNonUniformFacesQuery(NonUniformFacesQuery query);
bool hasNonUniformFaces(Geometry& surface);

void ensureCombPatch(Geometry& surface, int32_t patch);
int32_t getFacePatches(Geometry& surface, int32_t face);

} // namespace cx4
