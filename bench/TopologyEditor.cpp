// The topology editor on a 64 x 64 grid: every face subdivided in one call, and 10,000 edge
// splits. Beside each, its peer in the same run: the bare transaction work the edit cannot
// avoid, the same number of vertices, edges, links and faces created and linked through the
// transaction (a 128 x 128 grid built directly, and one vertex, edge and two links per split).
#include "fixtures/TestMeshes.h"
#include "grips/ExGrip.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int32_t kSize = 64;
constexpr int32_t kSplits = 10000;

void addGrips(cx4::CorvexSurface& surface)
{
    auto* ext = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
        ext->grips().createAt(it.index(), {1.0 * it.index(), 0.0, 0.0, 1.0});
}

std::unique_ptr<cx4::CorvexSurface> grid(int32_t size)
{
    auto surface = std::make_unique<cx4::CorvexSurface>();
    {
        cx4::TopologyManip manip(*surface);
        cxtest::buildRegularGrid(manip, size, size);
    }
    addGrips(*surface);
    return surface;
}

void BM_SubdivideAllFaces(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto surface = grid(kSize);
        std::set<int32_t> faces;
        for (auto it = surface->faces().begin(); !it.atEnd(); ++it)
            faces.insert(static_cast<int32_t>(it.index()));
        state.ResumeTiming();
        {
            cx4::TopologyManip manip(*surface);
            cx4::TopologyEditor(*surface).subdivideFaces(manip, faces);
            manip.commitStep();
            benchmark::DoNotOptimize(surface->faces().size());
        }
        state.PauseTiming();
        surface.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SubdivideAllFaces)->Unit(benchmark::kMillisecond);

// Peer: the subdivided grid's elements made and linked directly.
void BM_BuildGridOfTheSubdividedSize(benchmark::State& state)
{
    for (auto _ : state) {
        auto surface = std::make_unique<cx4::CorvexSurface>();
        {
            cx4::TopologyManip manip(*surface);
            cxtest::buildRegularGrid(manip, 2 * kSize, 2 * kSize);
        }
        benchmark::DoNotOptimize(surface->faces().size());
        state.PauseTiming();
        surface.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildGridOfTheSubdividedSize)->Unit(benchmark::kMillisecond);

std::vector<int32_t> splitEdges(const cx4::CorvexSurface& surface)
{
    std::vector<int32_t> edges;
    for (auto it = surface.edges().begin(); !it.atEnd() && edges.size() < kSplits; ++it)
        if (it.index() % 2 == 0)
            edges.push_back(static_cast<int32_t>(it.index()));
    return edges;
}

void BM_SplitEdges(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto surface = grid(80);
        const std::vector<int32_t> edges = splitEdges(*surface);
        state.ResumeTiming();
        {
            cx4::TopologyManip manip(*surface);
            cx4::TopologyEditor editor(*surface);
            for (const int32_t e : edges)
                benchmark::DoNotOptimize(editor.splitEdge(manip, e, -1.0, -1.0));
            manip.commitStep();
        }
        state.PauseTiming();
        surface.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSplits);
}
BENCHMARK(BM_SplitEdges)->Unit(benchmark::kMillisecond);

// Peer: per split, the elements a split adds, created through the transaction and given
// their fields, without walking the mesh.
void BM_CreateSplitElements(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto surface = grid(80);
        state.ResumeTiming();
        {
            cx4::TopologyManip manip(*surface);
            for (int32_t i = 0; i < kSplits; ++i) {
                const int32_t v = manip.createVert();
                const int32_t e = manip.createEdge();
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t l = manip.createLink();
                    manip.attachLinkToEdge(e, l);
                    manip.setLinkVert(l, v);
                    manip.setLinkFlags(l, 1u);
                }
                manip.setInterval(e, 0.5);
            }
            manip.commitStep();
        }
        state.PauseTiming();
        surface.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSplits);
}
BENCHMARK(BM_CreateSplitElements)->Unit(benchmark::kMillisecond);

} // namespace
