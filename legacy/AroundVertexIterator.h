// The ring of faces and edges round one vertex of the older mesh, collected once into three
// fixed tables (a valence is 8-bit, so 256 entries always hold it) and read by lookup. Ring
// position k has a face (NO_FACE for the gap of an open ring), the edge of that face that
// starts at the vertex, and that edge's position in the face; the edge that ends at the
// vertex in face k is the ring edge of position k + 1.
#pragma once

#include "legacy/Corvex.h"
#include "legacy/Iterator.h"

#include <array>
#include <cstdint>

namespace cx {

class AroundVertexIterator : public Iterator {
public:
    // From startFace, or the vertex's own face when that is NO_FACE.
    AroundVertexIterator(uint32_t vertex, const Corvex& mesh, uint32_t startFace = NO_FACE);
    // Ring position 0 at the face whose ring edge is startEdge; when the edge is not on the
    // ring the iterator is done with its ring starting at the own face.
    static AroundVertexIterator fromEdge(uint32_t vertex, const Corvex& mesh, uint32_t startEdge);

    bool done() const override { return mDone; }
    bool valid() const override { return mValid; }
    void advance() override;
    void retreat();
    void rewind();

    // Offsets count from the current position, modulo the valence.
    uint32_t faceAt(int32_t offset = 0) const;
    uint32_t edgeAt(int32_t offset = 0) const;
    const Edge& edgeRecordAt(int32_t offset = 0) const { return mMesh->edge(edgeAt(offset)); }
    double intervalAt(int32_t offset = 0) const { return mMesh->edgeInterval(edgeAt(offset)); }
    uint32_t cornerPosition() const { return mValence == 0 ? 0 : mCorners[mPosition]; }
    // The vertex is a T-junction (not a corner) of the ring face at offset; false for the gap.
    bool isTJunctionAt(int32_t offset = 0) const;

    uint32_t position() const { return mPosition; }
    uint32_t ownFacePosition() const { return mOwnFacePosition; }
    uint32_t vertex() const { return mVertex; }
    uint32_t valence() const { return mValence; }
    const Vertex& vertexRecord() const { return mMesh->vertex(mVertex); }
    const Face& faceRecord() const { return mMesh->face(faceAt()); }

private:
    // Fills the tables from startFace; a broken ring (a face or edge that is not where the
    // records say) makes the iterator not valid.
    void collectRing(uint32_t startFace);
    uint32_t wrap(int64_t position) const;

    const Corvex* mMesh;
    bool mValid = true;
    uint32_t mVertex;
    uint32_t mPosition = 0;
    bool mDone = false;
    uint32_t mOwnFacePosition = 0;
    uint32_t mValence = 0;
    std::array<uint32_t, 256> mFaces;
    std::array<uint32_t, 256> mEdges;
    std::array<uint32_t, 256> mCorners;
};

} // namespace cx
