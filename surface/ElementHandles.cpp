/*
 * Resolves index handles into a surface's element lists and answers questions about the mesh round
 * them. Navigation reads one record and wraps the index found there in a new handle on the same
 * surface; an index outside its list reads as a default record, so chains of steps end at index
 * -1. Counts are computed lazily: a query first refreshes, which recounts only when the surface's
 * change counter differs from the handle's stamp. The ring walks coded here are bounded by the
 * size of the link list.
 */
#include "surface/ElementHandles.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceServices.h"
#include "surface/VertRingMemo.h"

#include <vector>

namespace cx4 {

namespace {

// A slot of the list, deleted ones included (they keep their last record); the default
// record for an index outside the list or a handle without a surface.
template <typename T>
const T& recordAt(const ElementList<T>* list, int32_t index)
{
    // Static, because the caller gets a reference that must stay good after the return.
    static const T none{};
    // The cast turns -1 into 4294967295, so one comparison rejects negative indices as well as
    // those past the end.
    if (list == nullptr || static_cast<uint32_t>(index) >= list->size())
        return none;
    return (*list)[static_cast<uint32_t>(index)];
}

// Stricter than recordAt: a deleted slot still has a readable record but is not live.
template <typename T>
bool isLiveIn(const ElementList<T>* list, int32_t index)
{
    return list != nullptr && index != -1 && list->isLive(static_cast<uint32_t>(index));
}

// A null surface becomes a null list, which recordAt and isLiveIn both accept, so their callers
// need no test of their own.
const ElementList<LinkData>* linksOf(const CorvexSurface* s) { return s ? &s->links() : nullptr; }
const ElementList<VertData>* vertsOf(const CorvexSurface* s) { return s ? &s->verts() : nullptr; }
const ElementList<EdgeData>* edgesOf(const CorvexSurface* s) { return s ? &s->edges() : nullptr; }
const ElementList<FaceData>* facesOf(const CorvexSurface* s) { return s ? &s->faces() : nullptr; }

const LinkData& linkRecord(const CorvexSurface* s, int32_t link)
{
    return recordAt(linksOf(s), link);
}

bool isLinkSlot(const CorvexSurface* s, int32_t link)
{
    return s != nullptr && static_cast<uint32_t>(link) < s->links().size();
}

void reportOpenRing(const char* message, const char* function)
{
    assertFailed(message, __FILE__, __LINE__, function, "steps <= link count");
}

// Visits the ring of links along an edge from its Link, with each link's position in the
// ring, until visit answers true or the ring comes back. A ring that leaves the link list or
// does not come back within the link count ends with an assertion report and false.
template <typename Visit>
bool walkEdgeRing(const CorvexSurface* s, int32_t edge, const char* function, Visit visit)
{
    const int32_t first = recordAt(edgesOf(s), edge).Link;
    // A null surface or an edge outside the list also ends here, since both read as the default
    // record; s is therefore not null below.
    if (first == -1)
        return true;
    const uint64_t bound = s->links().size();
    int32_t link = first;
    for (uint64_t position = 0;; ++position) {
        // A valid ring visits each link slot at most once. The bound stops a chain that falls into
        // a loop without first in it, such as 0, 1, 2, 1, 2, which would otherwise never end.
        if (!isLinkSlot(s, link) || position >= bound) {
            reportOpenRing("The ring of links along the edge does not close", function);
            return false;
        }
        if (visit(link, static_cast<int32_t>(position)))
            return true;
        link = s->links()[static_cast<uint32_t>(link)].Opp;
        if (link == first)
            return true;
    }
}

} // namespace

bool ElementHandle::takeStamp() const
{
    if (mSurface == nullptr || mStamp == mSurface->changeCounter())
        return false;
    // Taken before the counting, so a handle whose ring was reported does not walk it again until
    // the surface changes.
    mStamp = mSurface->changeCounter();
    return true;
}

// ---- links ----

const LinkData& LinkHandle::data() const { return linkRecord(mSurface, mIndex); }
// From an invalid handle each step reads -1 again, so callers can chain steps and test only the
// last handle.
LinkHandle LinkHandle::prev() const { return {data().Prev, mSurface}; }
LinkHandle LinkHandle::next() const { return {data().Next, mSurface}; }
LinkHandle LinkHandle::opp() const { return {data().Opp, mSurface}; }
VertHandle LinkHandle::vert() const { return {data().Vert, mSurface}; }
FaceHandle LinkHandle::face() const { return {data().Face, mSurface}; }
EdgeHandle LinkHandle::edge() const { return {data().Edge, mSurface}; }
int32_t LinkHandle::valenceOffset() const { return cx4::valenceOffset(data()); }
double LinkHandle::knotInterval() const { return recordAt(edgesOf(mSurface), data().Edge).KnotInterval; }
bool LinkHandle::isValid() const { return isLiveIn(linksOf(mSurface), mIndex); }

// ---- vertices ----

const VertData& VertHandle::data() const { return recordAt(vertsOf(mSurface), mIndex); }
int32_t VertHandle::direction() const { return data().OrientDirection; }
LinkHandle VertHandle::orientLink() const { return {data().OrientLink, mSurface}; }
bool VertHandle::isUnlinked() const { return data().OrientLink == -1; }
// The default record also has this direction, so a handle outside the vertex list answers true;
// isValid tells the two apart.
bool VertHandle::isStar() const { return data().OrientDirection == INVALID_DIRECTION; }
bool VertHandle::isValid() const { return isLiveIn(vertsOf(mSurface), mIndex); }

namespace {

// Links round the vertex and the compass slots they cover; false after an assertion report.
// An unlinked vertex that is no poke point, or a ring that does not close, counts 0 and 0.
bool countValence(const CorvexSurface& s, int32_t vert, int32_t& valenceOut, int32_t& compassOut)
{
    // Zeroed up front; the walk at the end counts into locals and stores them only once the ring
    // has closed.
    valenceOut = 0;
    compassOut = 0;
    const VertData& v = recordAt(&s.verts(), vert);
    const int32_t start = v.OrientLink;
    if (!isLiveIn(&s.links(), start)) {
        // Without a live link to start from, a poke point gets its counts from the surface and any
        // other vertex keeps 0 and 0.
        if (s.hasPokePoint(vert))
            s.pokePointValence(vert, valenceOut, compassOut);
        return true;
    }
    if (v.OrientDirection == INVALID_DIRECTION) {
        // The star walk is navigation's: a link and its valence offset count for each.
        std::vector<int32_t> links;
        collectVertStarLinks(s, vert, links);
        static const LinkData none{};
        valenceOut = static_cast<int32_t>(links.size());
        for (const int32_t link : links) {
            const bool live = isLiveIn(&s.links(), link);
            // A link that is not live reads as the default record, whose offset is 0, and so adds
            // one slot.
            compassOut += cx4::valenceOffset(live ? s.links()[static_cast<uint32_t>(link)] : none) + 1;
        }
        return true;
    }
    // Turning backwards (Next of Opp) round the vertex; a valid ring has at most one link
    // per link slot.
    const uint64_t bound = s.links().size();
    int32_t valence = 0;
    int32_t offsets = 0;
    int32_t link = start;
    while (true) {
        const LinkData& l = s.links()[static_cast<uint32_t>(link)];
        ++valence;
        offsets += cx4::valenceOffset(l);
        // An Opp of -1 ends the count without a report, leaving 0 and 0.
        if (l.Opp == -1)
            return true;
        link = linkRecord(&s, l.Opp).Next;
        // The liveness test has to come first: it guards the direct indexing here and at the top
        // of the loop.
        if (!isLiveIn(&s.links(), link) || s.links()[static_cast<uint32_t>(link)].Vert != vert)
            return true;
        // Tested before the bound, because a ring that uses every link slot reaches valence ==
        // bound just as it closes.
        if (link == start)
            break;
        if (static_cast<uint64_t>(valence) >= bound) {
            reportOpenRing("The walk round the vertex does not close", "cx4::VertHandle::updateValence");
            return false;
        }
    }
    valenceOut = valence;
    // Four links with offset 0 give 0 + 4 = 4 slots; three links with offsets 0, 0 and 1 give 1 +
    // 3 = 4, so that vertex is regular too.
    compassOut = offsets + valence;
    return true;
}

} // namespace

void VertHandle::updateValence() const
{
    if (!takeStamp())
        return;
    VertRingMemo::Vert* kept = VertRingMemo::vert(mSurface, mIndex);
    // A negative valence marks a memo entry that has not been counted yet. A hit spares this
    // handle the walk.
    if (kept && kept->valence >= 0) {
        mValence = kept->valence;
        mCompassCount = kept->compassCount;
        return;
    }
    // A ring that was reported is walked (and reported) again.
    if (countValence(*mSurface, mIndex, mValence, mCompassCount) && kept) {
        // Only a finished count reaches the memo, where other handles on the vertex can pick it
        // up.
        kept->valence = mValence;
        kept->compassCount = mCompassCount;
    }
}

int32_t VertHandle::valence() const
{
    updateValence();
    return mValence;
}

int32_t VertHandle::compassCount() const
{
    updateValence();
    return mCompassCount;
}

// ---- faces ----

const FaceData& FaceHandle::data() const { return recordAt(facesOf(mSurface), mIndex); }
uint32_t FaceHandle::flags() const { return data().Flags; }
bool FaceHandle::isNunurbs() const { return (data().Flags & kFaceNunurbs) != 0; }
LinkHandle FaceHandle::originLink() const { return {data().OriginLink, mSurface}; }
VertHandle FaceHandle::originVert() const { return originLink().vert(); }
EdgeHandle FaceHandle::originEdge() const { return originLink().edge(); }
bool FaceHandle::isValid() const { return isLiveIn(facesOf(mSurface), mIndex); }

void FaceHandle::refresh() const
{
    if (!takeStamp())
        return;
    // Cleared before the walk, so that a face without an origin link or with a reported cycle
    // keeps no counts from an earlier stamp.
    mLinkCount = 0;
    mCornerCount = 0;
    const int32_t start = data().OriginLink;
    if (start == -1)
        return;
    const uint64_t bound = mSurface->links().size();
    int32_t links = 0;
    int32_t corners = 0;
    int32_t link = start;
    do {
        // The slot test must precede the read of the record; the bound stops a chain that never
        // gets back to start.
        if (!isLinkSlot(mSurface, link) || static_cast<uint64_t>(links) >= bound) {
            reportOpenRing("The links round the face do not close", "cx4::FaceHandle::refresh");
            return;
        }
        const LinkData& l = mSurface->links()[static_cast<uint32_t>(link)];
        ++links;
        const int32_t offset = cx4::valenceOffset(l);
        // Offsets 0, 0, 0, 0, 1 (a quad with a T-junction on one side) give five links and 4
        // corners. An L shape with five offsets of 0 and one of 2 gives 5 - 1 = 4.
        corners += offset == 0 ? 1 : (offset == 2 ? -1 : 0);
        link = l.Next;
    } while (link != start);
    mLinkCount = links;
    mCornerCount = corners;
}

int32_t FaceHandle::getLinkCount() const
{
    refresh();
    return mLinkCount;
}

int32_t FaceHandle::cornerCount() const
{
    refresh();
    return mCornerCount;
}

// ---- edges ----

const EdgeData& EdgeHandle::data() const { return recordAt(edgesOf(mSurface), mIndex); }
double EdgeHandle::knotInterval() const { return data().KnotInterval; }
LinkHandle EdgeHandle::firstLink() const { return {data().Link, mSurface}; }

// An n past the ring's size wraps round: on a two-link edge link(2) is the first link again. An n
// of 0 or less gives the first link.
LinkHandle EdgeHandle::link(int32_t n) const
{
    LinkHandle l = firstLink();
    for (int32_t k = 0; k < n; ++k)
        l = l.opp();
    return l;
}

VertHandle EdgeHandle::vert(bool first) const
{
    const LinkHandle l = firstLink();
    // The next link round the face starts where this one ends, so its vertex is the far end.
    return first ? l.vert() : l.next().vert();
}

FaceHandle EdgeHandle::face(int32_t n) const { return link(n).face(); }

// Only the first link is compared, so a link that is not on the edge gets the first link back. In
// a ring of three or more the answer is just one of the others.
LinkHandle EdgeHandle::otherLink(int32_t link) const
{
    const LinkHandle l = firstLink();
    return l.index() == link ? l.opp() : l;
}

FaceHandle EdgeHandle::otherFace(int32_t face) const
{
    const LinkHandle l = firstLink();
    return l.data().Face == face ? l.opp().face() : l.face();
}

// A vertex at neither end gets the first end back, so the caller must know that it lies on the
// edge.
VertHandle EdgeHandle::otherVert(int32_t vert) const
{
    const LinkHandle l = firstLink();
    return l.data().Vert == vert ? l.next().vert() : l.vert();
}

// The visitor answers true to stop at the first match; if none comes, found is still -1 and the
// handle is invalid.
LinkHandle EdgeHandle::linkOnFace(int32_t face) const
{
    int32_t found = -1;
    walkEdgeRing(mSurface, mIndex, "cx4::EdgeHandle::linkOnFace", [&](int32_t link, int32_t) {
        if (linkRecord(mSurface, link).Face != face)
            return false;
        found = link;
        return true;
    });
    return {found, mSurface};
}

LinkHandle EdgeHandle::linkFromVert(int32_t vert) const
{
    int32_t found = -1;
    walkEdgeRing(mSurface, mIndex, "cx4::EdgeHandle::linkFromVert", [&](int32_t link, int32_t) {
        if (linkRecord(mSurface, link).Vert != vert)
            return false;
        found = link;
        return true;
    });
    return {found, mSurface};
}

// Positions count Opp steps from the edge's Link, so link(position) leads back to the link that
// was found.
int32_t EdgeHandle::indexOfLink(int32_t link) const
{
    int32_t found = -1;
    walkEdgeRing(mSurface, mIndex, "cx4::EdgeHandle::indexOfLink",
                 [&](int32_t l, int32_t position) {
                     if (l != link)
                         return false;
                     found = position;
                     return true;
                 });
    return found;
}

int32_t EdgeHandle::indexOfFace(int32_t face) const
{
    int32_t found = -1;
    walkEdgeRing(mSurface, mIndex, "cx4::EdgeHandle::indexOfFace",
                 [&](int32_t l, int32_t position) {
                     if (linkRecord(mSurface, l).Face != face)
                         return false;
                     found = position;
                     return true;
                 });
    return found;
}

bool EdgeHandle::hasLink(int32_t link) const { return indexOfLink(link) != -1; }
// Asked for face -1, this tells whether some link of the ring has no face.
bool EdgeHandle::hasFace(int32_t face) const { return indexOfFace(face) != -1; }

bool EdgeHandle::hasFaceTwice(int32_t face) const
{
    int32_t count = 0;
    walkEdgeRing(mSurface, mIndex, "cx4::EdgeHandle::hasFaceTwice", [&](int32_t l, int32_t) {
        if (linkRecord(mSurface, l).Face == face)
            ++count;
        return count > 1;
    });
    return count > 1;
}

bool EdgeHandle::hasVert(int32_t vert) const
{
    const LinkHandle l = firstLink();
    // Without this test an edge that has no link would answer true for vertex -1, the default
    // record's Vert.
    if (l.index() == -1)
        return false;
    return l.data().Vert == vert || l.next().data().Vert == vert;
}

bool EdgeHandle::isManifold() const
{
    const LinkHandle l = firstLink();
    const LinkHandle o = l.opp();
    // Two Opp steps must lead back to the start. The vertex test then rules out a link that is
    // alone, its own Opp, and an edge without a link, where both vertices read -1.
    return o.data().Opp == l.index() && o.data().Vert != l.data().Vert;
}

bool EdgeHandle::hasEndCondition() const
{
    return mSurface != nullptr && mSurface->hasEndCondition(mIndex);
}

// Reads through the surface pointer directly, so hasEndCondition must have answered true first.
double EdgeHandle::endCondition() const { return mSurface->endCondition(mIndex); }

bool EdgeHandle::isValid() const { return isLiveIn(edgesOf(mSurface), mIndex); }

void EdgeHandle::refresh() const
{
    if (!takeStamp())
        return;
    int32_t links = 0;
    int32_t faces = 0;
    const bool closed =
        walkEdgeRing(mSurface, mIndex, "cx4::EdgeHandle::refresh", [&](int32_t l, int32_t) {
            ++links;
            if (linkRecord(mSurface, l).Face != -1)
                ++faces;
            // Never stops early, so the whole ring is counted and a false result means that it did
            // not close.
            return false;
        });
    mLinkCount = closed ? links : 0;
    mFaceCount = closed ? faces : 0;
}

int32_t EdgeHandle::getLinkCount() const
{
    refresh();
    return mLinkCount;
}

int32_t EdgeHandle::getFaceCount() const
{
    refresh();
    return mFaceCount;
}

bool EdgeHandle::isBoundary() const
{
    refresh();
    // Two links with one face give 2 != 1, a boundary. An edge without a link has 0 and 0 and is
    // none.
    return mLinkCount != mFaceCount;
}

// ---- factories ----

EdgeHandle linkEdge(const CorvexSurface& surface, int32_t link)
{
    return LinkHandle(link, &surface).edge();
}

FaceHandle handleAt(const CorvexSurface& surface, const ElementList<FaceData>::Iterator& it)
{
    // At the end the iterator's index is not asked for.
    return {it.atEnd() ? -1 : static_cast<int32_t>(it.index()), &surface};
}

EdgeHandle handleAt(const CorvexSurface& surface, const ElementList<EdgeData>::Iterator& it)
{
    return {it.atEnd() ? -1 : static_cast<int32_t>(it.index()), &surface};
}

} // namespace cx4
