/*
 * Lists the flags that a surface's symmetries make of one source flag, with a matrix for each. The
 * constructor reduces the source to a root flag in copy 0, builds the combinations of symmetry
 * copies, and lets explore replay each combination from the root. A walk then reads mImages and
 * mTransforms in step at mCurrent, and transformPoint and mapGrip carry a source point or grip to
 * that image. The collectors at the end wrap such walks, and a static object registers two
 * functions with the repair and grip services.
 */
#include "symmetry/SymmetricImages.h"

#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripServices.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "navigation/VertEdges.h"
#include "repair/RepairServices.h"
#include "surface/CorvexSurface.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/SymmetryBase.h"

#include <deque>
#include <set>

namespace cx4 {

namespace {

// The links of an edge's ring, from its own link; bounded by the link slots.
std::vector<int32_t> edgeRing(const CorvexSurface& surface, int32_t edge)
{
    std::vector<int32_t> ring;
    const int32_t start = edgeOrNone(surface, edge).Link;
    int32_t link = start;
    // An edge without a live link gives an empty ring. The step bound ends the walk even if the
    // Opp chain never comes back to its start.
    for (int64_t steps = 0; isLiveLink(surface, link) && steps <= walkBound(surface); ++steps) {
        ring.push_back(link);
        link = linkOrNone(surface, link).Opp;
        if (link == start)
            break;
    }
    return ring;
}

// The edge is a side of the face and the vertex an end of that side.
bool isConsistentFlag(const CorvexSurface& surface, const TopoFlag& flag)
{
    const int32_t origin = faceOrNone(surface, flag.face).OriginLink;
    int32_t link = origin;
    for (int64_t steps = 0; isLiveLink(surface, link) && steps <= walkBound(surface); ++steps) {
        const LinkData& data = linkOrNone(surface, link);
        // The side runs from this link's vertex to the next link's vertex, so a flag may name
        // either end. The first side found on the edge decides the answer.
        if (data.Edge == flag.edge)
            return data.Vert == flag.vert || linkOrNone(surface, data.Next).Vert == flag.vert;
        link = data.Next;
        if (link == origin)
            break;
    }
    return false;
}

// A partner for either value of the second argument is enough; reduceToRoot uses this and the edge
// test to decide whether a lower symmetry still applies.
bool hasEitherVertPartner(const SymmetryBase& symmetry, int32_t vert)
{
    return symmetry.getVertReflection(vert, true) != -1 ||
           symmetry.getVertReflection(vert, false) != -1;
}

bool hasEitherEdgePartner(const SymmetryBase& symmetry, int32_t edge)
{
    return symmetry.getEdgeReflection(edge, true) != -1 ||
           symmetry.getEdgeReflection(edge, false) != -1;
}

// Whether symmetry i leaves the flag out for the images of this kind.
bool isolatedForKind(FnSymmetry& symmetries, const TopoFlag& flag, int32_t kind, int32_t i)
{
    // Only kinds 0 and 1 can be left out here; for other kinds the copy index alone decides in
    // reduceToRoot.
    return (kind == 0 && symmetries.isEdgeIsolated(flag.edge, i)) ||
           (kind == 1 && symmetries.isFaceIsolated(flag.face, i));
}

} // namespace

// Goes from the last symmetry down to the first, and each step works on the flag the previous step
// produced. A symmetry whose copy contains the flag moves it to copy 0; one that does not is
// either passed over or ends the descent, and the entries in copies not reached keep the caller's
// -1.
bool SymmetricImages::reduceToRoot(FnSymmetry& symmetries, TopoFlag& flag, int32_t kind,
                                   std::vector<int32_t>* copies, Matrix4* transform) const
{
    int32_t i = symmetries.getSymmetryCount() - 1;
    while (i >= 0) {
        const SymmetryBase* symmetry = symmetries.getSymmetry(i);
        if (!symmetry)
            return false;
        const int32_t c = symmetries.getFlagCopyIndex(flag.vert, flag.edge, flag.face, i);
        if (c != -1 && !isolatedForKind(symmetries, flag, kind, i)) {
            if (copies)
                (*copies)[i] = c;
            if (transform) {
                // The step from copy c to copy 0 goes in front of what was carried so far, because
                // it acts on the place the earlier steps have already reached.
                Matrix4 toFirst;
                symmetry->getTransform(toFirst, c, 0, false);
                Matrix4::multiply(toFirst, *transform, *transform);
            }
            // The image is gathered in a separate flag so that the inputs stay whole during the
            // call.
            TopoFlag image;
            symmetries.getFlagImage(flag.vert, flag.edge, flag.face, image.vert, image.edge,
                                    image.face, i);
            flag = image;
            --i;
            continue;
        }
        // Passed over: the next symmetry down still counts when the flag is paired under it.
        --i;
        const SymmetryBase* below = i >= 0 ? symmetries.getSymmetry(i) : nullptr;
        if (!below || flag.vert == -1 || !hasEitherVertPartner(*below, flag.vert) ||
            flag.edge == -1 || !hasEitherEdgePartner(*below, flag.edge) ||
            !symmetries.hasFaceReflection(flag.face, i))
            break;
        // i has already moved down, so i + 1 is the symmetry passed over. Storing 0 instead of -1
        // keeps it multiplying: the constructor skips entries of -1 but runs through all the
        // copies of an entry of 0.
        if (copies)
            (*copies)[i + 1] = 0;
    }
    return true;
}

SymmetricImages::SymmetricImages(CorvexSurface* surface, int32_t vert, int32_t edge,
                                 int32_t face, int32_t kind)
    : mSurface(surface), mRoot{vert, edge, face}
{
    if (!surface)
        return;
    FnSymmetry symmetries(*surface);
    const TopoFlag source{vert, edge, face};
    if (!symmetries.isSymmetryActive(0)) {
        mImages.push_back(source);
        mTransforms.push_back(Matrix4::identity());
        mDone = false;
        return;
    }
    // Returning here leaves mDone true and the image list empty, so a walk ends before its first
    // step.
    if (vert == -1 || edge == -1 || face == -1 || !isConsistentFlag(*surface, source))
        return;
    mDone = false;

    const int32_t count = symmetries.getSymmetryCount();
    std::vector<int32_t> copies(static_cast<size_t>(count), -1);
    TopoFlag root = source;
    // The result can be dropped, since reduceToRoot fails only on a missing symmetry and the loops
    // below look up each symmetry again, ending with no images if one is missing.
    reduceToRoot(symmetries, root, kind, &copies, nullptr);
    mSourceCopies = copies;
    mRoot = root;
    // Runs upward although the reduction ran downward: reduceToRoot puts each new step in front of
    // the earlier ones, so symmetry 0 ends up as the outermost factor.
    for (int32_t k = 0; k < count; ++k) {
        if (copies[k] == -1)
            continue;
        const SymmetryBase* symmetry = symmetries.getSymmetry(k);
        if (!symmetry) {
            mDone = true;
            return;
        }
        Matrix4 toFirst;
        symmetry->getTransform(toFirst, copies[k], 0, false);
        mToRoot.multiplyInPlace(toFirst);
    }

    std::vector<int64_t> copyCounts;
    for (int32_t k = 0; k < count; ++k) {
        const SymmetryBase* symmetry = symmetries.getSymmetry(k);
        if (!symmetry) {
            mDone = true;
            return;
        }
        copyCounts.push_back(symmetry->copyCount());
    }

    // Every combination of copies of the multiplying symmetries, the source's own first.
    std::vector<std::vector<int32_t>> combinations{copies};
    // With copies {1, 0} and copy counts {2, 3}, symmetry 1 first adds {1, 1} and {1, 2}; symmetry
    // 0 then repeats those three with copy 0, which makes six. Entry 0 of the list is never
    // changed, so g starts from the source's own copy each time.
    for (int32_t v = count - 1; v >= 0; --v) {
        // Fixed before the list grows, so that the inner loop repeats only the combinations that
        // were there before this symmetry.
        const size_t n = combinations.size();
        int64_t g = combinations[0][v];
        if (g == -1)
            continue;
        // Checked before growing the list. Exactly 65536 combinations still pass; one more and the
        // walk has no images at all, not a shortened list.
        if (copyCounts[v] > 1 &&
            static_cast<int64_t>(n) * copyCounts[v] > kMaxCombinations) {
            mDone = true;
            return;
        }
        for (int64_t r = 0; r + 1 < copyCounts[v]; ++r) {
            g = (g + 1) % copyCounts[v];
            for (size_t j = 0; j < n; ++j) {
                std::vector<int32_t> combination = combinations[j];
                combination[v] = static_cast<int32_t>(g);
                combinations.push_back(std::move(combination));
            }
        }
    }
    explore(symmetries, kind, combinations);
}

// Breadth-first search over flags. The first entry is the root with no parent and the identity
// transform; later entries are neighbours of images found on a symmetry plane. Each entry is
// brought to its own root, and every combination is replayed from there.
void SymmetricImages::explore(FnSymmetry& symmetries, int32_t kind,
                              const std::vector<std::vector<int32_t>>& combinations)
{
    struct Entry {
        TopoFlag flag;
        int32_t parent;
    };
    const CorvexSurface& surface = *mSurface;
    std::deque<Entry> queue{{mRoot, -1}};
    // Every flag is taken once, so the exploration ends.
    std::set<TopoFlag> visited;
    while (!queue.empty()) {
        const Entry entry = queue.front();
        queue.pop_front();
        // A queued neighbour may meanwhile have turned up as an image of another entry, and then
        // it needs no work.
        if (visited.count(entry.flag) != 0)
            continue;
        Matrix4 t = Matrix4::identity();
        TopoFlag root = entry.flag;
        if (entry.parent >= 0) {
            // The neighbour touches its parent image, so the parent's transform already carries
            // geometry to that place. The reduction then adds the steps that lead from there to
            // the neighbour's root.
            t = mTransforms[static_cast<size_t>(entry.parent)];
            if (!reduceToRoot(symmetries, root, kind, nullptr, &t)) {
                mDone = true;
                return;
            }
        }
        for (const std::vector<int32_t>& combination : combinations) {
            Matrix4 m = t;
            TopoFlag flag = root;
            // Replays the symmetries from 0 upward, the reverse of the reduction, so that the last
            // symmetry acts on the result of those below it.
            for (size_t j = 0; j < combination.size(); ++j) {
                const int32_t J = static_cast<int32_t>(j);
                const int32_t copy = combination[j];
                if (copy == -1)
                    continue;
                const SymmetryBase* symmetry = symmetries.getSymmetry(J);
                if (!symmetry) {
                    mDone = true;
                    return;
                }
                // The tests look at the flag as the lower symmetries left it. Skipping leaves both
                // the matrix and the flag untouched, so several combinations can then end on the
                // same flag.
                if ((kind == 0 && symmetries.isEdgeIsolated(flag.edge, J)) ||
                    (kind == 1 && isLiveFace(surface, flag.face) &&
                     symmetry->isFaceIsolated(flag.face)) ||
                    (kind == 3 && symmetries.isVertIsolated(flag.vert, J)))
                    continue;
                // Must be settled before the reflections below, since it concerns the element as
                // it stands ahead of this symmetry's step.
                bool flatten = false;
                if (kind == 0)
                    flatten = symmetry->isEdgeFixed(EdgeHandle(flag.edge, &surface));
                else if (kind == 1)
                    flatten = symmetry->isFaceFixed(FaceHandle(flag.face, &surface));
                else if (kind == 3)
                    flatten = symmetry->isVertFixed(VertHandle(flag.vert, &surface));
                Matrix4 step;
                symmetry->getTransform(step, 0, copy, flatten);
                Matrix4::multiply(step, m, m);
                // The copy number is the number of reflections: copy 2 reflects the flag twice,
                // and copy 0 leaves it in place.
                for (int32_t k = 0; k < copy; ++k) {
                    TopoFlag image;
                    symmetries.reflectFlag(flag.vert, flag.edge, flag.face, image.vert,
                                           image.edge, image.face, true, J);
                    flag = image;
                }
            }
            // Combinations that end on a flag already seen are dropped, and the transform found
            // first is kept.
            if (!visited.insert(flag).second)
                continue;
            // An image must have the elements its kind works on: a vertex in every case, an edge
            // as well for kind 0, and all three for kind 1.
            if (flag.vert == -1 || (kind == 0 && flag.edge == -1) ||
                (kind == 1 && (flag.edge == -1 || flag.face == -1)))
                continue;
            // The position this image takes when it is appended below. The queue entries name it
            // as their parent before it exists, so nothing may leave this pass between here and
            // the two appends.
            const int32_t index = static_cast<int32_t>(mImages.size());
            // On a plane, the faces round the vertex can lead to flags that the root's
            // combinations do not reach, so each face along the other edges is queued. Kind 0 does
            // the same with the other faces of its edge, while kind 1 queues nothing.
            if (kind == 3 && symmetries.isVertOnSymmetryPlane(flag.vert)) {
                const VertEdges edges(&surface, flag.vert);
                for (int32_t k = 0; k < edges.size(); ++k) {
                    const int32_t e = edges.edgeAt(k);
                    if (e == flag.edge)
                        continue;
                    for (const int32_t link : edgeRing(surface, e)) {
                        const int32_t f = linkOrNone(surface, link).Face;
                        if (f != -1 && f != flag.face)
                            queue.push_back({{flag.vert, e, f}, index});
                    }
                }
            } else if (kind == 0) {
                // A copy is passed, so flag.edge stays unchanged for the ring walk whatever the
                // call does with its argument.
                int32_t onPlane = flag.edge;
                if (symmetries.isEdgeOnSymmetryPlane(onPlane, false)) {
                    for (const int32_t link : edgeRing(surface, flag.edge)) {
                        const int32_t f = linkOrNone(surface, link).Face;
                        if (f != -1 && f != flag.face)
                            queue.push_back({{flag.vert, flag.edge, f}, index});
                    }
                }
            }
            // Both lists grow together, so one index serves a flag and its transform.
            mTransforms.push_back(m);
            mImages.push_back(flag);
        }
    }
}

void SymmetricImages::firstImage()
{
    mCurrent = 0;
    if (!mImages.empty())
        mDone = false;
}

void SymmetricImages::next()
{
    ++mCurrent;
    if (mCurrent >= static_cast<int32_t>(mImages.size()))
        mDone = true;
}

// The three getters return a handle with index -1 once the walk is done; the same test keeps
// mCurrent from indexing past the end of the list.
VertHandle SymmetricImages::getVert() const
{
    return {mDone ? -1 : mImages[static_cast<size_t>(mCurrent)].vert, mSurface};
}

EdgeHandle SymmetricImages::getEdge() const
{
    return {mDone ? -1 : mImages[static_cast<size_t>(mCurrent)].edge, mSurface};
}

FaceHandle SymmetricImages::getFace() const
{
    return {mDone ? -1 : mImages[static_cast<size_t>(mCurrent)].face, mSurface};
}

Point<3, double, 1> SymmetricImages::transformPoint(const Point<3, double, 1>& point) const
{
    // After the last image mCurrent equals the list size, so the point comes back unchanged.
    if (mCurrent < 0 || mCurrent >= static_cast<int32_t>(mTransforms.size()))
        return point;
    // mToRoot acts first and takes the point from the source to the root; the image's transform
    // then takes it on to the image.
    return Matrix4::product(mTransforms[static_cast<size_t>(mCurrent)], mToRoot).transform(point);
}

namespace {

// The remainder with the sign of the dividend; 0 for a zero divisor.
int32_t remainder(int32_t a, int32_t b) { return b == 0 ? 0 : a % b; }

// Required of both vertices in mapGrip before their compasses are built.
bool hasRegularOrientation(const CorvexSurface& surface, int32_t vert)
{
    const VertData& data = vertOrNone(surface, vert);
    return data.OrientDirection >= 0 && data.OrientDirection <= 3 &&
           isLiveLink(surface, data.OrientLink);
}

} // namespace

// Splits the grip into a sector and two offsets round the source vertex, finds the matching sector
// t and offsets u and v round the target vertex, and looks up the grip there. Any part that cannot
// be matched gives -1.
int32_t SymmetricImages::mapGrip(int32_t grip) const
{
    if (!mSurface || mImages.empty())
        return -1;
    const CorvexSurface& surface = *mSurface;
    const FnGrip grips(static_cast<const Geometry&>(surface));
    // Image 0 stands for the source, because the constructor puts the source's own copies first in
    // the combination list.
    const TopoFlag& s = mImages.front();
    // A finished walk gives an empty flag, whose vertex of -1 makes both branches below return -1.
    const TopoFlag target = mDone || mCurrent >= static_cast<int32_t>(mImages.size())
                                ? TopoFlag{}
                                : mImages[static_cast<size_t>(mCurrent)];
    const GripPos pos = grips.getGripPos(grip);

    // The centre grip has no sector, so it needs only the target vertex and no compass.
    if (pos.I == 0 && pos.J == 0) {
        if (!grips.hasGrips() || target.vert == -1)
            return -1;
        return grips.getVertGrip(target.vert);
    }
    // The sector and offsets are counted round the grip's own vertex, so they mean nothing here
    // unless that is the source vertex.
    if (grips.getGripVert(grip) != s.vert || target.vert == -1 ||
        !hasRegularOrientation(surface, target.vert) || !hasRegularOrientation(surface, s.vert))
        return -1;
    // Both compasses start on their vertex's orient link (VertCompass does so).
    VertCompass source(&surface, s.vert);
    VertCompass image(&surface, target.vert);
    const int32_t ss = source.getCompassSize();
    const int32_t si = image.getCompassSize();
    if (target.edge == -1 || ss == 0 || si == 0)
        return -1;

    int32_t t = 0;
    int32_t u = pos.I;
    int32_t v = pos.J;
    source.seekCompass(pos.Sector);
    // A grip on a spoke is matched by edge alone, so it must lie on the flag's own edge. Comparing
    // the compass with the sector confirms that the seek arrived.
    if (pos.J == 0 && source.getCompass() == pos.Sector) {
        if (source.getEdgeIndex() != s.edge || !image.containsEdge(target.edge))
            return -1;
        image.seekEdge(target.edge);
        t = image.getCompass();
    } else {
        if (target.face == -1 || !source.containsEdge(s.edge) || !image.containsEdge(target.edge))
            return -1;
        source.seekEdge(s.edge);
        const int32_t c = source.getCompass();
        // Finding the edge fixes a spoke but not a direction. If the face at that compass position
        // is not the flag's face, the face lies on the other side of the edge and sectors count
        // the opposite way.
        const bool sourceMirrored = source.getFaceIndex() != s.face;
        image.seekEdge(target.edge);
        const int32_t ci = image.getCompass();
        const bool imageMirrored = image.getFaceIndex() != target.face;
        // The grip's sector counted from the source edge, as a remainder that may be negative:
        // with ss 4, c 1 and sector 3 it is -2.
        const int32_t x = remainder(pos.Sector - ss - c, ss);
        if (!sourceMirrored && !imageMirrored) {
            // Both sides turn the same way, so the distance from the edge is kept: with si 4, c 1,
            // sector 2 and ci 3 the sum is 4, which wraps to sector 0.
            t = remainder(ci - c + pos.Sector, si);
        } else if (!sourceMirrored) {
            // The image turns the other way, so the sector just after the source edge becomes the
            // one just before the target edge: with si 4, c 1, sector 1 and ci 3, t is 2. The two
            // spokes bounding the sector change places, hence the swapped offsets.
            t = remainder(ci - pos.Sector + c - 1, si);
            std::swap(u, v);
        } else if (!imageMirrored) {
            t = remainder(ci - x + 1, si);
            std::swap(u, v);
        } else {
            t = remainder(x + ci, si);
        }
        // The remainder keeps the sign of its dividend, so -1 with si 4 stays -1 and becomes 3
        // here.
        if (t < 0)
            t += si;
    }

    if (u < 0 || v < 0)
        return -1;
    const CompoundGrip& compound = grips.getCompoundGrip(target.vert);
    if (compound.Valence > 0) {
        const int32_t k = compound.Valence;
        // u runs along spoke t and v along the next one, each from 0 to that spoke's length. With
        // valence 4 and t 3, v is checked against spoke 0.
        if (t < 0 || t >= k || u - 1 >= compound.spokeLength(t) ||
            v >= compound.spokeLength((t + 1) % k) + 1)
            return -1;
    } else if (u != 0 || v != 0) {
        // The centre grip returned earlier, so u and v cannot both be 0 here, and a target without
        // a compound grip gives -1.
        return -1;
    }
    return grips.getGripAt(target.vert, t, u, v);
}

void collectSymmetricEdges(const CorvexSurface& surface, int32_t edge, std::vector<int32_t>& out)
{
    if (edge == -1)
        return;
    int32_t face = -1;
    // A ring link can lack a face, so the first one that has a face supplies it.
    for (const int32_t link : edgeRing(surface, edge)) {
        face = linkOrNone(surface, link).Face;
        if (face != -1)
            break;
    }
    if (face == -1)
        return;
    // The vertex comes from the edge's own link even when the face came from another link;
    // isConsistentFlag accepts either end of the side.
    const int32_t vert = linkOrNone(surface, edgeOrNone(surface, edge).Link).Vert;
    // Read only: the images never change the surface.
    for (SymmetricImages images(const_cast<CorvexSurface*>(&surface), vert, edge, face, 0);
         !images.mDone; images.next())
        out.push_back(images.getEdge().index());
}

void collectSymmetricEdgeSet(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& out)
{
    std::vector<int32_t> edges;
    collectSymmetricEdges(surface, edge, edges);
    // Images differ as flags but may share an edge, for instance with different faces on it; the
    // set merges those repeats, which the vector keeps.
    out.insert(edges.begin(), edges.end());
}

void collectSymmetricFaces(const CorvexSurface& surface, int32_t face, std::vector<int32_t>& out)
{
    if (face == -1)
        return;
    // The origin link lies on the face's own loop, so its vertex and edge match at the first step
    // of isConsistentFlag.
    const LinkData& origin = linkOrNone(surface, faceOrNone(surface, face).OriginLink);
    for (SymmetricImages images(const_cast<CorvexSurface*>(&surface), origin.Vert, origin.Edge,
                                face, 1);
         !images.mDone; images.next())
        out.push_back(images.getFace().index());
}

void collectSymmetricFaceSet(const CorvexSurface& surface, int32_t face, std::set<int32_t>& out)
{
    std::vector<int32_t> faces;
    collectSymmetricFaces(surface, face, faces);
    out.insert(faces.begin(), faces.end());
}

namespace {

// Compound-grip reshaping repeats a spoke's change at the images of its flag, anchored at
// the face's side or at the edge.
void gripFlagImages(const CorvexSurface& surface, const GripFlag& flag, bool faceKind,
                    std::vector<GripFlag>& out)
{
    // Kind 1 applies the isolated and fixed rules to the face. Kind 0 applies them to the edge and
    // also lists flags across an edge that lies on a symmetry plane.
    for (SymmetricImages images(const_cast<CorvexSurface*>(&surface), flag.vert, flag.edge,
                                flag.face, faceKind ? 1 : 0);
         !images.mDone; images.next())
        out.push_back({images.getVert().index(), images.getEdge().index(), images.getFace().index()});
}

// Knot repair gives an edge and its images one knot.
struct InstallSymmetricImageServices {
    // Nothing refers to this object by name; its constructor does the registering during static
    // initialization, so removing the object would leave both services without these functions.
    InstallSymmetricImageServices()
    {
        installSymmetricEdges(&collectSymmetricEdgeSet);
        installGripFlagImages(&gripFlagImages);
    }
} installSymmetricImageServicesOnce;

} // namespace

} // namespace cx4
