/*
 * Collects the faces a grip of a star region depends on. The faces of the region's grid cells go
 * in first, even when there is no surface. Then the star faces touching the grip's vertex are
 * visited, and faces around their other corners are added depending on the grip's place at its
 * vertex. The results are added to the caller's set, which is not cleared.
 */
#include "foundation/GripPos.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "patches/GripElems.h"
#include "patches/StarRegion.h"
#include "patches/StarRegionPatches.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

namespace {

// Grip-position step directions by compass index; a compass index past the four steps nowhere.
int32_t stepOfCompass(int32_t c)
{
    // The two numberings turn opposite ways: compass 1 is step 3 and compass 3 is step 1.
    static constexpr int32_t kStep[4] = {0, 3, 2, 1};
    return c >= 0 && c < 4 ? kStep[c] : 6;
}

// An invalid vertex gives 0, which the callers' test against 4 treats like an irregular vertex.
int32_t compassSizeOf(const CorvexSurface& surface, int32_t vert)
{
    const VertHandle v(vert, &surface);
    if (!v.isValid())
        return 0;
    v.updateValence();
    return v.compassCount();
}

// The compass index of the face round the vertex; -1 when the face is not there.
int32_t compassIndexOf(const CorvexSurface& surface, int32_t vert, int32_t face)
{
    VertCompass compass(&surface, vert);
    const int32_t count = compass.getLinkCount();
    for (int32_t n = 0; n < count; ++n, ++compass)
        if (compass.getFaceIndex() == face)
            return compass.getCompass();
    return -1;
}

} // namespace

void collectSupportFaces(const StarRegion& region, uint32_t grip, sorted_vector<uint32_t>& out)
{
    const ParamGrid& grid = region.mGrid;
    if (grid.mCountS != 1 && grid.mCountT != 1)
        for (uint32_t j = 0; j + 1 < grid.mCountS; ++j)
            for (uint32_t k = 0; k + 1 < grid.mCountT; ++k)
                if (const int32_t f = grid.node(j, k).mFace; f != -1)
                    out.insert(static_cast<uint32_t>(f));

    const CorvexSurface* surface = region.regionSurface();
    if (surface == nullptr)
        return;
    const FnGrip grips(*surface);
    const int32_t v = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(*surface, v))
        return;
    const GripPos own = grips.getGripPos(static_cast<int32_t>(grip));
    for (const uint32_t face : region.mStarFaces) {
        // A star face the grip's vertex does not touch has no corners to add.
        IFace onF(surface, static_cast<int32_t>(face));
        if (onF.getLinkCount() == 0 || !onF.seekVert(v))
            continue;
        const int32_t p = compassIndexOf(*surface, v, static_cast<int32_t>(face));
        if (p < 0)
            continue;
        // seekVert has left the face at v, so these offsets count from the grip's vertex: next,
        // opposite and previous corner.
        const int32_t vn = onF.getVertIndex(1);
        const int32_t vo = onF.getVertIndex(2);
        const int32_t vp = onF.getVertIndex(-1);
        if (grips.getSectorCornerGrip(v, p) == static_cast<int32_t>(grip))
            insertFacesAround(*surface, vo, out);
        if (compassSizeOf(*surface, vn) != 4) {
            // The step is made on a copy, so own remains the starting position for the next face.
            GripPos stepped = own;
            if (!isCompoundPos(grips, v, GripPos::step(stepped, stepOfCompass(p))))
                insertFacesAround(*surface, vn, out);
        } else if (compassSizeOf(*surface, vp) != 4) {
            GripPos stepped = own;
            if (!isCompoundPos(grips, v, GripPos::step(stepped, stepOfCompass((p + 1) % 4))))
                insertFacesAround(*surface, vp, out);
        }
    }
}

} // namespace cx4
