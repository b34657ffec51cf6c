#include "navigation/MeshCollectors.h"

#include "navigation/IFace.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

namespace cx4 {

void collectStarVerts(const CorvexSurface& surface, std::set<int32_t>& out, bool withNGonVerts)
{
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        const int32_t vert = static_cast<int32_t>(it.index());
        if (VertHandle(vert, &surface).compassCount() != 4)
            out.insert(vert);
    }
    if (!withNGonVerts)
        return;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const int32_t face = static_cast<int32_t>(it.index());
        if (FaceHandle(face, &surface).cornerCount() != 4)
            IFace(&surface, face).collectVerts(out);
    }
}

void collectLiveFaces(const CorvexSurface& surface, std::set<int32_t>& out)
{
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it)
        out.insert(static_cast<int32_t>(it.index()));
}

} // namespace cx4
