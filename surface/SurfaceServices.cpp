/*
 * Forwards calls of the surface model through a single table of function pointers. An install
 * function swaps an entry and hands back the old one; a calling function tests its entry, ends in
 * missing() when it is null, and otherwise passes its arguments on unchanged. The install must
 * therefore come before the first call.
 */
#include "surface/SurfaceServices.h"

#include "foundation/Exception.h"

#include <utility>

namespace cx4 {

namespace {

// Null means not installed. A new service needs an entry here, an install function and a call that
// tests the entry first.
struct Services {
    SurfaceTextWriteFn textWriter = nullptr;
    SurfaceTextReadFn textReader = nullptr;
    VertStarLinksFn vertStarLinks = nullptr;
    VertGripsFn vertGrips = nullptr;
    PolygonMeshBuildFn polygonMeshBuild = nullptr;
};

// Function-local, so installations from static objects never meet an unbuilt table.
Services& services()
{
    static Services installed;
    return installed;
}

[[noreturn]] void missing(const char* service)
{
    // The name goes between "The" and "is not available", so callers pass it without an article.
    throw cxex(std::string("The ") + service + " is not available in this build of the kernel",
               cxex::InvalidOperation);
}

} // namespace

SurfaceTextFormat installSurfaceTextFormat(SurfaceTextWriteFn writer, SurfaceTextReadFn reader)
{
    // Both old pointers are read before either is overwritten, so the pair returned can be
    // installed again as it was.
    const SurfaceTextFormat previous{services().textWriter, services().textReader};
    services().textWriter = writer;
    services().textReader = reader;
    return previous;
}

VertStarLinksFn installVertStarLinks(VertStarLinksFn fn)
{
    // Installing null takes the service away again: the next call then ends in missing().
    return std::exchange(services().vertStarLinks, fn);
}

VertGripsFn installVertGrips(VertGripsFn fn) { return std::exchange(services().vertGrips, fn); }

PolygonMeshBuildFn installPolygonMeshBuild(PolygonMeshBuildFn fn)
{
    return std::exchange(services().polygonMeshBuild, fn);
}

void writeSurfaceText(const CorvexSurface& surface, std::ostream& os, const std::string& separator)
{
    if (!services().textWriter)
        missing("model text writer of surfaces");
    services().textWriter(surface, os, separator);
}

bool readSurfaceText(CorvexSurface& surface, std::istream& is)
{
    if (!services().textReader)
        missing("model text reader of surfaces");
    return services().textReader(surface, is);
}

void collectVertStarLinks(const CorvexSurface& surface, int32_t vert, std::vector<int32_t>& links)
{
    if (!services().vertStarLinks)
        missing("star walk round a vertex (mesh navigation)");
    services().vertStarLinks(surface, vert, links);
}

void collectVertGrips(const Geometry& geometry, int32_t vert, std::vector<int32_t>& grips)
{
    if (!services().vertGrips)
        missing("grip listing of a vertex (grips)");
    services().vertGrips(geometry, vert, grips);
}

void buildSurfaceFromPolygons(CorvexSurface& surface, const std::vector<Point<3, double, 1>>& points,
                              const std::vector<std::vector<int>>& faces)
{
    if (!services().polygonMeshBuild)
        missing("control mesh builder from polygons (mesh builder)");
    services().polygonMeshBuild(surface, points, faces);
}

} // namespace cx4
