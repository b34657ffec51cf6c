// Where a face of the older mesh lies in a vertex's parameter frame: found by walking the
// face's edges from a vertex of known position, adding each edge's knot interval along the
// heading (0 +s, 1 +t, 2 -s, 3 -t) and turning left at the face's corners, until the face's
// first real corner, where the face's own (u, v) start.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstdint>
#include <vector>

namespace cx {
class Corvex;
class Face;

struct WalkPoint {
    uint32_t vertex = NO_VERTEX;
    double s = 0.0;
    double t = 0.0;
};

} // namespace cx

namespace cx4 {

struct FaceFrame {
    // One face coordinate (selector 1: a v value, else a u value) into the frame; swapped
    // tells that a u value became a t value or a v value an s value.
    void toVertexFrame(double x, int32_t selector, double& out, bool& swapped) const;
    // A vertex's knot vectors as the same function's knots in the face's frame, input order
    // kept (a list may come out descending).
    void toLocalKnots(const double (&sKnots)[5], const double (&tKnots)[5], double (&faceS)[5], double (&faceT)[5]) const;
    void toLocalKnotVectors(const double (&sKnots)[5], const double (&tKnots)[5], std::vector<double>& faceS,
                            std::vector<double>& faceT) const;

    const cx::Corvex* mMesh = nullptr;
    uint32_t mFace = cx::NO_FACE;
    uint32_t mCorner = cx::NO_VERTEX;
    double mS = 0.0;
    double mT = 0.0;
    // The face's u axis along +s, -s, +t, -t for 0..3; v a quarter turn left of u.
    int32_t mRotation = 0;
};

} // namespace cx4

namespace cx {

// The position of the edge that leaves v in the face's edge order: the first edge holding v,
// or the one after it when that one holds v too; NO_POSITION when the face lacks v.
uint32_t leavingPosition(const Face& face, uint32_t v, const Corvex& mesh);

// Walks face from point (a vertex of it; edge arrives at or leaves that vertex, run with
// heading) to the face's first real corner; point ends there. The walk takes at most one
// turn round the face.
cx4::FaceFrame walkToFaceCorner(uint32_t face, WalkPoint& point, uint32_t edge, int32_t heading, const Corvex& mesh);
// One step along an edge: its knot interval added along the heading, the point at its other end.
void stepAlongEdge(WalkPoint& point, uint32_t edge, int32_t heading, const Corvex& mesh);

} // namespace cx
