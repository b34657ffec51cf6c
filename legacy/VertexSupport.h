// The per-vertex support walk of extraction type 1: the faces under a regular vertex's
// blending function, each placed in the vertex's frame, found by a flood over faces that
// spreads only away from the vertex within the quadrant or half-plane it started in. Here the
// region rules shared with the face parameters (sides a region admits, widening, the box
// test, a step across an edge); the walk itself is built by the extraction
// (extraction/VertexSupport.cpp), which owns the entries it appends.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx {

class Corvex;
struct SupportEntry;

// A vertex's five s and five t knots, the vertex at 0.
struct VertexKnots {
    double s[5] = {};
    double t[5] = {};
};

// One face walk of the flood: entered along edge at vertex (s, t) with heading, in region.
struct FaceWalk {
    uint32_t face = NO_FACE;
    uint32_t edge = NO_EDGE;
    uint32_t vertex = NO_VERTEX;
    double s = 0.0;
    double t = 0.0;
    int32_t heading = 0;
    int32_t region = 0;
};

struct VertexSupport {
    struct VertexPoint {
        uint32_t vertex = 0;
        double s = 0.0;
        double t = 0.0;
    };
    struct WalkStep {
        uint32_t edge = 0;
        uint32_t vertex = 0;
        double s = 0.0;
        double t = 0.0;
        int32_t side = 0;
    };
    struct Box {
        double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0;
    };

    static bool sideAllowed(int32_t side, int32_t kind);
    static int32_t crossSide(int32_t side, int32_t kind);
    // The segment P-Q is not trivially outside the box (the rim counts as outside).
    static bool mayReachBox(const Box& box, const VertexPoint& p, const VertexPoint& q);
    static VertexPoint stepAcrossEdge(const Corvex& mesh, const WalkStep& step);

    VertexSupport(const Corvex& mesh, std::vector<SupportEntry>& entries);
    // A regular vertex: its knots written, one entry per face of its support appended.
    void collectRegular(uint32_t vertex, VertexKnots& knots, std::vector<VertexKnots>& starKnots);
    // A star vertex: the star-neighbourhood pieces (not built yet: a cxex naming the vertex).
    void collectAtStar(uint32_t vertex, std::vector<VertexKnots>& starKnots);

    // Half-scale pieces of a blending function near a star (knot halving). The piece
    // centred at face q, in q's frame: weight 0 for a virtual face. A face with a star vertex
    // among its own is measured round its corners (not built yet: a cxex naming the face).
    double facePiece(uint32_t v, uint32_t q, VertexKnots& knots) const;
    // The share of edge g that belongs to its end v; 0 when v is no end or an end is virtual.
    double edgeRatio(uint32_t g, uint32_t v) const;

    const Corvex* mMesh = nullptr;
    std::vector<SupportEntry>* mEntries = nullptr;
    std::set<uint32_t> mFaces;
    std::vector<FaceWalk> mWalks;
    Box mBox;

private:
    bool seedFaces(uint32_t vertex);
    void floodFaces(uint32_t vertex, const std::set<uint32_t>& excluded);
    void walkFace(FaceWalk walk, uint32_t vertex, bool excluded);
    void spawnNeighbour(const FaceWalk& walk, const VertexPoint& next, bool tFlag);
    void collectNearStar(uint32_t vertex, std::vector<VertexKnots>& starKnots, const std::set<uint32_t>& excluded);
    bool hasStarVertex(uint32_t face, uint32_t except) const;
};

} // namespace cx
