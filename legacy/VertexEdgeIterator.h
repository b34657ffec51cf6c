// The edges round one vertex of the older mesh, face by face. Mode 1 crosses the edge that
// starts at the vertex and takes the next edge of the new face; other modes cross the edge
// that ends at the vertex and take the previous one, going round the other way. The walk is
// done back at its start edge, and not valid once it runs off the mesh.
#pragma once

#include "legacy/Corvex.h"
#include "legacy/Iterator.h"

#include <cstdint>

namespace cx {

class VertexEdgeIterator : public Iterator {
public:
    VertexEdgeIterator(uint32_t vertex, const Corvex& mesh, int32_t mode, uint32_t startEdge = NO_EDGE);

    bool done() const override { return !valid() || (!mAtStart && currentEdge() == mStartEdge); }
    bool valid() const override { return isRealVertex(mVertex) && mFace != NO_FACE; }
    void advance() override;

    uint32_t currentEdge() const;
    const Edge& currentEdgeRecord() const { return mMesh->edge(currentEdge()); }
    double currentInterval() const { return mMesh->edgeInterval(currentEdge()); }
    uint32_t face() const { return mFace; }
    uint32_t position() const { return mPosition; }
    uint32_t vertex() const { return mVertex; }

    // The current edge becomes the start edge.
    void restartHere();
    // Crosses the current edge and starts there again in mode 0.
    void crossCurrentEdge();

private:
    // Moves to the face across the current edge; false (and not valid) off the mesh or at a
    // face that does not hold the edge.
    bool cross(uint32_t& crossed);

    const Corvex* mMesh;
    uint32_t mVertex;
    uint32_t mPosition = NO_POSITION;
    uint32_t mFace = NO_FACE;
    uint32_t mStartEdge;
    bool mAtStart = true;
    int32_t mMode;
    uint32_t mSteps = 0;
};

} // namespace cx
