// The star-neighbourhood support of extraction type 1: a vertex's blending function, refined
// once at half intervals, as half-scale pieces centred at its faces, at those faces' edges and
// at the edges' ends; each piece placed on the faces it covers (members of
// legacy/VertexSupport.h, the weights in PieceWeights.cpp).
#include "legacy/VertexSupport.h"

#include "extraction/FaceFrame.h"
#include "extraction/SupportEntry.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"
#include "legacy/VertexFaceIterator.h"

#include <cmath>

namespace cx {

void VertexSupport::collectNearStar(uint32_t vertex, std::vector<VertexKnots>& starKnots,
                                    const std::set<uint32_t>& excluded)
{
    NearStar& pass = mNearStar;
    pass.faceWeights.clear();
    pass.edgeRatios.clear();
    pass.ringEdges.clear();
    pass.ringVertices.clear();
    pass.excluded = &excluded;
    // Each pass reads what the one before wrote: face weights, then edge ratios.
    for (VertexFaceIterator ring(vertex, *mMesh); !ring.done(); ring.advance())
        placeFacePiece(vertex, ring.face(), starKnots, pass);
    for (const uint32_t x : pass.ringEdges)
        placeEdgePiece(vertex, x, starKnots, pass);
    for (const uint32_t y : pass.ringVertices)
        placeVertexPiece(vertex, y, starKnots, pass);
    pass.excluded = nullptr;
}

bool VertexSupport::isEligible(uint32_t face, const NearStar& pass) const
{
    if (!mMesh->isFaceValid(face) || mMesh->face(face).isVirtual() ||
        (!pass.excluded->empty() && pass.excluded->count(face) == 0))
        return false;
    const ParamBox box = mMesh->face(face).parameterRange(*mMesh);
    return std::abs(box.s1 - box.s0) > KNOT_TOLERANCE && std::abs(box.t1 - box.t0) > KNOT_TOLERANCE;
}

void VertexSupport::placeOn(uint32_t collected, uint32_t face, uint32_t at, double s, double t, uint32_t edge,
                            int32_t heading, int32_t knots, double weight, NearStar& pass)
{
    if (!isEligible(face, pass) || edge == NO_EDGE)
        return;
    const Face& f = mMesh->face(face);
    // A walk that does not start on the face would place it anywhere: such a face gets nothing.
    if (f.positionOf(edge) == NO_POSITION || leavingPosition(f, at, *mMesh) == NO_POSITION)
        return;
    WalkPoint point{at, s, t};
    const cx4::FaceFrame frame = walkToFaceCorner(face, point, edge, heading, *mMesh);
    if (frame.mCorner != f.firstRealCorner(*mMesh))
        return;
    // A face reached twice in one place (one face filling two compass slots) takes the piece once.
    for (size_t i = pass.pieceStart; i < mEntries->size(); ++i) {
        const cx4::FaceFrame& other = (*mEntries)[i].frame;
        if (other.mFace == face && other.mCorner == frame.mCorner && other.mS == frame.mS && other.mT == frame.mT &&
            other.mRotation == frame.mRotation)
            return;
    }
    mEntries->push_back({collected, frame, knots, weight});
}

void VertexSupport::placeFacePiece(uint32_t vertex, uint32_t q, std::vector<VertexKnots>& starKnots,
                                   NearStar& pass)
{
    if (!mMesh->isFaceValid(q))
        return;
    const Face& face = mMesh->face(q);
    const uint32_t n = face.edgeCount();
    for (const uint32_t e : face.edges())
        pass.ringEdges.insert(e);
    VertexKnots K;
    const double F = facePiece(vertex, q, K);
    if (F == 0.0)
        return;
    pass.faceWeights[q] = F;
    const auto index = static_cast<int32_t>(starKnots.size());
    starKnots.push_back(K);
    pass.pieceStart = mEntries->size();

    // The face itself, in its own frame about its centre.
    const uint32_t origin = face.firstRealCorner(*mMesh);
    const uint32_t leaving = leavingPosition(face, origin, *mMesh);
    if (leaving != NO_POSITION)
        placeOn(vertex, q, origin, K.s[1], K.t[1], face.edgeAt(leaving), 0, index, F, pass);

    // Round its corners, starting at the origin: at each corner the face across the edge
    // before it and the diagonal face; at a T-junction of q the face across the edge before it.
    const double cornerS[4] = {K.s[1], K.s[1], K.s[3], K.s[3]};
    const double cornerT[4] = {K.t[1], K.t[3], K.t[3], K.t[1]};
    int32_t c = 0, R = 1, h = 0, side = 0;
    double s = K.s[1], t = K.t[1];
    for (uint32_t k = 0, i = 0; k < n; ++k, i = face.nextPosition(i)) {
        const uint32_t Q = face.vertexAfter(i, *mMesh);
        const uint32_t next = face.edgeAt(face.nextPosition(i));
        const bool usable = isRealVertex(Q) && !mMesh->isStarVertex(Q);
        if (face.isCornerAt(i)) {
            if (usable) {
                MeshWalker walker(*mMesh, Q, next, R, 2);
                const uint32_t a = walker.compassFace((c + 3) & 3), d = walker.compassFace((c + 2) & 3);
                const uint32_t e = walker.compassEdge((R + 2) & 3);
                placeOn(vertex, a, Q, cornerS[c], cornerT[c], e, h, index, F, pass);
                placeOn(vertex, d, Q, cornerS[c], cornerT[c], e, (h + 2) & 3, index, F, pass);
            }
            c = (c + 3) & 3, R = (R + 3) & 3, h = (h + 1) & 3;
        } else if (usable) {
            const uint32_t before = face.edgeAt(i);
            placeOn(vertex, mMesh->edge(before).otherFace(q), Q, s, t, before, (side + 2) & 3, index, F, pass);
        }
        const double k2 = mMesh->edgeInterval(next);
        s += side == 0 ? k2 : side == 2 ? -k2 : 0.0;
        t += side == 1 ? k2 : side == 3 ? -k2 : 0.0;
        if (face.isCornerAt(face.nextPosition(i)))
            side = (side + 1) & 3;
    }
}

void VertexSupport::placeEdgePiece(uint32_t vertex, uint32_t x, std::vector<VertexKnots>& starKnots,
                                   NearStar& pass)
{
    const Edge& edge = mMesh->edge(x);
    const auto weightOf = [&](uint32_t f) {
        const auto at = pass.faceWeights.find(f);
        return at == pass.faceWeights.end() ? 0.0 : at->second;
    };
    const double w0 = weightOf(edge.face(0)), w1 = weightOf(edge.face(1));
    const double r = edgeRatio(x, vertex);
    pass.edgeRatios[x] = r;
    VertexKnots K;
    const double W = edgePiece(x, vertex, w0, w1, r, K);
    if (W == 0.0)
        return;
    const auto index = static_cast<int32_t>(starKnots.size());
    starKnots.push_back(K);
    const uint32_t A = edge.vertex(0), B = edge.vertex(1);
    pass.ringVertices.insert(A);
    pass.ringVertices.insert(B);
    pass.pieceStart = mEntries->size();

    // t runs along x from A to B, the origin at its middle.
    MeshWalker walker(*mMesh, A, x, 0, 2);
    uint32_t a[4], ea[4], b[4], eb[4];
    for (uint32_t k = 0; k < 4; ++k)
        a[k] = walker.compassFace(k), ea[k] = walker.compassEdge(k);
    walker.advance();
    for (uint32_t k = 0; k < 4; ++k)
        b[k] = walker.compassFace(k), eb[k] = walker.compassEdge(k);
    const double k2 = mMesh->edgeInterval(x) / 2;
    const auto isStar = [&](uint32_t y) { return !isRealVertex(y) || mMesh->isStarVertex(y); };
    if (!isStar(A)) {
        placeOn(vertex, a[2], A, 0.0, -k2, ea[3], 2, index, W, pass);
        placeOn(vertex, a[1], A, 0.0, -k2, ea[1], 2, index, W, pass);
    }
    if (!isStar(B)) {
        placeOn(vertex, b[3], B, 0.0, k2, eb[3], 0, index, W, pass);
        placeOn(vertex, b[0], B, 0.0, k2, eb[1], 0, index, W, pass);
        if (!isStar(A)) {
            placeOn(vertex, a[3], A, 0.0, -k2, x, 1, index, W, pass);
            placeOn(vertex, a[0], A, 0.0, -k2, x, 3, index, W, pass);
        }
    }
}

void VertexSupport::placeVertexPiece(uint32_t vertex, uint32_t y, std::vector<VertexKnots>& starKnots,
                                     NearStar& pass)
{
    VertexKnots K;
    const double W = vertexPiece(vertex, y, pass.faceWeights, pass.edgeRatios, K);
    if (W == 0.0)
        return;
    const auto index = static_cast<int32_t>(starKnots.size());
    starKnots.push_back(K);
    pass.pieceStart = mEntries->size();
    // The frame of y's own face: the face in slot i is entered along compass edge 0 or 2,
    // or along its other side where y is a T-junction of it and that edge is missing.
    MeshWalker walker(*mMesh, y, 0);
    static constexpr uint32_t kEdge[4] = {0, 2, 2, 0}, kOther[4] = {1, 1, 3, 3};
    static constexpr int32_t kHeading[4] = {3, 3, 1, 1}, kOtherHeading[4] = {0, 2, 2, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t f = walker.compassFace(i);
        if (walker.compassEdge(kEdge[i]) != NO_EDGE)
            placeOn(vertex, f, y, 0.0, 0.0, walker.compassEdge(kEdge[i]), kHeading[i], index, W, pass);
        else
            placeOn(vertex, f, y, 0.0, 0.0, walker.compassEdge(kOther[i]), kOtherHeading[i], index, W, pass);
    }
}

} // namespace cx
