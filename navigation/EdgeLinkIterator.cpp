/*
 * Steps round the links of one edge by following Opp, and reports a ring that fails to close
 * instead of circling without end. The iterator keeps one current link and a step count.
 * appendEdgeRing walks the ring separately, from the current link, and leaves the iterator where
 * it stands.
 */
#include "navigation/EdgeLinkIterator.h"

#include "foundation/Assert.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

EdgeLinkIterator::EdgeLinkIterator(const CorvexSurface* surface, int32_t edge)
    : mSurface(surface), mEdge(edge)
{
    if (mSurface != nullptr)
        mLink = edgeOrNone(mSurface, edge).Link;
    mDone = mSurface == nullptr || !isLiveLink(*mSurface, mLink);
}

EdgeLinkIterator& EdgeLinkIterator::operator++()
{
    if (mDone)
        return *this;
    // Still refers to the link being left after mLink moves on, so its Edge can be read below.
    const LinkData& old = linkOrNone(mSurface, mLink);
    mLink = old.Opp;
    if (mLink == edgeOrNone(mSurface, old.Edge).Link) {
        mDone = true;
    } else if (!isLiveLink(*mSurface, mLink) || ++mSteps >= walkBound(*mSurface)) {
        assertFailed("The ring of links along the edge does not close", __FILE__, __LINE__,
                     "cx4::EdgeLinkIterator::operator++", "Opp comes back to the first link");
        mDone = true;
    }
    return *this;
}

int32_t EdgeLinkIterator::getFaceIndex() const { return linkOrNone(mSurface, mLink).Face; }

void EdgeLinkIterator::appendEdgeRing(std::vector<int32_t>& out) const
{
    if (mLink == -1 || mSurface == nullptr)
        return;
    int32_t link = mLink;
    for (int64_t steps = 0;; ++steps) {
        out.push_back(link);
        link = linkOrNone(mSurface, link).Opp;
        if (link == mLink)
            return;
        // Links appended before the break stay in out.
        if (!isLiveLink(*mSurface, link) || steps >= walkBound(*mSurface)) {
            assertFailed("The ring of links along the edge does not close", __FILE__, __LINE__,
                         "cx4::EdgeLinkIterator::appendEdgeRing", "Opp comes back to the link");
            return;
        }
    }
}

} // namespace cx4
