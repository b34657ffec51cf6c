// Reflection re-application: after each committed step of a surface with reflection maps, the
// images are brought back in step with the seed, or the maps drop themselves when the step
// broke the symmetry.
#include "symmetry/ReflectionMaps.h"

#include "foundation/Logging.h"
#include "grips/FnGrip.h"
#include "meshbuild/MeshBuilder.h"
#include "navigation/MeshAccess.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeSummaries.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <ostream>

namespace cx4 {

namespace {

// More copies than this would repeat a rebuild without end (a copy count read as garbage).
constexpr uint32_t kMaxSegments = uint32_t{1} << 16;

// Scans the log from the given record to its end. A single record of another type makes the answer
// false, while an empty range gives true, so a step without records takes the grip path in
// onCommitStep.
bool onlyGripMoves(TopologyManip& manip, int32_t from)
{
    const ChangeLog& log = manip.changeLog();
    for (int32_t r = from; r < log.recordCount(); ++r) {
        const int32_t type = log.recordType(r);
        if (type != 0 && type != kGripCombination && type != kGripMoved)
            return false;
    }
    return true;
}

// Deletes one element whose root is gone, with the call its kind needs. Kinds outside the five of
// the maps fall to the default and stay.
void deleteOrphan(TopologyManip& manip, CorvexSurface& s, TopoI x)
{
    FnGrip grips(s);
    switch (x.type) {
    case ExReflectionMaps::kLink: {
        // A link still held by a live edge is detached before it is deleted.
        const int32_t edge = linkOrNone(s, x.index).Edge;
        if (isLiveEdge(s, edge))
            manip.detachLinkFromEdge(x.index);
        manip.deleteLink(x.index);
        break;
    }
    case ExReflectionMaps::kGrip: grips.deleteGrip(manip, x.index); break;
    case ExReflectionMaps::kVert:
        if (grips.hasCompoundGrip(x.index)) {
            grips.removeCompoundGrip(manip, x.index);
            manip.deleteElement(x);
        } else {
            manip.deleteVert(x.index);
        }
        break;
    case ExReflectionMaps::kEdge: manip.deleteEdge(x.index); break;
    case ExReflectionMaps::kFace: manip.deleteFace(x.index); break;
    default: break;
    }
}

} // namespace

const ReflectionEntry* ExReflectionMaps::replacedEntry(const TopologyManip& manip, int32_t record) const
{
    // Record numbers mean something only within the transaction that filled mReplaced, so another
    // one gets null instead of an entry that merely shares the number. The pointer leads into the
    // map and must not be kept past a change to it.
    if (mReplacedBy != &manip)
        return nullptr;
    const auto found = mReplaced.find(record);
    return found == mReplaced.end() ? nullptr : &found->second;
}

void ExReflectionMaps::onCommitStep(TopologyManip& manip, ChangeCursor& cursor)
{
    // The commit walks the extensions by a snapshot of their ids, so removing this one here
    // is safe; nothing of it is touched after a removal.
    if (mRemove) {
        manip.deleteExtension(kTypeId);
        return;
    }
    CorvexSurface* surface = dynamic_cast<CorvexSurface*>(manip.geometry());
    if (!surface)
        return;
    CorvexSurface& s = *surface;
    // Taken before the first edit made here, so a rollback undoes the entries, deletions and
    // images of this method but keeps the user's step.
    const TopologyManip::Mark mark = manip.mark();
    FnReflectionMap fn(s);
    FnGrip grips(s);

    if (onlyGripMoves(manip, cursor.record())) {
        // The moves go back to the seed grips first, then out to every image.
        std::set<int32_t> moved;
        // The set yields each moved grip once, by ascending index. When several images of one seed
        // grip moved, each overwrites the seed's point in turn and the highest index wins.
        collectGrips(cursor, moved);
        for (const int32_t g : moved) {
            const int32_t r = fn.getRootGrip(g);
            if (r == g || r == -1)
                continue;
            // The word is undone to reach the seed's place. For copy 2 mirrored in x it is 2 << 5
            // | 1 = 65: the inverse negates x first, then rotates back by two copies.
            const uint32_t w = fn.getGripEntry(g).mWord | (fn.getGripEntry(r).mWord & kReflectionSeam);
            const Point<3, double, 1> p = grips.getGripPoint(g);
            grips.moveGripLogged(manip, r, w != 0 ? fn.transformPoint(p, w, true) : p);
        }
        fn.propagateGrips(manip);
        return;
    }

    // The step's scan: entries of split plane and seam edges, and whether the symmetry broke.
    bool lost = false;
    std::set<TopoI> deleted;
    for (; !cursor.atEnd(); cursor.next()) {
        const int32_t type = cursor.type();
        if (type == kEdgeSplit) {
            const int32_t e = cursor.currentInt();
            const int32_t u = fn.getUnmirroredEdge(e);
            const uint32_t uWord = fn.getEdgeEntry(u).mWord;
            // The plane's mirror bits, or 0 off the planes. An x-plane edge has the word 1 | 8 =
            // 9, so p is 1 and both halves' shared vertex and the new edge get 9, or 25 when the
            // edge is also a seam.
            const uint32_t p = (uWord & kReflectionOnPlane) != 0 ? uWord & kReflectionMirrorBits : 0u;
            if (p != 0 || fn.isSeamEdge(e)) {
                // Read through a copy, because reading moves the cursor and the loop must stay on
                // this record.
                const EdgeSplitSummary split = ChangeCursor(cursor).readType27();
                const uint32_t seam = fn.isSeamEdge(e) ? kReflectionSeam : 0u;
                if (p != 0) {
                    fn.setEdgeEntry(manip, split.newEdge, kNoReflectionParent, p | kReflectionOnPlane | seam);
                    fn.setVertEntry(manip, split.newVert, kNoReflectionParent, p | kReflectionOnPlane | seam);
                    if (split.newGrip != -1)
                        fn.setGripEntry(manip, split.newGrip, kNoReflectionParent, kReflectionOnPlane | seam);
                } else {
                    // True when the face beside the nth new link has a root other than itself. A
                    // missing link gives -1 on both sides of the comparison and so does not count
                    // as an image.
                    const auto imageFace = [&](size_t n) {
                        const int32_t face = n < split.newLinks.size() ? linkOrNone(s, split.newLinks[n]).Face : -1;
                        return fn.getRootFace(face) != face;
                    };
                    // With images on both sides the split happened away from the seed, and there
                    // is no seed face to rebuild from.
                    if (imageFace(0) && imageFace(1))
                        lost = true;
                    const uint32_t b = fn.getEdgePlaneBits(e);
                    const uint32_t o = fn.isEdgeOnPlane(e, kReflectionMirrorBits) ? kReflectionOnPlane : 0u;
                    fn.setEdgeEntry(manip, split.newEdge, kNoReflectionParent, b | o | kReflectionSeam);
                    fn.setVertEntry(manip, split.newVert, kNoReflectionParent, b | o | kReflectionSeam);
                    if (split.newGrip != -1)
                        fn.setGripEntry(manip, split.newGrip, kNoReflectionParent,
                                        (fn.isGripOnPlane(split.newGrip) ? kReflectionOnPlane : 0u) | kReflectionSeam);
                }
                continue;
            }
        }
        if (cursor.isDeletion())
            deleted.insert(cursor.currentIndex());
        if (type == kFaceDeleted) {
            // The deletion already reset the face's entry: what it was an image of is read
            // from the entry the reset replaced.
            const int32_t f = cursor.currentInt();
            const ReflectionEntry* before = replacedEntry(manip, cursor.record());
            const uint32_t parent = before ? before->mParent : fn.getFaceEntry(f).mParent;
            // Only a face that named another face breaks the symmetry. Deleting a seed face is
            // allowed; its images are removed as orphans further down.
            if (parent != kNoReflectionParent && parent != static_cast<uint32_t>(f))
                lost = true;
        } else if (type == kVertsWelded) {
            const int32_t va = cursor.currentInt();
            cursor.nextInt();
            const int32_t vb = cursor.currentInt();
            const auto seedLike = [&](int32_t v) { return fn.getRootVert(v) == v || fn.isVertOnSeamImage(v); };
            // A weld keeps the symmetry when both vertices belong to the seed or its seam image,
            // or when both come from the same root.
            if (!(seedLike(va) && seedLike(vb)) && fn.getRootVert(va) != fn.getRootVert(vb))
                lost = true;
        } else if (type == kEdgesMerged) {
            const int32_t e1 = cursor.currentInt();
            cursor.nextInt();
            const int32_t e2 = cursor.currentInt();
            // Only a merge between copy 0 and something else matters here; a mirror image answers
            // -1 and counts as something else. The entries below are written on e1, so it must be
            // live.
            if ((fn.getEdgeCopy(e1) == 0) == (fn.getEdgeCopy(e2) == 0) || !isLiveEdge(s, e1))
                continue;
            const int32_t n = fn.getEdgeCopy(e1) != 0 ? e1 : e2;
            const LinkData& link = linkOrNone(s, edgeOrNone(s, e1).Link);
            const int32_t a = link.Vert;
            const int32_t b = linkOrNone(s, link.Next).Vert;
            if (fn.isVertOnSeamImage(a) && fn.isVertOnSeamImage(b)) {
                const int32_t r = fn.getRootEdge(n);
                // The root becomes the seam edge and e1 its image, with word 1 << 5 = 32 for copy
                // 1. Without this test an edge that is its own root would be made its own parent.
                if (r != e1) {
                    const uint32_t q = fn.getEdgePlaneBits(r);
                    fn.setEdgeEntry(manip, r, kNoReflectionParent, (q != 0 ? q | kReflectionOnPlane : 0u) | kReflectionSeam);
                    fn.setEdgeEntry(manip, e1, static_cast<uint32_t>(r), 1u << kReflectionCopyShift);
                }
            }
            if (fn.isSeamVert(a) && fn.isSeamVert(b)) {
                // Here the roles are reversed: e1 lies on the seam itself, so it takes the seam
                // entry and the root becomes its copy 1. The root is looked up first, since the
                // next line cuts e1 from its parent.
                const int32_t r = fn.getRootEdge(n);
                fn.setEdgeEntry(manip, e1, kNoReflectionParent, kReflectionSeam);
                fn.setEdgeEntry(manip, r, static_cast<uint32_t>(e1), 1u << kReflectionCopyShift);
            }
        }
    }
    const int32_t radial = mRadial;
    const int32_t axial = mAxial;
    const uint32_t segments = mSegments;
    // This exit removes the maps without a rollback, as no image has been touched yet.
    if (lost || segments > kMaxSegments) {
        debugStream << "Symmetry lost." << std::endl;
        manip.deleteExtension(kTypeId);
        return;
    }

    fn.clearImageFacesAtSeams(manip);
    if (radial != 0)
        fn.updateSeamImage(manip, deleted);

    // Images whose seed is gone go with it.
    std::vector<TopoI> elements;
    // Listed beforehand, because the deletions below change the element lists being walked.
    for (AllElementsIterator it(s); !it.done(); ++it)
        elements.push_back(it.current());
    for (const TopoI x : elements)
        if (s.isValid(x) && !s.isValid(fn.getRoot(x)))
            deleteOrphan(manip, s, x);

    // The rollback comes first so that the removal of the maps is recorded after the mark and
    // survives. Callers must return at once, since this object may no longer be used.
    const auto giveUp = [&] {
        manip.rollbackTo(mark);
        debugStream << "Warning: Symmetry was lost during this operation" << std::endl;
        manip.deleteExtension(kTypeId);
    };
    ReflectionImageTables tables;
    if (radial != 0) {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        // Copy 0 is the seed, so a count of 4 builds copies 1, 2 and 3, and a count of 0 or 1
        // builds none. The tables are refilled for each copy.
        for (uint32_t k = 1; k < segments; ++k) {
            buildCopyImageTables(fn, s, k, tables);
            fn.buildCopyImage(manip, radial, static_cast<int32_t>(k), tables, pairs);
            if (fn.mSymmetryLost) {
                giveUp();
                return;
            }
        }
        // The pairs of all copies are welded together after the last one, so no weld disturbs the
        // vertices while copies are still being built.
        std::vector<VertexPair> welds;
        for (const auto& [a, b] : pairs)
            welds.push_back({a, b});
        MeshBuilder(s).weldVertPairs(manip, welds);
    }
    struct Plane {
        uint32_t bit, exclusion, mask;
    };
    // The planes run x, y, z, after the rotational copies. Each exclusion holds the bits of the
    // planes still to come, and each mask adds the plane's own bit: for y, 4 and 4 | 2 = 6. With
    // mAxial 3, x and y are built and z is skipped.
    for (const Plane plane : {Plane{1, 6, 7}, Plane{2, 4, 6}, Plane{4, 0, 4}}) {
        if ((static_cast<uint32_t>(axial) & plane.bit) == 0)
            continue;
        buildMirrorImageTables(fn, s, plane.bit, plane.exclusion, tables);
        fn.buildMirrorImage(manip, static_cast<int32_t>(plane.bit), static_cast<int32_t>(plane.mask), tables);
        if (fn.mSymmetryLost) {
            giveUp();
            return;
        }
    }
    // Grips come last because they are placed on images that must already exist.
    fn.propagateGrips(manip);
}

// Works in two passes: entries are first copied to the replacements of the same kind, then every
// stored parent that names a replaced element is redirected.
void ExReflectionMaps::remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew)
{
    CorvexSurface* surface = dynamic_cast<CorvexSurface*>(manip.geometry());
    if (!surface)
        return;
    FnReflectionMap fn(*surface);
    for (const auto& [from, to] : oldToNew) {
        if (from.type != to.type)
            continue;
        const ReflectionEntry e = fn.getEntry(from);
        fn.setEntry(manip, to, e.mParent, e.mWord);
    }
    for (const int32_t kind : {kEdge, kFace, kGrip, kLink, kVert}) {
        // Measured after the first pass, which can lengthen a map by storing at a higher index.
        const size_t size = map(kind)->size();
        for (size_t u = 0; u < size; ++u) {
            const ReflectionEntry e = (*map(kind))[u];
            const auto found = oldToNew.find({static_cast<int32_t>(e.mParent), kind});
            if (e.mParent == kNoReflectionParent || found == oldToNew.end())
                continue;
            // With 7 replaced by 12, a parent of 7 becomes 12. A replacement of another kind
            // cannot be a parent, so the parent is cleared while the word stays.
            const uint32_t parent = found->second.type == kind ? static_cast<uint32_t>(found->second.index) : kNoReflectionParent;
            fn.setEntry(manip, {static_cast<int32_t>(u), kind}, parent, e.mWord);
        }
    }
}

} // namespace cx4
