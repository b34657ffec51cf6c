// The image builders of the reflection maps: the tables of existing images for one copy or
// mirror plane, and the builders that create the missing images of the seed, give them their
// entries and data, and wire their links.
#include "symmetry/ReflectionMaps.h"

#include "grips/FnGrip.h"
#include "meshbuild/MeshBuilder.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <map>

namespace cx4 {

namespace {

// Shifting down and back up clears everything below the copy number, so the mirror bits, the
// on-plane flag and the seam flag of a source do not pass into its image's word.
constexpr uint32_t copyField(uint32_t word) { return word >> kReflectionCopyShift << kReflectionCopyShift; }

// The table's value, -1 for an index outside it.
int32_t at(const std::vector<int32_t>& table, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : -1;
}

// A null table and an index outside the table are ignored, so callers can hand over the result of
// of() and a parent's index without testing them first.
void put(std::vector<int32_t>* table, int32_t index, int32_t value)
{
    if (table && index >= 0 && static_cast<size_t>(index) < table->size())
        (*table)[static_cast<size_t>(index)] = value;
}

// Each table is indexed by the source element and holds the index of its image, -1 meaning none
// yet. The sizes are those at the time of the call, and put does not extend them.
void sizeTables(const CorvexSurface& s, ReflectionImageTables& t)
{
    t.edges.assign(s.edges().size(), -1);
    t.faces.assign(s.faces().size(), -1);
    t.links.assign(s.links().size(), -1);
    t.verts.assign(s.verts().size(), -1);
}

// Live elements of a kind below the table's size, in increasing order; elements created in
// reused slots below it are met when the walk reaches them.
template <typename Body>
bool walk(const CorvexSurface& s, int32_t kind, const std::vector<int32_t>& table, Body body)
{
    // The bound is the table's size, which stays fixed while body creates elements, so images
    // appended to the surface's lists are not visited. A body that returns false ends the walk at
    // once; the builders use this to stop at the first missing image.
    for (size_t i = 0; i < table.size(); ++i)
        if (s.isValid({static_cast<int32_t>(i), kind}) && !body(static_cast<int32_t>(i)))
            return false;
    return true;
}

void copyEdgeData(TopologyManip& manip, const CorvexSurface& s, int32_t from, int32_t to)
{
    manip.setInterval(to, edgeOrNone(s, from).KnotInterval);
    // A source without an end condition passes -1.0 instead of skipping the call, so the image's
    // value is written in both cases.
    manip.setEndCondition(to, s.hasEndCondition(from) ? s.endCondition(from) : -1.0);
}

// Orients vertex v's image as v is oriented (its poke-point links mapped too); false when a
// link it needs has no image, which loses the symmetry.
bool orientImageVert(TopologyManip& manip, const CorvexSurface& s, const ReflectionImageTables& t, int32_t v)
{
    const VertData& data = s.verts()[static_cast<uint32_t>(v)];
    const int32_t image = at(t.verts, v);
    // A vertex with no orienting link may have a set of poke-point links instead. The mapped set
    // is handed over only once every link in it has an image. The vertex's own image must be in
    // the table before this runs.
    if (data.OrientLink == -1) {
        manip.setVertOrient(image, -1, 6);
        const auto poke = s.pokePoints().find(static_cast<uint32_t>(v));
        if (poke == s.pokePoints().end())
            return true;
        std::set<int32_t> mapped;
        for (const int32_t link : poke->second) {
            if (at(t.links, link) == -1)
                return false;
            mapped.insert(at(t.links, link));
        }
        manip.setPokePoint(image, mapped);
        return true;
    }
    if (at(t.links, data.OrientLink) == -1)
        return false;
    manip.setVertOrient(image, at(t.links, data.OrientLink), data.OrientDirection);
    return true;
}

} // namespace

// Kinds without a table, such as grips, give null, which put ignores.
std::vector<int32_t>* ReflectionImageTables::of(int32_t kind)
{
    switch (kind) {
    case ExReflectionMaps::kEdge: return &edges;
    case ExReflectionMaps::kFace: return &faces;
    case ExReflectionMaps::kLink: return &links;
    case ExReflectionMaps::kVert: return &verts;
    default: return nullptr;
    }
}

// Finds the images that copy number `copy` already has, so that buildCopyImage updates them and
// creates only the others. Mirrored elements drop out because getCopy gives -1 for them, and the
// kind test drops the extensions' own elements that the iterator also returns.
void buildCopyImageTables(const FnReflectionMap& fn, const CorvexSurface& surface, uint32_t copy,
                          ReflectionImageTables& tables)
{
    sizeTables(surface, tables);
    for (AllElementsIterator it(surface); !it.done(); ++it) {
        const TopoI x = it.current();
        if (x.type < 0 || x.type > 3 || fn.getCopy(x) != static_cast<int32_t>(copy))
            continue;
        if ((x.type == ExReflectionMaps::kVert || x.type == ExReflectionMaps::kEdge) && fn.isOnSeamImage(x))
            continue;
        const TopoI seed = fn.parentOrSelf(x);
        // An element that stems from the seam is left out although it has the right copy number:
        // it is the far boundary of the copy before. The seam's slot stays -1, so buildCopyImage
        // creates a separate near boundary and pairs the two for welding.
        if (fn.isSeam(seed))
            continue;
        put(tables.of(x.type), seed.index, x.index);
    }
}

// Finds existing images across one plane, keyed by the element each was mirrored from. With
// mirrorBit 2 and exclusion 4, an element with mirror bits 3 is entered under its parent, while
// one with bits 6 is passed over. Elements lying on a plane report no mirror bits and are not
// entered.
void buildMirrorImageTables(const FnReflectionMap& fn, const CorvexSurface& surface, uint32_t mirrorBit,
                            uint32_t exclusion, ReflectionImageTables& tables)
{
    sizeTables(surface, tables);
    for (AllElementsIterator it(surface); !it.done(); ++it) {
        const TopoI x = it.current();
        if (x.type < 0 || x.type > 3)
            continue;
        const uint32_t m = fn.getMirror(x);
        if ((m & mirrorBit) != 0 && (m & exclusion) == 0)
            put(tables.of(x.type), fn.stepToUnmirrored(x).index, x.index);
    }
}

// Builds or refreshes one rotated copy of the seed in a fixed order: edges, faces, links,
// vertices, then the wiring, which needs the images of all four. A missing image sets
// mSymmetryLost and returns early, leaving what was already added to the manip in place, so the
// flag has to be read after the call. A copy of 0 or less, or a surface without the extension,
// does nothing and leaves the flag false.
void FnReflectionMap::buildCopyImage(TopologyManip& manip, int32_t, int32_t copy, ReflectionImageTables& t,
                                     std::vector<std::pair<int32_t, int32_t>>& weldPairs)
{
    mSymmetryLost = false;
    const ExReflectionMaps* m = maps();
    if (copy <= 0 || !m)
        return;
    CorvexSurface& s = *mSurface;
    FnGrip grips(s);
    const auto k = static_cast<uint32_t>(copy);
    // The seed is copy 0, so with 4 segments the last copy is 3. Only a full turn brings that copy
    // back to the seed; a partial sweep stays open.
    const bool closing = m->mSweep == 1.0 && k + 1 == m->mSegments;
    const auto lose = [this] {
        mSymmetryLost = true;
        return false;
    };

    // All three maps are keyed by the seam element. The boundary maps give its image at the far
    // side of the seed; lastVerts gives the vertex where this copy has to join what is already
    // there.
    std::map<int32_t, int32_t> boundaryVerts, lastVerts, boundaryEdges;
    for (auto it = s.verts().begin(); !it.atEnd(); ++it) {
        const auto q = static_cast<int32_t>(it.index());
        if (isVertOnSeamImage(q))
            boundaryVerts[getRootVert(q)] = q;
        const int32_t r = getRootVert(q);
        if (isSeamVert(r) && (getVertCopy(q) == copy || isVertOnSeamImage(r)))
            lastVerts[r] = q;
    }
    for (auto it = s.edges().begin(); !it.atEnd(); ++it) {
        const auto u = static_cast<int32_t>(it.index());
        if (isEdgeOnSeamImage(u))
            boundaryEdges[getRootEdge(u)] = u;
    }
    const auto hintFrom = [](const std::map<int32_t, int32_t>& map, int32_t key) {
        const auto found = map.find(key);
        return found == map.end() ? -1 : found->second;
    };

    walk(s, ExReflectionMaps::kEdge, t.edges, [&](int32_t y) {
        if (!isEdgeInSeed(y))
            return true;
        if (at(t.edges, y) == -1) {
            // An image that falls on an existing edge passes that edge as the hint: the seed's far
            // boundary for a seam edge, or the seam edge itself when the far boundary comes round
            // in the closing copy. Other edges pass -1.
            int32_t hint = hintFrom(boundaryEdges, y);
            if (isEdgeOnSeamImage(y) && closing)
                hint = getRootEdge(y);
            const int32_t e = manip.createEdge(hint);
            put(&t.edges, y, e);
            // In copy 1 the seam's new image has the same parent and copy number as the seed's far
            // boundary. The seam flag tells them apart, since isOnSeamImage accepts copy 1 only
            // without it.
            const bool seam = k == 1 && isSeamEdge(y);
            const uint32_t p = getEdgePlaneBits(y);
            const auto c = static_cast<uint32_t>(getEdgeCopy(y));
            // Copy numbers count from the root, so the source's own number is added: in copy 2 a
            // seam edge (0) gives 2 and a far boundary edge (1) gives 3. Plane bits are stored
            // with the on-plane flag, without which they would read as a mirror image.
            setEdgeEntry(manip, e, static_cast<uint32_t>(getRootEdge(y)),
                         p | (c + k) << kReflectionCopyShift | (p != 0 ? kReflectionOnPlane : 0u) | (seam ? kReflectionSeam : 0u));
        }
        // Runs for images that already existed too, so a changed interval or end condition in the
        // seed reaches them.
        copyEdgeData(manip, s, y, at(t.edges, y));
        return true;
    });
    walk(s, ExReflectionMaps::kFace, t.faces, [&](int32_t f) {
        // Mirrored faces have copy -1 and are skipped here along with the other copies; only
        // unmirrored seed faces are sources.
        if (getFaceCopy(f) != 0)
            return true;
        if (at(t.faces, f) == -1) {
            const int32_t g = manip.createFace(-1);
            put(&t.faces, f, g);
            const uint32_t p = getFacePlaneBits(f);
            setFaceEntry(manip, g, static_cast<uint32_t>(f), p | k << kReflectionCopyShift | (p != 0 ? kReflectionOnPlane : 0u));
        }
        manip.setFaceFlags(at(t.faces, f), faceOrNone(s, f).Flags);
        return true;
    });
    const bool linked = walk(s, ExReflectionMaps::kLink, t.links, [&](int32_t l) {
        if (getLinkCopy(l) != 0)
            return true;
        if (at(t.links, l) == -1) {
            const int32_t made = manip.createLink(-1);
            put(&t.links, l, made);
            setLinkEntry(manip, made, static_cast<uint32_t>(l), k << kReflectionCopyShift);
        }
        const int32_t face = linkOrNone(s, l).Face;
        // A link without a live face gets an image with face -1. This is a valid case and does not
        // lose the symmetry, unlike a live face that has no image.
        if (!isLiveFace(s, face)) {
            manip.setLinkFace(at(t.links, l), -1);
            return true;
        }
        if (at(t.faces, face) == -1)
            return lose();
        manip.setLinkFace(at(t.links, l), at(t.faces, face));
        // The image face starts at the image of the same link, so both faces keep the same origin.
        if (faceOrNone(s, face).OriginLink == l)
            manip.setFaceOrigin(at(t.faces, face), at(t.links, l));
        return true;
    });
    if (!linked)
        return;
    const bool placed = walk(s, ExReflectionMaps::kVert, t.verts, [&](int32_t v) {
        if (!isVertInSeed(v))
            return true;
        if (at(t.verts, v) == -1) {
            // Same choice of hint as for the edges: a seam vertex passes the far boundary vertex,
            // and in the closing copy a far boundary vertex passes its seam vertex.
            int32_t hint = hintFrom(boundaryVerts, v);
            if (isVertOnSeamImage(v) && closing)
                hint = getRootVert(v);
            const int32_t n = manip.createVert(hint);
            put(&t.verts, v, n);
            const bool seam = k == 1 && isSeamVert(v);
            const uint32_t p = getVertPlaneBits(v);
            const int32_t r = getRootVert(v);
            const uint32_t shifted = (static_cast<uint32_t>(getVertCopy(v)) + k) << kReflectionCopyShift;
            setVertEntry(manip, n, static_cast<uint32_t>(r),
                         p | shifted | (p != 0 ? kReflectionOnPlane : 0u) | (seam ? kReflectionSeam : 0u));
            // The point starts from the root's grip, not v's, so the rotation has to cover v's own
            // copy number as well. For a far boundary vertex (1) in copy 2 the root is turned by 3
            // steps.
            Point<3, double, 1> point = grips.getVertPoint(r);
            if (shifted != 0)
                point = transformPoint(point, shifted, false);
            int32_t g = -1;
            grips.createGripForVert(manip, point, n, g);
            // The grip takes its copy number from n's entry, so that entry has to be set before
            // this line.
            setGripEntry(manip, g, static_cast<uint32_t>(grips.getVertGrip(r)),
                         static_cast<uint32_t>(getVertCopy(n)) << kReflectionCopyShift | (seam ? kReflectionSeam : 0u));
        }
        // Orienting needs the link images, which is why the link walk comes before this one.
        return orientImageVert(manip, s, t, v) || lose();
    });
    if (!placed)
        return;
    const bool wired = walk(s, ExReflectionMaps::kLink, t.links, [&](int32_t l) {
        const LinkData& link = linkOrNone(s, l);
        if (getLinkCopy(l) != 0 && !isEdgeOnSeamImage(link.Edge))
            return true;
        // The vertex is looked up separately below; these four must exist before anything is
        // wired, so a link with a missing neighbour is left untouched.
        const int32_t i = at(t.links, l), p = at(t.links, link.Prev), n = at(t.links, link.Next),
                      e = at(t.edges, link.Edge);
        if (i == -1 || p == -1 || n == -1 || e == -1)
            return lose();
        // The copy is a rotation, so next and previous keep their roles. Both directions are set
        // on both links, which repeats some work between neighbours but keeps each pair
        // consistent.
        manip.attachLinkToEdge(e, i);
        manip.setNextLink(p, i);
        manip.setPrevLink(i, p);
        manip.setNextLink(i, n);
        manip.setPrevLink(n, i);
        const int32_t v = at(t.verts, link.Vert);
        if (v == -1)
            return lose();
        manip.setLinkVert(i, v);
        // Only the valence offset bits come from the source; the image keeps its other flags.
        manip.setLinkFlags(i, (linkOrNone(s, i).Flags & ~kValenceOffsetMask) | (link.Flags & kValenceOffsetMask));
        return true;
    });
    if (!wired)
        return;

    // Pairs joining this copy to the one before it (and, closing a full turn, to the seed). A
    // seam vertex with no last image loses the symmetry rather than weld to some vertex.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // A seam vertex's image in copy k and the far boundary of copy k - 1 both carry copy number k,
    // hence the same rotation of the same root, and so they coincide.
    for (const auto& [seam, onImage] : boundaryVerts) {
        const int32_t a = at(t.verts, seam);
        const int32_t b = hintFrom(lastVerts, seam);
        if (a == -1 || b == -1) {
            lose();
            return;
        }
        pairs.emplace_back(a, b);
    }
    // The far boundary of the closing copy ends on the seam: with 4 segments its copy number is 1
    // + 3 = 4, a rotation of 4 * 360 / 4 = 360 degrees.
    if (closing) {
        for (const auto& [seam, onImage] : boundaryVerts) {
            const int32_t b = at(t.verts, onImage);
            if (seam == -1 || b == -1) {
                lose();
                return;
            }
            pairs.emplace_back(seam, b);
        }
    }
    // The pairs are collected locally and added only here, so a failure above does not leave the
    // caller with half a boundary to weld.
    weldPairs.insert(weldPairs.end(), pairs.begin(), pairs.end());
}

// Builds or refreshes the images across one plane, in the same order as buildCopyImage, but from
// elements of every copy. Elements with a mirror bit in `mask` are not sources. New images carry
// mirrorBit, so a mask that includes it keeps an image created in a reused slot from being
// mirrored again. Unlike the copy builder, this one welds its own boundary. On failure
// mSymmetryLost is set and the weld is not reached.
void FnReflectionMap::buildMirrorImage(TopologyManip& manip, int32_t mirrorBit, int32_t mask, ReflectionImageTables& t)
{
    mSymmetryLost = false;
    CorvexSurface& s = *mSurface;
    FnGrip grips(s);
    const auto bit = static_cast<uint32_t>(mirrorBit);
    const auto x = static_cast<uint32_t>(mask);
    const auto lose = [this] {
        mSymmetryLost = true;
        return false;
    };
    const auto copyOf = [&](TopoI element) { return copyField(getEntry(element).mWord); };

    walk(s, ExReflectionMaps::kEdge, t.edges, [&](int32_t f) {
        if ((getEdgeMirror(f) & x) != 0)
            return true;
        if (at(t.edges, f) == -1) {
            // An edge on the plane is its own mirror image in space, so it serves as the hint.
            const int32_t e = manip.createEdge(isEdgeOnPlane(f, bit) ? f : -1);
            put(&t.edges, f, e);
            // The image's parent is the direct source, which may itself be mirrored: a source with
            // bits 1 mirrored by bit 2 gives 3. The on-plane flag is left out, so getCopy gives -1
            // for the image.
            setEdgeEntry(manip, e, static_cast<uint32_t>(f), copyOf({f, ExReflectionMaps::kEdge}) | getEdgeMirror(f) | bit);
        }
        copyEdgeData(manip, s, f, at(t.edges, f));
        // An edge whose ends share a plane lies on it.
        const LinkData& link = linkOrNone(s, edgeOrNone(s, f).Link);
        // The two ends are this link's vertex and the next link's. Ends with plane bits 3 and 1
        // give 3 & 1 = 1: the edge lies on the plane of bit 1 only.
        const uint32_t q = getVertPlaneBits(linkOrNone(s, link.Next).Vert) & getVertPlaneBits(link.Vert);
        // Only an unmirrored edge whose stored bits differ is rewritten; on a mirrored edge the
        // same bits mean something else.
        if (getEdgeMirror(f) == 0 && q != getEdgePlaneBits(f))
            setEdgeEntry(manip, f, kNoReflectionParent,
                         q | copyOf({f, ExReflectionMaps::kEdge}) | (q != 0 ? kReflectionOnPlane : 0u) |
                             (isSeamEdge(f) ? kReflectionSeam : 0u));
        return true;
    });
    walk(s, ExReflectionMaps::kFace, t.faces, [&](int32_t h) {
        if ((getFaceMirror(h) & x) != 0)
            return true;
        if (at(t.faces, h) == -1) {
            const int32_t g = manip.createFace(isFaceOnPlane(h, bit) ? h : -1);
            put(&t.faces, h, g);
            setFaceEntry(manip, g, static_cast<uint32_t>(h), copyOf({h, ExReflectionMaps::kFace}) | getFaceMirror(h) | bit);
        }
        manip.setFaceFlags(at(t.faces, h), faceOrNone(s, h).Flags);
        return true;
    });
    const bool linked = walk(s, ExReflectionMaps::kLink, t.links, [&](int32_t l) {
        if ((getLinkMirror(l) & x) != 0)
            return true;
        if (at(t.links, l) == -1) {
            const int32_t made = manip.createLink(-1);
            put(&t.links, l, made);
            setLinkEntry(manip, made, static_cast<uint32_t>(l), copyOf({l, ExReflectionMaps::kLink}) | getLinkMirror(l) | bit);
        }
        const int32_t face = linkOrNone(s, l).Face;
        // A border link keeps its border role in the image; only a face that exists but has no
        // image loses the symmetry.
        if (face == -1) {
            manip.setLinkFace(at(t.links, l), -1);
            return true;
        }
        if (at(t.faces, face) == -1)
            return lose();
        manip.setLinkFace(at(t.links, l), at(t.faces, face));
        if (faceOrNone(s, face).OriginLink == l)
            manip.setFaceOrigin(at(t.faces, face), at(t.links, l));
        return true;
    });
    if (!linked)
        return;
    const bool placed = walk(s, ExReflectionMaps::kVert, t.verts, [&](int32_t v) {
        if ((getVertMirror(v) & x) != 0)
            return true;
        if (at(t.verts, v) == -1) {
            const int32_t n = manip.createVert(isVertOnPlane(v, bit) ? v : -1);
            put(&t.verts, v, n);
            const uint32_t word = copyOf({v, ExReflectionMaps::kVert}) | getVertMirror(v) | bit;
            setVertEntry(manip, n, static_cast<uint32_t>(v), word);
            int32_t g = -1;
            // The point is reflected from v's own position, which already includes any earlier
            // mirror or rotation, so just the one bit is applied.
            grips.createGripForVert(manip, mirrorPoint(grips.getVertPoint(v), bit), n, g);
            setGripEntry(manip, g, static_cast<uint32_t>(grips.getVertGrip(v)), word);
        }
        return orientImageVert(manip, s, t, v) || lose();
    });
    if (!placed)
        return;
    // The image runs the other way round its face.
    const bool wired = walk(s, ExReflectionMaps::kLink, t.links, [&](int32_t l) {
        if ((getLinkMirror(l) & x) != 0)
            return true;
        // Reversal swaps the neighbours: the image of the next link comes before i, and the image
        // of the previous link after it.
        const LinkData& link = linkOrNone(s, l);
        const int32_t i = at(t.links, l), n = at(t.links, link.Next), p = at(t.links, link.Prev),
                      v = at(t.verts, link.Vert);
        if (i == -1 || n == -1 || p == -1 || v == -1)
            return lose();
        // A neighbour with a mirror bit in `mask` is not a source, so the connection to it is left
        // as it is.
        if ((getLinkMirror(link.Next) & x) == 0) {
            manip.setNextLink(n, i);
            manip.setPrevLink(i, n);
        }
        if ((getLinkMirror(link.Prev) & x) == 0) {
            manip.setNextLink(i, p);
            manip.setPrevLink(p, i);
        }
        manip.setLinkVert(i, v);
        manip.setLinkFlags(i, (linkOrNone(s, i).Flags & ~kValenceOffsetMask) | (link.Flags & kValenceOffsetMask));
        // A link's edge leads from its vertex to the next one. Reversed, the image at B of a run
        // A, B, C leads to A, which is the edge that belonged to the previous link, not to l.
        const int32_t e = at(t.edges, linkOrNone(s, link.Prev).Edge);
        if (e == -1)
            return lose();
        manip.attachLinkToEdge(e, i);
        return true;
    });
    if (!wired)
        return;

    // Vertices on the plane coincide with their images; welding these pairs joins the two halves.
    std::vector<VertexPair> pairs;
    const bool paired = walk(s, ExReflectionMaps::kVert, t.verts, [&](int32_t v) {
        if ((getVertMirror(v) & x) != 0 || !isVertOnPlane(v, bit))
            return true;
        if (at(t.verts, v) == -1)
            return lose();
        pairs.push_back({v, at(t.verts, v)});
        return true;
    });
    if (!paired)
        return;
    MeshBuilder(s).weldVertPairs(manip, pairs);
    for (auto it = s.links().begin(); !it.atEnd(); ++it) {
        const auto link = static_cast<int32_t>(it.index());
        // After the weld a link's chain of parents may end at a link that is gone, in which case
        // getRoot gives index -1. Such a link becomes its own root, so this loop has to follow the
        // weld.
        if (!s.isValid(getRoot({link, ExReflectionMaps::kLink})))
            setLinkEntry(manip, link, kNoReflectionParent, 0);
    }
}

} // namespace cx4
