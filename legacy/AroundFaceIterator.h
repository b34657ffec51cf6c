// The positions round one face of the older mesh with the face parameters of each corner:
// position p holds edge p and the vertex after it; the side direction (0 +u, 1 +v, 2 -u,
// 3 -v) turns at every corner, and (u, v) accumulates the edges' knot intervals, so from
// position 0 (the corner (0, 0), side 3) position p reads the parameters of the vertex after
// edge p. Done back at the start position.
#pragma once

#include "legacy/Corvex.h"
#include "legacy/Iterator.h"

#include <cstdint>

namespace cx {

class AroundFaceIterator : public Iterator {
public:
    // A face of the mesh (NO_FACE, a face outside the slots or one without edges: not valid).
    AroundFaceIterator(uint32_t face, const Corvex& mesh);
    // A face record walked directly, its edges read from mesh.
    AroundFaceIterator(const Face& face, const Corvex& mesh);

    bool done() const override { return mDone || !mValid; }
    bool valid() const override { return mValid; }
    // Throws "(Internal Corvex Error) Unable to iterate around a face." (cxex code 10) when
    // the face's edges do not chain.
    void advance() override;
    void retreat();

    // Back to position 0 with cleared parameters; false (and not valid) without edges.
    bool restart();
    // Restarts and seeks go at most once round the face.
    bool restartAtPosition(uint32_t p);
    bool restartAtVertex(uint32_t v);
    bool seekVertex(uint32_t v);
    bool seekEdge(uint32_t e);
    bool seekNextEdge(uint32_t e);
    bool skipToCorner();

    int32_t sideDirection() const { return mSide; }
    int32_t nextSideDirection() const;
    // nextSideDirection as the face parameters' side tag: 0, 2, 1, 3 for 0, 1, 2, 3.
    int32_t sideCode() const;
    // Knot length from the current vertex to the next corner, and from the previous corner.
    double lengthToNextCorner() const;
    double lengthFromPreviousCorner() const;
    bool isCorner() const;
    bool isTJunction() const { return !isCorner(); }

    double uParameter() const { return mU < 0.0 ? 0.0 : mU; }
    double vParameter() const { return mV < 0.0 ? 0.0 : mV; }

    uint32_t position() const { return mPosition; }
    uint32_t nextPosition() const { return faceRecord().nextPosition(mPosition); }
    uint32_t face() const { return mFace; }
    const Face& faceRecord() const { return mRecord ? *mRecord : mMesh->face(mFace); }
    uint32_t vertex() const { return mVertex; }
    const Vertex& vertexRecord() const { return mMesh->vertex(mVertex); }
    uint32_t edge() const { return faceRecord().edgeAt(mPosition); }
    const Edge& edgeRecord() const { return mMesh->edge(edge()); }
    double knotInterval() const { return mMesh->edgeInterval(edge()); }
    uint32_t nextEdge() const { return faceRecord().edgeAt(nextPosition()); }
    const Edge& nextEdgeRecord() const { return mMesh->edge(nextEdge()); }
    double nextKnotInterval() const { return mMesh->edgeInterval(nextEdge()); }
    uint32_t nextVertex() const { return faceRecord().vertexAfter(nextPosition(), *mMesh); }
    uint32_t previousVertex() const { return faceRecord().vertexBefore(mPosition, *mMesh); }
    Face::TexCoord textureCoords() const { return faceRecord().textureCoordAt(mPosition); }

    // Recomputes the vertex after the current edge.
    void updateVertex();

private:
    void start();
    uint32_t edgeCount() const
    {
        const Face* face = mRecord ? mRecord : mMesh->findFace(mFace);
        return face ? face->edgeCount() : 0;
    }

    const Face* mRecord = nullptr; // a record walked directly
    uint32_t mFace = NO_FACE;
    uint32_t mVertex = NO_VERTEX;
    uint32_t mPosition = 0;
    uint32_t mStart = 0;
    const Corvex* mMesh;
    bool mValid = true;
    bool mDone = false;
    int32_t mSide = 3;
    double mU = 0.0;
    double mV = 0.0;
};

} // namespace cx
