// The faces round one vertex of the older mesh, from the vertex's own face across the edge
// that enters the vertex in each face. Done at a border or back at the start face.
#pragma once

#include "legacy/Corvex.h"
#include "legacy/Iterator.h"

#include <cstdint>

namespace cx {

class VertexFaceIterator : public Iterator {
public:
    VertexFaceIterator(uint32_t vertex, const Corvex& mesh);

    bool done() const override { return mStopped || mReturned; }
    bool valid() const override { return mValid; }
    void advance() override;

    uint32_t face() const { return mFace; }
    const Face& faceRecord() const { return mMesh->face(mFace); }
    uint32_t vertex() const { return mVertex; }
    uint32_t startFace() const { return mStartFace; }
    // The position, in the current face, of the edge leaving the vertex.
    uint32_t position() const { return mPosition; }
    bool returned() const { return mReturned; }

private:
    void stop();

    uint32_t mVertex;
    uint32_t mFace = NO_FACE;
    uint32_t mStartFace = NO_FACE;
    uint32_t mPosition = NO_POSITION;
    const Corvex* mMesh;
    bool mValid = true;
    bool mStopped = false;
    bool mReturned = false;
    uint32_t mSteps = 0;
};

} // namespace cx
