// The refined piece weights of extraction type 1: one step of knot halving in non-uniform
// form, measured with walkers on the older mesh (members of legacy/VertexSupport.h).
#include "legacy/VertexSupport.h"

#include "extraction/FaceFrame.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"

#include <string>

namespace cx {

namespace {

// First and second interval of a walker from v pointed turn quarter turns from edge (the
// second the length of the second step alone); 0 where the walker cannot go.
void intervals(const Corvex& mesh, uint32_t v, uint32_t edge, int32_t turn, int32_t handedness, double& first,
               double& second)
{
    MeshWalker walker(mesh, v, edge, turn, handedness);
    walker.advance();
    first = walker.valid() ? walker.distance() : 0.0;
    walker.setDistance(0.0);
    walker.advance();
    second = walker.valid() ? walker.distance() : 0.0;
}

double firstInterval(const Corvex& mesh, uint32_t v, uint32_t edge, int32_t turn, int32_t handedness)
{
    double first = 0.0, second = 0.0;
    intervals(mesh, v, edge, turn, handedness, first, second);
    return first;
}

} // namespace

double VertexSupport::facePiece(uint32_t v, uint32_t q, VertexKnots& knots) const
{
    const Face& face = mMesh->face(q);
    if (face.isVirtual())
        return 0.0;
    for (uint32_t i = 0; i < face.edgeCount(); ++i) {
        const uint32_t w = face.vertexAfter(i, *mMesh);
        if (isRealVertex(w) && mMesh->isStarVertex(w))
            throw cxex("Face " + std::to_string(q) +
                           " has a star vertex: its refined face piece is measured round its corners, which this "
                           "build does not have.",
                       cxex::InvalidOperation);
    }
    const uint32_t at = leavingPosition(face, v, *mMesh);
    if (at == NO_POSITION)
        return 0.0;
    const uint32_t e = face.edgeAt(at);
    double a0 = 0, b0 = 0, a1 = 0, b1 = 0;
    intervals(*mMesh, v, e, 0, 2, a0, b0);
    intervals(*mMesh, v, e, 1, 2, a1, b1);
    const double a2 = firstInterval(*mMesh, v, e, 2, 2);
    const double a3 = firstInterval(*mMesh, v, e, 3, 2);
    const double own = (a1 + 2 * b1) * (a0 + 2 * b0);
    const double total = ((a0 + 2 * a2) + (a0 + 2 * b0)) * ((a1 + 2 * b1) + (a1 + 2 * a3));
    int32_t r = 3;
    for (uint32_t i = 0; i < at; ++i)
        r = face.isCornerAt(i) ? (r + 1) & 3 : r;
    // (X, Z, Y, U, W, V): the extents in u and v and the intervals after and before them.
    const double m[4][6] = {{a0, b0, a2, a1, b1, a3}, {a1, a3, b1, a0, b0, a2}, {a0, a2, b0, a1, a3, b1},
                            {a1, b1, a3, a0, a2, b0}};
    const double X = m[r][0], Z = m[r][1], Y = m[r][2], U = m[r][3], W = m[r][4], V = m[r][5];
    const double s[5] = {-(X + Y) / 2, -X / 2, 0.0, X / 2, (X + Z) / 2};
    const double t[5] = {-(U + V) / 2, -U / 2, 0.0, U / 2, (U + W) / 2};
    std::copy(s, s + 5, knots.s);
    std::copy(t, t + 5, knots.t);
    return total == 0.0 ? 0.0 : own / total;
}

double VertexSupport::edgeRatio(uint32_t g, uint32_t v) const
{
    const Edge& edge = mMesh->edge(g);
    const uint32_t A = edge.vertex(0), B = edge.vertex(1);
    if (!isRealVertex(A) || !isRealVertex(B) || (v != A && v != B))
        return 0.0;
    const double k = mMesh->edgeInterval(g);
    const double LA = k + firstInterval(*mMesh, A, g, 2, 0) + firstInterval(*mMesh, A, g, 2, 1);
    const double LB = k + firstInterval(*mMesh, B, g, 2, 0) + firstInterval(*mMesh, B, g, 2, 1);
    if (LA + LB == 0.0)
        return 0.0;
    return v == A ? LB / (LA + LB) : LA / (LA + LB);
}

} // namespace cx
