// Walks the ring of links along one edge (Opp after Opp): two links on a manifold edge, the
// faceless one included on the boundary, more where faces meet non-manifoldly. Face walks,
// topology edits and repair use it to reach the faces beside an edge.
#pragma once

#include "surface/ElementHandles.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

class EdgeLinkIterator {
public:
    // Starts at the edge's Link; an edge without links is done at once.
    EdgeLinkIterator(const CorvexSurface* surface, int32_t edge);
    explicit EdgeLinkIterator(const EdgeHandle& edge)
        : EdgeLinkIterator(edge.surface(), edge.index())
    {
    }

    // Moves to Opp; done when back at the edge's first link. A ring that does not come back
    // within the link count, or breaks, ends with an assertion report.
    EdgeLinkIterator& operator++();
    bool isDone() const { return mDone; }

    int32_t getLinkIndex() const { return mLink; }
    int32_t getEdgeIndex() const { return mEdge; }
    // The Face of the current link (-1 for a faceless one).
    int32_t getFaceIndex() const;
    const CorvexSurface* surface() const { return mSurface; }
    // Handles (stamp 0) of the same.
    LinkHandle getLink() const { return {mLink, mSurface}; }
    EdgeHandle getEdge() const { return {mEdge, mSurface}; }
    FaceHandle getFace() const { return {getFaceIndex(), mSurface}; }

    // The current link, then every link following Opp until it comes round again.
    void appendEdgeRing(std::vector<int32_t>& out) const;

private:
    const CorvexSurface* mSurface = nullptr;
    int32_t mEdge = -1;
    int32_t mLink = -1;
    bool mDone = false;
    int64_t mSteps = 0;
};

} // namespace cx4
