/*
 * Tells whether a segment running along an edge reaches a given end vertex of that edge, within
 * the surface's tolerance.
 */
#include "navigation/IsoSegment.h"

#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

bool IsoSegment::touchesVertex(int32_t vert) const
{
    if (vert < 0 || !isOnEdge() || mSurface == nullptr || !isLiveEdge(*mSurface, mElement))
        return false;
    const CorvexSurface& s = *mSurface;
    const double tol = s.tolerance();
    const EdgeData& edge = s.edges()[static_cast<uint32_t>(mElement)];
    const LinkData& first = linkOrNone(s, edge.Link);
    if (first.Vert == vert && (mLo <= tol || mHi <= tol))
        return true;
    // The far end is tested even when vert is also the start, as on a closed edge.
    const double k = edge.KnotInterval;
    return linkOrNone(s, first.Next).Vert == vert && (mLo >= k - tol || mHi >= k - tol);
}

} // namespace cx4
