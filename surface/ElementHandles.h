// Handles on the elements of a surface's control mesh: an index with its surface, the
// navigation and tests of that kind of element, and counts cached against the surface's
// change counter. Walkers, edits, conversion and extensions pass them instead of bare indices.
#pragma once

#include "foundation/ElementList.h"
#include "surface/ElementData.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class EdgeHandle;
class FaceHandle;
class LinkHandle;
class VertHandle;

// What every element handle holds. The stamp is the surface's change counter when the cached
// counts were computed; 0 (which the counter never is) makes the first query count. Handles
// are plain values that own nothing; the surface must outlive them. Reading an index outside
// its list gives the list's default record (every index -1), never a read out of range.
class ElementHandle {
public:
    ElementHandle() = default;
    ElementHandle(int32_t index, const CorvexSurface* surface) : mIndex(index), mSurface(surface) {}

    int32_t index() const { return mIndex; }
    const CorvexSurface* surface() const { return mSurface; }
    int32_t stamp() const { return mStamp; }

protected:
    // Same element of the same surface; cached counts do not take part. Each kind compares
    // only with its own kind.
    bool sameElement(const ElementHandle& other) const
    {
        return mIndex == other.mIndex && mSurface == other.mSurface;
    }

    // When the stamp differs from the surface's change counter, takes the counter and says so.
    bool takeStamp() const;

    int32_t mIndex = -1;
    const CorvexSurface* mSurface = nullptr;
    mutable int32_t mStamp = 0;
};

class LinkHandle : public ElementHandle {
public:
    using ElementHandle::ElementHandle;
    friend bool operator==(const LinkHandle& a, const LinkHandle& b) { return a.sameElement(b); }

    const LinkData& data() const;
    LinkHandle prev() const;
    LinkHandle next() const;
    LinkHandle opp() const;
    VertHandle vert() const;
    FaceHandle face() const;
    EdgeHandle edge() const;
    // Flags and 3: the compass slots beyond the first that the link covers at its vertex.
    int32_t valenceOffset() const;
    // Of the link's edge.
    double knotInterval() const;
    // Has a surface, and the index is a live slot.
    bool isValid() const;
};

class VertHandle : public ElementHandle {
public:
    using ElementHandle::ElementHandle;
    friend bool operator==(const VertHandle& a, const VertHandle& b) { return a.sameElement(b); }

    const VertData& data() const;
    // The vertex's OrientDirection.
    int32_t direction() const;
    LinkHandle orientLink() const;
    bool isUnlinked() const;
    // OrientDirection is INVALID_DIRECTION: a star vertex, or a poke point without a link.
    bool isStar() const;
    bool isValid() const;

    // Recounts when the stamp is stale. A ring that does not close (an Opp of -1, a dead
    // link, a link of another vertex) counts 0 and 0.
    void updateValence() const;
    // Links round the vertex.
    int32_t valence() const;
    // Compass slots those links cover: the sum of their valence offsets + 1; 4 when regular.
    int32_t compassCount() const;
    bool isIrregular() const { return compassCount() != 4; }

private:
    mutable int32_t mValence = 0;
    mutable int32_t mCompassCount = 0;
};

// Corners of a face: a link with valence offset 0 adds one, 2 (a reflex corner) takes one
// away, 1 (a T-junction) and 3 add nothing.
class FaceHandle : public ElementHandle {
public:
    using ElementHandle::ElementHandle;
    friend bool operator==(const FaceHandle& a, const FaceHandle& b) { return a.sameElement(b); }

    const FaceData& data() const;
    uint32_t flags() const;
    bool isNunurbs() const;
    LinkHandle originLink() const;
    VertHandle originVert() const;
    EdgeHandle originEdge() const;
    bool isValid() const;

    // Recounts when the stamp is stale. A link cycle that does not close counts 0 and 0
    // after an assertion report.
    void refresh() const;
    int32_t getLinkCount() const;
    int32_t cornerCount() const;

private:
    mutable int32_t mLinkCount = 0;
    mutable int32_t mCornerCount = 0;
};

// The links of an edge are its Link and those reached from it by Opp until the ring comes
// back: two on a manifold edge, one per side. The searches below answer "none" for an edge
// without a link; a ring that does not come back ends them with an assertion report.
class EdgeHandle : public ElementHandle {
public:
    using ElementHandle::ElementHandle;
    friend bool operator==(const EdgeHandle& a, const EdgeHandle& b) { return a.sameElement(b); }

    const EdgeData& data() const;
    double knotInterval() const;
    LinkHandle firstLink() const;
    // The link after n Opp steps.
    LinkHandle link(int32_t n) const;
    // first: the vertex the edge's Link leaves; otherwise the other end.
    VertHandle vert(bool first) const;
    // The face of the link after n Opp steps.
    FaceHandle face(int32_t n) const;
    // The edge's Link, or its Opp when the Link is link.
    LinkHandle otherLink(int32_t link) const;
    // The face of the edge's Link, or that of its Opp when the first is face.
    FaceHandle otherFace(int32_t face) const;
    // The first end, or the other end when the first is vert.
    VertHandle otherVert(int32_t vert) const;
    // The first link of the ring on the face / leaving the vertex; index -1 when none.
    LinkHandle linkOnFace(int32_t face) const;
    LinkHandle linkFromVert(int32_t vert) const;
    // Positions in the ring (0 for the edge's Link); -1 when absent.
    int32_t indexOfLink(int32_t link) const;
    int32_t indexOfFace(int32_t face) const;
    bool hasLink(int32_t link) const;
    bool hasFace(int32_t face) const;
    // The face lies on both sides.
    bool hasFaceTwice(int32_t face) const;
    bool hasVert(int32_t vert) const;
    // A ring of exactly two links that leave different vertices.
    bool isManifold() const;
    bool hasEndCondition() const;
    // The edge must have one.
    double endCondition() const;
    bool isValid() const;

    // Recounts when the stamp is stale; an edge without a link counts 0 and 0.
    void refresh() const;
    int32_t getLinkCount() const;
    // Links of the ring that have a face.
    int32_t getFaceCount() const;
    // Some side of the edge has no face.
    bool isBoundary() const;

private:
    mutable int32_t mLinkCount = 0;
    mutable int32_t mFaceCount = 0;
};

// The edge of a link.
EdgeHandle linkEdge(const CorvexSurface& surface, int32_t link);

// The handle of an iterator's current element; index -1 at the end.
FaceHandle handleAt(const CorvexSurface& surface, const ElementList<FaceData>::Iterator& it);
EdgeHandle handleAt(const CorvexSurface& surface, const ElementList<EdgeData>::Iterator& it);

} // namespace cx4
