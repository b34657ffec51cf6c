// The cap pass over the star vertices of a type-1 extraction: regions collected and numbered,
// then per star the cap cache or one fit per control vertex, then the stars that cannot be
// cached together.
#include "extraction/CapBuilder.h"
#include "extraction/CapCache.h"
#include "extraction/PatchAssembler.h"

#include "foundation/Logging.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Combination.h"
#include "legacy/Corvex.h"

#include <memory>

namespace cx {
namespace {

bool hasCells(const Corvex& mesh, uint32_t f)
{
    const safe_ptr<KnotGrid>& grid = mesh.face(f).knotGridHandle();
    return !grid.isNull() && grid->mCellCount > 0;
}

} // namespace

void PatchAssembler::buildCaps()
{
    std::vector<uint32_t> stars;
    std::vector<std::vector<uint32_t>> starFaces;
    std::vector<bool> complete;
    for (uint32_t v = 0; v < mStarVertices.size(); ++v) {
        if (!mStarVertices[v])
            continue;
        stars.push_back(v);
        starFaces.emplace_back();
        complete.push_back(collectStarRegion(v, starFaces.back()));
    }
    flattenRoots(mVertexRoot);
    mPending.assign(mCapFaceBits.size(), false);
    for (const uint32_t f : mCapFaces)
        mPending[f] = true;
    mCollectedCapFaces = mCapFaces;
    insertCapKnotLines();
    numberCapControlPoints();

    for (size_t k = 0; k < stars.size(); ++k) {
        const uint32_t s = stars[k];
        cx4::RotatedLoop key;
        // A star at the border (a sector without a real face) is never cached.
        const bool hit = complete[k] && CapCache::lookup(*mMesh, s, key);
        const uint32_t n = complete[k] ? uint32_t(key.mSpokes.size()) : uint32_t(mMesh->vertex(s).mValence);
        if (hit) {
            debugStream << L"CAP CACHE: Hit! (" << n << L")" << std::endl;
        } else if (complete[k] && key.mValid) {
            debugStream << L"CAP CACHE: Miss (" << n << L")" << std::endl;
            buildFaces(starFaces[k], false);
            CapCache::store(*mMesh, s, key);
        } else {
            debugStream << L"CAP CACHE: Can't Cache! (" << n << L")" << std::endl;
            continue;
        }
        for (const uint32_t f : starFaces[k]) {
            mCapFaceBits[f] = false;
            mPending[f] = false;
        }
    }

    mCapFaces.clear();
    for (uint32_t f = 0; f < mCapFaceBits.size(); ++f) {
        if (mCapFaceBits[f])
            mCapFaces.push_back(f);
    }
    if (!mCapFaces.empty())
        buildFaces(mCapFaces, true);
}

void PatchAssembler::buildFaces(const std::vector<uint32_t>& faces, bool coupling)
{
    const Corvex& mesh = *mMesh;
    const auto defaultPatches = [&] {
        for (const uint32_t f : faces) {
            assembleFacePatch(f);
            mPending[f] = false;
        }
    };
    if (coupling)
        defaultPatches();

    std::map<uint32_t, CapBuilder> regions;
    const auto join = [&](uint32_t y, uint32_t f) {
        if (!isRealVertex(y) || !mesh.isVertexValid(y))
            return false; // a virtual vertex has no point: never a term
        return regions.try_emplace(y, *mMesh, y, *this).first->second.addFace(f);
    };
    std::vector<uint32_t> counts;
    counts.reserve(faces.size());
    for (const uint32_t f : faces) {
        uint32_t count = 0;
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t x = it.vertex();
            if (!isRealVertex(x) || !mesh.isVertexValid(x))
                continue;
            const AroundVertexIterator ring(x, mesh);
            for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
                const uint32_t g = ring.faceAt(int32_t(k));
                if (!mesh.isFaceValid(g))
                    continue;
                for (AroundFaceIterator around(g, mesh); !around.done(); around.advance())
                    count += join(around.vertex(), f) ? 1 : 0;
            }
        }
        if (coupling) {
            std::set<uint32_t> coupled;
            for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
                const uint32_t e = it.edge();
                if (e == NO_EDGE)
                    continue;
                const uint32_t g = mesh.edge(e).otherFace(f);
                if (!mesh.isFaceValid(g) || isCapFace(g))
                    continue;
                // The Bezier points along e of its first face that is finished and has cells.
                const auto finished = [&](uint32_t h) {
                    return mesh.isFaceValid(h) && !mPending[h] && !mesh.face(h).isBorder() && hasCells(mesh, h);
                };
                const Edge& edge = mesh.edge(e);
                if (!finished(edge.mFace[0]) && !finished(edge.mFace[1]))
                    continue;
                std::vector<Combination> points;
                mesh.edgeBezierPoints(e, points);
                for (Combination& point : points) {
                    point.prune(0.0);
                    std::vector<uint32_t> indices;
                    point.indices(indices);
                    coupled.insert(indices.begin(), indices.end());
                }
            }
            for (const uint32_t y : coupled)
                count += join(y, f) ? 1 : 0;
        }
        counts.push_back(count);
    }
    // One star's caps: every vertex solves one system over all its faces, differing only in the
    // right-hand side, so the caps sum to one as the constant function meets every row. Vertices
    // each over their own faces, or with their own pinned corners, miss the sum by up to 1e-3.
    if (!coupling) {
        for (auto& [vertex, builder] : regions) {
            builder.mPinFarCorners = false;
            for (size_t i = 0; i < faces.size(); ++i)
                counts[i] += builder.addFace(faces[i]) ? 1 : 0;
        }
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        // Fresh cells each time: a face built for an earlier star is replaced, not added to.
        FaceMap& map = mFaceMaps.at(faces[i]);
        map.mCells = safe_ptr<FaceMap::Cells>();
        map.allocateCells(counts[i]);
    }
    if (!coupling)
        defaultPatches();

    for (auto& [vertex, builder] : regions)
        builder.build();

    for (const uint32_t f : faces) {
        FaceMap& map = mFaceMaps.at(f);
        map.compactCells();
        mMesh->face(f).setKnotGrid(safe_ptr<KnotGrid>(std::make_shared<KnotGrid>(makeKnotGrid(map))));
        mPending[f] = false;
    }
}

} // namespace cx
