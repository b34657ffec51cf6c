/*
 * Turns one vertex into Bezier pieces per face, working in a scratch mesh. extractVertex fixes the
 * order: build that mesh, remove its T-junctions, take the regular faces at each level of
 * refinement, build what remains, then average the shared corner values and write them into the
 * pieces. mResults, set at the start of each extraction, ties the other methods to the caller's
 * vector, whose records they reach by index.
 */
#include "extraction/FaceExtractor.h"

#include "foundation/Exception.h"
#include "legacy/AroundFaceIterator.h"

#include <string>

namespace cx {

FaceExtractor::FaceExtractor(Corvex& mesh, int32_t subdivisionCount)
    : mMesh(&mesh)
    , mLocal(std::make_unique<Corvex>())
    , mSubdivisions(subdivisionCount > 0 ? static_cast<uint32_t>(subdivisionCount) : 0u)
    , mRemaining(512, NO_FACE)
    , mRemainingIndex(512, NO_FACE)
{
    mLocalFaces.reserve(512);
    mGrids.reserve(64);
}

void FaceExtractor::extractVertex(uint32_t vertex, std::vector<VertexFacePieces>& out)
{
    mResults = &out;
    buildLocalMesh(vertex);
    // A vertex no copied face touches has nowhere to put its value: its records stay empty.
    if (mCentre == NO_VERTEX)
        return;
    // Each round must take away T-junctions; one that cannot be extended would loop for ever.
    while (hasTJunctionFace()) {
        const uint32_t faces = mLocal->faceCount();
        const uint32_t edges = mLocal->edgeCount();
        extendTJunctions();
        splitStarFaces();
        if (mLocal->faceCount() == faces && mLocal->edgeCount() == edges)
            throw cxex("Vertex " + std::to_string(vertex) +
                           " has a T-junction in its support that cannot be extended: its extraction of type 0 "
                           "cannot remove it.",
                       cxex::InvalidOperation);
    }
    collectStarPoints();
    markBorderVertices();
    extractRegularFaces();
    // Two subdivisions mean three passes over the regular faces: one on the mesh as built and one
    // after each refinement.
    for (uint32_t level = 0; level < mSubdivisions; ++level) {
        refineLocalMesh();
        extractRegularFaces();
    }
    extractRemainingFaces();
    // Turns weighted sums into means: value 3 with weight 4 becomes 0.75. This has to come before
    // writeSharedPoints, which copies the values as they stand.
    for (SharedPoint& p : mSharedPoints)
        p.mValue = p.mWeight == 0.0 ? 0.0 : p.mValue / p.mWeight;
    writeSharedPoints();
}

void FaceExtractor::writeSharedPoints()
{
    for (const auto& [key, slot] : mCorners) {
        // A corner that no piece took still has NO_VERTEX as its piece, which the size test below
        // rejects.
        const SharedPoint& point = mSharedPoints.at(slot.point);
        VertexFacePieces& record = mResults->at(slot.result);
        if (slot.piece < record.mPieces.size())
            record.mPieces[slot.piece].coefficients[slot.coefficient] = point.mValue;
    }
}

void FaceExtractor::appendPiece(uint32_t f, const BezierPiece& piece)
{
    const LocalFace& local = mLocalFaces.at(f);
    VertexFacePieces& record = mResults->at(local.mResult);
    record.mPieces.push_back(piece);
    record.face = local.mSourceFace;
}

bool FaceExtractor::cornerPosition(uint32_t g, uint32_t y, double& u, double& v) const
{
    AroundFaceIterator walk(g, *mLocal);
    if (!walk.valid())
        return false;
    for (; !walk.done(); walk.advance()) {
        if (walk.vertex() == y) {
            u = walk.uParameter();
            v = walk.vParameter();
            return true;
        }
    }
    return false;
}

} // namespace cx
