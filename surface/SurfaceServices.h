// Services of later subsystems that the surface model calls: the model text format of a
// surface, the star walk round a vertex (mesh navigation), the grips of a vertex (grips) and
// the control mesh built from polygons (the mesh builder).
// Each subsystem installs its function once from a static object; until then a call throws.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <cx4/Point>

namespace cx4 {

class CorvexSurface;
class Geometry;

// The whole "#CX0200" text of a surface; the writer ends with Geometry::writeText.
using SurfaceTextWriteFn = void (*)(const CorvexSurface& surface, std::ostream& os,
                                   const std::string& separator);
using SurfaceTextReadFn = bool (*)(CorvexSurface& surface, std::istream& is);
// The links that leave a vertex found by walking the faces round it, every fan of a
// non-manifold vertex included, in the walk's order.
using VertStarLinksFn = void (*)(const CorvexSurface& surface, int32_t vert,
                                 std::vector<int32_t>& links);
// The grips of a vertex in slot order, empty slots skipped.
using VertGripsFn = void (*)(const Geometry& geometry, int32_t vert, std::vector<int32_t>& grips);
// Replaces the surface's content by the control mesh of a polygon mesh: 0-based point indices
// per face in boundary order (the mesh builder).
using PolygonMeshBuildFn = void (*)(CorvexSurface& surface,
                                    const std::vector<Point<3, double, 1>>& points,
                                    const std::vector<std::vector<int>>& faces);

struct SurfaceTextFormat {
    SurfaceTextWriteFn writer = nullptr;
    SurfaceTextReadFn reader = nullptr;
};

// Each returns what was installed before (null when nothing was), so that a test can put
// back what it replaced.
SurfaceTextFormat installSurfaceTextFormat(SurfaceTextWriteFn writer, SurfaceTextReadFn reader);
VertStarLinksFn installVertStarLinks(VertStarLinksFn fn);
VertGripsFn installVertGrips(VertGripsFn fn);
PolygonMeshBuildFn installPolygonMeshBuild(PolygonMeshBuildFn fn);

// Each throws cxex naming the missing service when nothing was installed.
void writeSurfaceText(const CorvexSurface& surface, std::ostream& os, const std::string& separator);
bool readSurfaceText(CorvexSurface& surface, std::istream& is);
void collectVertStarLinks(const CorvexSurface& surface, int32_t vert, std::vector<int32_t>& links);
void collectVertGrips(const Geometry& geometry, int32_t vert, std::vector<int32_t>& grips);
void buildSurfaceFromPolygons(CorvexSurface& surface, const std::vector<Point<3, double, 1>>& points,
                              const std::vector<std::vector<int>>& faces);

} // namespace cx4
