#include "nurbs/FaceTessellation.h"

#include "foundation/ParallelFor.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/PatchWalker.h"
#include "nurbs/TessPoints.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

namespace {

void tessellateFace(const TessSettings& settings, int32_t face, FaceTessellation& out)
{
    out.face = face;
    const PatchGridHandle grid = getFacePatchLayout(*settings.mSurface, face);
    std::size_t used = 0;
    if (grid.index() != -1)
        for (PatchGridIterator it(grid); !it.atEnd(); ++it, ++used) {
            if (out.patches.size() == used)
                out.patches.emplace_back();
            PatchTessellation& p = out.patches[used];
            const PatchHandle patch = it.patch();
            p.patch = patch.index();
            p.points.clear();
            p.normals.clear();
            buildPatchTessMesh(settings, p.patch, p.mesh);
            evalPatchTessPoints(p.mesh, patch, p.points, p.normals);
        }
    out.patches.resize(used);
}

// Faces handed to one thread at a time: a few, so that uneven faces even out.
constexpr int64_t kFaceGrain = 16;

} // namespace

void tessellateFaces(const TessSettings& settings, const std::vector<int32_t>& faces,
                     std::vector<FaceTessellation>& out)
{
    out.resize(faces.size());
    if (!settings.mSurface)
        return;
    // The side walks read the layouts of the faces across: all are laid before the threads
    // start, which then only read them.
    if (!inParallelLoop())
        getFacePatchLayouts(*settings.mSurface);
    const auto* mesh = dynamic_cast<const CorvexSurface*>(settings.mSurface);
    parallelFor(static_cast<int64_t>(faces.size()), kFaceGrain, [&](int64_t begin, int64_t end) {
        // The side walks ask each face's shape and crossings at every step.
        const PatchWalkerFaceMemo memo(mesh);
        for (int64_t k = begin; k < end; ++k)
            tessellateFace(settings, faces[static_cast<std::size_t>(k)], out[static_cast<std::size_t>(k)]);
    });
}

} // namespace cx4
