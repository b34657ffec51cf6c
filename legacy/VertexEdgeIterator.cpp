/*
 * Walks the edges round one vertex by holding a face and a position in it. The constructor takes
 * that place from the start edge, or from the vertex's own face when none is given; advance
 * crosses the current edge and turns one position within the new face. Losing the face ends the
 * walk, since valid() reads mFace, so test valid() or done() before using the current edge.
 */
#include "legacy/VertexEdgeIterator.h"

namespace cx {

VertexEdgeIterator::VertexEdgeIterator(uint32_t vertex, const Corvex& mesh, int32_t mode, uint32_t startEdge)
    : mMesh(&mesh)
    , mVertex(vertex)
    , mStartEdge(startEdge)
    , mMode(mode)
{
    if (!isRealVertex(vertex) || !mesh.isVertexValid(vertex)) {
        mVertex = NO_VERTEX;
        return;
    }
    const Edge& start = mesh.edge(startEdge);
    // A start record without real vertices and without faces counts as no start edge, so the walk
    // begins at the vertex's own face.
    if (!isRealVertex(start.mVertex[0]) && !isRealVertex(start.mVertex[1]) && start.mFace[0] == NO_FACE &&
        start.mFace[1] == NO_FACE)
        mStartEdge = NO_EDGE;

    // The position of the edge leaving the vertex in face f (NO_POSITION for a missing face).
    const auto leaving = [&](uint32_t f) {
        const Face* face = mesh.findFace(f);
        return face ? face->vertexPosition(vertex, mesh) : NO_POSITION;
    };
    if (mMode == 1) {
        if (mStartEdge == NO_EDGE) {
            mFace = mesh.vertex(vertex).mFace;
            mPosition = leaving(mFace);
            mStartEdge = currentEdge();
        } else {
            mFace = mesh.edge(mStartEdge).mFace[0];
            mPosition = leaving(mFace);
            // Mode 1 needs the face in which the start edge leaves the vertex; when another edge
            // leaves it in face 0, face 1 is taken.
            if (currentEdge() != mStartEdge) {
                mFace = mesh.edge(mStartEdge).mFace[1];
                mPosition = leaving(mFace);
            }
        }
    } else {
        if (mStartEdge != NO_EDGE) {
            mFace = mesh.edge(mStartEdge).mFace[0];
            const uint32_t p = leaving(mFace);
            // The other modes need the face in which the start edge ends at the vertex, so a face
            // 0 where it leaves is given up for face 1.
            if (p != NO_POSITION && mesh.face(mFace).edgeAt(p) == mStartEdge)
                mFace = mesh.edge(mStartEdge).mFace[1];
        } else {
            mFace = mesh.vertex(vertex).mFace;
        }
        const uint32_t p = leaving(mFace);
        mPosition = p == NO_POSITION ? NO_POSITION : mesh.face(mFace).previousPosition(p);
        if (mStartEdge == NO_EDGE)
            mStartEdge = currentEdge();
    }
    // A face that does not hold the vertex gives no sound place to start.
    if (mPosition == NO_POSITION)
        mFace = NO_FACE;
}

uint32_t VertexEdgeIterator::currentEdge() const
{
    const Face* face = mMesh->findFace(mFace);
    if (face == nullptr || mPosition >= face->edgeCount())
        return NO_EDGE;
    return face->edgeAt(mPosition);
}

bool VertexEdgeIterator::cross(uint32_t& crossed)
{
    // Must be read before mFace and mPosition change, as currentEdge() is worked out from both.
    crossed = currentEdge();
    const uint32_t next = mMesh->edge(crossed).otherFace(mFace);
    const Face* face = mMesh->findFace(next);
    mPosition = face ? face->positionOf(crossed) : NO_POSITION;
    mFace = mPosition == NO_POSITION ? NO_FACE : next;
    return mFace != NO_FACE;
}

void VertexEdgeIterator::advance()
{
    if (!valid())
        return;
    mAtStart = false;
    // A ring that never comes back to its start edge (a broken mesh) ends after as many
    // steps as the mesh has edges.
    if (++mSteps > mMesh->edgeCount()) {
        mFace = NO_FACE;
        return;
    }
    uint32_t crossed = NO_EDGE;
    if (!cross(crossed))
        return;
    const Face& face = mMesh->face(mFace);
    // With matching windings, an edge that left the vertex in the old face ends at it in the new
    // one, so the next position leaves the vertex again; the other modes mirror this.
    mPosition = mMode == 1 ? face.nextPosition(mPosition) : face.previousPosition(mPosition);
}

void VertexEdgeIterator::restartHere()
{
    mStartEdge = currentEdge();
    mAtStart = true;
    mSteps = 0;
}

void VertexEdgeIterator::crossCurrentEdge()
{
    if (!valid())
        return;
    uint32_t crossed = NO_EDGE;
    if (!cross(crossed))
        return;
    mAtStart = true;
    mStartEdge = crossed;
    mMode = 0;
    mSteps = 0;
}

} // namespace cx
