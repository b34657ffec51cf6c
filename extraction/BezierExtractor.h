// Bezier extraction of type 0 over the older mesh: every selected face gets a face map with
// the knot lines of all contributions, the exact blending functions of the placed vertices
// and the worker's pieces of the others, then a knot grid sharing the map's cells.
#pragma once

#include "extraction/FaceExtractor.h"
#include "extraction/FaceMap.h"
#include "extraction/FaceMapBuilder.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace cx {

class Corvex;

class BezierExtractor {
public:
    BezierExtractor(Corvex& mesh, int32_t subdivisionCount);

    // Every live face (virtual ones included) and vertex, then run.
    void addAll();
    // The live vertices and faces of the given ones (others dropped silently), then run.
    void addFaces(const std::set<uint32_t>& vertices, const std::vector<uint32_t>& faces);
    void run();

    std::map<uint32_t, FaceMap> mFaceMaps;
    Corvex* mMesh;
    std::set<uint32_t> mFaces;
    std::set<uint32_t> mVertices;
    std::vector<FacePlacement> mPlacements;
    std::vector<VertexFacePieces> mVertexPieces;
    std::vector<uint32_t> mContributions;
    std::vector<std::array<double, 5>> mSKnots;
    std::vector<std::array<double, 5>> mTKnots;
    FaceMapBuilder mBuilder;
    FaceExtractor mWorker;

private:
    void placeVertices();
    void buildFaceMaps();
    void fillFaceMaps();
    void publishKnotGrids();
    // The placement's knots in its face's frame, each list ascending.
    void localKnots(const FacePlacement& p, double (&faceS)[5], double (&faceT)[5]) const;
};

} // namespace cx
