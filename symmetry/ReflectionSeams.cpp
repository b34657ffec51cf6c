// Seam and plane preparation of the reflection maps, before the images are rebuilt: image
// faces round seam and on-plane vertices go, and the seam image follows the seam.
#include "symmetry/ReflectionMaps.h"

#include "grips/FnGrip.h"
#include "navigation/EdgeLinkIterator.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertEdges.h"
#include "navigation/VertStar.h"
#include "refine/MeshRemoval.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <vector>

namespace cx4 {

namespace {

int32_t nearVert(const CorvexSurface& s, int32_t edge) { return linkOrNone(s, edgeOrNone(s, edge).Link).Vert; }

// An edge's ends are read from its first link: nearVert is that link's vertex, and this is the
// vertex of the link's Next. Walking an image edge from near to far in updateSeamImage relies on
// that direction.
int32_t farVert(const CorvexSurface& s, int32_t edge)
{
    return linkOrNone(s, linkOrNone(s, edgeOrNone(s, edge).Link).Next).Vert;
}

int32_t otherEnd(const CorvexSurface& s, int32_t edge, int32_t vert)
{
    // A vertex that is neither end also yields the near one: on an edge 3-7, vertex 3 gives 7, but
    // both 7 and 9 give 3. Callers must pass an actual end.
    return nearVert(s, edge) == vert ? farVert(s, edge) : nearVert(s, edge);
}

std::vector<int32_t> edgesAt(const CorvexSurface& s, int32_t vert)
{
    std::vector<int32_t> edges;
    VertEdges(&s, vert).appendEdges(edges);
    return edges;
}

} // namespace

// Faces are only collected while the stars are walked and are removed after the last vertex, so
// removal can't pull links from under a star being read. The set keeps a face that touches several
// of these vertices from being removed twice.
void FnReflectionMap::clearImageFacesAtSeams(TopologyManip& manip) const
{
    CorvexSurface& s = *mSurface;
    std::set<int32_t> faces;
    std::vector<int32_t> verts;
    for (auto it = s.verts().begin(); !it.atEnd(); ++it)
        verts.push_back(static_cast<int32_t>(it.index()));
    for (const int32_t j : verts) {
        const VertStar star(&s, j);
        const int32_t r = getRootVert(j);
        if (isSeamVert(r)) {
            for (int32_t i = 0; i < star.size(); ++i) {
                const LinkData& link = linkOrNone(s, star.linkAt(i));
                if (getFaceCopy(link.Face) == 0)
                    continue;
                faces.insert(link.Face);
                // The link loses its parent but keeps its edge's plane bits; the on-plane flag
                // goes in only together with such bits, so an edge without them leaves a plain 0.
                const uint32_t b = getEdgePlaneBits(link.Edge);
                setLinkEntry(manip, star.linkAt(i), kNoReflectionParent, b != 0 ? (b | kReflectionOnPlane) : 0u);
            }
        }
        // Not an alternative to the seam case: a root that is both seam and on-plane passes
        // through both. Here a face goes for being mirrored as well as copied, and its link entry
        // ends without plane bits.
        if (getVertPlaneBits(r) != 0) {
            for (int32_t i = 0; i < star.size(); ++i) {
                const LinkData& link = linkOrNone(s, star.linkAt(i));
                if (getFaceMirror(link.Face) == 0 && getFaceCopy(link.Face) == 0)
                    continue;
                faces.insert(link.Face);
                setLinkEntry(manip, star.linkAt(i), kNoReflectionParent, 0);
            }
        }
    }
    faces.erase(-1);
    for (const int32_t face : faces)
        removeFace(s, manip, face);
}

void FnReflectionMap::updateSeamImage(TopologyManip& manip, const std::set<TopoI>& deleted) const
{
    CorvexSurface& s = *mSurface;
    const FnGrip grips(s);
    // Both sets are filled before any entry changes, because the steps below rewrite the entries
    // that isSeamEdge and isEdgeOnSeamImage are asked about.
    std::set<int32_t> seam, image;
    for (auto it = s.edges().begin(); !it.atEnd(); ++it) {
        const auto e = static_cast<int32_t>(it.index());
        if (isSeamEdge(e))
            seam.insert(e);
        if (isEdgeOnSeamImage(e))
            image.insert(e);
    }
    // The ends of seam edges are seam vertices.
    for (const int32_t e : seam) {
        for (const int32_t v : {farVert(s, e), nearVert(s, e)}) {
            if (isSeamVert(v))
                continue;
            // The vertex inherits the plane bits of its seam edge: vertex bits 1 and edge bits 2
            // give 3 plus the on-plane flag. The seam flag is set even when there are no bits.
            const uint32_t b = getVertPlaneBits(v) | getEdgePlaneBits(e);
            setVertEntry(manip, v, kNoReflectionParent, (b != 0 ? (b | kReflectionOnPlane) : 0u) | kReflectionSeam);
        }
    }
    // Vertices of the seam image whose slot the step deleted (and may have reused) go.
    std::set<int32_t> dissolve;
    for (const int32_t e : image) {
        for (const int32_t v : {farVert(s, e), nearVert(s, e)}) {
            if (deleted.count({v, ExReflectionMaps::kVert}) == 0)
                continue;
            dissolve.insert(v);
            std::set<int32_t> seen;
            for (const int32_t x : edgesAt(s, v)) {
                if (x == e || !seen.insert(x).second || !isEdgeOnSeamImage(x))
                    continue;
                // The two image edges meeting at v are about to become one. An edge whose root is
                // dead takes over its neighbour's live root first, so the root isn't lost with
                // whichever edge disappears.
                if (!isLiveEdge(s, getRootEdge(e)) && isLiveEdge(s, getRootEdge(x)))
                    setEdgeEntry(manip, e, static_cast<uint32_t>(getRootEdge(x)), 1u << kReflectionCopyShift);
            }
        }
    }
    for (const int32_t v : dissolve)
        dissolveVert(s, manip, v);

    // Seam-image edges that lost their root are detached.
    std::vector<int32_t> detached;
    for (const int32_t e : image) {
        // Dissolving may have deleted the edge or taken it off the seam image; it then only leaves
        // the list, and its entry isn't touched.
        if (!isLiveEdge(s, e) || !isEdgeOnSeamImage(e)) {
            detached.push_back(e);
            continue;
        }
        if (isLiveEdge(s, getRootEdge(e)))
            continue;
        detached.push_back(e);
        setEdgeEntry(manip, e, kNoReflectionParent, 0);
        for (const int32_t v : {nearVert(s, e), farVert(s, e)}) {
            // An end whose own root is still live keeps its entry, since another image edge may
            // share that vertex. Otherwise the vertex and its grip are cleared together.
            if (isLiveVert(s, getRootVert(v)))
                continue;
            setVertEntry(manip, v, kNoReflectionParent, 0);
            setGripEntry(manip, grips.getVertGrip(v), kNoReflectionParent, 0);
        }
    }
    // Erased after the loop, as erasing the current element of a set inside a range-for would
    // invalidate its iterator.
    for (const int32_t e : detached)
        image.erase(e);

    // Each remaining seam-image edge split into one edge per seam edge it stands for.
    const auto nextSeamEdge = [&](int32_t vert, int32_t from) {
        for (const int32_t x : edgesAt(s, vert))
            if (x != from && isSeamEdge(x))
                return x;
        return -1;
    };
    TopologyEditor editor(s);
    // Taken before the splits. It ends the walks on a closed seam, where nextSeamEdge keeps
    // finding a further edge.
    const int64_t bound = static_cast<int64_t>(s.edges().size()) + 1;
    // The copy of the index moves on to the new half after each split; the set itself stays as it
    // was.
    for (int32_t e : image) {
        const int32_t a = getRootVert(nearVert(s, e));
        const int32_t r = getRootEdge(e);
        const int32_t b = getRootVert(farVert(s, e));
        // The seam edge ending at a, searched outwards from r both ways; bounded by the edges.
        int32_t nearEdge = r, nearAt = nearVert(s, r), farEdge = r, farAt = farVert(s, r);
        for (int64_t n = 0; n < bound; ++n) {
            if (nearAt == a || farAt == a)
                break;
            bool moved = false;
            if (const int32_t x = nextSeamEdge(nearAt, nearEdge); x != -1) {
                nearAt = otherEnd(s, x, nearAt);
                nearEdge = x;
                moved = true;
            }
            if (const int32_t x = nextSeamEdge(farAt, farEdge); x != -1) {
                farAt = otherEnd(s, x, farAt);
                farEdge = x;
                moved = true;
            }
            if (!moved)
                break;
        }
        int32_t p = nearAt == a ? nearEdge : farEdge;
        setEdgeEntry(manip, e, static_cast<uint32_t>(p), 1u << kReflectionCopyShift);
        int32_t c = a;
        for (int64_t n = 0; n < bound; ++n) {
            // In the same example s0 and s1 don't touch v3, so the image edge is split twice and
            // its three parts get the roots s0, s1 and s2. An image edge whose p already reaches b
            // isn't split.
            if (edgeOrNone(s, p).Link != -1 && (nearVert(s, p) == b || farVert(s, p) == b))
                break;
            const int32_t nv = editor.splitEdge(manip, e, -1.0, -1.0).index();
            manip.setInterval(e, edgeOrNone(s, p).KnotInterval);
            // After the split, e runs up to the new vertex, and the Next of its first link lies on
            // the other half, which is still to be matched with the seam.
            const int32_t ne = linkOrNone(s, linkOrNone(s, edgeOrNone(s, e).Link).Next).Edge;
            std::vector<int32_t> ring;
            EdgeLinkIterator(&s, ne).appendEdgeRing(ring);
            for (const int32_t link : ring)
                setLinkEntry(manip, link, kNoReflectionParent, 0);
            // c steps along the seam in time with the splits, so the new vertex and its grip get
            // the seam vertex between the old p and the next one as root.
            c = otherEnd(s, p, c);
            const int32_t x = nextSeamEdge(c, p);
            if (x == -1)
                break;
            setVertEntry(manip, nv, static_cast<uint32_t>(c), 1u << kReflectionCopyShift);
            p = x;
            setEdgeEntry(manip, ne, static_cast<uint32_t>(p), 1u << kReflectionCopyShift);
            setGripEntry(manip, grips.getVertGrip(nv), static_cast<uint32_t>(grips.getVertGrip(c)),
                         1u << kReflectionCopyShift);
            e = ne;
        }
    }
}

} // namespace cx4
