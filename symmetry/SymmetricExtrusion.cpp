// Face extrusion under an active symmetry: every face of a region is extruded at all of its
// images, the new elements are made reflection partners, the walls between neighbouring
// extruded faces go at every image and the copies of shared vertices are welded with a weld
// repeated at the images. Installed for meshbuild/'s FaceExtruder from here.
#include "meshbuild/MeshBuildServices.h"

#include "meshbuild/FaceExtruder.h"
#include "meshbuild/MeshBuilder.h"
#include "navigation/EdgeLinkIterator.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertEdges.h"
#include "refine/MeshRemoval.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/SymmetricEdit.h"
#include "symmetry/SymmetricImages.h"
#include "symmetry/SymmetryUpkeepBatch.h"

#include <algorithm>

namespace cx4 {

namespace {

std::vector<int32_t> faceLinks(const CorvexSurface& s, int32_t face)
{
    std::vector<int32_t> links;
    IFace(&s, face).appendLinks(links);
    return links;
}

// The end of the edge that is not vert: its first link's vertex, or that link's Next's.
int32_t otherEnd(const CorvexSurface& s, int32_t edge, int32_t vert)
{
    const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
    return first.Vert != vert ? first.Vert : linkOrNone(s, first.Next).Vert;
}

bool touchesPlane(const CorvexSurface& s, FnSymmetry& fn, int32_t face)
{
    int32_t copy = face;
    if (fn.isFaceOnSymmetryPlane(copy))
        return true;
    for (const int32_t link : faceLinks(s, face)) {
        int32_t edge = linkOrNone(s, link).Edge;
        if (fn.isEdgeOnSymmetryPlane(edge, true))
            return true;
    }
    return false;
}

// The walls between neighbouring extruded faces: wall quads whose sides both join a group's
// copies to an end they share, and that have a wall across one of their other edges.
std::set<int32_t> innerWalls(const CorvexSurface& s, const std::vector<std::vector<int32_t>>& groups)
{
    std::set<int32_t> sideEdges;
    std::vector<int32_t> edges;
    for (const std::vector<int32_t>& group : groups) {
        std::set<int32_t> met, shared;
        for (const int32_t member : group) {
            edges.clear();
            VertEdges(&s, member).appendEdges(edges);
            for (const int32_t edge : edges)
                if (const int32_t end = otherEnd(s, edge, member); !met.insert(end).second)
                    shared.insert(end);
        }
        for (const int32_t member : group) {
            edges.clear();
            VertEdges(&s, member).appendEdges(edges);
            for (const int32_t edge : edges)
                if (shared.count(otherEnd(s, edge, member)) != 0)
                    sideEdges.insert(edge);
        }
    }
    std::set<int32_t> walls;
    std::vector<int32_t> ring;
    for (const int32_t edge : sideEdges) {
        ring.clear();
        EdgeLinkIterator(&s, edge).appendEdgeRing(ring);
        for (const int32_t link : ring) {
            const int32_t face = linkOrNone(s, link).Face;
            if (face == -1)
                continue;
            IFace walk(&s, face);
            if (walk.seekEdge(edge) && sideEdges.count(walk.getEdgeIndex(2)) != 0)
                walls.insert(face);
        }
    }
    std::set<int32_t> inner;
    for (const int32_t wall : walls) {
        for (const int32_t link : faceLinks(s, wall)) {
            const int32_t edge = linkOrNone(s, link).Edge;
            if (sideEdges.count(edge) == 0 && walls.count(faceAcrossEdge(s, edge, wall)) != 0) {
                inner.insert(wall);
                break;
            }
        }
    }
    return inner;
}

void extrudeFaceSymmetric(FaceExtruder& extruder, TopologyManip& manip, int32_t face, double sideInterval)
{
    CorvexSurface& s = extruder.surface();
    FnSymmetry fn(s);
    if (!fn.isSymmetryActive(0)) {
        extruder.extrudeFace(manip, face, sideInterval);
        return;
    }
    // The flag: the face's smallest edge met at one of its links only, and that edge's vertex.
    std::set<int32_t> once;
    for (const int32_t link : faceLinks(s, face)) {
        const int32_t edge = linkOrNone(s, link).Edge;
        if (!once.insert(edge).second)
            once.erase(edge);
    }
    const int32_t flagEdge = once.empty() ? -1 : *once.begin();
    const int32_t flagVert = linkOrNone(s, edgeOrNone(s, flagEdge).Link).Vert;
    SymmetricEdit edit(&s, flagVert, flagEdge, face, 1);

    std::set<int32_t> images;
    collectSymmetricFaceSet(s, face, images);
    for (const int32_t image : images)
        extruder.extrudeFace(manip, image, sideInterval);

    // Side faces of an isolated face are isolated with it.
    for (const int32_t image : images) {
        for (int32_t i = 0; i < fn.getSymmetryCount(); ++i) {
            if (image == -1 || !fn.isSymmetryActive(i) || !isLiveFace(s, image) || !fn.isFaceIsolated(image, i))
                continue;
            std::set<int32_t> across;
            for (const int32_t link : faceLinks(s, image))
                if (const int32_t f = faceAcrossEdge(s, linkOrNone(s, link).Edge, image); f != -1)
                    across.insert(f);
            fn.isolateFaces(manip, across, i);
        }
    }

    // Each image's partner: the copy of its vertex, the top edge copying its edge, its face.
    const std::map<int32_t, int32_t>& sources = extruder.vertSources();
    const auto sourceOf = [&](int32_t vert) {
        const auto found = sources.find(vert);
        return found == sources.end() ? -1 : found->second;
    };
    bool anySet = false;
    for (size_t k = 0; k < edit.mImages.size(); ++k) {
        const TopoFlag image = edit.mImages[k];
        if (!isLiveFace(s, image.face))
            continue;
        const std::vector<int32_t> links = faceLinks(s, image.face);
        const int32_t far = otherEnd(s, image.edge, image.vert);
        for (size_t c = 0; c < links.size(); ++c) {
            const int32_t vert = linkOrNone(s, links[c]).Vert;
            if (sourceOf(vert) != image.vert)
                continue;
            const int32_t nextVert = linkOrNone(s, links[(c + 1) % links.size()]).Vert;
            const int32_t prevLink = links[(c + links.size() - 1) % links.size()];
            const int32_t edge = sourceOf(nextVert) == far ? linkOrNone(s, links[c]).Edge : linkOrNone(s, prevLink).Edge;
            edit.mPartners[k] = {vert, edge, image.face};
            anySet = true;
            break;
        }
    }
    if (anySet)
        edit.registerReflections(manip);
    fn.updateSymmetries(manip);
}

void extrudeRegionSymmetric(FaceExtruder& extruder, TopologyManip& manip, const std::set<int32_t>& region,
                            double sideInterval)
{
    CorvexSurface& s = extruder.surface();
    FnSymmetry fn(s);
    if (!fn.isSymmetryActive(0)) {
        extruder.extrudeRegionPlain(manip, region, sideInterval);
        return;
    }
    // One face per orbit met in the region, the smallest.
    std::set<int32_t> representatives = region;
    std::vector<int32_t> images;
    for (const int32_t face : region) {
        if (representatives.count(face) == 0)
            continue;
        images.clear();
        collectSymmetricFaces(s, face, images);
        for (const int32_t image : images)
            if (image != face)
                representatives.erase(image);
    }
    bool crossing = false;
    for (const int32_t face : region) {
        if (!touchesPlane(s, fn, face))
            continue;
        images.clear();
        collectSymmetricFaces(s, face, images);
        if (std::any_of(images.begin(), images.end(),
                        [&](int32_t image) { return image != face && representatives.count(image) != 0; })) {
            crossing = true;
            break;
        }
    }

    std::map<int32_t, int32_t>& sources = extruder.vertSources();
    std::map<int32_t, int32_t> aside;
    aside.swap(sources);
    // The partners of the new elements are brought up to date once, after every face; the
    // wall removals and welds derive only those round them, and the region is checked once.
    SymmetryUpkeepBatch extrusions(s);
    for (const int32_t face : representatives)
        extruder.extrudeFaceSymmetric(manip, face, sideInterval);
    extrusions.finish(manip);

    // Apart from the plane the region's own copies are grouped; the weld repeats at the images.
    std::vector<std::vector<int32_t>> groups;
    if (crossing) {
        extruder.collectWeldGroups(manip, sources, groups);
    } else {
        std::set<int32_t> own;
        for (const int32_t face : region)
            if (isLiveFace(s, face))
                IFace(&s, face).collectVerts(own);
        std::map<int32_t, int32_t> ownSources;
        for (const auto& entry : sources)
            if (own.count(entry.first) != 0)
                ownSources.insert(entry);
        extruder.collectWeldGroups(manip, ownSources, groups);
    }
    sources.insert(aside.begin(), aside.end());

    SymmetryUpkeepBatch edits(s);
    removeFacesSymmetric(s, manip, innerWalls(s, groups), extruder.wholeLoopRepair());

    for (const std::vector<int32_t>& group : groups) {
        MeshBuilder builder(s);
        builder.setSolveRings(extruder.solveRings());
        builder.setWholeLoopRepair(extruder.wholeLoopRepair());
        const int32_t from = manip.changeCount();
        Point<3, double, 1> mean{0.0, 0.0, 0.0, 0.0};
        builder.weldVertGroupSymmetric(manip, group, mean);
        std::set<int32_t> removed;
        const ChangeLog& log = manip.changeLog();
        for (int32_t r = from; r < log.recordCount(); ++r)
            if (log.recordType(r) == kVertsWelded && log.intCount(r) >= 2)
                removed.insert(std::max(log.intAt(r, 0), log.intAt(r, 1)));
        for (const int32_t vert : removed)
            sources.erase(vert);
    }
    edits.finish(manip);
}

struct InstallSymmetricExtrusion {
    InstallSymmetricExtrusion()
    {
        MeshBuildSymmetryServices services = installMeshBuildSymmetryServices({});
        services.extrudeRegion = &extrudeRegionSymmetric;
        services.extrudeFace = &extrudeFaceSymmetric;
        installMeshBuildSymmetryServices(services);
    }
} installSymmetricExtrusionOnce;

} // namespace

} // namespace cx4
