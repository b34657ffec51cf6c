// The type-0 vertex extraction worker's interface: the Bezier pieces, per face, of a vertex
// that the face parameter maps refuse (stars, faces without four corners, a star inside the
// support). The worker itself (a local refined copy of the vertex's support) is not built
// yet: extracting such a vertex is a cxex naming it.
#pragma once

#include "legacy/BezierGrid4.h"
#include "legacy/LegacyIndices.h"

#include <cstdint>
#include <vector>

namespace cx {

class Corvex;

struct BezierPiece {
    double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0; // on knot lines of the face
    BezierGrid4::Grid coefficients{};
};

struct VertexFacePieces {
    uint32_t vertex = NO_VERTEX;
    uint32_t face = NO_FACE;
    int32_t level = 0;
    std::vector<BezierPiece> mPieces;
};

class FaceExtractor {
public:
    FaceExtractor(Corvex& mesh, int32_t subdivisionCount)
        : mMesh(&mesh)
        , mSubdivisionCount(subdivisionCount)
    {
    }

    // Appends the vertex's records; removes none.
    void extractVertex(uint32_t vertex, std::vector<VertexFacePieces>& out);

    Corvex* mMesh;
    int32_t mSubdivisionCount;
};

} // namespace cx
