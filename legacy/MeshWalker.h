// A point that moves over the older mesh in knot units: it stands on a vertex or on an edge,
// heads along an edge or straight into a face, keeps a compass of the edges and faces round
// it relative to its heading (slot 0 ahead, slots 1 to 3 in the increasing sense), turns by
// quarter turns and steps: along an edge to its far vertex, or across a face to the opposite
// side. Apart from cx4::MeshWalker of the current kernel.
#pragma once

#include "legacy/Corvex.h"
#include "legacy/Iterator.h"

#include <cstdint>

namespace cx {

class MeshWalker : public Iterator {
public:
    // On a vertex heading along edge turned by turn quarter turns. Handedness 0 counts every
    // turn in the increasing sense, 1 in the decreasing sense, 2 turn 1 decreasing, turn 3
    // increasing and turn 2 as two increasing quarters (straight on; off the mesh at a star).
    MeshWalker(const Corvex& mesh, uint32_t vertex, uint32_t edge, int32_t turn, int32_t handedness);
    // On a vertex heading by a compass code relative to the vertex's own face (handedness 2).
    MeshWalker(const Corvex& mesh, uint32_t vertex, int32_t code);
    // On an edge at distance x from its end r, heading by type: 0 towards r, 2 away from it,
    // 1 into the face whose order runs towards r, 3 into the other (handedness 2).
    static MeshWalker atEdge(const Corvex& mesh, uint32_t edge, double x, uint32_t r, int32_t type);

    bool done() const override { return !mValid; }
    bool valid() const override { return mValid; }
    void advance() override
    {
        if (mValid)
            step();
    }

    void setEdgeDirectionAtVertex(uint32_t edge, int32_t turn);
    // The same, after a check that the walker stands on a vertex (cxex code 3 otherwise).
    void setEdgeDirection(uint32_t edge, int32_t turn);
    void setDirectionAlongEdge(uint32_t r, int32_t type);
    // The same, after a check that the walker stands on an edge (cxex code 3 otherwise).
    void setEdgeDirectionOnEdge(uint32_t r, int32_t type);
    void setDirectionFromVertexFace(int32_t code);
    void setHandedness(int32_t handedness);

    void updateCompass();
    void invalidateCompass() { mCompassValid = false; }
    uint32_t compassFace(uint32_t slot)
    {
        updateCompass();
        return mCompassFaces[slot & 3u];
    }
    uint32_t compassEdge(uint32_t slot)
    {
        updateCompass();
        return mCompassEdges[slot & 3u];
    }
    uint32_t headingOrOppositeViaSlot1();
    uint32_t headingOrOppositeViaSlot3();
    bool isCompassFace(uint32_t face);
    // The vertex one step towards slot; NO_VERTEX when there is none.
    uint32_t neighbourVertex(uint32_t slot);
    // The knot length of that step; -1 when there is no neighbour.
    double stepLength(uint32_t slot);
    // A copy heading towards slot, its distance 0.
    MeshWalker turned(uint32_t slot);
    // One step; a walker heading off the mesh (or whose records do not let it go on, or that
    // has taken as many steps as the mesh has edges and faces) becomes not valid.
    void step();

    bool onVertex() const { return mVertex != NO_VERTEX; }
    bool onEdge() const { return mEdge != NO_EDGE; }
    uint32_t currentVertex() const { return mValid ? mVertex : NO_VERTEX; }
    uint32_t currentEdge() const { return mValid ? mEdge : NO_EDGE; }
    double parameter() const { return mParameter; }
    double distance() const { return mDistance; }
    void setDistance(double distance) { mDistance = distance; }
    uint32_t headingEdge() const { return mHeadingFace == NO_FACE && !mOffMesh ? mHeadingEdge : NO_EDGE; }
    uint32_t headingFace() const { return mOffMesh ? NO_FACE : mHeadingFace; }
    bool isHeadingAlongEdge() const { return mHeadingFace == NO_FACE && !mOffMesh; }
    bool isHeadingIntoFace() const { return mHeadingFace != NO_FACE && !mOffMesh; }
    bool isOffMesh() const { return mOffMesh; }
    int32_t handedness() const { return mHandedness; }
    void placeAtVertex(uint32_t vertex);
    void placeOnEdge(uint32_t edge, uint32_t r, double x);

private:
    explicit MeshWalker(const Corvex& mesh)
        : mMesh(&mesh)
    {
    }
    void headAlong(uint32_t edge);
    void headOff(uint32_t behindEdge, uint32_t behindFace);
    void fillVirtualCompass(uint32_t edge, uint32_t slot, uint32_t (&edges)[4], uint32_t (&faces)[4]) const;
    void applyVirtualRule(uint32_t edge, int32_t turn);
    void stepIntoFace();
    void leaveMesh();

    bool mValid = true;
    int32_t mHandedness = 2;
    const Corvex* mMesh;
    uint32_t mVertex = NO_VERTEX;
    uint32_t mEdge = NO_EDGE;
    double mParameter = 0.0;
    uint32_t mTarget = NO_VERTEX;
    uint32_t mHeadingEdge = NO_EDGE;
    uint32_t mHeadingFace = NO_FACE;
    bool mOffMesh = false;
    double mDistance = 0.0;
    bool mCompassValid = false;
    uint32_t mCompassFaces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    uint32_t mCompassEdges[4] = {NO_EDGE, NO_EDGE, NO_EDGE, NO_EDGE};
    uint32_t mOppositeViaSlot3 = NO_EDGE;
    uint32_t mOppositeViaSlot1 = NO_EDGE;
    uint64_t mSteps = 0;
};

} // namespace cx
