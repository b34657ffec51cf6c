/*
 * Read-only walks over a surface's links, each bounded by a count so that a broken cycle cannot
 * run for ever.
 */
#include "refine/EditorMeshReads.h"

#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

double sideKnotLength(const CorvexSurface& s, int32_t corner)
{
    double sum = 0.0, carry = 0.0;
    int32_t link = corner;
    for (int64_t steps = 0; steps < walkBound(s) && isLiveLink(s, link); ++steps) {
        // Compensated sum: carry holds the rounding error of the last addition and is taken off
        // the next interval.
        const double y = linkKnotInterval(&s, link) - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
        link = s.links()[link].Next;
        // A nonzero offset means the side runs straight on: intervals 2 and 3 with such a vertex
        // between them give 5.
        if (link == corner || valenceOffset(linkOrNone(s, link)) == 0)
            break;
    }
    return sum;
}

int32_t linkOfVertInFace(const CorvexSurface& s, int32_t vert, int32_t face)
{
    IFace walk(&s, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k)
        if (walk.getVertIndex(k) == vert)
            return walk.getLinkIndex(k);
    return -1;
}

std::vector<int32_t> edgeRing(const CorvexSurface& s, int32_t edge)
{
    std::vector<int32_t> ring;
    const int32_t first = edgeOrNone(s, edge).Link;
    int32_t link = first;
    for (int64_t n = 0; n < walkBound(s) && isLiveLink(s, link); ++n) {
        ring.push_back(link);
        link = s.links()[link].Opp;
        if (link == first)
            return ring;
    }
    // The opposites never led back to the first link, so the caller gets an empty ring, not a
    // partial one.
    ring.clear();
    return ring;
}

} // namespace cx4
