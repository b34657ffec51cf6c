// The control mesh of 100,000 quads built from polygons, beside the same build made edit
// record by edit record (the surface both give is the same); and the weld of square soups
// whose grid points appear up to four times, beside its floor, the build of the grid already
// welded. Each weld threads only the boundary links round it, so the weld grows with the
// face count (2,500 to 10,000 quads: within 5x); before, each weld re-threaded the whole
// boundary loop of the region welded so far (10,000 faces took 172 s).
#include "fixtures/PolygonMeshes.h"

#include "meshbuild/MeshBuilder.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kColumns = 400;
constexpr int32_t kRows = 250; // 100,000 quads

const cxtest::PolygonMesh& grid()
{
    static const cxtest::PolygonMesh mesh = cxtest::quadGrid(kColumns, kRows, false);
    return mesh;
}

void BM_BuildInPlace(benchmark::State& state)
{
    const cxtest::PolygonMesh& mesh = grid();
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.buildFromSimpleMesh(mesh.points, mesh.faces);
        benchmark::DoNotOptimize(surface.links().size());
    }
    state.counters["faces"] = static_cast<double>(mesh.faces.size());
}
BENCHMARK(BM_BuildInPlace)->Unit(benchmark::kMillisecond);

void BM_BuildRecordByRecord(benchmark::State& state)
{
    const cxtest::PolygonMesh& mesh = grid();
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        cxtest::buildRecordByRecord(surface, mesh);
        benchmark::DoNotOptimize(surface.links().size());
    }
}
BENCHMARK(BM_BuildRecordByRecord)->Unit(benchmark::kMillisecond);

// range(0) quads on a side of a square soup.
void BM_BuildAndWeldSoup(benchmark::State& state)
{
    const auto side = static_cast<int32_t>(state.range(0));
    const cxtest::PolygonMesh mesh = cxtest::quadGrid(side, side, true);
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.buildFromSimpleMesh(mesh.points, mesh.faces);
        cx4::TopologyManip manip(surface);
        cx4::MeshBuilder builder(surface);
        builder.setWholeLoopRepair(false); // as the OBJ import welds
        builder.weldCoincidentVerts(manip, 5e-5);
        manip.commitStep();
        benchmark::DoNotOptimize(surface.verts().size());
    }
}
BENCHMARK(BM_BuildAndWeldSoup)->Unit(benchmark::kMillisecond)->Arg(50)->Arg(100)->Iterations(1);

// The floor of the soup weld: the same grid of range(0) quads on a side built welded.
void BM_BuildWeldedGrid(benchmark::State& state)
{
    const auto side = static_cast<int32_t>(state.range(0));
    const cxtest::PolygonMesh mesh = cxtest::quadGrid(side, side, false);
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.buildFromSimpleMesh(mesh.points, mesh.faces);
        benchmark::DoNotOptimize(surface.verts().size());
    }
}
BENCHMARK(BM_BuildWeldedGrid)->Unit(benchmark::kMillisecond)->Arg(50)->Arg(100);

} // namespace
