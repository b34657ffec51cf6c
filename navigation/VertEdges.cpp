/*
 * Turns the links leaving a vertex into a list of its edges. The constructors hand a star to
 * collect, which offers collectFrom two links per star link; the remaining methods read the list
 * through a cyclic position. Links are looked up on mSurface, so it has to be set before
 * collecting.
 */
#include "navigation/VertEdges.h"

#include "navigation/EdgeLinkIterator.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"

#include <utility>

namespace cx4 {

VertEdges::VertEdges(const CorvexSurface* surface, int32_t vert) : mSurface(surface), mVert(vert)
{
    collect(VertStar(surface, vert));
}

VertEdges::VertEdges(const VertHandle& vert) : VertEdges(vert.surface(), vert.index()) {}

VertEdges::VertEdges(const VertStar& star) : mSurface(star.surface()), mVert(star.getVertIndex())
{
    collect(star);
}

void VertEdges::collect(const VertStar& star)
{
    // The list is not emptied first, so a second call with the same star lists its edges twice.
    for (int32_t i = 0; i < star.size(); ++i) {
        const LinkHandle link(star.linkAt(i), mSurface);
        collectFrom(link.index());
        collectFrom(link.data().Prev);
    }
}

// Every link of an edge's ring touches the vertex, so the ring's lowest link is among the
// links considered: taking the edge only from that link takes it once, without a search.
void VertEdges::collectFrom(int32_t link)
{
    const int32_t edge = LinkHandle(link, mSurface).data().Edge;
    if (link == -1 || edge == -1)
        return;
    // For an edge with links 7 and 12, the call with 12 meets 7 and gives up; the call with 7
    // finds nothing lower and adds the edge.
    for (EdgeLinkIterator ring(mSurface, edge); !ring.isDone(); ++ring) {
        if (ring.getLinkIndex() < link)
            return;
    }
    mEdges.push_back(edge);
}

int32_t VertEdges::getEdgeIndex() const
{
    return mPos >= 0 && mPos < size() ? mEdges[mPos] : -1;
}

VertEdges& VertEdges::operator++()
{
    if (++mPos >= size()) {
        mPos = 0;
        mWrapped = true;
    }
    return *this;
}

void VertEdges::restartAtCurrent()
{
    // A swap, not a rotation: {4, 7, 9} at position 2 becomes {9, 7, 4}.
    if (mPos >= 0 && mPos < size())
        std::swap(mEdges[mPos], mEdges[0]);
    mPos = 0;
    mWrapped = false;
}

VertHandle VertEdges::getOtherVert() const { return getEdge().otherVert(mVert); }

void VertEdges::collectEdges(std::set<int32_t>& out) const
{
    out.insert(mEdges.begin(), mEdges.end());
}

void VertEdges::appendEdges(std::vector<int32_t>& out) const
{
    out.insert(out.end(), mEdges.begin(), mEdges.end());
}

} // namespace cx4
