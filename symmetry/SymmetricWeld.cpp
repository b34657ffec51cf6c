// The welds of mesh building that keep a symmetry: two vertices welded together with every
// coinciding pair of their images, the surviving elements made reflection partners again, and
// a group of vertices welded that way at one point. Installed for meshbuild/ from here.
#include "meshbuild/MeshBuildServices.h"

#include "grips/FnGrip.h"
#include "meshbuild/MeshBuilder.h"
#include "navigation/EdgeLinkIterator.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertEdges.h"
#include "navigation/VertStar.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeSummaries.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/SymmetricEdit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace cx4 {

namespace {

using IndexMap = std::map<uint32_t, int32_t>;

// Indices compare as unsigned, so -1 (no element) becomes 4294967295 and sorts after every other
// index.
bool unsignedLess(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }

// Raw homogeneous coordinates, w compared like the others, each within tol (inclusive).
bool coincide(const Point<3, double, 1>& p, const Point<3, double, 1>& q, double tol)
{
    // The range is inclusive at both ends, and a NaN coordinate never matches. As w is not divided
    // out, (1, 0, 0, 1) and (2, 0, 0, 2) do not coincide under a small tolerance.
    const auto near = [tol](double a, double b) { return a == b || (a >= b - tol && a <= b + tol); };
    return near(p.x, q.x) && near(p.y, q.y) && near(p.z, q.z) && near(p.w, q.w);
}

// The maps run from a removed element to the one that took its place. A later entry for the same
// key replaces the earlier one.
void enter(IndexMap& map, int32_t key, int32_t value)
{
    // Stored as a key, -1 would become 4294967295, and every lookup for a missing element would
    // then find an entry.
    if (key != -1)
        map[static_cast<uint32_t>(key)] = value;
}

// One image list per star link of the vertex: the images of the flag (vertex, the link's
// edge, its face or, for a faceless link, the face across).
std::vector<SymmetricEdit> imageLists(CorvexSurface& s, int32_t vert)
{
    std::vector<SymmetricEdit> lists;
    const VertStar star(&s, vert);
    for (int32_t i = 0; i < star.size(); ++i) {
        const LinkData& link = linkOrNone(s, star.linkAt(i));
        const int32_t face = link.Face != -1 ? link.Face : linkOrNone(s, link.Opp).Face;
        lists.emplace_back(&s, vert, link.Edge, face, 1);
    }
    return lists;
}

// Drops the partner links of the vertex, its edges and its faces, recorded in manip. It walks the
// star as the surface has it now, so it has to run before a weld changes that star.
void clearAround(FnSymmetry& fn, TopologyManip& manip, const CorvexSurface& s, int32_t vert)
{
    std::vector<int32_t> edges;
    VertEdges(&s, vert).appendEdges(edges);
    for (const int32_t edge : edges)
        fn.clearEdgeReflections(manip, edge);
    const VertStar star(&s, vert);
    for (int32_t i = 0; i < star.size(); ++i)
        if (const int32_t face = linkOrNone(s, star.linkAt(i)).Face; face != -1)
            fn.clearFaceReflections(manip, face);
    fn.clearVertReflections(manip, vert);
}

bool faceOnEdge(const CorvexSurface& s, int32_t face, int32_t edge)
{
    std::vector<int32_t> ring;
    EdgeLinkIterator(&s, edge).appendEdgeRing(ring);
    return std::any_of(ring.begin(), ring.end(), [&](int32_t link) { return linkOrNone(s, link).Face == face; });
}

// Without an active symmetry this is a plain weld. With one, the images of both vertices are noted
// first, each coinciding image pair is welded, and the noted images are then translated to the
// surviving elements and registered as partners. False comes back only for equal vertices or for
// an empty star; true does not prove that a pair was close enough to weld.
bool weldVertsSymmetric(MeshBuilder& builder, TopologyManip& manip, int32_t a, int32_t b)
{
    CorvexSurface& s = builder.surface();
    if (a == b)
        return false;
    FnSymmetry fn(s);
    if (!fn.isSymmetryActive(0)) {
        builder.weldVerts(manip, a, b);
        return true;
    }
    if (!fn.canWeldSymmetrically(a, b) && !fn.canWeldAcrossCopies(a, b)) {
        // The weld cannot be repeated at the images: the symmetry goes in the same step.
        fn.removeSymmetryExtension(manip);
        builder.weldVerts(manip, a, b);
        return true;
    }
    // The lists have to be taken before the first weld: they hold the old indices, which the maps
    // below translate afterwards.
    std::vector<SymmetricEdit> listsA = imageLists(s, a);
    std::vector<SymmetricEdit> listsB = imageLists(s, b);
    if (listsA.empty() || listsB.empty())
        return false;

    // Shared by all pairs, so a later pair sees what earlier welds removed. The first three lead
    // from a removed element to its survivor, while splits leads from a face to the face split off
    // from it.
    IndexMap verts, edges, faces, splits;
    FnGrip grips(s);
    for (const SymmetricEdit& ea : listsA) {
        for (const SymmetricEdit& eb : listsB) {
            // Image k of one list is matched with image k of the other; where the lengths differ,
            // the surplus images take no part in the welding.
            const size_t count = std::min(ea.mImages.size(), eb.mImages.size());
            for (size_t k = 0; k < count; ++k) {
                // Several star links list the same vertex images, so most pairs recur. Following
                // verts to the survivor makes a repeated pair resolve to u == v, which the test
                // below skips.
                const int32_t u = MeshBuilder::weldRoot(verts, ea.mImages[k].vert);
                const int32_t v = MeshBuilder::weldRoot(verts, eb.mImages[k].vert);
                if (!isLiveVert(s, u) || !isLiveVert(s, v))
                    continue;
                // Both points are read before any compound grip is released, so the coincidence
                // test uses the positions from before the release.
                const Point<3, double, 1> pu = grips.getVertPoint(u);
                const Point<3, double, 1> pv = grips.getVertPoint(v);
                // Marks where this pair's changes begin, so that the cursor below reads only those
                // and not the records of earlier pairs.
                const int32_t from = manip.changeCount();
                if (!builder.solveRings())
                    for (const int32_t w : {u, v})
                        if (grips.hasCompoundGrip(w))
                            grips.releaseCompoundGrip(manip, w);
                // An image pair that already resolves to one vertex needs no second weld.
                const bool welds = u != v && coincide(pu, pv, s.tolerance());
                if (welds) {
                    clearAround(fn, manip, s, u);
                    clearAround(fn, manip, s, v);
                    builder.weldVerts(manip, u, v);
                }
                // The weld's own records tell which edges and faces went away. The maps have to be
                // filled before the next pair is resolved and before the partners are rebuilt.
                for (ChangeCursor cursor(&manip, from, -1, false); !cursor.atEnd(); cursor.next()) {
                    if (cursor.type() != kVertsWelded)
                        continue;
                    // Reading goes through a copy of the cursor, so the loop's own position does
                    // not depend on it.
                    const WeldSummary summary = ChangeCursor(cursor).readType21();
                    for (const EdgeMergeSummary& merge : summary.edgeMerges) {
                        enter(edges, merge.removedEdge, merge.keptEdge);
                        // Summaries give (kept, removed), while the map is keyed by the removed
                        // face, hence the swapped order.
                        for (const auto& [kept, removed] : merge.mergedFaces)
                            enter(faces, removed, kept);
                    }
                    for (const auto& [kept, removed] : summary.faceMerges)
                        enter(faces, removed, kept);
                    for (const auto& [face, split] : summary.faceSplits)
                        enter(splits, face, split);
                }
                // The lower index is entered as the survivor: for u = 7 and v = 3 the entry is 7
                // -> 3.
                if (welds)
                    enter(verts, unsignedLess(u, v) ? v : u, unsignedLess(u, v) ? u : v);
            }
        }
    }

    // The images as the welds left them, made partners again.
    std::set<int32_t> survivors;
    for (std::vector<SymmetricEdit>* lists : {&listsA, &listsB}) {
        for (SymmetricEdit& edit : *lists) {
            for (size_t k = 0; k < edit.mImages.size(); ++k) {
                TopoFlag image = edit.mImages[k];
                // Vertex, edge and face are brought to their survivors first, since the split
                // lookup below needs the surviving face.
                image.vert = MeshBuilder::weldRoot(verts, image.vert);
                image.edge = MeshBuilder::weldRoot(edges, image.edge);
                image.face = MeshBuilder::weldRoot(faces, image.face);
                const auto split = splits.find(static_cast<uint32_t>(image.face));
                // A split face leaves two candidates, and the image's edge decides. If face 5 was
                // split into 5 and 9, an image on an edge of 9 moves to 9, one on an edge of 5
                // stays, and one on neither loses its face. Without a live edge nothing can
                // decide, so edge and face are both dropped.
                if (split != splits.end()) {
                    if (isLiveEdge(s, image.edge)) {
                        if (faceOnEdge(s, split->second, image.edge))
                            image.face = split->second;
                        else if (!faceOnEdge(s, image.face, image.edge))
                            image.face = -1;
                    } else {
                        image.edge = -1;
                        image.face = -1;
                    }
                }
                edit.mPartners[k] = image;
                survivors.insert(image.vert);
            }
            if (!edit.mImages.empty())
                edit.registerReflections(manip);
        }
    }
    // Runs once all partners are registered, on the vertices that the images resolved to.
    fn.updateSymmetriesNear(manip, survivors);
    return true;
}

// Welds the group pairwise into one vertex. An all-zero point means none was given: the average of
// the live vertices is used and handed back through the reference. False means that no weld was
// reported.
bool weldVertGroupSymmetric(MeshBuilder& builder, TopologyManip& manip, const std::vector<int32_t>& group,
                            Point<3, double, 1>& point)
{
    CorvexSurface& s = builder.surface();
    if (group.empty())
        return false;
    FnGrip grips(s);
    if (point == Point<3, double, 1>{0.0, 0.0, 0.0, 0.0}) {
        Point<3, double, 1> sum{0.0, 0.0, 0.0, 0.0};
        int32_t live = 0;
        for (const int32_t vert : group) {
            if (!isLiveVert(s, vert))
                continue;
            sum = sum + grips.getVertPosition(vert);
            ++live;
        }
        if (live == 0)
            return false;
        point = sum * (1.0 / live);
    }
    IndexMap merged;
    bool welded = false;
    // The lowest index met so far. For the group 9, 4, 6 the welds are 9 with 4, then 4 with 6.
    // Each turn resolves it through merged, since a weld or its images may have removed it.
    int32_t chain = group.front();
    for (size_t i = 1; i < group.size(); ++i) {
        const int32_t d = MeshBuilder::weldRoot(merged, chain);
        const int32_t c = MeshBuilder::weldRoot(merged, group[i]);
        if (!isLiveVert(s, d) || !isLiveVert(s, c))
            continue;
        // Both ends go to the point before the weld, because the symmetric weld passes over pairs
        // further apart than the tolerance.
        grips.moveGripSymmetric(manip, grips.getVertGrip(d), point);
        grips.moveGripSymmetric(manip, grips.getVertGrip(c), point);
        const int32_t from = manip.changeCount();
        // The call stands left of the ||, so it still runs once an earlier weld has succeeded.
        welded = builder.weldVertsSymmetric(manip, d, c) || welded;
        MeshBuilder::noteWelds(manip, from, merged);
        chain = unsignedLess(chain, group[i]) ? chain : group[i];
    }
    return welded;
}

// The constructor of the static object below does the installing during static initialization,
// without an explicit call.
struct InstallSymmetricWelds {
    InstallSymmetricWelds()
    {
        // Only two members of the returned services are changed before they are installed again,
        // so its other entries go back as they came.
        MeshBuildSymmetryServices services = installMeshBuildSymmetryServices({});
        services.weldVerts = &weldVertsSymmetric;
        services.weldGroup = &weldVertGroupSymmetric;
        installMeshBuildSymmetryServices(services);
    }
} installSymmetricWeldsOnce;

} // namespace

} // namespace cx4
