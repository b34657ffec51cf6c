// Conversion of a control mesh of about 10,000 faces into NURBS surfaces: the region search
// (edits and rollback) and the assembly of the surfaces from the face layouts, which are built
// once before timing. Beside it, the plain face-layout pass over the same faces it reads.
#include "fixtures/ElemRefresh.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/FnNurbs.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

namespace {

struct Mesh {
    cxtest::ElemRefresh refresh;
    cx4::CorvexSurface surface;

    Mesh()
    {
        cx4::TopologyManip manip(surface);
        // 100 x 100 quads: one region of 10,000 pieces.
        cxtest::buildRegularGrid(manip, 100, 100);
        manip.commitStep();
        cxtest::addVertexGrips(surface);
        cx4::getFacePatchLayouts(surface);
    }
};

Mesh& mesh()
{
    static Mesh m;
    return m;
}

void convert(benchmark::State& state)
{
    Mesh& m = mesh();
    std::size_t regions = 0;
    for (auto _ : state) {
        cx4::FnNurbs fn(&m.surface);
        fn.buildSurfaces();
        regions = fn.update().size();
        benchmark::DoNotOptimize(regions);
    }
    state.counters["regions"] = static_cast<double>(regions);
    state.SetItemsProcessed(state.iterations() * 10000);
}

// The peer: reading every face's cached layout, the least the conversion must do.
void layoutPass(benchmark::State& state)
{
    Mesh& m = mesh();
    for (auto _ : state) {
        cx4::getFacePatchLayouts(m.surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

} // namespace

BENCHMARK(convert)->Unit(benchmark::kMillisecond);
BENCHMARK(layoutPass)->Unit(benchmark::kMillisecond);
