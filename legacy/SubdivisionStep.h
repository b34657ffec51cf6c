// One step of Catmull-Clark subdivision with knot-interval weights on the older mesh: the
// region is every face sharing a vertex with an unmarked face; faces, edges and vertices get
// their new points, the region's edges are split at their middles and each region face is cut
// into sectors round its face point. With unit intervals the rules are Catmull-Clark's.
#pragma once

#include "legacy/Vertex.h"

#include <cstdint>
#include <vector>

namespace cx {

class Corvex;

class SubdivisionStep {
public:
    explicit SubdivisionStep(Corvex& mesh);

    // Changes the mesh; groups[f] lists the faces an old face became (empty outside the
    // region, the face alone when it was not cut).
    void run(std::vector<std::vector<uint32_t>>& groups);

    bool facePoint(uint32_t f, Vertex::Point& out) const;
    bool edgePoint(uint32_t e, Vertex::Point& out);
    bool vertexPoint(uint32_t v, Vertex::Point& out) const;

private:
    void markRegion();

    Corvex* mMesh;
    std::vector<Vertex::Point> mFacePoints;
    std::vector<bool> mRegion;
    std::vector<Vertex::Point> mEdgePoints;
    std::vector<bool> mSplitEdges;
    std::vector<Vertex::Point> mVertexPoints;
    std::vector<bool> mMovedVertices;
    std::vector<Vertex::Point> mEdgeMidpoints;
};

} // namespace cx
