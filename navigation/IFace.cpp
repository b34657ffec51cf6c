/*
 * Keeps two positions round a face: the iteration position, moved by the operators with plain
 * arithmetic, and the cursor, which holds a link and its side. Queries go through syncCursor,
 * which moves the cursor either by stepping link by link or by jumping with the shared index. Both
 * count from mStartPos, so restartAt must align them before it renumbers. The seek methods move
 * the iteration and restart it at the match, whereas containsVert, the collectors and the
 * appenders walk from the cursor and leave the iteration position alone.
 */
#include "navigation/IFace.h"

#include "foundation/Assert.h"
#include "navigation/FaceLinkIndex.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

// Walks the cycle once to count links and sides and to find the start link. The walk begins at the
// origin's Next and visits the origin last, so link c of the loop has position c + 1. With four
// corner links and startSide 2, the count reaches 2 at c = 1 and mStartPos becomes 2. If the
// origin itself is the match, mStartPos equals the link count, which later wrapping turns into 0.
IFace::IFace(const CorvexSurface* surface, int32_t face, int32_t startSide)
    : mFace(face), mSurface(surface)
{
    if (mSurface == nullptr || !isLiveFace(*mSurface, face) ||
        !isLiveLink(*mSurface, mSurface->faces()[static_cast<uint32_t>(face)].OriginLink)) {
        assertFailed("A face walk needs a live face with a live origin link", __FILE__, __LINE__,
                     "cx4::IFace::IFace", "isLiveLink(OriginLink)");
        return;
    }
    const CorvexSurface& s = *mSurface;
    const int32_t origin = s.faces()[static_cast<uint32_t>(face)].OriginLink;
    mLink = origin;
    bool found = false;
    // Only faces of many links are indexed. The walk counts them itself and asks for the
    // index once it has seen enough, so a face of a few links is walked once, not counted
    // first, and a long one is not walked past the count.
    const int32_t minLinks = faceLinkIndexMinLinks();
    bool asked = false;
    const auto takeIndex = [&] {
        // Set before the lookup, so a refused or absent index is not requested again for each
        // further link.
        asked = true;
        auto index = findFaceLinkIndex(s, face);
        if (!index)
            return false;
        // Only a walk that starts at the origin link numbers sides and positions as the index.
        const int32_t start = startSide >= 1 && startSide <= 4 ? index->sideStart[startSide & 3] : 0;
        // A nonzero entry means the requested side starts away from the origin link, so the index
        // is declined and the counting loop carries on. startSide 4 reads entry 0, since 4 & 3 is
        // 0.
        if (start != 0)
            return false;
        // Replaces whatever the interrupted walk had counted so far; the loop is left right after
        // this.
        mStartPos = 0;
        mLink = origin;
        mLinkCount = index->linkCount();
        mSideCount = 4;
        mHasReflexCorner = false;
        mIndex = std::move(index);
        return true;
    };
    // Ends the walk when the links run into a cycle that never comes back to the origin.
    const int64_t bound = walkBound(s);
    int32_t link = origin;
    for (int32_t c = 0;; ++c) {
        link = s.links()[static_cast<uint32_t>(link)].Next;
        if (!isLiveLink(s, link) || s.links()[static_cast<uint32_t>(link)].Face != face ||
            c >= bound) {
            assertFailed("The cycle of links round the face does not close", __FILE__, __LINE__,
                         "cx4::IFace::IFace", "Next(link) is a link of the face");
            // Zero counts make the walker empty: the step functions return at once and the loops
            // over mLinkCount do not run.
            mStartPos = mLinkCount = mSideCount = 0;
            mLink = -1;
            mHasReflexCorner = false;
            return;
        }
        switch (valenceOffset(s.links()[static_cast<uint32_t>(link)])) {
        case 0:
            // A reflex link before the first corner takes the count below 0: the corner after
            // it must not pass for side 0, which is the origin link's.
            if (!found && startSide >= 1 && startSide == mSideCount + 1) {
                mStartPos = c + 1;
                mLink = link;
                found = true;
            }
            ++mSideCount;
            break;
        case 2:
            --mSideCount;
            mHasReflexCorner = true;
            break;
        default: break;
        }
        ++mLinkCount;
        if (link == origin)
            break;
        // More links follow: the face has at least mLinkCount + 1.
        if (!asked && mLinkCount + 1 >= minLinks && takeIndex())
            return;
    }
    // Only a face of a single link can still get here without having asked, because for longer
    // faces the test in the loop comes one link before the origin.
    if (!asked && mLinkCount >= minLinks)
        takeIndex();
}

int32_t IFace::linkKindAtCursor() const { return valenceOffset(linkOrNone(mSurface, mLink)); }

bool IFace::cursorAtOrigin() const
{
    return mLinkCount == 0 || wrapIndex(mStartPos + mLinkPos, mLinkCount) == 0;
}

// The index counts from the origin link, the walker from mStartPos. With 8 links and mStartPos 6,
// walker position 3 is index position 1.
int32_t IFace::indexPos(int32_t pos) const { return wrapIndex(mStartPos + pos, mLinkCount); }

// linkPos must already lie in 0 to mLinkCount - 1, since the stepping code compares mLinkPos
// exactly. Taking the side from the index stays right after a restart, because restarts keep the
// side numbering.
void IFace::jumpCursor(int32_t linkPos)
{
    const auto p = static_cast<size_t>(indexPos(linkPos));
    mLinkPos = linkPos;
    mLink = mIndex->links[p];
    mSide = mIndex->sides[p];
}

// The side changes according to the link arrived at, so mLink has to move before its kind is read.
void IFace::stepForward()
{
    if (mLinkCount == 0)
        return;
    const int32_t next = linkOrNone(mSurface, mLink).Next;
    // The cycle closed when the walker was built; a link that vanished since stays put.
    if (isLiveLink(*mSurface, next))
        mLink = next;
    if (++mLinkPos == mLinkCount)
        mLinkPos = 0;
    switch (linkKindAtCursor()) {
    case 0: mSide = wrapIndex(mSide + 1, mSideCount); break;
    case 2: mSide = wrapIndex(mSide - 1, mSideCount); break;
    default: break;
    }
}

// Mirror of stepForward: the side change to undo belongs to the link being left, so its kind is
// read before mLink moves to Prev.
void IFace::stepBack()
{
    if (mLinkCount == 0)
        return;
    if (--mLinkPos < 0)
        mLinkPos += mLinkCount;
    switch (linkKindAtCursor()) {
    case 0: mSide = wrapIndex(mSide - 1, mSideCount); break;
    case 2: mSide = wrapIndex(mSide + 1, mSideCount); break;
    default: break;
    }
    const int32_t prev = linkOrNone(mSurface, mLink).Prev;
    if (isLiveLink(*mSurface, prev))
        mLink = prev;
}

IFace& IFace::operator++()
{
    mIterPos = wrapIndex(mIterPos + 1, mLinkCount);
    if (mIterPos == 0)
        mWrapped = true;
    return *this;
}

// Leaving position 0 backward does not count as wrapping; arriving at it does. A backward loop
// from 0 therefore visits each link before isWrapped() turns true.
IFace& IFace::operator--()
{
    mIterPos = wrapIndex(mIterPos - 1, mLinkCount);
    if (mIterPos == 0)
        mWrapped = true;
    return *this;
}

IFace& IFace::operator+=(int32_t n)
{
    if (n == 0)
        return *this;
    // Catches jumps that pass position 0 without landing on it. With 4 links at position 1, adding
    // 5 gives 6 >= 4: wrapped, at position 2.
    if (n > 1 && n + mIterPos >= mLinkCount)
        mWrapped = true;
    // Position 0 counts as a full round here, matching single backward steps. With 4 links at
    // position 0, adding -3 leaves 1, so no wrap; adding -5 leaves -1, so wrapped.
    if (n < -1 && n + (mIterPos != 0 ? mIterPos : mLinkCount) <= 0)
        mWrapped = true;
    mIterPos = wrapIndex(mIterPos + n, mLinkCount);
    if (mIterPos == 0)
        mWrapped = true;
    return *this;
}

int32_t IFace::getAbsolutePos() const { return wrapIndex(mStartPos + mIterPos, mLinkCount); }

void IFace::syncCursor(int32_t offset)
{
    const int32_t target = wrapIndex(mIterPos + offset, mLinkCount);
    if (mLinkPos == target)
        return;
    if (mIndex) {
        jumpCursor(target);
        return;
    }
    // With 6 links, going from 1 to 5 is 2 steps back or 4 ahead, so the cursor steps back.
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

// Moves only the cursor. The iteration position stays, so a following query at offset 0 brings the
// cursor back; read the result through cursorLink() and its siblings.
void IFace::moveToSide(int32_t offset)
{
    syncCursor(0);
    const int32_t target = wrapIndex(mSide + offset, mSideCount);
    if (mIndex) {
        // sideStart holds index positions, hence the subtraction. With 12 links and mStartPos 3, a
        // side starting at 0 gives -3, which wraps to 9.
        jumpCursor(wrapIndex(mIndex->sideStart[target] - mStartPos, mLinkCount));
        return;
    }
    // Backing off the target side first makes the forward walk enter it at its first link, even
    // when the cursor began in its middle. The step limits end both loops when no link, or each
    // link, is on that side.
    int32_t steps = 0;
    while (mSide == target && steps++ < mLinkCount)
        stepBack();
    steps = 0;
    while (mSide != target && steps++ < mLinkCount)
        stepForward();
    if (mSide != target)
        assertFailed("No link of the face carries the side", __FILE__, __LINE__,
                     "cx4::IFace::moveToSide", "mSide == target");
}

int32_t IFace::getLinkIndex(int32_t offset)
{
    syncCursor(offset);
    return mLink;
}

int32_t IFace::getVertIndex(int32_t offset)
{
    syncCursor(offset);
    return linkOrNone(mSurface, mLink).Vert;
}

int32_t IFace::getEdgeIndex(int32_t offset)
{
    syncCursor(offset);
    return linkOrNone(mSurface, mLink).Edge;
}

int32_t IFace::getSide(int32_t offset)
{
    syncCursor(offset);
    return mSide;
}

int32_t IFace::getLinkKind(int32_t offset)
{
    syncCursor(offset);
    return linkKindAtCursor();
}

void IFace::restartAt(int32_t offset)
{
    if (offset != 0)
        *this += offset;
    // Must come before the renumbering, as mIterPos still counts from the old mStartPos.
    // Afterwards both positions become 0 and name the link the cursor holds. Clearing mWrapped
    // also drops a wrap caused by the offset.
    syncCursor(0);
    mStartPos = wrapIndex(mStartPos + mIterPos, mLinkCount);
    mIterPos = 0;
    mLinkPos = 0;
    mWrapped = false;
}

void IFace::restartAtSide(int32_t side)
{
    if (mIndex && side >= 0 && side < 4) {
        jumpCursor(wrapIndex(mIndex->sideStart[side] - mStartPos, mLinkCount));
        // Makes the sync inside restartAt find the cursor already in place.
        mIterPos = mLinkPos;
        restartAt(0);
        return;
    }
    for (int32_t steps = 0; !mIndex && steps <= mLinkCount; ++steps) {
        // The side number alone is not enough, since T-junction and reflex links carry one too.
        // The search runs from the cursor, not from the iteration position.
        if (mLinkCount > 0 && mSide == side && linkKindAtCursor() == 0) {
            mIterPos = mLinkPos;
            restartAt(0);
            return;
        }
        if (steps < mLinkCount)
            stepForward();
    }
    // Once round: the cursor is back where it began.
    assertFailed("No corner link of the face starts the side", __FILE__, __LINE__,
                 "cx4::IFace::restartAtSide", "mSide == side");
    mWrapped = true;
}

void IFace::seekCorner(bool forward)
{
    if (mIndex) {
        // As many single moves of the iteration as the nearest corner lies away.
        const int32_t at = indexPos(mIterPos);
        // Smallest wrapped distance to a corner, 0 when already on one. From position 8 of 10 with
        // corners at 0, 3, 5 and 7, going forward gives 2.
        int32_t steps = mLinkCount;
        for (const int32_t corner : mIndex->sideStart)
            steps = std::min(steps, wrapIndex(forward ? corner - at : at - corner, mLinkCount));
        if (steps > 0) {
            // Sets the flag just where single steps would have met position 0; a backward move
            // starting at 0 does not meet it again within fewer than a full round.
            if (forward ? mIterPos + steps >= mLinkCount : mIterPos > 0 && mIterPos <= steps)
                mWrapped = true;
            mIterPos = wrapIndex(mIterPos + (forward ? steps : -steps), mLinkCount);
        }
        syncCursor(0);
        return;
    }
    for (int32_t tried = 0; tried < mLinkCount; ++tried) {
        syncCursor(0);
        if (linkKindAtCursor() == 0)
            return;
        *this += forward ? 1 : -1;
    }
    if (mLinkCount > 0)
        assertFailed("The face has no corner link", __FILE__, __LINE__, "cx4::IFace::seekCorner",
                     "isCorner()");
}

// Tests the current link first, then goes forward. After a full round without a match the
// iteration position is back, and the cursor rests one link behind it.
template <typename Test>
bool IFace::seekMatching(Test test, int32_t offset)
{
    for (int32_t tried = 0; tried < mLinkCount; ++tried) {
        syncCursor(0);
        if (test(linkOrNone(mSurface, mLink))) {
            restartAt(offset);
            return true;
        }
        ++*this;
    }
    // Needed for a face without links, where the loop never advances the iteration.
    mWrapped = true;
    return false;
}

bool IFace::seekIndexed(const std::vector<std::pair<int32_t, int32_t>>& byKey, int32_t key,
                        int32_t offset)
{
    const int32_t steps = mIndex->stepsTo(byKey, key, indexPos(mIterPos));
    if (steps == -1) {
        // Where a walk once round leaves the cursor.
        syncCursor(-1);
        mWrapped = true;
        return false;
    }
    // No wrap test is needed here, as restartAt clears the flag.
    mIterPos = wrapIndex(mIterPos + steps, mLinkCount);
    restartAt(offset);
    return true;
}

bool IFace::seekVert(int32_t vert, int32_t offset)
{
    if (mIndex)
        return seekIndexed(mIndex->byVert, vert, offset);
    return seekMatching([&](const LinkData& l) { return l.Vert == vert; }, offset);
}

bool IFace::seekEdge(int32_t edge, int32_t offset)
{
    if (mIndex)
        return seekIndexed(mIndex->byEdge, edge, offset);
    return seekMatching([&](const LinkData& l) { return l.Edge == edge; }, offset);
}

bool IFace::seekLink(int32_t link)
{
    if (mIndex)
        return seekIndexed(mIndex->byLink, link, 0);
    // Compares mLink, not the link data, which works because seekMatching has synced the cursor
    // before each test.
    return seekMatching([&](const LinkData&) { return mLink == link; }, 0);
}

// Does no sync and steps link by link even with an index. A full round restores the cursor's link,
// position and side; a match leaves the cursor there with mIterPos unchanged.
template <typename Test>
bool IFace::findFromCursor(Test test)
{
    for (int32_t steps = 0; steps < mLinkCount; ++steps) {
        if (test(linkOrNone(mSurface, mLink)))
            return true;
        stepForward();
    }
    return false;
}

bool IFace::containsVert(int32_t vert)
{
    return findFromCursor([&](const LinkData& l) { return l.Vert == vert; });
}

bool IFace::containsEdge(int32_t edge)
{
    return findFromCursor([&](const LinkData& l) { return l.Edge == edge; });
}

void IFace::collectVerts(std::set<int32_t>& out)
{
    findFromCursor([&](const LinkData& l) {
        out.insert(l.Vert);
        // Returning false keeps the walk going for the whole round.
        return false;
    });
}

void IFace::collectEdges(std::set<int32_t>& out)
{
    findFromCursor([&](const LinkData& l) {
        out.insert(l.Edge);
        return false;
    });
}

// Adds to what out already holds, and a vertex met at several links is appended once for each.
void IFace::appendVerts(std::vector<int32_t>& out)
{
    findFromCursor([&](const LinkData& l) {
        out.push_back(l.Vert);
        return false;
    });
}

void IFace::appendLinks(std::vector<int32_t>& out)
{
    findFromCursor([&](const LinkData&) {
        out.push_back(mLink);
        return false;
    });
}

} // namespace cx4
