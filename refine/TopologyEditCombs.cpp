/*
 * Builds weighted sums of existing grips for new vertices, reading the mesh without changing it.
 */
#include "refine/TopologyEditCombs.h"

#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

Comb editEdgePointComb(CorvexSurface& surface, int32_t edge, double x)
{
    const FnGrip grips(surface);
    const EdgeData& data = edgeOrNone(surface, edge);
    const LinkData& first = linkOrNone(surface, data.Link);
    const Comb p = grips.getVertComb(first.Vert);
    const Comb q = grips.getVertComb(linkOrNone(surface, first.Next).Vert);
    const double k = data.KnotInterval;
    // Without a length there is no fraction x / k, so this also avoids dividing by zero.
    if (k == 0.0)
        return (q + p) / 2.0;
    // With k = 4 and x = 1 this gives 0.75 p + 0.25 q.
    return p * ((k - x) / k) + q * (x / k);
}

Comb editFaceCenterComb(CorvexSurface& surface, int32_t face)
{
    const FnGrip grips(surface);
    Comb sum(&surface);
    int32_t corners = 0;
    IFace walk(&surface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        if (!walk.isCorner(k))
            continue;
        // Counted before the grip test, so a corner without a grip lowers the total weight below
        // 1.
        ++corners;
        const int32_t grip = grips.getVertGrip(walk.getVertIndex(k));
        if (grip != -1)
            sum += Comb(&surface, grip, 1.0);
    }
    return corners > 0 ? sum / corners : sum;
}

} // namespace cx4
