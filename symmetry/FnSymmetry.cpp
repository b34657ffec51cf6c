/*
 * Walks the partner links that each symmetry stores between elements and turns wanted changes into
 * records on a transaction. The queries for vertices, edges and faces are thin wrappers that pass
 * a kind to shared walks, and those walks fetch one partner at a time through reflection(), where
 * the -1 and inactive cases are settled. The edits compare with the current partner and hand a
 * manip to the TopologyManip, so nothing here writes to a symmetry directly. All access to the
 * extension goes through a pointer cached against the surface's change counter.
 */
#include "symmetry/FnSymmetry.h"

#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/SymmetryBase.h"
#include "symmetry/SymmetryManips.h"

#include <set>

namespace cx4 {

namespace {

// reflection() and setReflection() test for the edge and face kinds and treat every other value as
// a vertex, while isIsolated() answers false for a vertex. A further kind would need its own
// branch in each of them.
constexpr int32_t kEdge = 0;
constexpr int32_t kFace = 1;
constexpr int32_t kVert = 3;

// The links round a live face from its origin link, once round; empty for a face that is
// not live. A cycle that never comes back ends after as many steps as there are links.
std::vector<int32_t> faceLinks(const CorvexSurface& surface, int32_t face)
{
    // A link that is not live also ends the walk, so the result can hold just part of the cycle,
    // or nothing when the origin link itself is dead.
    std::vector<int32_t> links;
    if (!surface.faces().isLive(static_cast<uint32_t>(face)))
        return links;
    const auto& all = surface.links();
    const int32_t start = surface.faces()[static_cast<uint32_t>(face)].OriginLink;
    for (int32_t l = start; all.isLive(static_cast<uint32_t>(l)) && links.size() < all.size();) {
        links.push_back(l);
        l = all[static_cast<uint32_t>(l)].Next;
        if (l == start)
            break;
    }
    return links;
}

} // namespace

// The lookup result, null included, is kept for as long as the change counter stands still. The
// pointer is not owned and an edit may delete the extension, so fetch it again through here after
// recording one instead of holding on to it.
ExSymmetry* FnSymmetry::extension() const
{
    if (mSurface->changeCounter() != mStamp) {
        mStamp = mSurface->changeCounter();
        mSymmetry = findSymmetryExtension(*mSurface);
    }
    return mSymmetry;
}

// The kind of geometry is checked before the cast, so callers that need links, edges or faces must
// test for null first.
const CorvexSurface* FnSymmetry::mesh() const
{
    return mSurface->isSurface() ? &asSurface(*mSurface) : nullptr;
}

ExSymmetry* FnSymmetry::getExtension() const { return extension(); }

int32_t FnSymmetry::getSymmetryCount() const
{
    const ExSymmetry* symmetries = extension();
    return symmetries ? symmetries->symmetryCount() : 0;
}

bool FnSymmetry::isSymmetryActive(int32_t i) const
{
    const ExSymmetry* symmetries = extension();
    return symmetries && symmetries->isActive(i);
}

// Null also comes back for an active index whose list entry is empty, so callers test the pointer
// and not just isSymmetryActive().
SymmetryBase* FnSymmetry::getSymmetry(int32_t i) const
{
    return isSymmetryActive(i) ? extension()->symmetryAt(i) : nullptr;
}

// Every walk below steps through here. A -1 element gives -1 before the symmetry is asked, which
// lets a walk feed its last result straight back in and stop on -1.
int32_t FnSymmetry::reflection(int32_t kind, int32_t element, bool forward, int32_t i) const
{
    const SymmetryBase* symmetry = element == -1 ? nullptr : getSymmetry(i);
    if (!symmetry)
        return -1;
    if (kind == kEdge)
        return symmetry->getEdgeReflection(element, forward);
    if (kind == kFace)
        return symmetry->getFaceReflection(element, forward);
    return symmetry->getVertReflection(element, forward);
}

int32_t FnSymmetry::getVertReflection(int32_t vert, bool forward, int32_t i) const
{
    return reflection(kVert, vert, forward, i);
}

int32_t FnSymmetry::getEdgeReflection(int32_t edge, bool forward, int32_t i) const
{
    return reflection(kEdge, edge, forward, i);
}

int32_t FnSymmetry::getFaceReflection(int32_t face, bool forward, int32_t i) const
{
    return reflection(kFace, face, forward, i);
}

bool FnSymmetry::hasVertReflection(int32_t vert, int32_t i) const
{
    // Both directions are asked because an open chain has ends: in 5 -> 8 the 5 has a forward
    // partner alone and the 8 a backward one alone.
    return reflection(kVert, vert, true, i) != -1 || reflection(kVert, vert, false, i) != -1;
}

bool FnSymmetry::hasEdgeReflection(int32_t edge, int32_t i) const
{
    return reflection(kEdge, edge, true, i) != -1 || reflection(kEdge, edge, false, i) != -1;
}

bool FnSymmetry::hasFaceReflection(int32_t face, int32_t i) const
{
    return reflection(kFace, face, true, i) != -1 || reflection(kFace, face, false, i) != -1;
}

// With n = 4 and 5 -> 8 -> 11 -> 14, starting at 5 appends 5, 8, 11, 14. Starting at 11 appends 11
// and 14, since the walk goes forward and does not fetch the earlier copies. An inactive symmetry
// appends nothing, not even the element.
void FnSymmetry::collectOrbit(int32_t kind, int32_t element, std::vector<int32_t>& out,
                              int32_t i) const
{
    const SymmetryBase* symmetry = element == -1 ? nullptr : getSymmetry(i);
    if (!symmetry)
        return;
    const uint32_t n = symmetry->copyCount();
    out.push_back(element);
    int32_t c = reflection(kind, element, true, i);
    // Counting to n keeps a closed cycle from being listed twice: when 14 leads back to 5, k has
    // reached 4 and the 5 is not appended again. An element that is its own partner does appear n
    // times.
    for (uint32_t k = 1; c != -1 && k < n; ++k) {
        out.push_back(c);
        c = reflection(kind, c, true, i);
    }
}

void FnSymmetry::collectVertOrbit(int32_t vert, std::vector<int32_t>& out, int32_t i) const
{
    collectOrbit(kVert, vert, out, i);
}

void FnSymmetry::collectEdgeOrbit(int32_t edge, std::vector<int32_t>& out, int32_t i) const
{
    collectOrbit(kEdge, edge, out, i);
}

void FnSymmetry::collectFaceOrbit(int32_t face, std::vector<int32_t>& out, int32_t i) const
{
    collectOrbit(kFace, face, out, i);
}

// The answer depends on where the walk starts. In the open chain 5 -> 8 -> 11 -> 14 with n = 4, 5
// counts four members and is full, but 8 counts three and is not. In a closed cycle of n every
// member is full, and so is an element that is its own partner.
bool FnSymmetry::hasFullOrbit(int32_t kind, int32_t element, int32_t i) const
{
    const SymmetryBase* symmetry = element == -1 ? nullptr : getSymmetry(i);
    if (!symmetry)
        return false;
    const uint32_t n = symmetry->copyCount();
    uint32_t members = 1;
    for (int32_t c = reflection(kind, element, true, i); c != -1 && members < n; ++members)
        c = reflection(kind, c, true, i);
    return members == n;
}

bool FnSymmetry::hasFullVertOrbit(int32_t vert, int32_t i) const
{
    return hasFullOrbit(kVert, vert, i);
}

bool FnSymmetry::hasFullEdgeOrbit(int32_t edge, int32_t i) const
{
    return hasFullOrbit(kEdge, edge, i);
}

bool FnSymmetry::hasFullFaceOrbit(int32_t face, int32_t i) const
{
    return hasFullOrbit(kFace, face, i);
}

// An element without a partner in the asked direction is its own end, so -1 is left for the
// refused cases. In 5 -> 8 -> 11 the backward end of 11 is 5.
int32_t FnSymmetry::chainEnd(int32_t kind, int32_t element, bool forward, int32_t i) const
{
    const SymmetryBase* symmetry = element == -1 ? nullptr : getSymmetry(i);
    if (!symmetry || isIsolated(kind, element, i))
        return -1;
    const uint32_t n = symmetry->copyCount();
    int32_t end = element;
    int32_t c = reflection(kind, element, forward, i);
    if (c == element)
        return end;
    // The step limit ends closed cycles. With n = 4 and a cycle of four, the fourth step lands on
    // the starting element, which is then returned as the end.
    for (uint32_t steps = 0; c != -1 && steps < n; ++steps) {
        end = c;
        c = reflection(kind, c, forward, i);
    }
    return end;
}

int32_t FnSymmetry::getEdgeChainEnd(int32_t edge, bool forward, int32_t i) const
{
    return chainEnd(kEdge, edge, forward, i);
}

int32_t FnSymmetry::getFaceChainEnd(int32_t face, bool forward, int32_t i) const
{
    return chainEnd(kFace, face, forward, i);
}

// In the open chain 5 -> 8 -> 11 -> 14 with n = 4, element 11 starts with c = 8, steps to 5 and
// then to -1, and returns 2. The step onto -1 is counted on purpose, because the first backward
// partner was fetched before counting began.
int32_t FnSymmetry::copyIndex(int32_t kind, int32_t element, int32_t i) const
{
    const SymmetryBase* symmetry = getSymmetry(i);
    if (!symmetry || isIsolated(kind, element, i))
        return -1;
    const uint32_t n = symmetry->copyCount();
    int32_t c = reflection(kind, element, false, i);
    if (c != -1) {
        int32_t steps = 0;
        // The bound holds the index at n - 1 or less. In a closed cycle of n there is no root to
        // reach, so every member gets n - 1.
        while (c != element && static_cast<uint32_t>(steps) + 1 < n) {
            c = reflection(kind, c, false, i);
            ++steps;
            if (c == -1)
                break;
        }
        if (steps != 0)
            return steps;
    }
    // Reached without a backward step counted: for a root, for an element that is its own partner,
    // or for one with no partners. The forward partner tells the last case, -1, from the other
    // two, 0.
    return reflection(kind, element, true, i) == -1 ? -1 : 0;
}

int32_t FnSymmetry::getEdgeCopyIndex(int32_t edge, int32_t i) const
{
    return copyIndex(kEdge, edge, i);
}

int32_t FnSymmetry::getFaceCopyIndex(int32_t face, int32_t i) const
{
    return copyIndex(kFace, face, i);
}

// False also stands for "cannot tell": an inactive symmetry, a geometry that is not a surface, a
// dead element or a vertex. chainEnd() and copyIndex() rely on this as a filter and carry on with
// their own checks.
bool FnSymmetry::isIsolated(int32_t kind, int32_t element, int32_t i) const
{
    const SymmetryBase* symmetry = element == -1 ? nullptr : getSymmetry(i);
    const CorvexSurface* surface = mesh();
    if (!symmetry || !surface)
        return false;
    if (kind == kFace)
        return surface->faces().isLive(static_cast<uint32_t>(element)) &&
               symmetry->isFaceIsolated(element);
    if (kind != kEdge || !surface->edges().isLive(static_cast<uint32_t>(element)))
        return false;
    const auto& links = surface->links();
    const int32_t start = surface->edges()[static_cast<uint32_t>(element)].Link;
    uint64_t steps = 0;
    // Goes round the edge by its Opp links, and one face that is not isolated settles the answer.
    // Links without a face are passed over, so a border edge is judged by the faces it does have.
    // The step count guards against a ring that never returns to its start.
    for (int32_t l = start; links.isLive(static_cast<uint32_t>(l)) && steps < links.size();
         ++steps) {
        const int32_t face = links[static_cast<uint32_t>(l)].Face;
        if (face != -1 && !symmetry->isFaceIsolated(face))
            return false;
        l = links[static_cast<uint32_t>(l)].Opp;
        if (l == start)
            break;
    }
    return true;
}

bool FnSymmetry::isEdgeIsolated(int32_t edge, int32_t i) const
{
    return isIsolated(kEdge, edge, i);
}

bool FnSymmetry::isFaceIsolated(int32_t face, int32_t i) const
{
    return isIsolated(kFace, face, i);
}

// Isolated faces are left out because their corners are not expected to have partners. For the
// others a partner in either direction is enough, so the ends of an open chain pass.
bool FnSymmetry::hasUnreflectedCorner(int32_t face, int32_t i) const
{
    const CorvexSurface* surface = mesh();
    if (face == -1 || !isSymmetryActive(i) || !surface || isFaceIsolated(face, i))
        return false;
    for (const int32_t link : faceLinks(*surface, face)) {
        const LinkData& data = surface->links()[static_cast<uint32_t>(link)];
        if (data.Vert == -1 || !hasVertReflection(data.Vert, i))
            return true;
        if (data.Edge == -1 || !hasEdgeReflection(data.Edge, i))
            return true;
    }
    return false;
}

// The face needs a full orbit first, which in an open chain means it must be the root copy. edge
// and vert are written on success alone and keep the caller's values otherwise.
bool FnSymmetry::findSeed(int32_t face, int32_t& edge, int32_t& vert, int32_t i) const
{
    const CorvexSurface* surface = mesh();
    if (face == -1 || !surface || !hasFullFaceOrbit(face, i))
        return false;
    const std::vector<int32_t> links = faceLinks(*surface, face);
    // An edge met at two corners of the same face does not name a single place on it, so such
    // edges are gathered first and skipped in the second pass.
    std::set<int32_t> seen;
    std::set<int32_t> repeated;
    for (const int32_t link : links) {
        const int32_t e = surface->links()[static_cast<uint32_t>(link)].Edge;
        if (!seen.insert(e).second)
            repeated.insert(e);
    }
    for (const int32_t link : links) {
        const LinkData& corner = surface->links()[static_cast<uint32_t>(link)];
        // An edge of -1 has no full orbit and is dropped here too, so the EdgeHandle below is
        // built from an edge that has partners.
        if (repeated.count(corner.Edge) != 0 || !hasFullEdgeOrbit(corner.Edge, i))
            continue;
        if (hasFullVertOrbit(corner.Vert, i)) {
            edge = corner.Edge;
            vert = corner.Vert;
            return true;
        }
        // The other end of the edge.
        const LinkHandle own = EdgeHandle(corner.Edge, surface).firstLink();
        // The edge's first link may run either way and may belong to another face. Its own vertex
        // and the next link's vertex are the two ends, and the one that differs from the corner's
        // vertex is taken.
        const int32_t other =
            own.vert().index() == corner.Vert ? own.next().vert().index() : own.vert().index();
        if (hasFullVertOrbit(other, i)) {
            edge = corner.Edge;
            vert = other;
            return true;
        }
    }
    return false;
}

bool FnSymmetry::isEdgeOnSymmetryPlane(int32_t& edge, bool followToRoot) const
{
    // Index 0 being active means the remove mark is clear and the list is not empty, which makes
    // every index in the loop below active as well.
    if (edge == -1 || !isSymmetryActive(0))
        return false;
    for (int32_t i = getSymmetryCount() - 1; i >= 0; --i) {
        const SymmetryBase* symmetry = getSymmetry(i);
        if (symmetry && symmetry->isEdgeSelfSymmetric(EdgeHandle(edge, mesh())))
            return true;
        if (hasFullEdgeOrbit(edge, i))
            continue;
        if (!followToRoot)
            return false;
        // A later copy in an open chain is not full, so the root takes its place before the
        // earlier symmetries are tried. With 5 -> 8 under symmetry 1, asking for 8 goes on to
        // symmetry 0 with 5. The caller's variable keeps that root even when the answer is false.
        edge = getEdgeChainEnd(edge, false, i);
    }
    return false;
}

// Works like the edge query with followToRoot set: face is replaced by its root wherever the orbit
// is not full, so pass a copy if the original index is still needed.
bool FnSymmetry::isFaceOnSymmetryPlane(int32_t& face) const
{
    if (face == -1 || !isSymmetryActive(0))
        return false;
    for (int32_t i = getSymmetryCount() - 1; i >= 0; --i) {
        const SymmetryBase* symmetry = getSymmetry(i);
        if (symmetry && symmetry->isFaceSelfSymmetric(FaceHandle(face, mesh())))
            return true;
        if (hasFullFaceOrbit(face, i))
            continue;
        face = getFaceChainEnd(face, false, i);
    }
    return false;
}

// True means that symmetry i exists, not that something was recorded: an unchanged partner also
// answers true. One direction of one element is set per call, so a link between two elements takes
// two calls, as setReflectionCycle() makes them.
bool FnSymmetry::setReflection(int32_t kind, TopologyManip& manip, int32_t element,
                               int32_t partner, bool forward, int32_t i)
{
    const ExSymmetry* symmetries = extension();
    if (!symmetries ||
        static_cast<uint32_t>(i) >= static_cast<uint32_t>(symmetries->symmetryCount()))
        return false;
    const int32_t old = reflection(kind, element, forward, i);
    if (old == partner)
        return true;
    if (kind == kEdge)
        manip.addManip(std::make_unique<SetEdgeReflectionManip>(element, old, partner, forward, i));
    else if (kind == kFace)
        manip.addManip(std::make_unique<SetFaceReflectionManip>(element, old, partner, forward, i));
    else
        manip.addManip(std::make_unique<SetVertReflectionManip>(element, old, partner, forward, i));
    return true;
}

bool FnSymmetry::setVertReflection(TopologyManip& manip, int32_t vert, int32_t partner,
                                   bool forward, int32_t i)
{
    return setReflection(kVert, manip, vert, partner, forward, i);
}

bool FnSymmetry::setEdgeReflection(TopologyManip& manip, int32_t edge, int32_t partner,
                                   bool forward, int32_t i)
{
    return setReflection(kEdge, manip, edge, partner, forward, i);
}

bool FnSymmetry::setFaceReflection(TopologyManip& manip, int32_t face, int32_t partner,
                                   bool forward, int32_t i)
{
    return setReflection(kFace, manip, face, partner, forward, i);
}

// For the open chain 5 -> 8 -> 11, clearing 8 walks back to 5 and forward to 11, then sets both
// directions of all three to -1. Directions that are already -1 add no record.
void FnSymmetry::clearReflections(int32_t kind, TopologyManip& manip, int32_t element)
{
    if (element == -1 || !isSymmetryActive(0))
        return;
    for (int32_t i = 0; extension() && i < getSymmetryCount(); ++i) {
        // Each element enters once, so the walks end.
        std::set<int32_t> chain{element};
        // The whole chain is gathered before any partner is cleared, since the walk needs the
        // links that the loop after it removes. In a closed cycle the backward walk collects every
        // member and the forward one stops at once.
        for (const bool forward : {false, true}) {
            for (int32_t c = reflection(kind, element, forward, i);
                 c != -1 && chain.insert(c).second;)
                c = reflection(kind, c, forward, i);
        }
        for (const int32_t member : chain) {
            setReflection(kind, manip, member, -1, true, i);
            setReflection(kind, manip, member, -1, false, i);
        }
    }
}

void FnSymmetry::clearVertReflections(TopologyManip& manip, int32_t vert)
{
    clearReflections(kVert, manip, vert);
}

void FnSymmetry::clearEdgeReflections(TopologyManip& manip, int32_t edge)
{
    clearReflections(kEdge, manip, edge);
}

void FnSymmetry::clearFaceReflections(TopologyManip& manip, int32_t face)
{
    clearReflections(kFace, manip, face);
}

// With n = 4 and the unlinked orbit 5, 8, 11, 14, it records 5 -> 8, 8 -> 11 and 11 -> 14 with
// their backward partners. The outer ends stay as they are, which makes 5 the root and gives
// copyIndex() and chainEnd() a place to stop. The orbit passed in is emptied even on failure.
bool FnSymmetry::setReflectionCycle(int32_t kind, TopologyManip& manip,
                                    std::vector<int32_t>& orbit, int32_t i)
{
    const SymmetryBase* symmetry = getSymmetry(i);
    const std::vector<int32_t> o = std::move(orbit);
    orbit.clear();
    if (!symmetry || o.size() != symmetry->copyCount())
        return false;
    const std::size_t n = o.size();
    // Both outer partners are read before the loop, so the closing test compares with the state
    // before this call's own edits.
    const int32_t last = reflection(kind, o[n - 1], true, i);
    const int32_t first = reflection(kind, o[0], false, i);
    for (std::size_t k = 0; n > 1 && k + 1 < n; ++k) {
        // A pair already linked the other way round closes the cycle as it is.
        if ((k == 0 && first != -1 && first == o[n - 1]) ||
            (k == n - 2 && last != -1 && last == o[0]))
            continue;
        // Both directions are recorded together so that a forward walk and a backward walk over
        // the pair agree.
        setReflection(kind, manip, o[k], o[k + 1], true, i);
        setReflection(kind, manip, o[k + 1], o[k], false, i);
    }
    return true;
}

bool FnSymmetry::setVertReflectionCycle(TopologyManip& manip, std::vector<int32_t> orbit,
                                        int32_t i)
{
    return setReflectionCycle(kVert, manip, orbit, i);
}

bool FnSymmetry::setEdgeReflectionCycle(TopologyManip& manip, std::vector<int32_t> orbit,
                                        int32_t i)
{
    return setReflectionCycle(kEdge, manip, orbit, i);
}

bool FnSymmetry::setFaceReflectionCycle(TopologyManip& manip, std::vector<int32_t> orbit,
                                        int32_t i)
{
    return setReflectionCycle(kFace, manip, orbit, i);
}

void FnSymmetry::removeLeadingSymmetries(TopologyManip& manip, int32_t k)
{
    if (!isSymmetryActive(k))
        return;
    // Each record takes the symmetry at the front, and the next one then stands first, so k = 2
    // adds three identical records instead of naming indices that would shift.
    for (int32_t removed = 0; removed <= k; ++removed)
        manip.addManip(std::make_unique<RemoveSymmetryManip>(false));
}

void FnSymmetry::setSymmetryPlane(TopologyManip& manip, const Matrix4& m)
{
    if (!isSymmetryActive(0))
        return;
    // An empty entry is skipped but still uses up its index, so i matches the position in the list
    // that the record refers to.
    for (int32_t i = 0; extension() && i < getSymmetryCount(); ++i) {
        const SymmetryBase* symmetry = extension()->symmetryAt(i);
        if (!symmetry)
            continue;
        // The mapping is done on a copy, and the record receives both the current frame and the
        // mapped one, just as the partner records receive the old and the new partner.
        SymmetryFrame mapped = symmetry->frame();
        mapped.transform(m);
        manip.addManip(std::make_unique<SetSymmetryPlaneManip>(symmetry->frame(), mapped, i));
    }
}

} // namespace cx4
