/*
 * Walks the faces round one vertex, keeping the position of the edge that leaves the vertex in the
 * current face. Each advance crosses the edge before that one, which with matching windings leaves
 * the vertex in the next face, so the position found there needs no correction. A border or a
 * missing record stops the walk and makes it invalid; coming back to the start face sets mReturned
 * but leaves it valid.
 */
#include "legacy/VertexFaceIterator.h"

namespace cx {

VertexFaceIterator::VertexFaceIterator(uint32_t vertex, const Corvex& mesh)
    : mVertex(vertex)
    , mMesh(&mesh)
{
    const Vertex* record = isRealVertex(vertex) ? mesh.findVertex(vertex) : nullptr;
    if (record == nullptr) {
        stop();
        return;
    }
    mFace = mStartFace = record->mFace;
    const Face* face = mesh.findFace(mFace);
    mPosition = face ? face->vertexPosition(vertex, mesh) : NO_POSITION;
    if (mPosition == NO_POSITION)
        stop();
}

void VertexFaceIterator::stop()
{
    mValid = false;
    mStopped = true;
}

void VertexFaceIterator::advance()
{
    if (!mValid)
        return;
    // A walk that keeps going without meeting its start face (a broken mesh) ends after as
    // many steps as the mesh has faces.
    if (++mSteps > mMesh->faceCount()) {
        stop();
        return;
    }
    const Face& face = mMesh->face(mFace);
    const uint32_t entering = face.edgeAt(face.previousPosition(mPosition));
    if (entering == NO_EDGE) {
        stop();
        return;
    }
    const uint32_t next = mMesh->edge(entering).otherFace(mFace);
    const Face* nextFace = mMesh->findFace(next);
    const uint32_t at = nextFace ? nextFace->positionOf(entering) : NO_POSITION;
    if (at == NO_POSITION) {
        stop();
        return;
    }
    mFace = next;
    mPosition = at;
    if (mFace == mStartFace) {
        mReturned = true;
        // A further turn gets the full number of steps again.
        mSteps = 0;
    }
}

} // namespace cx
