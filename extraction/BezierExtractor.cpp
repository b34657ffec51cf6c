/*
 * Turns the selected vertices and faces of a mesh into one face map and one knot grid per face, in
 * four stages that must keep their order. Vertices are first turned into exact placements or,
 * where that fails, into Bezier pieces. The knot lines of both kinds then go into the face maps,
 * which fixes the cells and their room, and a second pass over the same two lists fills those
 * cells. Publishing comes last, when the maps hold their contributions.
 */
#include "extraction/BezierExtractor.h"

#include "foundation/Logging.h"
#include "foundation/Progress.h"
#include "legacy/Corvex.h"
#include "legacy/SlotIterator.h"

#include <algorithm>
#include <memory>

namespace cx {

// The per-face counts and per-vertex knots are sized once from the mesh here and later indexed by
// id, so faces or vertices added to the mesh afterwards have no slot.
BezierExtractor::BezierExtractor(Corvex& mesh, int32_t subdivisionCount)
    : mMesh(&mesh)
    , mContributions(mesh.faceCount(), 0)
    , mSKnots(mesh.vertexCount())
    , mTKnots(mesh.vertexCount())
    , mBuilder(mesh)
    , mWorker(mesh, subdivisionCount)
{
}

void BezierExtractor::addAll()
{
    for (uint32_t f = 0; f < mMesh->faceCount(); ++f) {
        if (!mMesh->isFaceDeleted(f))
            mFaces.insert(f);
    }
    for (uint32_t v = 0; v < mMesh->vertexCount(); ++v) {
        if (!mMesh->isVertexDeleted(v))
            mVertices.insert(v);
    }
    run();
}

void BezierExtractor::addFaces(const std::set<uint32_t>& vertices, const std::vector<uint32_t>& faces)
{
    for (const uint32_t v : vertices) {
        if (mMesh->isVertexValid(v))
            mVertices.insert(v);
    }
    for (const uint32_t f : faces) {
        if (mMesh->isFaceValid(f))
            mFaces.insert(f);
    }
    run();
}

void BezierExtractor::run()
{
    const std::clock_t start = progressClockNow();
    placeVertices();
    buildFaceMaps();
    fillFaceMaps();
    publishKnotGrids();
    debugStream << L"Extracted mesh" << L" : " << progressMillisecondsSince(start) << L" " << timeUnitName()
                << std::endl;
    debugStream << L"Extracted " << mFaces.size() << L" out of " << mMesh->liveFaceCount() << L" faces" << L" using "
                << mVertices.size() << L" out of " << mMesh->liveVertexCount() << L" vertices" << std::endl;
}

void BezierExtractor::placeVertices()
{
    Progress progress("Evaluating Corvex surface", static_cast<int32_t>(mVertices.size()));
    mPlacements.clear();
    mVertexPieces.clear();
    int32_t done = 0;
    for (const uint32_t v : mVertices) {
        double s[5], t[5];
        // A vertex takes one of two routes: success leaves its placements and five knots in each
        // direction, failure sends it to the worker for pieces. The knot slots of a vertex on the
        // second route are not written.
        if (mBuilder.build(v, mPlacements, s, t)) {
            std::copy(s, s + 5, mSKnots[v].begin());
            std::copy(t, t + 5, mTKnots[v].begin());
        } else {
            mWorker.extractVertex(v, mVertexPieces);
        }
        // Progress moves at every tenth vertex, so 25 vertices report 10 and 20 here and the call
        // after the loop brings it to 25.
        if (++done % 10 == 0)
            progress.setDone(done);
    }
    progress.setDone(progress.total());
}

void BezierExtractor::localKnots(const FacePlacement& p, double (&faceS)[5], double (&faceT)[5]) const
{
    double s[5], t[5];
    std::copy(mSKnots[p.vertex].begin(), mSKnots[p.vertex].end(), s);
    std::copy(mTKnots[p.vertex].begin(), mTKnots[p.vertex].end(), t);
    p.frame.toLocalKnots(s, t, faceS, faceT);
    // A frame that runs against the face's axis yields falling knots, such as 4 3 2 1 0, which
    // become 0 1 2 3 4. The two directions are turned independently.
    if (faceS[0] > faceS[4])
        std::reverse(faceS, faceS + 5);
    if (faceT[0] > faceT[4])
        std::reverse(faceT, faceT + 5);
}

void BezierExtractor::buildFaceMaps()
{
    for (const uint32_t f : mFaces)
        mFaceMaps.emplace(f, FaceMap(f, *mMesh));
    std::fill(mContributions.begin(), mContributions.end(), 0u);
    for (const FacePlacement& p : mPlacements) {
        // A vertex can reach faces outside the selection; these have no map and are passed over
        // here and in fillFaceMaps alike.
        const auto map = mFaceMaps.find(p.frame.mFace);
        if (map == mFaceMaps.end())
            continue;
        double s[5], t[5];
        localKnots(p, s, t);
        map->second.insertKnotValues({s, s + 5}, {t, t + 5});
        ++mContributions[p.frame.mFace];
    }
    for (const VertexFacePieces& record : mVertexPieces) {
        const auto map = mFaceMaps.find(record.face);
        if (map == mFaceMaps.end())
            continue;
        for (const BezierPiece& piece : record.mPieces)
            map->second.insertKnotValues({piece.s0, piece.s1}, {piece.t0, piece.t1});
        // Each piece counts as one contribution even though it covers just part of the face, so
        // the count is an upper bound for a single cell: 16 placements and 4 pieces make room for
        // 20.
        mContributions[record.face] += static_cast<uint32_t>(record.mPieces.size());
    }
    // Every cell sized for all of its face's contributions; a face with more than a cell holds
    // is refused here, before any grid is published.
    for (auto& [f, map] : mFaceMaps)
        map.allocateCells(mContributions[f]);
}

void BezierExtractor::fillFaceMaps()
{
    for (const FacePlacement& p : mPlacements) {
        const auto map = mFaceMaps.find(p.frame.mFace);
        if (map == mFaceMaps.end())
            continue;
        double s[5], t[5];
        // Recomputed from the same stored knots as in buildFaceMaps, so the values match the knot
        // lines already inserted there.
        localKnots(p, s, t);
        map->second.addBlendingFunction(p.vertex, s, t, 1.0);
    }
    for (const VertexFacePieces& record : mVertexPieces) {
        const auto map = mFaceMaps.find(record.face);
        if (map == mFaceMaps.end())
            continue;
        for (const BezierPiece& piece : record.mPieces)
            map->second.addPiece(record.vertex, piece.s0, piece.s1, piece.t0, piece.t1, piece.coefficients);
    }
}

void BezierExtractor::publishKnotGrids()
{
    for (auto& [f, map] : mFaceMaps) {
        std::set<uint32_t> vertices;
        map.collectVertices(vertices);
        // The vertices are read back from the filled map, so the relation names those that reached
        // this face. A degenerate map still publishes a grid, an empty one.
        mMesh->recordRelation(vertices, f, true);
        mMesh->face(f).setKnotGrid(safe_ptr<KnotGrid>(
            std::make_shared<KnotGrid>(map.isDegenerate() ? KnotGrid() : makeKnotGrid(map))));
    }
}

} // namespace cx
