/*
 * Answers which faces and star vertices lie near one another by joining the star cache of the
 * surface's extension with walks over the mesh links. Questions by vertex or face go straight to
 * the cache. Those by edge or grip find a start link, walk the ring round the edge or the grip's
 * vertex, and ask the cache about the faces met there. Settling can change the cache, so even the
 * yes-or-no questions take a mutable surface.
 */
#include "bfun/StarQueries.h"

#include "bfun/ExBFun.h"
#include "foundation/Assert.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <functional>

namespace cx4 {

namespace {

StarCache& settledStarCache(Geometry& surface)
{
    StarCache& cache = requireBFunExtension(surface).starCache();
    cache.updatePending();
    return cache;
}

// Visits the links of a ring (round a vertex through Opp(Prev), or round an edge through Opp)
// from start until it closes, at most once per link slot; stops early when visit says so.
// A ring that does not close ends with a report.
bool anyLinkOfRing(const CorvexSurface& surface, int32_t start, bool aroundVertex,
                   const std::function<bool(const LinkData&)>& visit)
{
    int32_t link = start;
    // The bound also ends a walk that falls into a loop not containing start, which the test
    // against start alone would never stop.
    for (int64_t steps = 0; steps <= walkBound(surface); ++steps) {
        if (!isLiveLink(surface, link)) {
            assertFailed("A ring of links does not close", __FILE__, __LINE__, "cx4::anyLinkOfRing",
                         "isLiveLink(link)");
            return false;
        }
        // data refers into the surface's own link array and is read again after visit returns, so
        // a visitor must not add or remove links.
        const LinkData& data = surface.links()[static_cast<uint32_t>(link)];
        if (visit(data))
            return true;
        link = aroundVertex ? linkOrNone(surface, data.Prev).Opp : data.Opp;
        if (link == start)
            return false;
    }
    assertFailed("A ring of links does not close", __FILE__, __LINE__, "cx4::anyLinkOfRing",
                 "steps <= link count");
    return false;
}

// The cast turns a face of -1 into the key 4294967295, not into the index of a low-numbered face.
uint32_t faceKey(int32_t face) { return static_cast<uint32_t>(face); }

} // namespace

void updateStarPending(Geometry& surface) { settledStarCache(surface); }

void gatherStarEntriesOfVert(Geometry& surface, uint32_t vert, std::set<uint32_t>& out)
{
    StarCache& cache = settledStarCache(surface);
    if (!cache.hasStarFaces(vert))
        cache.computeStarEntry(vert);
    cache.gatherStarFaces(vert, out);
}

void gatherStarEntriesOfFace(Geometry& surface, uint32_t face, std::set<uint32_t>& out)
{
    settledStarCache(surface).gatherFaceStars(face, out);
}

bool isStarFace(Geometry& surface, uint32_t face)
{
    return settledStarCache(surface).hasFaceStars(face);
}

bool hasStarEntry(Geometry& surface, uint32_t vert)
{
    return settledStarCache(surface).hasStarFaces(vert);
}

bool edgeTouchesStarFace(Geometry& surface, uint32_t edge)
{
    const CorvexSurface& mesh = asSurface(surface);
    const int32_t start = edgeOrNone(mesh, static_cast<int32_t>(edge)).Link;
    // An edge without a link is a plain no; handed to the walk, -1 would be reported as an
    // unclosed ring.
    if (start == -1)
        return false;
    return anyLinkOfRing(mesh, start, false, [&](const LinkData& link) {
        return settledStarCache(surface).hasFaceStars(faceKey(link.Face));
    });
}

void gatherStarEntriesAlongEdge(Geometry& surface, uint32_t edge, std::set<uint32_t>& out)
{
    const CorvexSurface& mesh = asSurface(surface);
    const int32_t start = edgeOrNone(mesh, static_cast<int32_t>(edge)).Link;
    if (start == -1)
        return;
    // Returning false keeps the walk going round the whole ring, and the set merges a star vertex
    // found from several sides.
    anyLinkOfRing(mesh, start, false, [&](const LinkData& link) {
        settledStarCache(surface).gatherFaceStars(faceKey(link.Face), out);
        return false;
    });
}

bool gripTouchesStarFace(Geometry& surface, uint32_t grip)
{
    const CorvexSurface& mesh = asSurface(surface);
    const int32_t vert = FnGrip(surface).getGripVert(static_cast<int32_t>(grip));
    // Tested before the vertex indexes verts(), because the cast would turn a negative number into
    // a huge index.
    if (!isLiveVert(mesh, vert))
        return false;
    const int32_t start = mesh.verts()[static_cast<uint32_t>(vert)].OrientLink;
    if (start == -1)
        return false;
    return anyLinkOfRing(mesh, start, true, [&](const LinkData& link) {
        return settledStarCache(surface).hasFaceStars(faceKey(link.Face));
    });
}

void getStarVerts(Geometry& surface, std::vector<uint32_t>& out)
{
    requireBFunExtension(surface).starCache().getStarVerts(out);
}

} // namespace cx4
