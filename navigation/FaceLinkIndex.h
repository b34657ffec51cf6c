// The links round one face of many links (T-junctions all along its sides) in walk order, with
// their sides and positions in the face's index space: the mesh walker crosses such a face by
// binary search instead of walking round it, so a face of N links costs log N per step, not N.
#pragma once

#include "cx4/Point"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;

// Only uniform four-sided faces without a reflex corner are indexed, and only where a walk's
// positions do not depend on the way round: the cycle closes exactly on its start, and a step
// back from every position gives the position before it bit for bit. Then every walk of
// cx4::IFacePos (started at side 0) stands exactly on the positions held here, and the
// index answers what the walk answers. Along each side the position runs monotonically and
// across it stays the same, so the links of a side can be searched by bisection.
struct FaceLinkIndex {
    // From the face's origin link along Next.
    std::vector<int32_t> links;
    std::vector<int32_t> sides;
    // What the walk read of each link besides: its valence offset, its knot interval, its
    // vertex and its edge.
    std::vector<int32_t> kinds;
    std::vector<double> intervals;
    std::vector<int32_t> verts;
    std::vector<int32_t> edges;
    // starts[p] is the start of links[p] as a walk from the origin sums it; one more entry
    // closes the cycle (equal to starts[0]).
    std::vector<CompensatedParam> starts;
    // (link, position), (vertex, position) and (edge, position), sorted.
    std::vector<std::pair<int32_t, int32_t>> byLink;
    std::vector<std::pair<int32_t, int32_t>> byVert;
    std::vector<std::pair<int32_t, int32_t>> byEdge;
    // The position of the corner link that starts each side, and each side's knot length as
    // IFacePos::getSideLength sums it.
    int32_t sideStart[4] = {0, 0, 0, 0};
    double sideLengths[4] = {0.0, 0.0, 0.0, 0.0};

    int32_t linkCount() const { return static_cast<int32_t>(links.size()); }
    // The position of the link, -1 when it is not the face's.
    int32_t positionOf(int32_t link) const;
    // The number of links of the side, from sideStart[side] on.
    int32_t sideLinkCount(int32_t side) const;
    // The start of the link at the position (taken round the cycle), as IFacePos::getPosAt.
    Point<2, double, 1> start(int32_t position) const;
    // The point at distance t along the link at the position, as IFacePos::getPointAlongLink.
    Point<2, double, 1> pointAlong(int32_t position, double t) const;
    // The fewest steps forward from the position to one of key in byKey (byLink, byVert,
    // byEdge); -1 when there is none.
    int32_t stepsTo(const std::vector<std::pair<int32_t, int32_t>>& byKey, int32_t key,
                    int32_t from) const;
};

// The face's index when it has at least faceLinkIndexMinLinks() links and qualifies; null
// otherwise. Kept for a few surfaces; once their element counter moves an index is checked
// against what its walk read (links, vertices, edges, intervals) before it is used
// again, and built anew when any of it changed. Valid until the next edit of the face's links.
std::shared_ptr<const FaceLinkIndex> findFaceLinkIndex(const CorvexSurface& surface, int32_t face);

// Faces with fewer links are walked, which costs less than an index; tests set 0 to index
// every face they can. Returns the value before.
int32_t setFaceLinkIndexMinLinks(int32_t minLinks);
int32_t faceLinkIndexMinLinks();
// Forgets every index held.
void resetFaceLinkIndexCache();

} // namespace cx4
