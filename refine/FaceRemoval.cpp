// Face removal: one face, a set, and a set with its symmetric images.

#include "refine/MeshRemoval.h"

#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/ToIntSet.h"
#include "navigation/VertStar.h"
#include "refine/EditorMeshReads.h"
#include "refine/MeshRepairServices.h"
#include "refine/SymmetryServices.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <map>
#include <vector>

namespace cx4 {

namespace {

// Takes faces out of the mesh by making their links faceless, dropping the edges no face uses any
// longer, and then repairing boundary, vertex orientation and grips round the hole. The face's
// links, edges and vertex stars are read while it is still attached, since the later steps take
// them apart. A set goes one face at a time, so each removal works on the mesh the previous one
// left. With a symmetry active, a face goes together with its images, between clearing their
// reflections and updating the symmetries nearby.
std::set<int32_t> starLinksOf(const CorvexSurface& s, int32_t vert)
{
    const VertStar star(&s, vert);
    return toIntSet([&](std::set<int32_t>& out) { star.collectLinks(out); });
}

bool ringHasFace(const CorvexSurface& s, int32_t edge, int32_t face)
{
    for (const int32_t link : edgeRing(s, edge))
        if (s.links()[link].Face == face)
            return true;
    return false;
}

// A vertex on the boundary twice over outside the face would be two fans touching at one
// point once the face is gone.
bool wouldBeNonManifold(const CorvexSurface& s, int32_t vert, int32_t face)
{
    const VertStar star(&s, vert);
    const std::set<int32_t> edges = toIntSet([&](std::set<int32_t>& out) { star.collectEdges(out); });
    // With faces A, B, C, D round a vertex and A already gone, removing C counts two edges, A's
    // with B and A's with D. Removing B counts only A's edge with D, because the other one belongs
    // to B.
    int32_t count = 0;
    for (const int32_t edge : edges)
        if (isLiveEdge(s, edge) && !ringHasFace(s, edge, face) && ringHasFace(s, edge, -1))
            ++count;
    return count >= 2;
}

bool hasFacedLink(const CorvexSurface& s, int32_t edge)
{
    for (const int32_t link : edgeRing(s, edge))
        if (s.links()[link].Face != -1)
            return true;
    return false;
}

} // namespace

bool removeFace(CorvexSurface& s, TopologyManip& manip, int32_t face, bool wholeLoops)
{
    if (!isLiveFace(s, face))
        return false;
    manip.beginChange(kFaceRemoved);
    ChangeScope scope(manip);
    manip.logInt(face);

    std::vector<int32_t> links;
    IFace(&s, face).appendLinks(links);

    std::set<int32_t> poked;
    // This must run while the links still name the face, because the test leaves out the face's
    // own edges.
    for (const int32_t link : links) {
        const int32_t vert = s.links()[link].Vert;
        if (!isLiveVert(s, vert) || poked.count(vert) != 0 || !wouldBeNonManifold(s, vert, face))
            continue;
        manip.setPokePoint(vert, starLinksOf(s, vert));
        manip.setVertOrient(vert, -1, 6);
        poked.insert(vert);
    }

    std::vector<int32_t> edges;
    std::map<int32_t, std::set<int32_t>> stars; // the face's vertices and their links before
    for (const int32_t link : links) {
        const LinkData& data = s.links()[link];
        manip.logInt(link);
        manip.logInt(data.Edge);
        manip.logInt(data.Vert);
        edges.push_back(data.Edge);
        if (isLiveVert(s, data.Vert) && stars.count(data.Vert) == 0)
            stars[data.Vert] = starLinksOf(s, data.Vert);
    }
    manip.notifyChange();
    for (const int32_t vert : poked)
        logVertChange(s, manip, vert);

    for (const int32_t link : links)
        manip.setLinkFace(link, -1);

    // An edge shared with another face keeps a faced link and stays as boundary; one that was
    // boundary already has none left. The list is made before the repair, which can change the
    // rings. A face that uses an edge twice lists it twice, hence the live test before the
    // deletion.
    std::vector<int32_t> doomed;
    for (auto it = edges.rbegin(); it != edges.rend(); ++it)
        if (isLiveEdge(s, *it) && !hasFacedLink(s, *it))
            doomed.push_back(*it);

    std::set<int32_t> touched;
    repairBoundaryEdgesService(s, manip, std::set<int32_t>(edges.begin(), edges.end()), touched, wholeLoops);

    for (const int32_t edge : doomed) {
        if (!isLiveEdge(s, edge))
            continue;
        // The repair thins a faceless ring away; whatever it left goes with the edge.
        for (const int32_t link : edgeRing(s, edge)) {
            manip.detachLinkFromEdge(link);
            manip.deleteLink(link);
        }
        manip.deleteEdge(edge);
    }

    // Only a two-link ring with a faceless side gets 0.0, and an end condition already set is
    // kept.
    for (const int32_t edge : edges) {
        if (!isLiveEdge(s, edge))
            continue;
        const std::vector<int32_t> ring = edgeRing(s, edge);
        if (ring.size() == 2 && (s.links()[ring[0]].Face == -1 || s.links()[ring[1]].Face == -1) &&
            !s.hasEndCondition(edge))
            manip.setEndCondition(edge, 0.0);
    }

    // The links from before the cut serve as seeds. This precedes the grip pass, which reads the
    // orient link to find vertices that nothing leaves.
    for (const auto& [vert, seeds] : stars)
        if (isLiveVert(s, vert))
            repairVertOrientationService(s, manip, vert, seeds);

    FnGrip grips(s);
    for (const auto& entry : stars) {
        const int32_t vert = entry.first;
        if (!isLiveVert(s, vert))
            continue;
        // A poke point keeps its vertex even without an orient link.
        if (s.verts()[vert].OrientLink == -1 && !s.hasPokePoint(vert)) {
            // Nothing leaves the vertex any more: it goes with its grips.
            grips.removeCompoundGrip(manip, vert);
            grips.deleteGrip(manip, grips.getVertGrip(vert));
            manip.deleteVert(vert);
            continue;
        }
        if (grips.hasCompoundGrip(vert)) {
            grips.removeCompoundGrip(manip, vert);
            touched.insert(vert);
        }
    }

    manip.deleteFace(face);
    for (const int32_t vert : touched)
        if (isLiveVert(s, vert))
            logVertChange(s, manip, vert);
    return true;
}

void removeFaces(CorvexSurface& s, TopologyManip& manip, const std::set<int32_t>& faces, bool wholeLoops)
{
    for (const int32_t face : faces)
        removeFace(s, manip, face, wholeLoops);
}

void removeFacesSymmetric(CorvexSurface& s, TopologyManip& manip, const std::set<int32_t>& faces,
                          bool wholeLoops)
{
    if (!isAnySymmetryActive(s)) {
        removeFaces(s, manip, faces, wholeLoops);
        return;
    }
    std::set<int32_t> handled;
    // Images count as handled with their face: if 3 and 7 mirror each other and both are in the
    // set, 3 takes out both and 7 is skipped.
    for (const int32_t face : faces) {
        if (!isLiveFace(s, face) || handled.count(face) != 0)
            continue;
        std::vector<int32_t> images;
        collectSymmetricFaceImages(s, face, images);
        std::set<int32_t> group(images.begin(), images.end());
        group.insert(face);
        handled.insert(group.begin(), group.end());
        // Corners are gathered before the removal, which deletes the links they are read from.
        std::set<int32_t> corners;
        for (const int32_t g : group) {
            if (!isLiveFace(s, g))
                continue;
            std::vector<int32_t> links;
            IFace(&s, g).appendLinks(links);
            for (const int32_t link : links) {
                corners.insert(s.links()[link].Vert);
                clearVertReflectionsOf(manip, s.links()[link].Vert);
                clearEdgeReflectionsOf(manip, s.links()[link].Edge);
            }
            clearFaceReflectionsOf(manip, g);
        }
        removeFaces(s, manip, group, wholeLoops);
        updateSymmetriesNearAfterEdit(manip, corners);
    }
}

} // namespace cx4
