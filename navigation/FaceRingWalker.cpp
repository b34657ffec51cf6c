/*
 * Steps round a face through the surface's Next and Opp links, keeping no list of visited links.
 * restart() finds the first link and remembers it, advance() moves on through step() and compares
 * against it, and bordersFace() tells step() when to turn to the next corner. walkBound caps the
 * loops, so broken connectivity ends the walk.
 */
#include "navigation/FaceRingWalker.h"

#include "foundation/Assert.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

FaceRingWalker::FaceRingWalker(const CorvexSurface* surface, uint32_t face)
    : mSurface(surface), mFace(face)
{
    restart();
}

int32_t FaceRingWalker::face() const
{
    return mSurface ? linkOrNone(*mSurface, static_cast<int32_t>(mLink)).Face : -1;
}

bool FaceRingWalker::bordersFace(int32_t edge) const
{
    const int32_t first = edgeOrNone(*mSurface, edge).Link;
    int32_t link = first;
    // Follows Opp until it returns to first, so an edge shared by more than two links is covered
    // too.
    for (int64_t steps = 0; isLiveLink(*mSurface, link) && steps <= walkBound(*mSurface); ++steps) {
        const LinkData& data = mSurface->links()[static_cast<uint32_t>(link)];
        if (data.Face == static_cast<int32_t>(mFace))
            return true;
        link = data.Opp;
        if (link == first)
            return false;
    }
    return false;
}

void FaceRingWalker::restart()
{
    mDone = false;
    mAdvances = 0;
    if (mSurface == nullptr || !isLiveFace(*mSurface, static_cast<int32_t>(mFace))) {
        mDone = true;
        mLink = mStartLink = 0xFFFFFFFFu;
        return;
    }
    const int32_t origin = mSurface->faces()[mFace].OriginLink;
    // The origin's edge borders the face, so step() skips this link; mStartLink must be taken
    // after it, or advance() would wait for a link never visited.
    mLink = static_cast<uint32_t>(linkOrNone(*mSurface, origin).Opp);
    step();
    mStartLink = mLink;
}

void FaceRingWalker::step()
{
    if (mSurface == nullptr)
        return;
    const CorvexSurface& s = *mSurface;
    const int32_t begin = static_cast<int32_t>(mLink);
    int32_t c = begin;
    // Round one vertex at most: bounded by the link slots.
    for (int64_t steps = 0;; ++steps) {
        if (!isLiveLink(s, c) || steps > walkBound(s)) {
            assertFailed("The ring round the face does not close", __FILE__, __LINE__,
                         "cx4::FaceRingWalker::step", "isLiveLink(link)");
            mDone = true;
            return;
        }
        const LinkData& data = s.links()[static_cast<uint32_t>(c)];
        // On a quad in a regular grid this stops at two links per corner, eight in all.
        c = bordersFace(data.Edge) ? data.Next : linkOrNone(s, data.Opp).Next;
        if (!mSkipFaceEdges)
            break;
        if (!bordersFace(linkOrNone(s, c).Edge) || c == begin)
            break;
    }
    mLink = static_cast<uint32_t>(c);
    if (mSkipFaceEdges && linkOrNone(s, c).Face == -1)
        mDone = true;
}

void FaceRingWalker::advance()
{
    step();
    if (mLink == mStartLink)
        mDone = true;
    // Catches a cycle that never passes through mStartLink.
    if (mSurface && ++mAdvances > walkBound(*mSurface)) {
        assertFailed("The ring round the face does not come back to its start", __FILE__, __LINE__,
                     "cx4::FaceRingWalker::advance", "advances <= link count");
        mDone = true;
    }
}

} // namespace cx4
