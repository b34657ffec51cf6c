/*
 * Converts positions between a vertex's parameter frame and a face's own (u, v). walkToFaceCorner
 * builds the frame by stepping along the face's edges, beginning with the one leavingPosition
 * picks. The result holds the origin corner and a quarter-turn code, which toVertexFrame applies
 * and toLocalKnots undoes.
 */
#include "extraction/FaceFrame.h"

#include "legacy/Corvex.h"

#include <algorithm>

namespace cx4 {

// With rotation 2 and origin (4, 1), u = 1 becomes t = 2 and v = 1 becomes s = 3, both swapped. A
// rotation outside 0 to 3 leaves out and swapped untouched.
void FaceFrame::toVertexFrame(double x, int32_t selector, double& out, bool& swapped) const
{
    const bool v = selector == 1;
    switch (mRotation) {
    case 0: out = v ? mT + x : mS + x, swapped = false; break;
    case 1: out = v ? mT - x : mS - x, swapped = false; break;
    case 2: out = v ? mS - x : mT + x, swapped = true; break;
    case 3: out = v ? mS + x : mT - x, swapped = true; break;
    default: break;
    }
}

void FaceFrame::toLocalKnots(const double (&sKnots)[5], const double (&tKnots)[5], double (&faceS)[5],
                             double (&faceT)[5]) const
{
    // With rotation 2 and origin (4, 1), s = 3 gives faceT 1 and t = 2 gives faceS 1. signS is -1
    // there, so ascending s knots come out descending in faceT.
    const double signS = mRotation == 0 || mRotation == 3 ? 1.0 : -1.0;
    const double signT = mRotation == 0 || mRotation == 2 ? 1.0 : -1.0;
    const bool exchange = mRotation == 2 || mRotation == 3;
    for (int i = 0; i < 5; ++i) {
        const double s = (sKnots[i] - mS) * signS;
        const double t = (tKnots[i] - mT) * signT;
        faceS[i] = exchange ? t : s;
        faceT[i] = exchange ? s : t;
    }
}

void FaceFrame::toLocalKnotVectors(const double (&sKnots)[5], const double (&tKnots)[5], std::vector<double>& faceS,
                                   std::vector<double>& faceT) const
{
    double s[5], t[5];
    toLocalKnots(sKnots, tKnots, s, t);
    faceS.assign(s, s + 5);
    faceT.assign(t, t + 5);
}

} // namespace cx4

namespace cx {

namespace {

// Headings go round by left turns while rotations are numbered +s, -s, +t, -t, so 1 and 2 change
// places.
constexpr int32_t kRotationOfHeading[4] = {0, 2, 1, 3};

void advanceAlong(WalkPoint& point, int32_t heading, double k)
{
    switch (heading) {
    case 0: point.s += k; break;
    case 1: point.t += k; break;
    case 2: point.s -= k; break;
    case 3: point.t -= k; break;
    default: break;
    }
}

} // namespace

uint32_t leavingPosition(const Face& face, uint32_t v, const Corvex& mesh)
{
    const uint32_t n = face.edgeCount();
    for (uint32_t i = 0; i < n; ++i) {
        // For v between edges 2 and 3 the search meets 2 first and answers 3. For v between the
        // last edge and edge 0 it meets 0 first, edge 1 lacks v, and the answer is 0.
        if (mesh.edge(face.edgeAt(i)).hasVertex(v))
            return mesh.edge(face.edgeAt(face.nextPosition(i))).hasVertex(v) ? face.nextPosition(i) : i;
    }
    return NO_POSITION;
}

void stepAlongEdge(WalkPoint& point, uint32_t edge, int32_t heading, const Corvex& mesh)
{
    const Edge& record = mesh.edge(edge);
    advanceAlong(point, heading, mesh.knotInterval(record.knotIndex()));
    point.vertex = record.vertex(0) == point.vertex ? record.vertex(1) : record.vertex(0);
}

cx4::FaceFrame walkToFaceCorner(uint32_t face, WalkPoint& point, uint32_t edge, int32_t heading, const Corvex& mesh)
{
    cx4::FaceFrame frame;
    frame.mMesh = &mesh;
    frame.mFace = face;
    const Face& f = mesh.face(face);
    const uint32_t b = f.positionOf(edge);
    uint32_t e = leavingPosition(f, point.vertex, mesh);
    // When edge arrives at the vertex and the face turns there, the heading must turn before the
    // first step. When edge is the leaving one, b equals e and the heading is right already.
    if (b != e && b != NO_POSITION && f.isCornerAt(b))
        heading = (heading + 1) & 3;
    const uint32_t corner = f.firstRealCorner(mesh);
    for (uint32_t steps = 0; point.vertex != corner && e != NO_POSITION && steps < f.edgeCount(); ++steps) {
        stepAlongEdge(point, f.edgeAt(e), heading, mesh);
        if (f.isCornerAt(e))
            heading = (heading + 1) & 3;
        e = f.nextPosition(e);
    }
    frame.mCorner = point.vertex;
    frame.mS = point.s;
    frame.mT = point.t;
    // The turn at the final corner is made too, so heading is now the face's u axis. A 2 by 1 face
    // entered at (2, 0) with heading 1 goes through (2, 1) and (0, 1) to (0, 0) and ends with
    // heading 0.
    frame.mRotation = kRotationOfHeading[heading & 3];
    return frame;
}

} // namespace cx
