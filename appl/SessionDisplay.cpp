/*
 * Finds the first surface of the edited feature and empties the two edge maps together.
 */
#include "appl/SessionDisplay.h"

cx4::CorvexSurface* cxSessionDisplay::firstSurface() const
{
    const std::vector<cx4::CorvexSurface*> surfaces = featureSurfaces();
    return surfaces.empty() ? nullptr : surfaces.front();
}

void cxSessionDisplay::ClearTessEdges()
{
    mEdgeEnds.clear();
    mEdgeCurves.clear();
}
