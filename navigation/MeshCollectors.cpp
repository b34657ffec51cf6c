/*
 * Scans the live elements of a surface for irregular vertices or for all faces. collectStarVerts
 * is anyStarVert with a test that stores the vertex and never accepts, so the scan runs to its
 * end.
 */
#include "navigation/MeshCollectors.h"

#include "navigation/IFace.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>

namespace cx4 {

void collectStarVerts(const CorvexSurface& surface, std::set<int32_t>& out, bool withNGonVerts)
{
    anyStarVert(surface, withNGonVerts, [&](int32_t vert) {
        out.insert(vert);
        return false;
    });
}

bool anyStarVert(const CorvexSurface& surface, bool withNGonVerts,
                 const std::function<bool(int32_t)>& test)
{
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        const int32_t vert = static_cast<int32_t>(it.index());
        // A vertex is passed to test only if its compass count is not 4; the first accepted one
        // ends the scan.
        if (VertHandle(vert, &surface).compassCount() != 4 && test(vert))
            return true;
    }
    if (!withNGonVerts)
        return false;
    std::set<int32_t> corners;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const int32_t face = static_cast<int32_t>(it.index());
        if (FaceHandle(face, &surface).cornerCount() == 4)
            continue;
        // Emptied for each face, so a corner shared by two such faces reaches test twice.
        corners.clear();
        IFace(&surface, face).collectVerts(corners);
        if (std::any_of(corners.begin(), corners.end(), test))
            return true;
    }
    return false;
}

void collectLiveFaces(const CorvexSurface& surface, std::set<int32_t>& out)
{
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it)
        out.insert(static_cast<int32_t>(it.index()));
}

} // namespace cx4
