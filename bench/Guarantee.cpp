// Guarantee queries on a 150 x 150 grid after one knot interval edit: the followed cache
// re-classifies only the edge, faces and vertices the edit announced, next to its peer, a
// fresh cache classifying the whole surface, which it must beat by far. Each timed step
// makes the edit, asks matching knots and manifold vertices, and takes the edit back.
#include "fixtures/TestMeshes.h"
#include "repair/ExGuarantee.h"
#include "repair/FnGuarantee.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kSize = 150;

struct Grid {
    cx4::CorvexSurface surface;
    int32_t edge = -1;

    Grid()
    {
        cx4::TopologyManip manip(surface);
        const cxtest::TestMesh mesh = cxtest::buildRegularGrid(manip, kSize, kSize);
        edge = mesh.edge(mesh.gridVertNumber(kSize / 2, kSize / 2), mesh.gridVertNumber(kSize / 2 + 1, kSize / 2));
    }
};

Grid& grid()
{
    static Grid g;
    return g;
}

void BM_QueryAfterEditFollowed(benchmark::State& state)
{
    Grid& g = grid();
    cx4::FnGuarantee guarantees(g.surface);
    guarantees.check1();
    guarantees.check4();
    cx4::TopologyManip manip(g.surface);
    const cx4::TopologyManip::Mark mark = manip.mark();
    bool answer = true;
    for (auto _ : state) {
        manip.setInterval(g.edge, 2.0);
        cx4::logEdgeChange(g.surface, manip, g.edge);
        answer = guarantees.check4() && guarantees.check1();
        manip.rollbackTo(mark);
        answer = answer || guarantees.check4();
    }
    benchmark::DoNotOptimize(answer);
}
BENCHMARK(BM_QueryAfterEditFollowed)->Unit(benchmark::kMicrosecond);

void BM_QueryAfterEditFreshCachePeer(benchmark::State& state)
{
    Grid& g = grid();
    bool answer = true;
    for (auto _ : state) {
        cx4::ExGuarantee fresh(&g.surface);
        answer = fresh.isGuaranteed(cx4::kMatchingKnots) && fresh.isGuaranteed(cx4::kManifoldVerts);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_QueryAfterEditFreshCachePeer)->Unit(benchmark::kMillisecond);

} // namespace
