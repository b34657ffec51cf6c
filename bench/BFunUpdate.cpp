// The blending-function update of every grip of a 100 x 100 torus (10k faces): cold (every
// grip queued, as after reading a model), warm (nothing queued) and after one column of the
// torus changed its knot interval.
// Beside it the peer it must stay close to: laying the Elems of every grip directly, without
// the scratch transaction, the refinement checks and the rebuild's star steps.
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/SortedVector.h"
#include "grips/FnGrip.h"
#include "patches/GripElems.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kSide = 100;

// The edges across column 0: changing all of them keeps the knots of every face matching.
std::vector<int32_t>& columnEdges()
{
    static std::vector<int32_t> edges;
    return edges;
}

const std::string& torusText()
{
    static const std::string text = [] {
        cx4::CorvexSurface surface;
        {
            cx4::TopologyManip manip(surface);
            const cxtest::TestMesh mesh = cxtest::buildTorus(manip, kSide, kSide);
            manip.commitStep();
            for (int32_t j = 0; j < kSide; ++j)
                columnEdges().push_back(mesh.edge(mesh.gridVertNumber(0, j), mesh.gridVertNumber(1, j)));
        }
        cxtest::addVertexGrips(surface);
        std::string out;
        surface.writeToString(out);
        return out;
    }();
    return text;
}

void BM_UpdateCold(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        cx4::CorvexSurface surface;
        surface.readFromString(torusText());
        state.ResumeTiming();
        benchmark::DoNotOptimize(cx4::FnBFun(&surface).update());
        state.PauseTiming();
        surface.deleteExtensions();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_UpdateCold)->Unit(benchmark::kMillisecond);

// The peer: every grip's Elems laid directly.
void BM_LayElemsDirectly(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        cx4::CorvexSurface surface;
        surface.readFromString(torusText());
        state.ResumeTiming();
        const cx4::FnGrip grips(surface);
        for (int32_t g = 0; g < grips.getGripCount(); ++g) {
            cx4::sorted_vector<uint32_t> ring, region, support;
            cx4::buildGripElems(surface, static_cast<uint32_t>(g), ring, region, support);
        }
        state.PauseTiming();
        surface.deleteExtensions();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_LayElemsDirectly)->Unit(benchmark::kMillisecond);

void BM_UpdateWarm(benchmark::State& state)
{
    cx4::CorvexSurface surface;
    surface.readFromString(torusText());
    cx4::FnBFun(&surface).update();
    for (auto _ : state)
        benchmark::DoNotOptimize(cx4::FnBFun(&surface).update());
}
BENCHMARK(BM_UpdateWarm);

void BM_UpdateAfterOneKnotChange(benchmark::State& state)
{
    cx4::CorvexSurface surface;
    surface.readFromString(torusText());
    cx4::FnBFun(&surface).update();
    double interval = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        interval = interval == 1.0 ? 1.5 : 1.0;
        {
            cx4::TopologyManip manip(surface);
            // As a knot edit does: the new interval, then the edge announced as changed.
            for (const int32_t edge : columnEdges()) {
                manip.setInterval(edge, interval);
                cx4::logEdgeChange(surface, manip, edge);
            }
            manip.commitStep();
        }
        state.ResumeTiming();
        if (cx4::FnBFun(&surface).update() != 0)
            state.SkipWithError("the update refused the knot change");
    }
}
BENCHMARK(BM_UpdateAfterOneKnotChange)->Unit(benchmark::kMicrosecond);

} // namespace
