/*
 * Turns one changed face, edge or vertex into change records for it and its neighbours, each
 * begun, filled and announced in turn through the TopologyManip. The surface is only read:
 * neighbours are found by following Opp, Prev and Next from link to link, and the changed element
 * is logged before them. The walks coded here are bounded by the surface's link count, so a
 * damaged ring ends instead of looping for ever.
 */
#include "surface/ChangeNotices.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/ScratchVector.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceServices.h"
#include "surface/TopologyManip.h"

#include <set>
#include <string>
#include <vector>

namespace cx4 {

namespace {

constexpr int32_t kGripExtensionId = 0;

// The order of the calls matters: the record must hold its index before notifyChange announces it
// to the extensions.
void logOne(TopologyManip& manip, int32_t type, int32_t index)
{
    manip.beginChange(type);
    manip.logInt(index);
    manip.notifyChange();
}

bool isLink(const CorvexSurface& s, int32_t link)
{
    return link >= 0 && static_cast<uint64_t>(link) < s.links().size();
}

bool isEdge(const CorvexSurface& s, int32_t edge)
{
    return edge >= 0 && static_cast<uint64_t>(edge) < s.edges().size();
}

void reportBrokenWalk(const char* function)
{
    assertFailed("The walk round the vertex does not close", __FILE__, __LINE__, function,
                 "steps <= link count");
}

// The links leaving a vertex with a regular orientation, turning from its OrientLink to
// Opp(Prev(link)). At a boundary the fan is open: the walk then also turns back from the
// OrientLink (Next(Opp(link))) so that every link of the fan is met. Into result, which
// comes empty.
void compassLinks(const CorvexSurface& s, int32_t vert, std::vector<int32_t>& result)
{
    const int32_t start = s.verts()[vert].OrientLink;
    if (!isLink(s, start))
        return;
    const uint64_t bound = s.links().size();
    bool closed = false;
    int32_t link = start;
    while (true) {
        result.push_back(link);
        const int32_t prev = s.links()[link].Prev;
        const int32_t next = isLink(s, prev) ? s.links()[prev].Opp : -1;
        // A missing neighbour, or a link that leaves another vertex, marks the open end of the
        // fan.
        if (!isLink(s, next) || s.links()[next].Vert != vert)
            break;
        if (next == start) {
            closed = true;
            break;
        }
        // A walk that never comes back to start is cut off once it holds more links than the
        // surface has; the links gathered so far stay in result.
        if (result.size() > bound) {
            reportBrokenWalk("cx4::logVertChange");
            return;
        }
        link = next;
    }
    // A closed fan already holds each of its links; turning back as well would list them twice.
    if (closed)
        return;
    link = start;
    while (true) {
        const int32_t opp = s.links()[link].Opp;
        const int32_t back = isLink(s, opp) ? s.links()[opp].Next : -1;
        if (!isLink(s, back) || s.links()[back].Vert != vert || back == start)
            break;
        if (result.size() > bound) {
            reportBrokenWalk("cx4::logVertChange");
            break;
        }
        result.push_back(back);
        link = back;
    }
}

// Whether link has the lowest index of the ring of links along its edge.
bool lowestOfRing(const CorvexSurface& s, int32_t link)
{
    // Follows Opp until it returns to link or runs off the surface's links. With links 4 and 9 on
    // one edge, 4 meets only 9 and answers true, while 9 meets 4 and answers false.
    int32_t current = s.links()[link].Opp;
    for (uint64_t steps = 0; steps < s.links().size(); ++steps) {
        if (!isLink(s, current) || current == link)
            return true;
        if (current < link)
            return false;
        current = s.links()[current].Opp;
    }
    return true;
}

} // namespace

void logFaceChange(TopologyManip& manip, int32_t face) { logOne(manip, kFaceChanged, face); }

std::vector<int32_t> facesAlongEdge(const CorvexSurface& surface, int32_t edge)
{
    std::vector<int32_t> faces;
    if (!isEdge(surface, edge))
        return faces;
    const int32_t first = surface.edges()[edge].Link;
    int32_t link = first;
    for (uint64_t steps = 0; isLink(surface, link); ++steps) {
        if (steps > surface.links().size()) {
            assertFailed("The ring of links along the edge does not close", __FILE__, __LINE__,
                         "cx4::logEdgeChange", "steps <= link count");
            break;
        }
        const LinkData& data = surface.links()[link];
        // Boundary links carry Face -1 and add nothing; a face that meets the edge from both sides
        // is listed twice.
        if (data.Face != -1)
            faces.push_back(data.Face);
        // The ring is closed when Opp leads back to the first link of the link's own edge; first
        // stands in when that edge index is invalid.
        const int32_t ringStart = isEdge(surface, data.Edge) ? surface.edges()[data.Edge].Link : first;
        if (data.Opp == ringStart)
            break;
        link = data.Opp;
    }
    return faces;
}

void logEdgeChange(const CorvexSurface& surface, TopologyManip& manip, int32_t edge)
{
    if (!isEdge(surface, edge))
        throw cxex("There is no edge " + std::to_string(edge), cxex::InvalidIndex);
    // The faces are collected before the edge is announced, so the list does not depend on what
    // the extensions do on hearing of it.
    const std::vector<int32_t> faces = facesAlongEdge(surface, edge);
    logOne(manip, kEdgeChanged, edge);
    for (const int32_t face : faces)
        logOne(manip, kFaceChanged, face);
}

void logVertChange(const CorvexSurface& surface, TopologyManip& manip, int32_t vert)
{
    if (vert < 0 || static_cast<uint64_t>(vert) >= surface.verts().size())
        throw cxex("There is no vertex " + std::to_string(vert), cxex::InvalidIndex);

    ScratchVector<int32_t> gripList;
    std::vector<int32_t>& grips = *gripList;
    // Without a grip extension the vertex has no grips to list.
    if (surface.findExtension(kGripExtensionId))
        collectVertGrips(surface, vert, grips);
    manip.beginChange(kVertChanged);
    manip.logInt(vert);
    for (const int32_t grip : grips)
        manip.logInt(grip);
    manip.notifyChange();

    const VertData data = surface.verts()[vert];
    if (data.OrientDirection != INVALID_DIRECTION) {
        ScratchVector<int32_t> linkList;
        compassLinks(surface, vert, *linkList);
        // A closed fan of four links, each with a face, gives four edge and four face records,
        // alternating.
        for (const int32_t link : *linkList) {
            const LinkData& l = surface.links()[link];
            logOne(manip, kEdgeChanged, l.Edge);
            if (l.Face != -1)
                logOne(manip, kFaceChanged, l.Face);
        }
        return;
    }

    // A star vertex or a poke point.
    ScratchVector<int32_t> linkList;
    std::vector<int32_t>& links = *linkList;
    // Without an OrientLink the vertex may be a poke point, whose links the surface keeps in a
    // table; if it is not there, links stays empty and the vertex record is the only one logged.
    if (data.OrientLink == -1) {
        const auto found = surface.pokePoints().find(static_cast<uint32_t>(vert));
        if (found != surface.pokePoints().end())
            links.assign(found->second.begin(), found->second.end());
    } else {
        collectVertStarLinks(surface, vert, links);
    }
    for (const int32_t link : links)
        if (isLink(surface, link) && surface.links()[link].Face != -1)
            logOne(manip, kFaceChanged, surface.links()[link].Face);
    // Links that share an edge must not announce it repeatedly: take accepts only the lowest link
    // of a ring, and taken drops an edge reached a second time. The vector keeps the order in
    // which the edges were met, which the set alone would lose to sorting.
    std::set<int32_t> taken;
    std::vector<int32_t> edges;
    auto take = [&](int32_t link) {
        if (!isLink(surface, link) || !lowestOfRing(surface, link))
            return;
        const int32_t edge = surface.links()[link].Edge;
        if (taken.insert(edge).second)
            edges.push_back(edge);
    };
    for (const int32_t link : links) {
        if (!isLink(surface, link))
            continue;
        take(link);
        take(surface.links()[link].Prev);
    }
    for (const int32_t edge : edges)
        logOne(manip, kEdgeChanged, edge);
}

} // namespace cx4
