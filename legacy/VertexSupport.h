// The per-vertex support walk of extraction type 1: the faces under a regular vertex's
// blending function, each placed in the vertex's frame, found by a flood over faces that
// spreads only away from the vertex within the quadrant or half-plane it started in. Here the
// region rules shared with the face parameters (sides a region admits, widening, the box
// test, a step across an edge); the walk itself is built by the extraction
// (extraction/VertexSupport.cpp, the pieces round stars in PieceWeights.cpp and
// StarSupport.cpp), which owns the entries it appends.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstddef>
#include <cstdint>
#include <map>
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
    // The segment P-Q is not trivially outside the box (the rim counts as outside, unless
    // rimInside).
    static bool mayReachBox(const Box& box, const VertexPoint& p, const VertexPoint& q, bool rimInside = false);
    static VertexPoint stepAcrossEdge(const Corvex& mesh, const WalkStep& step);

    VertexSupport(const Corvex& mesh, std::vector<SupportEntry>& entries);
    // A regular vertex: its knots written, one entry per face of its support appended.
    void collectRegular(uint32_t vertex, VertexKnots& knots, std::vector<VertexKnots>& starKnots);
    // A star vertex: its function as the star-neighbourhood pieces only.
    void collectAtStar(uint32_t vertex, std::vector<VertexKnots>& starKnots);

    // Half-scale pieces of a blending function near a star (one step of knot halving), each
    // with its weight (0: no piece) and its knots in its own frame, centred at 0. The piece
    // centred at face q, in q's frame (a face of the virtual ring too); a face with a star vertex
    // among its own is measured round its corners.
    double facePiece(uint32_t v, uint32_t q, VertexKnots& knots) const;
    // The share of edge g that belongs to its end v (0 when v is no end); a virtual end has the
    // ring's width behind it.
    double edgeRatio(uint32_t g, uint32_t v) const;
    // The piece centred at g's midpoint, t along g from its vertex 0; w0 and w1 the face
    // pieces' weights of g's faces 0 and 1, r the edge's ratio.
    double edgePiece(uint32_t g, uint32_t v, double w0, double w1, double r, VertexKnots& knots) const;
    // The piece centred at vertex y, in the frame of y's own face (never at a star).
    double vertexPiece(uint32_t v, uint32_t y, const std::map<uint32_t, double>& faceWeights,
                       const std::map<uint32_t, double>& edgeRatios, VertexKnots& knots) const;
    // The pieces of vertex round its faces, their edges and those edges' ends, recorded on
    // the faces they cover (only faces of excluded when it is not empty).
    void collectNearStar(uint32_t vertex, std::vector<VertexKnots>& starKnots, const std::set<uint32_t>& excluded);

    const Corvex* mMesh = nullptr;
    std::vector<SupportEntry>* mEntries = nullptr;
    std::set<uint32_t> mFaces;
    std::vector<FaceWalk> mWalks;
    Box mBox;

private:
    // One walk per face round the vertex; a face with a star vertex gets one only throughStars,
    // a face of the virtual ring one kept for floodRing. Answers whether a star face is there.
    bool seedFaces(uint32_t vertex, bool throughStars = false);
    // A vertex whose compass edge runs into the virtual border ring stands for that ring's
    // virtual vertex, whose point is the vertex's own reflected across it: the virtual
    // vertex's function (the vertex's knots moved one step out) is laid on the vertex's flood
    // entries from first on, shared between the vertex and its neighbour on the other side.
    void addBorderReflections(uint32_t vertex, const VertexKnots& knots, std::size_t first,
                              std::vector<VertexKnots>& starKnots);
    // A compass edge of the vertex runs into the virtual border ring.
    bool reachesRing(uint32_t vertex) const;
    void floodFaces(uint32_t vertex, const std::set<uint32_t>& excluded);
    // Walks on from the faces of the virtual ring the flood met, after the reflections are
    // laid: a real face beyond a ring face (whose far corner may be the ring vertex of two
    // border vertices, reflected by the one on that face's side) takes the vertex's own
    // function only. Faces the flood reached without the ring keep their walks.
    void floodRing(uint32_t vertex, const std::set<uint32_t>& excluded);
    void walkFace(FaceWalk walk, uint32_t vertex, bool excluded);
    void spawnNeighbour(const FaceWalk& walk, const VertexPoint& next, bool tFlag);
    bool hasStarVertex(uint32_t face, uint32_t except) const;
    // The faces round every vertex of the faces round vertex that hold a star.
    void collectExcluded(uint32_t vertex, std::set<uint32_t>& excluded) const;

    // One pass's state of collectNearStar, kept between vertices.
    struct NearStar {
        std::map<uint32_t, double> faceWeights;
        std::map<uint32_t, double> edgeRatios;
        std::set<uint32_t> ringEdges;
        std::set<uint32_t> ringVertices;
        const std::set<uint32_t>* excluded = nullptr;
        std::size_t pieceStart = 0; // the current piece's first entry
    };
    bool isEligible(uint32_t face, const NearStar& pass) const;
    // Appends the entry of piece knots on face, walked from (vertex at s, t) along edge with
    // heading; an entry equal to one the piece already has is not repeated.
    void placeOn(uint32_t collected, uint32_t face, uint32_t at, double s, double t, uint32_t edge, int32_t heading,
                 int32_t knots, double weight, NearStar& pass);
    void placeFacePiece(uint32_t vertex, uint32_t q, std::vector<VertexKnots>& starKnots, NearStar& pass);
    void placeEdgePiece(uint32_t vertex, uint32_t x, std::vector<VertexKnots>& starKnots, NearStar& pass);
    void placeVertexPiece(uint32_t vertex, uint32_t y, std::vector<VertexKnots>& starKnots, NearStar& pass);
    NearStar mNearStar;
    // The walks into faces of the virtual ring, kept for floodRing (which sets mCrossRing).
    std::vector<FaceWalk> mRingWalks;
    bool mCrossRing = false;
};

} // namespace cx
