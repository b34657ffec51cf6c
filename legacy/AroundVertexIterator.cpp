/*
 * Collects the faces, edges and corner positions round a vertex by crossing shared edges from face
 * to face, then answers lookups from those tables modulo the valence. The collection runs forward
 * until the valence is reached or a border stops it, and in the second case fills the remaining
 * entries backward from the start face. Starting at a given edge takes two passes: one ring to
 * find the edge, and a second collected from its face. The current position and the own-face
 * position move together, so their offset stays fixed.
 */
#include "legacy/AroundVertexIterator.h"

namespace cx {

AroundVertexIterator::AroundVertexIterator(uint32_t vertex, const Corvex& mesh, uint32_t startFace)
    : mMesh(&mesh)
    , mVertex(vertex)
{
    // collectRing can return before its own fills and the arrays have no initialisers, so they get
    // defined values here.
    mFaces.fill(NO_FACE);
    mEdges.fill(NO_EDGE);
    mCorners.fill(0);
    collectRing(startFace);
    if (mValid && startFace != NO_FACE && mValence != 0) {
        const uint32_t own = mesh.vertex(vertex).mFace;
        for (uint32_t k = 0; k < mValence; ++k) {
            if (mFaces[k] == own) {
                // This is the current position counted from the vertex's own face. With valence 5
                // and that face at ring index 2, position 0 reads 3, and two advances bring it to
                // 0.
                mOwnFacePosition = (mValence - k) % mValence;
                break;
            }
        }
    }
}

AroundVertexIterator AroundVertexIterator::fromEdge(uint32_t vertex, const Corvex& mesh, uint32_t startEdge)
{
    AroundVertexIterator ring(vertex, mesh);
    if (!ring.mValid)
        return ring;
    while (!ring.mDone && ring.edgeAt() != startEdge)
        ring.advance();
    if (ring.edgeAt() != startEdge)
        return ring;
    const uint32_t b = ring.mPosition;
    // The start face is passed by value, so it survives the clearing of the tables inside
    // collectRing.
    ring.collectRing(ring.mFaces[b]);
    ring.mOwnFacePosition = b;
    ring.mPosition = 0;
    ring.mDone = false;
    return ring;
}

void AroundVertexIterator::collectRing(uint32_t startFace)
{
    const Vertex* centre = isRealVertex(mVertex) ? mMesh->findVertex(mVertex) : nullptr;
    if (centre == nullptr) {
        mValid = false;
        return;
    }
    if (startFace == NO_FACE)
        startFace = centre->mFace;
    if (startFace == NO_FACE) {
        mValid = false;
        return;
    }
    mValence = centre->mValence;
    mFaces.fill(NO_FACE);
    mEdges.fill(NO_EDGE);
    mCorners.fill(0);
    // With a start face but valence 0 the ring is empty yet valid, and lookups answer NO_FACE and
    // NO_EDGE.
    if (mValence == 0)
        return;

    // Forward: across the edge that ends at the vertex in each face, at most valence faces.
    uint32_t faceIndex = startFace;
    const Face* face = mMesh->findFace(faceIndex);
    uint32_t p = face ? face->vertexPosition(mVertex, *mMesh) : NO_POSITION;
    uint32_t k = 0;
    uint32_t border = NO_EDGE;
    for (;;) {
        if (p == NO_POSITION) {
            mValid = false; // the vertex is not where its records say
            return;
        }
        mFaces[k] = faceIndex;
        mEdges[k] = face->edgeAt(p);
        mCorners[k] = p;
        // The edge before p ends at the vertex. In the face across it the same edge starts at the
        // vertex, so its position there is the next p.
        const uint32_t crossed = face->edgeAt(face->previousPosition(p));
        const uint32_t next = mMesh->edge(crossed).otherFace(faceIndex);
        if (next == NO_FACE) {
            border = crossed;
            break;
        }
        face = mMesh->findFace(next);
        faceIndex = next;
        p = face ? face->positionOf(crossed) : NO_POSITION;
        if (++k >= mValence)
            return;
    }

    // Open ring: the gap after the last forward face, then backward from the start face.
    mEdges[k + 1] = border;
    // The start face's ring edge leads to the face before it, so the tables fill from the top
    // index down. With valence 4 and two forward faces at 0 and 1, the border edge sits at 2
    // beside the gap, and the backward face goes to 3.
    uint32_t crossed = mEdges[0];
    faceIndex = mMesh->edge(crossed).otherFace(startFace);
    for (uint32_t j = mValence - 1; j > k && faceIndex != NO_FACE; --j) {
        face = mMesh->findFace(faceIndex);
        const uint32_t at = face ? face->positionOf(crossed) : NO_POSITION;
        if (at == NO_POSITION) {
            mValid = false;
            return;
        }
        // Going backward, the crossed edge ends at the vertex in the new face, so the edge after
        // it is the one that starts there.
        const uint32_t q = face->nextPosition(at);
        mFaces[j] = faceIndex;
        mCorners[j] = q;
        mEdges[j] = face->edgeAt(q);
        crossed = mEdges[j];
        faceIndex = mMesh->edge(crossed).otherFace(faceIndex);
    }
}

uint32_t AroundVertexIterator::wrap(int64_t position) const
{
    if (mValence == 0)
        return 0;
    const int64_t n = mValence;
    // The remainder of a negative number is negative or zero in C++, hence the added n: position
    // -1 with valence 5 gives 4.
    return static_cast<uint32_t>(((position % n) + n) % n);
}

void AroundVertexIterator::advance()
{
    mPosition = wrap(int64_t{mPosition} + 1);
    mOwnFacePosition = wrap(int64_t{mOwnFacePosition} + 1);
    if (mPosition == 0)
        mDone = true;
}

void AroundVertexIterator::retreat()
{
    mPosition = wrap(int64_t{mPosition} - 1);
    mOwnFacePosition = wrap(int64_t{mOwnFacePosition} - 1);
    if (mPosition == 0)
        mDone = true;
}

void AroundVertexIterator::rewind()
{
    if (mValid) {
        // Taking off the steps made keeps the offset: own-face position 4 at position 2 becomes 2
        // at position 0.
        mOwnFacePosition = wrap(int64_t{mOwnFacePosition} - mPosition);
        mPosition = 0;
    }
    mDone = false;
}

uint32_t AroundVertexIterator::faceAt(int32_t offset) const
{
    return mValence == 0 ? NO_FACE : mFaces[wrap(int64_t{mPosition} + offset)];
}

uint32_t AroundVertexIterator::edgeAt(int32_t offset) const
{
    return mValence == 0 ? NO_EDGE : mEdges[wrap(int64_t{mPosition} + offset)];
}

bool AroundVertexIterator::isTJunctionAt(int32_t offset) const
{
    const Face* face = mMesh->findFace(faceAt(offset));
    if (face == nullptr)
        return false;
    const uint32_t g = face->vertexPosition(mVertex, *mMesh);
    // A face position stands for the vertex after its edge, so the vertex where edge g starts is
    // asked for one position earlier.
    return g != NO_POSITION && face->isTJunctionAt(face->previousPosition(g));
}

} // namespace cx
