// Follows one knot line of the older mesh from a vertex in a compass direction: along edges,
// straight through T-junctions and across faces to the opposite side, adding the knot
// distance covered to a total and naming the one interval each step crossed. A border adds
// one unit, a star the mean of two intervals round it, and the walk ends.
#pragma once

#include "legacy/Corvex.h"
#include "legacy/Iterator.h"

#include <cstdint>

namespace cx {

class Compass;

class KnotIterator : public Iterator {
public:
    static constexpr uint32_t NO_KNOT = 0x00ffffffu; // no single interval crossed
    enum Status : int32_t { WALKING = 0, FAILED_START = 1, AT_STAR = 2, NO_FACE_AHEAD = 3, IN_NON_QUAD = 4 };

    KnotIterator() = default;
    // From the vertex's default compass faces in direction; an edge given here is refused
    // (cxex code 10).
    KnotIterator(const Corvex& mesh, uint32_t vertex, uint32_t edge, double parameter, int32_t direction);
    KnotIterator(const Corvex& mesh, const Compass& compass, int32_t direction);
    KnotIterator(const uint32_t (&faces)[4], const Corvex& mesh, uint32_t vertex, uint32_t edge, double parameter);

    // Slot k takes faces[k + direction]: slots 0 and 3 beside the line ahead, 1 and 2 behind.
    void start(const uint32_t (&faces)[4], uint32_t vertex, uint32_t edge, double parameter);

    // Done at the end of the line, or after as many steps as the mesh has edges and faces.
    bool done() const override { return mDone; }
    bool valid() const override { return mStatus == WALKING || !mDone; }
    void advance() override;

    void faces(uint32_t (&out)[4]) const;
    uint32_t face() const { return valid() ? mFaces[0] : NO_FACE; }
    // The current edge and the point's parameter on it from the edge's vertex 0.
    bool edgeParameter(uint32_t& edge, double& parameter) const;
    uint32_t currentEdge() const;
    uint32_t edgeAhead() const;
    // The current point in face g's parameters and whether the line runs along g's u.
    bool locateInFace(uint32_t g, double& u, double& v, bool& alongU) const;
    // x lies at zero knot distance from the iterator's vertex (through zero-length edges).
    bool isCoincidentVertex(uint32_t x) const;

    int32_t status() const { return mStatus; }
    bool atVertex() const { return mAtVertex; }
    bool inFace() const { return !mOnEdge; }
    bool onEdge() const { return mOnEdge; }
    void markAtVertex() { mAtVertex = true; }
    uint32_t vertex() const { return mVertex; }
    uint32_t knotIndex() const { return mKnotIndex; }
    double total() const { return mTotal; }
    double parameter() const { return mParameter; }
    uint32_t position() const { return mPosition; }

private:
    const Face* slotFace(int slot) const { return mMesh ? mMesh->findFace(mFaces[slot]) : nullptr; }
    void fail(Status status)
    {
        mStatus = status;
        mDone = true;
    }
    void followEdge();
    void followEdgeMirrored();
    void crossQuad();
    void crossNonQuad();
    // Leaves face F through its edge u, |m| before the vertex after it (m zero: at it).
    void land(const Face& F, uint32_t fIndex, uint32_t u, double m, bool fromNonQuad);
    void addStarMean();

    uint32_t mFaces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    uint32_t mPosition = NO_POSITION;
    uint32_t mVertex = NO_VERTEX;
    bool mOnEdge = false;
    double mTotal = 0.0;
    double mParameter = 0.0;
    uint32_t mKnotIndex = NO_KNOT;
    bool mDone = false;
    int32_t mStatus = FAILED_START;
    int32_t mDirection = 0;
    const Corvex* mMesh = nullptr;
    bool mAtVertex = false;
    uint32_t mArrivalEdge = NO_EDGE;
    uint64_t mSteps = 0;
};

} // namespace cx
