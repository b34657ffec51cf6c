#include "repair/TopologyRepair.h"

#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

namespace cx4 {

namespace {

// Spoke length at compass index i; a compass may have more slots than the compound grip has
// spokes, and those slots have no spoke.
int32_t spokeAt(const CompoundGrip& grip, int32_t i)
{
    if (i < 0 || i >= grip.Valence || static_cast<size_t>(i) >= grip.Data.size())
        return 0;
    return grip.spokeLength(i);
}

} // namespace

bool TopologyRepair::hasSpokesOffEdge(int32_t vert) const
{
    const CorvexSurface& surface = *mSurface;
    const CompoundGrip& grip = FnGrip(surface).getCompoundGrip(vert);
    if (grip.Valence == 0)
        return false;
    VertHandle handle(vert, &surface);
    handle.updateValence();
    const int32_t compassSize = handle.compassCount();
    if (compassSize <= 0)
        return false;
    VertCompass compass(&surface, vert);
    if (!compass.isValid())
        return false;
    for (int32_t n = 0; n < compass.getLinkCount(); ++n, ++compass) {
        const int32_t link = compass.getLinkIndex();
        if (!surface.links().isLive(static_cast<uint32_t>(link)) || surface.links()[link].Face != -1)
            continue;
        const int32_t c = compass.getCompass();
        const int32_t offset = valenceOffset(surface.links()[link]);
        if (offset >= 1 && spokeAt(grip, (c + 1) % compassSize) > 0)
            return true;
        if (offset >= 2 && spokeAt(grip, (c + 2) % compassSize) > 0)
            return true;
    }
    return false;
}

} // namespace cx4
