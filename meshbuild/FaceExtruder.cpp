/*
 * Extrudes faces by lifting each one onto new vertices at the old positions and putting a ring of
 * quads between the old and new edges. extrudeFaces splits the faces into edge-connected regions;
 * within a region each face is extruded alone, then the copies of a shared vertex are welded and
 * the walls between neighbours removed. mVertSources, from new vertex to source, ties the steps
 * together: extrudeFace fills it, and the welding and the final boundary pass read it. The copied
 * edges are read back from the change log, so one manip must serve the whole run.
 */
#include "meshbuild/FaceExtruder.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "meshbuild/MeshBuildServices.h"
#include "meshbuild/MeshBuilder.h"
#include "navigation/EdgeLinkIterator.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertEdges.h"
#include "navigation/VertStar.h"
#include "refine/MeshRemoval.h"
#include "refine/SymmetryServices.h"
#include "repair/BoundaryGaps.h"
#include "repair/TopologyRepair.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <string>

namespace cx4 {

namespace {

// The link must exist: the cast would turn -1 into a huge index. linkOrNone is used where a link
// may be absent.
const LinkData& linkOf(const CorvexSurface& s, int32_t link) { return s.links()[static_cast<uint32_t>(link)]; }

std::vector<int32_t> faceLinks(const CorvexSurface& s, int32_t face)
{
    std::vector<int32_t> links;
    IFace(&s, face).appendLinks(links);
    return links;
}

// The regions that are symmetric images of one another joined: a region meeting the images of
// another grows over edges of two links into those images, and the later of the two goes.
void joinImageRegions(const CorvexSurface& s, std::vector<std::set<int32_t>>& regions)
{
    std::vector<int32_t> images;
    std::vector<int32_t> links;
    for (size_t k = 0; k < regions.size(); ++k) {
        for (size_t l = 0; l < regions.size();) {
            if (l == k) {
                ++l;
                continue;
            }
            // Holds the images of region l's faces, the one place into which region k may grow.
            std::set<int32_t> w;
            for (const int32_t face : regions[l]) {
                images.clear();
                collectSymmetricFaceImages(s, face, images);
                w.insert(images.begin(), images.end());
            }
            std::set<int32_t> grown = regions[k];
            // Without a face in common the two regions are not images of one another, and both
            // stay as they are.
            if (std::none_of(grown.begin(), grown.end(), [&](int32_t face) { return w.count(face) != 0; })) {
                ++l;
                continue;
            }
            // Each pass adds a face of w or ends, so the growth ends within |w| passes.
            std::set<int32_t> frontier = grown;
            while (!frontier.empty()) {
                std::set<int32_t> added;
                for (const int32_t face : frontier) {
                    for (const int32_t link : faceLinks(s, face)) {
                        const int32_t edge = linkOf(s, link).Edge;
                        links.clear();
                        EdgeLinkIterator(&s, edge).appendEdgeRing(links);
                        if (links.size() != 2)
                            continue;
                        const int32_t across = faceAcrossEdge(s, edge, face);
                        if (across != -1 && grown.count(across) == 0 && w.count(across) != 0) {
                            grown.insert(across);
                            added.insert(across);
                        }
                    }
                }
                frontier.swap(added);
            }
            // The joined region stays at the lower index. With k = 3 and l = 1, region 1 takes the
            // grown set, region 3 is erased, and the scan goes on with k = 1 and l = 2, so the
            // regions between are compared with the grown set.
            if (l < k) {
                regions[l] = std::move(grown);
                regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(k));
                k = l;
                l = l + 1;
            } else {
                regions[k] = std::move(grown);
                // The erase moves the following region to index l, so l is not advanced.
                regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(l));
            }
        }
    }
}

} // namespace

// Looks at two links at most: the edge's first link and, when that one belongs to face, its Opp.
// Further links on the edge are not seen. joinImageRegions reads -1 as no face across.
int32_t faceAcrossEdge(const CorvexSurface& s, int32_t edge, int32_t face)
{
    const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
    return first.Face != face ? first.Face : linkOrNone(s, first.Opp).Face;
}

void FaceExtruder::extrudeFaces(TopologyManip& manip, const std::set<int32_t>& faces)
{
    const CorvexSurface& s = *mSurface;
    // Every face is checked before the first change, so a bad one throws while the surface is
    // still as it was.
    for (const int32_t face : faces)
        if (!isLiveFace(s, face) || faceLinks(s, face).size() < 3)
            throw cxex("The face " + std::to_string(face) + " cannot be extruded: it is not a face of the surface",
                       cxex::InvalidInput);

    // Edge-connected regions, each grown from its smallest face.
    std::vector<std::set<int32_t>> regions;
    std::set<int32_t> remaining = faces;
    // The set is ordered, so the regions come out by their smallest face whatever order the caller
    // added them in. For faces 1, 2 and 5, with 1 and 2 sharing an edge, they are {1, 2} and {5}.
    while (!remaining.empty()) {
        std::vector<int32_t> stack{*remaining.begin()};
        remaining.erase(remaining.begin());
        std::set<int32_t> region;
        while (!stack.empty()) {
            const int32_t face = stack.back();
            stack.pop_back();
            region.insert(face);
            for (const int32_t link : faceLinks(s, face)) {
                const int32_t across = faceAcrossEdge(s, linkOf(s, link).Edge, face);
                // The erase succeeds once per face, which keeps a face from being stacked twice
                // and skips neighbours that were not asked for.
                if (remaining.erase(across) != 0)
                    stack.push_back(across);
            }
        }
        regions.push_back(std::move(region));
    }
    if (isAnySymmetryActive(s))
        joinImageRegions(s, regions);

    // The interval is measured as each region's turn comes, so it sees the mesh as the regions
    // before it left it.
    for (const std::set<int32_t>& region : regions)
        extrudeRegion(manip, std::set<int32_t>(region), sideInterval(region));

    // A border vertex of an extruded face now has the walls where the face was: its boundary
    // gap shrinks by what they add, or it would become a border star whose compass no blending
    // function fills (points of weight 0 on the faces round it).
    std::set<int32_t> sources;
    // Several copies of one vertex fall together here, so each source is passed on once.
    for (const auto& entry : mVertSources)
        sources.insert(entry.second);
    regularizeBoundaryOffsets(manip, sources);
}

// Averages the knot intervals of the edges at both ends of each border edge of the region. An edge
// counts each time it is met: a lone quad with sides 1, 2, 1, 2 visits each corner twice, which
// gives 24 over 16 edges, or 1.5.
double FaceExtruder::sideInterval(const std::set<int32_t>& region) const
{
    const CorvexSurface& s = *mSurface;
    double sum = 0.0;
    int64_t count = 0;
    std::set<int32_t> ownEdges;
    std::vector<int32_t> endEdges;
    for (const int32_t face : region) {
        for (const int32_t link : faceLinks(s, face)) {
            const int32_t edge = linkOf(s, link).Edge;
            ownEdges.insert(edge);
            if (region.count(faceAcrossEdge(s, edge, face)) != 0)
                continue;
            // An edge stores no vertices; its ends are the vertex of its first link and the vertex
            // of the link after that one.
            const int32_t first = s.edges()[static_cast<uint32_t>(edge)].Link;
            for (const int32_t end : {linkOf(s, first).Vert, linkOf(s, linkOf(s, first).Next).Vert}) {
                endEdges.clear();
                VertEdges(&s, end).appendEdges(endEdges);
                for (const int32_t e : endEdges) {
                    sum += s.edges()[static_cast<uint32_t>(e)].KnotInterval;
                    ++count;
                }
            }
        }
    }
    if (count != 0)
        return sum / static_cast<double>(count);
    // A whole closed component has no border: its own edges set the scale.
    for (const int32_t edge : ownEdges) {
        sum += s.edges()[static_cast<uint32_t>(edge)].KnotInterval;
        ++count;
    }
    // Without a single edge to measure, 1.0 avoids a division by zero.
    return count != 0 ? sum / static_cast<double>(count) : 1.0;
}

void FaceExtruder::extrudeRegion(TopologyManip& manip, const std::set<int32_t>& region, double sideInterval)
{
    if (isAnySymmetryActive(*mSurface))
        extrudeRegionSymmetricService(*this, manip, region, sideInterval);
    else
        extrudeRegionPlain(manip, region, sideInterval);
}

void FaceExtruder::extrudeRegionPlain(TopologyManip& manip, const std::set<int32_t>& region, double sideInterval)
{
    std::map<int32_t, int32_t> aside;
    // The copies made by earlier regions are set aside, so the weld groups below are formed from
    // this region's copies alone; they are put back once the groups are known.
    aside.swap(mVertSources);
    // Faces are extruded one by one even where they adjoin, so a shared edge gets a wall from each
    // side. The weld brings these together, and the loop over mergedFaces() removes them.
    for (const int32_t face : region)
        extrudeFace(manip, face, sideInterval);
    std::vector<std::vector<int32_t>> groups;
    // All groups are collected before the first weld, while each copy still has the star that
    // extrudeFace gave it.
    collectWeldGroups(manip, mVertSources, groups);
    mVertSources.insert(aside.begin(), aside.end());

    for (const std::vector<int32_t>& group : groups) {
        MeshBuilder builder(*mSurface);
        builder.setSolveRings(mSolveRings);
        builder.setWholeLoopRepair(mWholeLoops);
        Point<3, double, 1> mean{0.0, 0.0, 0.0, 0.0};
        builder.weldVertGroup(manip, group, mean);
        // The first vertex of the group keeps its entry and stands for the rest, so the map holds
        // no entry for a vertex that was welded away.
        for (size_t i = 1; i < group.size(); ++i)
            mVertSources.erase(group[i]);
        // The walls the weld laid on one another were merged into these: both sides go.
        for (const int32_t wall : builder.mergedFaces())
            removeFace(*mSurface, manip, wall, mWholeLoops);
    }
}

void FaceExtruder::collectWeldGroups(TopologyManip& manip, const std::map<int32_t, int32_t>& sources,
                                     std::vector<std::vector<int32_t>>& groups) const
{
    const CorvexSurface& s = *mSurface;
    std::map<int32_t, int32_t> edgeSource;
    // Reads the log from its start. A kEdgeCopied record holds the source edge and then the copy,
    // so this order has to match the two logInt calls in extrudeFace.
    for (ChangeCursor cursor(&manip, 0, -1, false); !cursor.atEnd(); cursor.next()) {
        if (cursor.type() != kEdgeCopied)
            continue;
        const int32_t source = cursor.currentInt();
        cursor.nextInt();
        if (source != -1)
            edgeSource[cursor.currentInt()] = source;
    }

    std::map<int32_t, std::vector<int32_t>> copies;
    std::map<int32_t, std::set<int32_t>> copiedEdges;
    for (const auto& [vert, source] : sources) {
        // Gathers the copies under their source vertex, and for each copy the source edges of the
        // copied edges in its star. Two copies belong together when these sets meet.
        copies[source].push_back(vert);
        std::set<int32_t>& edges = copiedEdges[vert];
        const VertStar star(&s, vert);
        for (int32_t i = 0; i < star.size(); ++i) {
            const auto found = edgeSource.find(linkOf(s, star.linkAt(i)).Edge);
            if (found != edgeSource.end())
                edges.insert(found->second);
        }
    }

    auto share = [](const std::set<int32_t>& a, const std::set<int32_t>& b) {
        // Both sets are sorted, so one pass is enough: for {2, 5, 9} and {3, 5} it steps past 2
        // and 3 and stops at 5.
        for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
            if (*i == *j)
                return true;
            *i < *j ? ++i : ++j;
        }
        return false;
    };
    for (const auto& [source, c] : copies) {
        // Classes of copies joined through a common source edge; every class's member set is
        // the whole set of classes joined to it so far.
        std::vector<int32_t> cls(c.size(), -1);
        std::vector<std::set<int32_t>> members;
        for (size_t t = 0; t < c.size(); ++t) {
            for (size_t u = t + 1; u < c.size(); ++u) {
                if (!share(copiedEdges[c[t]], copiedEdges[c[u]]))
                    continue;
                // The first shared edge opens a class for both copies, so a class has at least two
                // members. A copy without a class later takes the other's.
                if (cls[t] == -1 && cls[u] == -1) {
                    const auto k = static_cast<int32_t>(members.size());
                    members.push_back({k});
                    cls[t] = cls[u] = k;
                } else if (cls[t] == -1) {
                    cls[t] = cls[u];
                } else if (cls[u] == -1) {
                    cls[u] = cls[t];
                } else {
                    // The union goes into every class on either side, so joined classes hold equal
                    // sets: {0} and {1} both become {0, 1}. The loops run over copies because the
                    // inserts change the very sets they came from.
                    const std::set<int32_t> ofU = members[static_cast<size_t>(cls[u])];
                    for (const int32_t k : std::set<int32_t>(members[static_cast<size_t>(cls[t])]))
                        members[static_cast<size_t>(k)].insert(ofU.begin(), ofU.end());
                    const std::set<int32_t> ofT = members[static_cast<size_t>(cls[t])];
                    for (const int32_t k : std::set<int32_t>(members[static_cast<size_t>(cls[u])]))
                        members[static_cast<size_t>(k)].insert(ofT.begin(), ofT.end());
                }
            }
        }
        for (size_t i = 0; i < members.size(); ++i) {
            // Joined classes have equal sets, and the one with the lowest number speaks for all:
            // with {0, 1} in classes 0 and 1, class 0 gives the group and class 1 is passed over.
            if (*members[i].begin() != static_cast<int32_t>(i))
                continue;
            std::vector<int32_t> group;
            // A copy still at -1 shares no source edge with another and joins no group, so faces
            // that meet at just one vertex keep separate copies of it.
            for (size_t t = 0; t < c.size(); ++t)
                if (cls[t] != -1 && members[i].count(cls[t]) != 0)
                    group.push_back(c[t]);
            groups.push_back(std::move(group));
        }
    }
}

void FaceExtruder::extrudeFace(TopologyManip& manip, int32_t face, double sideInterval)
{
    CorvexSurface& s = *mSurface;
    // The record with the face and the side interval is logged and announced before the topology
    // changes.
    manip.beginChange(kFaceCopied);
    ChangeScope scope(manip);
    manip.logInt(face);
    manip.logDouble(sideInterval);
    manip.notifyChange();

    // Taken once, before any link changes. These links stay with the face and move up with it,
    // while the new links B take over the old vertices and edges.
    const std::vector<int32_t> L = faceLinks(s, face);
    const size_t n = L.size();
    std::vector<int32_t> V(n), E(n), B(n), NV(n), T(n), A(n), S(n);
    for (size_t i = 0; i < n; ++i) {
        V[i] = linkOf(s, L[i]).Vert;
        E[i] = linkOf(s, L[i]).Edge;
        logVertChange(s, manip, V[i]);
    }

    // Bottom links take the face's place on its old edges.
    for (size_t i = 0; i < n; ++i) {
        B[i] = manip.createLink();
        if (linkOf(s, B[i]).Vert != V[i])
            manip.setLinkVert(B[i], V[i]);
        // Holds until the wall exists; the wall loop then gives the link to its side quad.
        manip.setLinkFace(B[i], face);
        manip.attachLinkToEdge(E[i], B[i]);
    }

    // New vertices at the old positions, and the top edges the face moves onto.
    FnGrip grips(s);
    for (size_t i = 0; i < n; ++i) {
        NV[i] = manip.createVert();
        mVertSources[NV[i]] = V[i];
        if (grips.hasCompoundGrip(V[i]))
            grips.removeCompoundGrip(manip, V[i]);
        int32_t grip = -1;
        grips.createGripForVert(manip, grips.getVertPosition(V[i]), NV[i], grip);
        if (grips.hasCompoundGrip(NV[i]))
            grips.removeCompoundGrip(manip, NV[i]);
        // The face's own link changes its vertex here and its edge below, so the extruded face
        // keeps its index and its links.
        manip.setLinkVert(L[i], NV[i]);
        manip.setVertOrient(NV[i], L[i], 0);
        T[i] = manip.createEdge();
        // Tells the extensions that follow the log that T[i] copies E[i] (user knots follow).
        manip.beginChange(kEdgeCopied);
        manip.logInt(linkOf(s, B[i]).Edge);
        manip.logInt(T[i]);
        manip.notifyChange();
        // The interval has to be read before L[i] is attached to T[i], while the link still names
        // the old edge.
        manip.setInterval(T[i], s.edges()[static_cast<uint32_t>(linkOf(s, L[i]).Edge)].KnotInterval);
        manip.attachLinkToEdge(T[i], L[i]);
    }

    // A side quad per corner: V[i], V[i+1], V'[i+1], V'[i].
    std::set<int32_t> deferred;
    for (size_t i = 0; i < n; ++i) {
        // Wraps round, so the last wall ends at the first corner: for a quad, i = 3 gives j = 0.
        const size_t j = (i + 1) % n;
        // A[i] runs up from V[j], b runs back along the top edge against L[i], and c runs down
        // from NV[i] to close the quad at B[i].
        A[i] = manip.createLink();
        const int32_t b = manip.createLink();
        const int32_t c = manip.createLink();
        const int32_t side = manip.createFace();
        manip.setFaceOrigin(side, B[i]);
        manip.setNextLink(B[i], A[i]);
        manip.setNextLink(A[i], b);
        manip.setNextLink(b, c);
        manip.setNextLink(c, B[i]);
        manip.setPrevLink(B[i], c);
        manip.setPrevLink(c, b);
        manip.setPrevLink(b, A[i]);
        manip.setPrevLink(A[i], B[i]);
        for (const int32_t link : {B[i], A[i], b, c})
            manip.setLinkFace(link, side);
        manip.setLinkVert(A[i], V[j]);
        manip.setLinkVert(b, NV[j]);
        manip.setLinkVert(c, NV[i]);
        const VertData& old = s.verts()[static_cast<uint32_t>(V[j])];
        // A vertex with an orientation keeps its direction but refers to the wall's link from now
        // on. One without is put off until all walls stand, and the set lists it once.
        if (old.OrientLink == -1)
            deferred.insert(V[j]);
        else
            manip.setVertOrient(V[j], A[i], old.OrientDirection);
        // Clears the valence offset bits on the wall's four links and leaves their other flags as
        // they are.
        for (const int32_t link : {B[i], A[i], b, c})
            manip.setLinkFlags(link, linkOf(s, link).Flags & ~kValenceOffsetMask);
        manip.attachLinkToEdge(T[i], b);
        S[i] = manip.createEdge();
        manip.attachLinkToEdge(S[i], c);
        // Side edge S[i] is shared by c of wall i and A of the wall before. S[0] has no wall
        // before it yet, so it waits for the last one: with four sides, A[3] joins it at i = 3.
        if (i > 0)
            manip.attachLinkToEdge(S[i], A[i - 1]);
        if (i + 1 == n)
            manip.attachLinkToEdge(S[0], A[i]);
        manip.setInterval(S[i], sideInterval);
    }

    // Runs after the loop, when the ring of walls is closed and each side edge has both of its
    // links.
    for (const int32_t vert : deferred)
        TopologyRepair(s).repairVertOrientation(manip, vert, {});
    scope.end(false);
}

void FaceExtruder::extrudeFaceSymmetric(TopologyManip& manip, int32_t face, double sideInterval)
{
    if (isAnySymmetryActive(*mSurface))
        extrudeFaceSymmetricService(*this, manip, face, sideInterval);
    else
        extrudeFace(manip, face, sideInterval);
}

} // namespace cx4
