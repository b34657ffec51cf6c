// The type-0 vertex extraction worker: the Bezier pieces, per face, of a vertex that the face
// parameter maps refuse (stars, faces without four corners, a star inside the support). It
// copies the vertex's two face rings into a scratch mesh carrying 1 at the vertex and 0
// elsewhere, removes the T-junctions, takes every face whose 3x3 block is regular (refining
// between passes) and builds the rest by local rules round the extraordinary points.
#pragma once

#include "legacy/BezierGrid4.h"
#include "legacy/Corvex.h"
#include "legacy/LegacyIndices.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace cx {

struct BezierPiece {
    double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0; // on knot lines of the face
    BezierGrid4::Grid coefficients{};
};

struct VertexFacePieces {
    uint32_t vertex = NO_VERTEX;
    uint32_t face = NO_FACE;
    int32_t level = -1;
    std::vector<BezierPiece> mPieces;
};

// Where a scratch face lies: its origin corner in its source face's parameters, and the
// result record that receives its pieces.
struct LocalFace {
    double mOffsetS = 0.0;
    double mOffsetT = 0.0;
    uint32_t mSourceFace = NO_FACE;
    uint32_t mResult = 0;
};

// One coefficient shared by every piece corner of a cluster round a star.
struct SharedPoint {
    bool mFixed = false;
    double mValue = 0.0;
    double mWeight = 0.0;
};

struct CornerKey {
    uint32_t face = NO_FACE;
    double s = 0.0;
    double t = 0.0;
};

// Positions on one face within the knot tolerance are one key.
struct CornerKeyLess {
    bool operator()(const CornerKey& a, const CornerKey& b) const
    {
        if (a.face != b.face)
            return a.face < b.face;
        if (!approxEqual(a.s, b.s))
            return a.s < b.s;
        return a.t < b.t - KNOT_TOLERANCE;
    }
};

struct CornerSlot {
    uint32_t result = 0;
    uint32_t point = 0;
    uint32_t piece = NO_VERTEX; // none until a piece takes the corner
    uint8_t coefficient = 0;
};

using CornerMap = std::map<CornerKey, CornerSlot, CornerKeyLess>;

class FaceExtractor {
public:
    using Grid = BezierGrid4::Grid;

    FaceExtractor(Corvex& mesh, int32_t subdivisionCount);

    // Appends the vertex's records; removes none. A T-junction the scratch mesh cannot
    // extend is a cxex naming the vertex.
    void extractVertex(uint32_t vertex, std::vector<VertexFacePieces>& out);

    // The local support mesh.
    void buildLocalMesh(uint32_t v);
    void splitVirtualVertices();
    // T-junction elimination.
    bool hasTJunctionFace() const;
    void extendTJunctions();
    void extendTJunction(uint32_t t, const uint32_t (&compass)[4]);
    void splitAlongKnotLine(uint32_t a, uint32_t b, uint32_t f, uint32_t interval);
    void splitStarFaces();
    // Regular faces and levels.
    void markBorderVertices();
    void extractRegularFaces();
    bool gatherNeighbourhood(uint32_t n, uint32_t e, int32_t k, double (&tv)[5], double (&sv)[5], Grid& b) const;
    void shareCornerPoints(uint32_t f, double s0, double s1, double t0, double t1, Grid& b);
    void refineLocalMesh();
    // Star points and remaining faces.
    void collectStarPoints();
    void collectStarCluster(uint32_t u, std::vector<bool>& visited);
    void registerCorner(uint32_t y, uint32_t g);
    void releaseCentrePoint();
    void extractRemainingFaces();
    void listRemainingFaces();
    void interiorPoints(uint32_t f);
    void edgePoints(uint32_t f);
    void edgePointsOnSide(uint32_t k, uint32_t f, uint32_t e, int32_t side, double extent);
    void cornerPoints(uint32_t f);
    void cornerPoint(uint32_t k, uint32_t w, int32_t corner);
    void emitRemainingFace(uint32_t f);
    void accumulateCornerPoints(uint32_t f, double s0, double s1, double t0, double t1, const Grid& grid);
    void writeSharedPoints();

    Corvex* mMesh;
    std::unique_ptr<Corvex> mLocal;
    std::vector<VertexFacePieces>* mResults = nullptr;
    uint32_t mSubdivisions;
    std::vector<LocalFace> mLocalFaces;
    std::vector<uint32_t> mVertexMap;
    std::vector<uint32_t> mEdgeMap;
    std::vector<uint32_t> mIntervalMap;
    std::vector<uint32_t> mRemaining;
    std::vector<uint32_t> mRemainingIndex;
    std::vector<Grid> mGrids;
    CornerMap mCorners;
    std::vector<SharedPoint> mSharedPoints;
    uint32_t mCentre = NO_VERTEX;

private:
    // The position (in the face's frame, from its position 0) of vertex y in face g; false
    // when y is not on g.
    bool cornerPosition(uint32_t g, uint32_t y, double& u, double& v) const;
    void appendPiece(uint32_t f, const BezierPiece& piece);
};

} // namespace cx
