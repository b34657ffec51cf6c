// Places a regular vertex's blending function of type 0: every face under its support box and
// where that face lies in the vertex's frame, found breadth first from the faces round the
// vertex. A vertex it cannot place (a star, a face under the support without four corners, a
// star inside the support) is refused for the vertex extraction worker.
#pragma once

#include "extraction/FaceFrame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx {

class Corvex;

struct FacePlacement {
    uint32_t vertex = NO_VERTEX;
    cx4::FaceFrame frame;
};

struct FaceVisit {
    int32_t depth = 0;
    uint32_t face = NO_FACE;
    uint32_t vertex = NO_VERTEX;
    double s = 0.0;
    double t = 0.0;
    uint32_t entryEdge = NO_EDGE;
    int32_t heading = 0;
};

// The vertex's knots 0, +-d1, +-d2 along s (compass directions 3, 1) and t (2, 0), by
// knot iterators from its default compass faces.
void computeKnotVectors(const Corvex& mesh, uint32_t vertex, double (&sKnots)[5], double (&tKnots)[5]);

class FaceMapBuilder {
public:
    explicit FaceMapBuilder(const Corvex& mesh)
        : mMesh(&mesh)
    {
    }

    // True when the vertex needs no more work (placed, or virtual); placements are appended
    // only then. False: the worker must take it.
    bool build(uint32_t vertex, std::vector<FacePlacement>& placements, double (&sKnots)[5], double (&tKnots)[5]);

private:
    bool seedVertex(uint32_t vertex);
    bool walkFace(std::size_t j, const double (&sKnots)[5], const double (&tKnots)[5]);
    bool enqueueFace(int32_t depth, uint32_t face, const WalkPoint& at, uint32_t edge, int32_t heading);
    // isStarVertex asked once per vertex and extraction (it walks the vertex's ring).
    bool isStar(uint32_t vertex);
    static bool crossesSupport(const WalkPoint& a, const WalkPoint& b, const double (&sKnots)[5],
                               const double (&tKnots)[5], int32_t heading);

    std::vector<bool> mVisited;
    const Corvex* mMesh;
    std::vector<FaceVisit> mQueue;
    std::vector<int8_t> mStars; // per vertex slot: -1 not asked yet, else the answer
};

} // namespace cx
