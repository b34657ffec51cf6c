// The display samples of a set of faces: every patch of each face's layout meshed
// (nurbs/PatchTessMesh.h) and evaluated (nurbs/TessPoints.h). The layouts are laid on the
// calling thread, then the faces are evaluated on the parallel pool (foundation/ParallelFor.h);
// the result is the same for every thread count. For the display and its tests.
#pragma once

#include "cx4/Point"
#include "nurbs/PatchTessMesh.h"

#include <cstdint>
#include <vector>

namespace cx4 {

struct PatchTessellation {
    int32_t patch = -1;
    TessMeshData mesh;
    // One point and one unit normal per mesh point.
    std::vector<Point<3, double, 0>> points;
    std::vector<Point<3, double, 0>> normals;
};

struct FaceTessellation {
    int32_t face = -1;
    // The patches of the face's layout in grid order; none when the face has no layout.
    std::vector<PatchTessellation> patches;
};

// One record per entry of `faces`, in that order, on the settings' surface. Records already
// in `out` are reused, so that evaluating again allocates little.
void tessellateFaces(const TessSettings& settings, const std::vector<int32_t>& faces,
                     std::vector<FaceTessellation>& out);

} // namespace cx4
