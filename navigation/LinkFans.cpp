/*
 * Gathers the links round a vertex by flooding from edge to edge through the faces there.
 * collectLinkFan picks a starting edge with a face, then works through a queue of edges: each
 * one's ring of Opp links supplies the links leaving the vertex, the manifold counts and the
 * neighbouring edges to visit. collectLinkFans repeats this for each given link that no earlier
 * fan has taken, and so counts the separate fans. Neither changes the surface.
 */
#include "navigation/LinkFans.h"

#include "cx4/mini_vector"
#include "foundation/Assert.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <utility>

namespace cx4 {

namespace {

bool edgeTouches(const CorvexSurface& s, int32_t edge, int32_t vert)
{
    const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
    return first.Vert == vert || linkOrNone(s, first.Next).Vert == vert;
}

// Calls visit(link) for the edge's Link and each link after it through Opp, once round. A
// ring that does not come back ends with an assertion report.
template <typename Visit>
void forEachRingLink(const CorvexSurface& s, int32_t edge, Visit visit)
{
    const int32_t first = edgeOrNone(s, edge).Link;
    if (!isLiveLink(s, first))
        return;
    int32_t link = first;
    // The step bound catches a ring that runs into a loop which misses the first link; comparing
    // with first alone would never end there.
    for (int64_t steps = 0;; ++steps) {
        visit(link);
        link = s.links()[static_cast<uint32_t>(link)].Opp;
        if (link == first)
            return;
        if (!isLiveLink(s, link) || steps >= walkBound(s)) {
            assertFailed("The ring of links along the edge does not close", __FILE__, __LINE__,
                         "cx4::collectLinkFan", "Opp comes back to the Link");
            return;
        }
    }
}

// A link of the fan that has a face, found from a faceless start through the edges round
// the vertex; -1 when there is none.
int32_t findFacedLink(const CorvexSurface& s, int32_t start, int32_t vert)
{
    std::set<int32_t> edges{linkOrNone(s, start).Edge};
    while (true) {
        // The pass runs over a copy because edges grows inside it. Edges are only added, so an
        // unchanged size at the end means nothing new can be reached.
        const std::set<int32_t> pass = edges;
        for (const int32_t edge : pass) {
            int32_t found = -1;
            forEachRingLink(s, edge, [&](int32_t link) {
                const LinkData& data = s.links()[static_cast<uint32_t>(link)];
                // The ring walk cannot be stopped from inside, so later links are skipped once one
                // is found.
                if (found != -1)
                    return;
                if (data.Vert == vert && data.Face != -1) {
                    found = link;
                    return;
                }
                for (const int32_t neighbour : {data.Next, data.Prev}) {
                    const int32_t e = linkOrNone(s, neighbour).Edge;
                    if (edgeTouches(s, e, vert))
                        edges.insert(e);
                }
            });
            if (found != -1)
                return found;
        }
        if (edges.size() == pass.size())
            return -1;
    }
}

} // namespace

void collectLinkFan(const CorvexSurface& surface, int32_t link, std::set<int32_t>& out,
                    bool* manifold)
{
    const CorvexSurface& s = surface;
    const int32_t vert = linkOrNone(s, link).Vert;
    if (manifold)
        *manifold = true;

    bool hasFace = false;
    forEachRingLink(s, linkOrNone(s, link).Edge, [&](int32_t l) {
        hasFace = hasFace || s.links()[static_cast<uint32_t>(l)].Face != -1;
    });
    if (!hasFace) {
        // With no face to be found, the function returns with out untouched and manifold still
        // true.
        link = findFacedLink(s, link, vert);
        if (link == -1)
            return;
    }

    // An edge is marked when it is queued, so it is handled once however many faces lead to it.
    // The queue is walked by index and never popped, as it grows during the loop.
    std::set<int32_t> visited;
    mini_vector<int32_t, 32> queue;
    auto enqueue = [&](int32_t edge) {
        if (visited.insert(edge).second)
            queue.push_back(edge);
    };
    enqueue(linkOrNone(s, link).Edge);
    int32_t boundaryEdges = 0;
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const int32_t edge = queue[next];
        // Prev and Next also bring in edges away from the vertex: in a quad, the Next of a link
        // leaving vert starts at the far end. Dropping them here keeps the flood from spreading
        // over the whole mesh.
        if (edgeOrNone(s, edge).Link == -1 || !edgeTouches(s, edge, vert))
            continue;
        int32_t links = 0;
        int32_t faced = 0;
        forEachRingLink(s, edge, [&](int32_t l) {
            ++links;
            if (s.links()[static_cast<uint32_t>(l)].Face != -1)
                ++faced;
        });
        if (manifold) {
            const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
            // Two links leaving the same vertex run the same way along the edge, so their faces
            // are oriented against each other.
            if (links != 2 || first.Vert == linkOrNone(s, first.Opp).Vert)
                *manifold = false;
        }
        forEachRingLink(s, edge, [&](int32_t l) {
            const LinkData& data = s.links()[static_cast<uint32_t>(l)];
            if (data.Vert == vert)
                out.insert(l);
            if (data.Face != -1 && data.Prev != -1 && data.Next != -1) {
                enqueue(linkOrNone(s, data.Prev).Edge);
                enqueue(linkOrNone(s, data.Next).Edge);
            }
        });
        // One faceless link is enough to make a boundary edge. A vertex with a single quad has two
        // such edges, a closed fan none.
        if (faced < links)
            ++boundaryEdges;
    }
    if (manifold && boundaryEdges != 0 && boundaryEdges != 2)
        *manifold = false;
}

void collectLinkFans(const CorvexSurface& surface, int32_t vert, const std::set<int32_t>& links,
                     std::set<int32_t>& out, bool* manifold, bool* multiFan)
{
    std::set<int32_t> result;
    if (manifold)
        *manifold = true;
    int32_t fans = 0;
    for (const int32_t link : links) {
        // A link already in result belongs to a fan collected from an earlier link; taking it
        // again would repeat that work.
        if (result.count(link) || !isLiveLink(surface, link) ||
            surface.links()[static_cast<uint32_t>(link)].Vert != vert)
            continue;
        bool fanManifold = true;
        const std::size_t before = result.size();
        collectLinkFan(surface, link, result, &fanManifold);
        if (!fanManifold && manifold)
            *manifold = false;
        if (result.size() != before)
            ++fans;
    }
    if (multiFan)
        *multiFan = fans >= 2;
    // Built apart and moved in last, so out may be the very set passed as links.
    out = std::move(result);
}

} // namespace cx4
