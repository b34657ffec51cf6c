// The region rules of the old extraction's per-vertex support walk that share the face
// parameter conventions: which sides a walk kind admits, the kind after a crossing, the
// trivial-reject test of a segment against a support box, and a step across an edge.
#pragma once

#include <cstdint>

namespace cx {

class Corvex;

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
};

} // namespace cx
