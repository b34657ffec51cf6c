/*
 * Changes a surface's cap type or star smoothness through the transaction, and does nothing when
 * the value is already set. For the smoothness it also walks the links round each collected vertex
 * to log the faces affected.
 */
#include "grips/StarSettings.h"

#include "navigation/MeshCollectors.h"
#include "navigation/VertStar.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "surface/TopologyRecords.h"

#include <memory>
#include <set>

namespace cx4 {

void setCapType(CorvexSurface& surface, TopologyManip& manip, int32_t capType)
{
    if (surface.capType() == capType)
        return;
    manip.setCapType(capType);
}

void setStarSmoothness(CorvexSurface& surface, TopologyManip& manip)
{
    if (surface.starSmoothness() == -1)
        return;
    // The record carries the old value, read here, so that undo can restore it.
    manip.addManip(std::make_unique<SetStarSmoothnessManip>(surface.starSmoothness(), -1));
    std::set<int32_t> verts;
    collectStarVerts(surface, verts, true);
    for (const int32_t vert : verts) {
        const VertStar star(&surface, vert);
        for (int32_t i = 0; i < star.size(); ++i) {
            const int32_t face = surface.links()[static_cast<uint32_t>(star.linkAt(i))].Face;
            // A link without a face has -1 here and there is nothing to log.
            if (face != -1)
                logFaceChange(manip, face);
        }
    }
}

} // namespace cx4
