// The cap faces' knot lines (middles, and quarter intervals from star corners traced on through
// neighbouring cap faces) and the numbering of their Bezier control points, shared along
// common edges and corners.
#include "extraction/PatchAssembler.h"

#include "foundation/Exception.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"

#include <cmath>
#include <string>

namespace cx {
namespace {

// Splits the cap faces into cells and then numbers the control points those cells need. Knots go
// in first, since the numbering reads its cell counts from the finished knot lines in mFaceMaps
// and fills one grid per face in mFaceGrids. A line entering a cap face must cross it and go on
// into the next, or the two faces would cut their common edge differently; the numbering throws
// when that happens. Points on shared corners and edges get one number, which is what ties
// neighbouring faces together in a later solve.
constexpr double kKnotTolerance = 1e-10;

bool hasPositiveSize(const ParamBox& range)
{
    return std::abs(range.s1 - range.s0) > kKnotTolerance && std::abs(range.t1 - range.t0) > kKnotTolerance;
}

} // namespace

void PatchAssembler::insertCapKnotLines()
{
    const Corvex& mesh = *mMesh;
    // Walkers are only collected in this loop and traced after it, so every listed face has its
    // middle lines before a quarter line is carried into it.
    std::vector<MeshWalker> walkers;
    for (const uint32_t f : mCapFaces) {
        FaceMap& map = mFaceMaps.try_emplace(f, f, mesh).first->second;
        const ParamBox range = map.parameterRange();
        map.insertKnot(0, range.s1 * 0.5);
        map.insertKnot(1, range.t1 * 0.5);
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t x = it.vertex();
            if (!hasSlot(x) || mValence[x] == 4)
                continue;
            const uint32_t a = it.nextEdge();
            const uint32_t b = it.edge();
            const double la = mesh.edgeInterval(a), lb = mesh.edgeInterval(b);
            // Two walkers start a quarter of the way along each edge at the star corner and leave
            // in the opposite directions 1 and 3. On an edge of interval 2 they start 0.5 from x.
            walkers.push_back(MeshWalker::atEdge(mesh, a, la * 0.25, x, 1));
            walkers.push_back(MeshWalker::atEdge(mesh, a, la * 0.25, x, 3));
            walkers.push_back(MeshWalker::atEdge(mesh, b, lb * 0.25, x, 1));
            walkers.push_back(MeshWalker::atEdge(mesh, b, lb * 0.25, x, 3));
        }
    }
    for (MeshWalker& walker : walkers) {
        while (walker.valid() && walker.onEdge()) {
            walker.updateCompass();
            const uint32_t g = walker.compassFace(0);
            if (!mesh.isFaceValid(g))
                break;
            // A face without area takes no knot and does not end the walk: the line passes through
            // it to the face beyond.
            if (hasPositiveSize(mesh.face(g).parameterRange(mesh))) {
                if (!isCapFace(g))
                    break;
                FaceMap& map = mFaceMaps.try_emplace(g, g, mesh).first->second;
                // Opposite sides give knots in the same direction (0 and 2 in s, 1 and 3 in t) but
                // run round the face in opposite senses, hence the different step used for each
                // pair.
                const uint8_t side = mesh.face(g).edgeSide(walker.currentEdge());
                bool inserted = false;
                if (side == 0 || side == 1)
                    inserted = map.insertKnot(side == 0 ? 0 : 1, walker.stepLength(3));
                else if (side == 2 || side == 3)
                    inserted = map.insertKnot(side == 2 ? 0 : 1, walker.stepLength(1));
                // A refused knot ends the walk, as does a side outside 0 to 3, which leaves
                // inserted false.
                if (!inserted)
                    break;
            }
            walker.advance();
        }
    }
}

void PatchAssembler::numberCapControlPoints()
{
    const Corvex& mesh = *mMesh;
    // One counter serves corners, edges and interiors of all faces, so the numbers run from 0
    // without gaps.
    int32_t next = 0;
    std::map<uint32_t, int32_t> rootNumbers;
    struct EdgeNumbers {
        uint32_t face;
        uint32_t edge; // the face's own edge, which may be the key's partner
        std::vector<int32_t> ids;
    };
    std::map<uint32_t, EdgeNumbers> edgeNumbers;
    for (const uint32_t f : mCapFaces) {
        const FaceMap& map = mFaceMaps.at(f);
        const int32_t cellsS = int32_t(FaceMap::intervalCount(map.mSKnotLines));
        const int32_t cellsT = int32_t(FaceMap::intervalCount(map.mTKnotLines));
        // Cubic cells share their end points: 2 cells in each direction give m = n = 7, and the
        // corners below become 0, 6, 48 and 42.
        const int32_t m = 3 * cellsS + 1, n = 3 * cellsT + 1;
        CapFaceGrid& grid = mFaceGrids[f];
        grid.reset(cellsS, cellsT);
        const int32_t corner[4] = {0, m - 1, m * n - 1, (n - 1) * m};
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t x = it.vertex();
            // At a corner the iterator still reports the side it arrived on, so the side that
            // starts here is the next one, with 3 wrapping to 0.
            const int32_t u = it.isCorner() ? (it.sideDirection() + 1) % 4 : it.sideDirection();
            const uint32_t r = hasSlot(x) ? mVertexRoot[x] : x;
            const auto number = rootNumbers.try_emplace(r, next);
            if (number.second)
                ++next;
            grid.mIds[size_t(corner[u])] = number.first->second;

            const uint32_t own = it.nextEdge();
            uint32_t e = own;
            // Taking the smaller of the two partners gives both faces the same key, whichever is
            // visited first.
            if (e < mEdgePartner.size() && mEdgePartner[e] != NO_EDGE)
                e = std::min(e, mEdgePartner[e]);
            // The corners are numbered already, so 7 points along a side leave 5 for the edge.
            const int32_t count = (u == 1 || u == 3) ? n - 2 : m - 2;
            auto [found, fresh] = edgeNumbers.try_emplace(e, EdgeNumbers{f, own, {}});
            if (fresh) {
                for (int32_t k = 0; k < count; ++k)
                    found->second.ids.push_back(next++);
            } else if (int32_t(found->second.ids.size()) != count) {
                // Two stars joined by a zero-length edge each pair the faces of their own ring, so
                // one can pair two sides of a face that lies between them in the other's ring.
                if (found->second.face == f)
                    throw cxex("Cap face " + std::to_string(f) + " splits its edges " +
                                   std::to_string(found->second.edge) + " and " + std::to_string(own) +
                                   ", paired as one edge round a star, into different numbers of cells",
                               cxex::InvalidInput);
                throw cxex("Cap faces " + std::to_string(found->second.face) + " and " + std::to_string(f) +
                               " split their common edge " + std::to_string(e) + " into different numbers of cells",
                           cxex::InvalidInput);
            }
            // Ids are stored from the key edge's first vertex onwards. A face whose side starts at
            // the other end fills backwards from its next corner, so both faces put the same id on
            // the same point.
            const uint32_t first = mesh.edge(e).mVertex[0];
            const bool forward = hasSlot(first) && r == mVertexRoot[first];
            int32_t at = forward ? corner[u] : corner[(u + 1) % 4];
            const int32_t step = forward ? grid.mSideStep[u] : -grid.mSideStep[u];
            for (const int32_t id : found->second.ids) {
                at += step;
                grid.mIds[size_t(at)] = id;
            }
        }
        // Interior points belong to this face alone and always take new numbers.
        for (int32_t j = 1; j + 1 < n; ++j) {
            for (int32_t i = 1; i + 1 < m; ++i)
                grid.mIds[size_t(j * m + i)] = next++;
        }
    }
}

} // namespace cx
