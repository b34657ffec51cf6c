// Bezier extraction of type 1 over the older mesh, in seven timed stages: star faces marked
// and knot records made, a face map per listed face, every vertex's support collected, all
// knot lines in and cells sized, the blending functions distributed, the maps compacted and
// published as knot grids, then the caps round the stars (when the mesh's cap switch is on).
#pragma once

#include "extraction/FaceMap.h"
#include "extraction/SupportEntry.h"
#include "legacy/VertexSupport.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx {

class Corvex;

class SupportExtractor {
public:
    explicit SupportExtractor(Corvex& mesh);

    // Every live face that is not virtual, every live vertex.
    void runAll();
    // The live vertices and the live faces that are not virtual of the given ones; others
    // dropped silently.
    void runFaces(const std::set<uint32_t>& vertices, const std::vector<uint32_t>& faces);
    void extract();

    Corvex* mMesh;
    std::vector<FaceMap> mFaceMaps;
    std::vector<uint32_t> mFaces;    // ascending
    std::vector<uint32_t> mVertices; // ascending
    std::vector<VertexKnots> mVertexKnots;
    std::vector<VertexKnots> mStarKnots;
    std::vector<SupportEntry> mSupport;
    std::vector<uint32_t> mEntryCounts;
    VertexSupport mVertexSupport;

private:
    void markStarFaces(bool mark);
    void allocateKnotVectors();
    void identifyBezierFaces();
    void extractRegularSupport();
    void initializeBezierMaps();
    void distributeSupport();
    void transferContributions();
    void extractCaps();
    // The entry's knots in its face's frame; its face's position in mFaces, or none.
    void entryKnots(const SupportEntry& entry, double (&u)[5], double (&v)[5]) const;
    size_t facePosition(uint32_t face) const;
};

} // namespace cx
