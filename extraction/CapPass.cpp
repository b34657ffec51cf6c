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
#include "legacy/KnotGrid.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace cx {
namespace {

bool hasCells(const Corvex& mesh, uint32_t f)
{
    const safe_ptr<KnotGrid>& grid = mesh.face(f).knotGridHandle();
    return !grid.isNull() && grid->mCellCount > 0;
}

} // namespace

std::vector<uint32_t> PatchAssembler::jointGroups(const std::vector<uint32_t>& faces) const
{
    // Union-find over the list's positions: faces sharing a numbered point join.
    std::vector<uint32_t> parent(faces.size());
    for (uint32_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto root = [&](uint32_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::map<int32_t, uint32_t> owner;
    for (uint32_t i = 0; i < faces.size(); ++i) {
        for (const int32_t id : gridOf(faces[i]).mIds) {
            const auto [at, fresh] = owner.try_emplace(id, i);
            if (!fresh) {
                const uint32_t a = root(at->second), b = root(i);
                parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<uint32_t> group(faces.size());
    for (uint32_t i = 0; i < faces.size(); ++i)
        group[i] = root(i);
    return group;
}

void PatchAssembler::countJoinedStarRings()
{
    // Two stars joined by a zero-length edge stand at one point of the surface, whose ring is
    // both stars' faces less the two beside that edge counted once, or not at all where they
    // have no area (a zero-length row or column). Each star's rows at its own valence on the
    // spokes of that one ring admit only zero tangents there, so the rows take the ring's.
    const Corvex& mesh = *mMesh;
    mJoinedValence.clear();
    std::map<uint32_t, uint32_t> starAt; // root: one of its joined stars
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
        if (!mesh.isEdgeValid(e) || std::abs(mesh.edgeInterval(e)) > 1e-10)
            continue;
        const Edge& edge = mesh.edge(e);
        const uint32_t a = edge.vertex(0), b = edge.vertex(1);
        if (!hasSlot(a) || !hasSlot(b) || !mStarVertices[a] || !mStarVertices[b] || mVertexRoot[a] != mVertexRoot[b])
            continue;
        int32_t ring = int32_t(AroundVertexIterator(a, mesh).valence() + AroundVertexIterator(b, mesh).valence()) - 2;
        for (const uint32_t f : edge.mFace) {
            if (mesh.isFaceValid(f) && !mesh.face(f).isVirtual() && mesh.face(f).isDegenerate(mesh))
                --ring;
        }
        mJoinedValence[mVertexRoot[a]] = ring;
        starAt[mVertexRoot[a]] = a;
    }
    // Three or more stars at one point (a collapsed turn puts four there, with regular vertices
    // between them, their roots not all one): every star there takes the whole point's ring.
    std::set<uint32_t> counted;
    for (const auto& [root, star] : starAt) {
        if (counted.count(root) != 0)
            continue;
        std::set<uint32_t> point;
        mesh.collectCoincidentVertices(star, point);
        std::set<uint32_t> starRoots;
        uint32_t stars = 0;
        for (const uint32_t u : point) {
            if (hasSlot(u) && mStarVertices[u]) {
                ++stars;
                starRoots.insert(mVertexRoot[u]);
            }
        }
        counted.insert(starRoots.begin(), starRoots.end());
        if (stars < 3)
            continue;
        const int32_t whole = countFacesAtPoint(point);
        for (const uint32_t r : starRoots)
            mJoinedValence[r] = whole;
    }
}

int32_t PatchAssembler::countFacesAtPoint(const std::set<uint32_t>& point) const
{
    const Corvex& mesh = *mMesh;
    std::set<uint32_t> faces;
    int32_t open = 0; // ring positions without a face, each its own sector
    for (const uint32_t u : point) {
        const AroundVertexIterator ring(u, mesh);
        for (uint32_t k = 0; k < ring.valence(); ++k) {
            const uint32_t f = ring.faceAt(int32_t(k));
            if (f == NO_FACE || !mesh.isFaceValid(f))
                ++open;
            else if (mesh.face(f).isVirtual() || !mesh.face(f).isDegenerate(mesh))
                faces.insert(f);
        }
    }
    return int32_t(faces.size()) + open;
}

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
    countJoinedStarRings();
    mPending.assign(mCapFaceBits.size(), false);
    for (const uint32_t f : mCapFaces)
        mPending[f] = true;
    mCollectedCapFaces = mCapFaces;
    insertCapKnotLines();
    numberCapControlPoints();

    for (size_t k = 0; k < stars.size(); ++k) {
        const uint32_t s = stars[k];
        cx4::RotatedLoop key;
        // A star at the border (a sector without a real face) is never cached, nor is one of
        // joined stars, whose rows take another ring's valence than its key's.
        if (hasSlot(s) && mJoinedValence.count(mVertexRoot[s]) != 0)
            complete[k] = false;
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

    // Per face, the control vertices reaching it: the vertices of the faces round its corners
    // and, with coupling, those of the Bezier points along its edges to finished faces.
    const std::vector<uint32_t> group = jointGroups(faces);
    std::vector<std::set<uint32_t>> reach(faces.size());
    const auto join = [&](uint32_t y, size_t i) {
        if (isRealVertex(y) && mesh.isVertexValid(y)) // a virtual vertex has no point: never a term
            reach[group[i]].insert(y);
    };
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t f = faces[i];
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
                    join(around.vertex(), i);
            }
        }
        if (!coupling)
            continue;
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t e = it.edge();
            if (e == NO_EDGE)
                continue;
            const uint32_t g = mesh.edge(e).otherFace(f);
            if (!mesh.isFaceValid(g) || isCapFace(g))
                continue;
            // A finished border face across gives no Bezier points below, yet a ring vertex two
            // border vertices share is laid on it with points from beyond this face's corners:
            // every vertex of its cells joins.
            if (mesh.face(g).isBorder() && !mPending[g] && hasCells(mesh, g)) {
                const KnotGrid& grid = *mesh.face(g).knotGridHandle();
                for (uint32_t c = 0; c < uint32_t(grid.mCellCount); ++c) {
                    if (const BezierFace* cell = grid.patch(c); cell != nullptr) {
                        for (const CellTerm& term : *cell)
                            join(term.vertex, i);
                    }
                }
            }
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
                for (const uint32_t y : indices)
                    join(y, i);
            }
        }
    }
    // Every vertex reaching a group of faces joined through shared control points (one star's
    // faces, or stars on each other's spokes) is fitted over the whole group without pins: all
    // of them solve one system, differing only in the right-hand side, so the caps sum to one
    // as the constant function meets every row, and one factorisation serves them all.
    // Vertices each over their own faces, or with their own pinned corners, miss the sum by up
    // to 1e-3.
    std::map<std::pair<uint32_t, uint32_t>, CapBuilder> fits; // (group, vertex)
    for (size_t i = 0; i < faces.size(); ++i) {
        for (const uint32_t y : reach[group[i]]) {
            CapBuilder& builder = fits.try_emplace({group[i], y}, *mMesh, y, *this).first->second;
            builder.mPinFarCorners = false;
            builder.addFace(faces[i]);
        }
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        // Fresh cells each time: a face built for an earlier star is replaced, not added to.
        FaceMap& map = mFaceMaps.at(faces[i]);
        map.mCells = safe_ptr<FaceMap::Cells>();
        map.allocateCells(uint32_t(reach[group[i]].size()));
    }
    if (!coupling)
        defaultPatches();

    std::vector<CapBuilder*> together;
    for (auto it = fits.begin(); it != fits.end();) {
        together.clear();
        const uint32_t g = it->first.first;
        for (; it != fits.end() && it->first.first == g; ++it)
            together.push_back(&it->second);
        CapBuilder::buildTogether(together);
    }

    for (const uint32_t f : faces) {
        FaceMap& map = mFaceMaps.at(f);
        map.compactCells();
        mMesh->face(f).setKnotGrid(safe_ptr<KnotGrid>(std::make_shared<KnotGrid>(makeKnotGrid(map))));
        mPending[f] = false;
    }
}

} // namespace cx
