// Star cache upkeep on a 200 x 200 grid with star points beside it: following one knot
// interval edit and updating, next to its peer, the rebuild of the whole cache from scratch,
// which the followed update must beat by far. Meshes come from the tests' mesh fixtures.
#include "bfun/StarCache.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/ExGrip.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Stand-ins for the blending-function code: cubic reach, the grips of an element's own
// vertices as its dependents, unit knot intervals.
double longest(cx4::Geometry&) { return 4.0; }

void dependentGrips(cx4::Geometry& geometry, cx4::TopoI element, cx4::mini_vector<uint32_t, 8>& grips)
{
    const auto& surface = cx4::asSurface(geometry);
    if (element.type == cx4::EDGE_INDEX_TYPE && surface.isValid(element)) {
        const cx4::EdgeHandle edge(element.index, &surface);
        grips.push_back(static_cast<uint32_t>(edge.vert(true).index()));
        grips.push_back(static_cast<uint32_t>(edge.vert(false).index()));
    } else if (element.type == cx4::FACE_INDEX_TYPE && surface.isValid(element)) {
        grips.push_back(static_cast<uint32_t>(cx4::FaceHandle(element.index, &surface).originVert().index()));
    }
}

void gripKnots(cx4::Geometry&, uint32_t, cx4::KnotVector& knots)
{
    knots = cx4::KnotVector({1, 1, 1, 1}, {1, 1, 1, 1});
}

void refreshPending(cx4::Geometry&) {}

struct GridWithStars {
    cx4::CorvexSurface surface;
    std::vector<int32_t> spokeEdges; // an edge on a spoke of each star patch
    int32_t farEdge = -1;            // a grid edge far from every star
    std::unique_ptr<cx4::StarCache> cache;

    GridWithStars()
    {
        cx4::installStarCacheServices({&longest, &dependentGrips, &gripKnots, &refreshPending});
        {
            cx4::TopologyManip manip(surface);
            cxtest::MeshLayout grid = cxtest::gridLayout(200, 200);
            for (int32_t j = 20; j < 200; j += 40)
                for (int32_t i = 20; i < 200; i += 40)
                    grid.unorientedVerts.insert(j * 201 + i);
            const cxtest::TestMesh mesh = cxtest::buildMesh(manip, grid);
            farEdge = mesh.edge(100 * 201 + 100, 100 * 201 + 101);
            for (int32_t k = 0; k < 8; ++k) {
                const int32_t valence = k % 2 == 0 ? 3 : 5;
                const cxtest::TestMesh star = cxtest::buildStarPatch(manip, valence, 4);
                spokeEdges.push_back(star.edge(1, 2)); // spoke 0, from distance 1 to 2
            }
        }
        auto* grips = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
            grips->grips().createAt(it.index(), {0.0, 0.0, 0.0});
        cache = std::make_unique<cx4::StarCache>(&surface);
        cache->rebuildAll();
        cache->update();
    }

    // One interval edit announced as the kernel's edits announce it, followed and updated.
    void editAndUpdate(int32_t edge, double interval)
    {
        cx4::TopologyManip manip(surface);
        manip.setInterval(edge, interval);
        cx4::logEdgeChange(surface, manip, edge);
        manip.commitStep();
        cache->followChanges(cx4::ChangeCursor(&manip, 0, -1, false));
        cache->update();
    }
};

GridWithStars& setup()
{
    static GridWithStars shared;
    return shared;
}

void followOneEdit(benchmark::State& state, bool nearStar)
{
    GridWithStars& s = setup();
    int64_t n = 0;
    for (int warm = 0; warm < 4; ++warm, ++n)
        s.editAndUpdate(nearStar ? s.spokeEdges[n % 8] : s.farEdge, n % 2 == 0 ? 1.5 : 1.0);
    for (auto _ : state) {
        s.editAndUpdate(nearStar ? s.spokeEdges[n % 8] : s.farEdge, n % 2 == 0 ? 1.5 : 1.0);
        ++n;
    }
    // Leave the intervals as they were.
    if (n % 2 == 1)
        s.editAndUpdate(nearStar ? s.spokeEdges[(n - 1) % 8] : s.farEdge, 1.0);
}

void BM_UpdateAfterEditOnASpoke(benchmark::State& state) { followOneEdit(state, true); }
void BM_UpdateAfterEditFarFromStars(benchmark::State& state) { followOneEdit(state, false); }

// The peer: everything rebuilt from the mesh.
void BM_RebuildWholeCache(benchmark::State& state)
{
    GridWithStars& s = setup();
    s.cache->rebuildAll();
    s.cache->update();
    for (auto _ : state) {
        s.cache->rebuildAll();
        s.cache->update();
    }
}

BENCHMARK(BM_UpdateAfterEditOnASpoke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAfterEditFarFromStars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildWholeCache)->Unit(benchmark::kMillisecond);

} // namespace
