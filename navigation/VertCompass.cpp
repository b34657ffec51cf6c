/*
 * Counts the links round a vertex, starting from its OrientLink, then turns round that ring by
 * position. Two places are kept: the iteration position, which ++, -- and the seeks move, and a
 * cursor of link, position and compass index, which moveToOffset() brings to it lazily.
 * countRing() supplies the counts to recount() and locateLink(), from an open VertRingMemo or else
 * through walkRing(). A failed count leaves no links, so the loops round the ring do nothing.
 * After a seek, isDone() tells whether it failed.
 */
#include "navigation/VertCompass.h"

#include "foundation/Assert.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "surface/VertRingMemo.h"

namespace cx4 {

VertCompass::VertCompass(const CorvexSurface* surface, int32_t vert)
    : mVert(vert), mSurface(surface)
{
    recount();
}

namespace {

// What one circuit yields. links and compassSize differ when a link covers several slots: three
// links with valence offsets 0, 1, 0 make four slots.
struct RingCount {
    int32_t links = 0;
    int32_t compassSize = 0;
    int32_t startCompass = 0;
    // Compass slots from the OrientLink's to the sought link's, before wrapping; -1 when the
    // link was not met.
    int32_t toLink = -1;
};

// One walk forward round the vertex from its OrientLink; false after an assertion report when
// the vertex has no regular orientation or its ring does not close.
bool walkRing(const CorvexSurface* surface, int32_t vert, int32_t sought, RingCount& ring)
{
    if (surface == nullptr || !isLiveVert(*surface, vert)) {
        assertFailed("A compass needs a live vertex", __FILE__, __LINE__,
                     "cx4::VertCompass::recount", "isLiveVert(vert)");
        return false;
    }
    const CorvexSurface& s = *surface;
    const VertData& v = s.verts()[static_cast<uint32_t>(vert)];
    if (v.OrientDirection < 0 || v.OrientDirection > 3 || !isLiveLink(s, v.OrientLink)) {
        assertFailed("A compass needs a vertex with a regular orientation", __FILE__, __LINE__,
                     "cx4::VertCompass::recount",
                     "OrientDirection in 0..3 && isLiveLink(OrientLink)");
        return false;
    }

    const int32_t start = v.OrientLink;
    int32_t link = start;
    int32_t count = 0;
    int32_t slots = 0;
    const int64_t bound = walkBound(s);
    while (true) {
        if (link == sought)
            ring.toLink = slots;
        if (VertRingMemo::Link* kept = VertRingMemo::link(surface, link)) {
            // Kept now, read only once the whole ring has closed.
            kept->vert = vert;
            kept->fromStart = slots;
        }
        slots += valenceOffset(s.links()[static_cast<uint32_t>(link)]) + 1;
        ++count;
        const int32_t next = linkOrNone(s, linkOrNone(s, link).Prev).Opp;
        // A damaged ring could circle without meeting its start again; the bound ends such a walk
        // with the same report.
        if (!isLiveLink(s, next) || s.links()[static_cast<uint32_t>(next)].Vert != vert ||
            count > bound) {
            assertFailed("The ring of links round the vertex does not close", __FILE__, __LINE__,
                         "cx4::VertCompass::recount", "Opp(Prev(link)) leaves the vertex");
            return false;
        }
        if (next == start)
            break;
        link = next;
    }
    ring.links = count;
    ring.compassSize = slots;
    // Wrapping matters on small rings: EAST is compass 3, which becomes 0 when there are three
    // slots.
    ring.startCompass = wrapIndex(kCompassOfDirection[v.OrientDirection], slots);
    return true;
}

// The walk, or what an open VertRingMemo kept of it: a vertex's ring is kept only when it
// closed, and a link's place only with the ring of its own vertex.
bool countRing(const CorvexSurface* surface, int32_t vert, int32_t sought, RingCount& ring)
{
    VertRingMemo::Vert* kept = VertRingMemo::vert(surface, vert);
    // A negative ringLinks marks a ring not kept. A sought link with no place kept for this vertex
    // also falls through, and the walk settles whether it is on the ring.
    if (kept && kept->ringLinks >= 0) {
        const VertRingMemo::Link* place = sought == -1 ? nullptr : VertRingMemo::link(surface, sought);
        if (sought == -1 || (place && place->vert == vert && place->fromStart >= 0)) {
            ring.links = kept->ringLinks;
            ring.compassSize = kept->ringSlots;
            ring.startCompass = kept->ringStart;
            ring.toLink = place ? place->fromStart : -1;
            return true;
        }
    }
    if (!walkRing(surface, vert, sought, ring))
        return false;
    if (kept) {
        kept->ringLinks = ring.links;
        kept->ringSlots = ring.compassSize;
        kept->ringStart = ring.startCompass;
    }
    return true;
}

} // namespace

// Everything is emptied first, so a failed count leaves link count 0. isDone() is then still false
// until the first ++ or --, so isValid() is the test for an empty compass.
void VertCompass::recount()
{
    mIterPos = mStartPos = mLinkPos = 0;
    mLinkCount = 0;
    mCompassSize = 0;
    mCompass = 0;
    mLink = -1;
    mDone = false;
    RingCount ring;
    if (!countRing(mSurface, mVert, -1, ring))
        return;
    mLink = mSurface->verts()[static_cast<uint32_t>(mVert)].OrientLink;
    mLinkCount = ring.links;
    mCompassSize = ring.compassSize;
    mCompass = ring.startCompass;
}

bool VertCompass::locateLink(const CorvexSurface* surface, int32_t vert, int32_t link,
                             int32_t& compass, int32_t& compassSize)
{
    RingCount ring;
    if (!countRing(surface, vert, link, ring))
        return false;
    if (ring.toLink < 0) {
        assertFailed("No link round the vertex matches", __FILE__, __LINE__,
                     "cx4::VertCompass::seekLink", "found");
        return false;
    }
    // With the OrientLink at compass 3 and the link 2 slots on, of 4, the result is 5 mod 4 = 1.
    compass = wrapIndex(ring.startCompass + ring.toLink, ring.compassSize);
    compassSize = ring.compassSize;
    return true;
}

void VertCompass::stepForward()
{
    if (mLinkCount == 0)
        return;
    if (++mLinkPos == mLinkCount)
        mLinkPos = 0;
    const LinkData& left = linkOrNone(mSurface, mLink);
    // A compass index names a link's first slot, so the slots of the link being left are added:
    // from compass 1 with valence offset 1, the next link is at 3.
    mCompass = wrapIndex(mCompass + valenceOffset(left) + 1, mCompassSize);
    const int32_t next = linkOrNone(mSurface, left.Prev).Opp;
    // The ring closed when the compass was built; a link that vanished since stays put.
    if (isLiveLink(*mSurface, next))
        mLink = next;
}

void VertCompass::stepBack()
{
    if (mLinkCount == 0)
        return;
    if (--mLinkPos < 0)
        mLinkPos += mLinkCount;
    // Next(Opp(link)) undoes Opp(Prev(link)). The cursor moves before the compass changes because
    // the slots to subtract are those of the link arrived at: from compass 3 back onto a link with
    // valence offset 1 gives 1.
    const int32_t back = linkOrNone(mSurface, linkOrNone(mSurface, mLink).Opp).Next;
    if (isLiveLink(*mSurface, back))
        mLink = back;
    mCompass = wrapIndex(mCompass - valenceOffset(linkOrNone(mSurface, mLink)) - 1, mCompassSize);
}

void VertCompass::moveToOffset(int32_t n)
{
    const int32_t target = wrapIndex(mIterPos + n, mLinkCount);
    if (target == mLinkPos)
        return;
    // With 5 links, the cursor at 0 and target 4, back is 1 and ahead is 4, so a single step back
    // is taken.
    const int32_t back = wrapIndex(mLinkPos - target, mLinkCount);
    const int32_t ahead = wrapIndex(target - mLinkPos, mLinkCount);
    if (back < ahead) {
        while (mLinkPos != target)
            stepBack();
    } else {
        while (mLinkPos != target)
            stepForward();
    }
}

// The cursor stays behind until the next read. The done flag is set on any return to the start and
// ++ does not clear it, so one ++ followed by one -- sets it too.
VertCompass& VertCompass::operator++()
{
    if (++mIterPos >= mLinkCount)
        mIterPos = 0;
    if (mIterPos == mStartPos)
        mDone = true;
    return *this;
}

VertCompass& VertCompass::operator--()
{
    if (--mIterPos < 0)
        mIterPos = mLinkCount > 0 ? mLinkCount - 1 : 0;
    if (mIterPos == mStartPos)
        mDone = true;
    return *this;
}

void VertCompass::restart()
{
    mIterPos = wrapIndex(mIterPos, mLinkCount);
    mStartPos = mIterPos;
    mDone = false;
}

int32_t VertCompass::getLinkIndex(int32_t offset)
{
    moveToOffset(offset);
    return mLink;
}

int32_t VertCompass::getFaceIndex(int32_t offset)
{
    moveToOffset(offset);
    return linkOrNone(mSurface, mLink).Face;
}

int32_t VertCompass::getEdgeIndex(int32_t offset)
{
    moveToOffset(offset);
    return linkOrNone(mSurface, mLink).Edge;
}

int32_t VertCompass::getCompass(int32_t offset)
{
    moveToOffset(offset);
    return mCompass;
}

int32_t VertCompass::getValenceOffset()
{
    moveToOffset(0);
    return valenceOffset(linkOrNone(mSurface, mLink));
}

int32_t VertCompass::getNextCompass() const { return wrapIndex(mCompass + 1, mCompassSize); }

int32_t VertCompass::getOppositeCompass() const { return wrapIndex(mCompass + 2, mCompassSize); }

// Tries links forward from the iteration position, that one included, so the first match ahead
// wins when several fit. test must bring the cursor along itself, as ++ does not. On success
// restart() also clears a done flag that the ++ calls may have set.
template <typename Test>
VertCompass& VertCompass::seek(Test test, const char* function)
{
    for (int32_t tried = 0; tried < mLinkCount; ++tried) {
        if (test()) {
            restart();
            return *this;
        }
        ++*this;
    }
    // A full circuit brought the iteration back where it was.
    assertFailed("No link round the vertex matches", __FILE__, __LINE__, function, "found");
    mDone = true;
    return *this;
}

VertCompass& VertCompass::seekCompass(int32_t c)
{
    c = wrapIndex(c, mCompassSize);
    if (mLinkCount > 0 && mCompassSize == mLinkCount) {
        // No T-junction: each link holds one slot, in ring order, so the seek lands on the
        // one position whose compass is c and can go there at once.
        mIterPos = wrapIndex(mLinkPos + c - mCompass, mLinkCount);
        moveToOffset(0);
        restart();
        return *this;
    }
    return seek(
        [&] {
            moveToOffset(0);
            const int32_t offset = valenceOffset(linkOrNone(mSurface, mLink));
            // The link found may start before c: at compass 3 with valence offset 1 in a ring of 4
            // slots it also covers 0, so after seeking 0 getCompass() gives 3.
            return mCompass == c ||
                   (offset >= 1 && c == wrapIndex(mCompass + 1, mCompassSize)) ||
                   (offset >= 2 && c == wrapIndex(mCompass + 2, mCompassSize));
        },
        "cx4::VertCompass::seekCompass");
}

VertCompass& VertCompass::seekEdge(int32_t edge)
{
    return seek([&] { return getEdgeIndex(0) == edge; }, "cx4::VertCompass::seekEdge");
}

// With the face at position 2 and offset 1, the iteration stops at position 3.
VertCompass& VertCompass::seekFace(int32_t face, int32_t offset)
{
    return seek([&] { return getFaceIndex(-offset) == face; }, "cx4::VertCompass::seekFace");
}

VertCompass& VertCompass::seekLink(int32_t link)
{
    return seek([&] { return getLinkIndex(0) == link; }, "cx4::VertCompass::seekLink");
}

// Moves the cursor alone. Getters that take an offset bring it back afterwards, but
// getNextCompass() and getOppositeCompass() read it where this search left it.
template <typename Test>
bool VertCompass::findFromCursor(Test test)
{
    for (int32_t tried = 0; tried < mLinkCount; ++tried) {
        if (test(linkOrNone(mSurface, mLink)))
            return true;
        stepForward();
    }
    return false;
}

bool VertCompass::containsFace(int32_t face)
{
    return findFromCursor([&](const LinkData& link) { return link.Face == face; });
}

bool VertCompass::containsEdge(int32_t edge)
{
    return findFromCursor([&](const LinkData& link) { return link.Edge == edge; });
}

bool VertCompass::findBoundary()
{
    return findFromCursor([](const LinkData& link) { return link.Face == -1; });
}

int32_t cyclicNext(const VertHandle& vert, int32_t i)
{
    return wrapIndex(i + 1, vert.compassCount());
}

// With 4 compass slots, 0 is preceded by 3.
int32_t cyclicPrev(const VertHandle& vert, int32_t i)
{
    return wrapIndex(i - 1, vert.compassCount());
}

} // namespace cx4
