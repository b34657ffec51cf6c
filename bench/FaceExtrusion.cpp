// Extruding 1,000 faces (a 25 x 40 block, one region) of a 64 x 64 grid, without a symmetry and
// on a grid mirrored across its middle column line (the block on one side, so every face is
// extruded at both sides); beside them the floor: the plain weld of the same vertex pairs, the
// block's 1,000 quads as a soup whose shared corners are welded.
#include "fixtures/PolygonMeshes.h"
#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"

#include "grips/ExGrip.h"
#include "meshbuild/FaceExtruder.h"
#include "meshbuild/MeshBuilder.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>

namespace {

constexpr int32_t kSide = 64;
constexpr int32_t kBlockColumns = 25;
constexpr int32_t kBlockRows = 40;

struct Model {
    std::unique_ptr<cx4::CorvexSurface> surface = std::make_unique<cx4::CorvexSurface>();
    std::set<int32_t> block;
};

Model gridModel(bool mirrored)
{
    Model m;
    cx4::TopologyManip manip(*m.surface);
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(manip, kSide, kSide);
    manip.commitStep();
    const cxtest::MeshLayout layout = cxtest::gridLayout(kSide, kSide);
    auto* grips = static_cast<cx4::ExGrip*>(m.surface->setExtension(std::make_unique<cx4::ExGrip>(m.surface.get())));
    for (size_t v = 0; v < layout.positions.size(); ++v)
        grips->grips().createAt(static_cast<uint32_t>(mesh.vert(static_cast<int32_t>(v))),
                                {layout.positions[v].first, layout.positions[v].second, 0.0});
    if (mirrored) {
        cx4::AxialSymmetry& mirror = cxtest::addMirror(*m.surface, cxtest::mirrorPlane(0, kSide / 2.0));
        cxtest::pairAcross(mirror, layout, mesh, 0, kSide / 2.0);
    }
    for (int32_t j = 0; j < kBlockRows; ++j)
        for (int32_t i = 0; i < kBlockColumns; ++i)
            m.block.insert(mesh.gridFace(i + 2, j + 10));
    return m;
}

void extrude(benchmark::State& state, bool mirrored)
{
    for (auto _ : state) {
        state.PauseTiming();
        Model m = gridModel(mirrored);
        state.ResumeTiming();
        cx4::TopologyManip manip(*m.surface);
        cx4::FaceExtruder(*m.surface).extrudeFaces(manip, m.block);
        manip.commitStep();
        benchmark::DoNotOptimize(m.surface->faces().size());
        state.PauseTiming();
        m = Model{};
        state.ResumeTiming();
    }
    state.counters["faces"] = kBlockColumns * kBlockRows;
}

void BM_ExtrudeFacesPlain(benchmark::State& state) { extrude(state, false); }
BENCHMARK(BM_ExtrudeFacesPlain)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExtrudeFacesMirrored(benchmark::State& state) { extrude(state, true); }
BENCHMARK(BM_ExtrudeFacesMirrored)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WeldSameVertexPairs(benchmark::State& state)
{
    const cxtest::PolygonMesh soup = cxtest::quadGrid(kBlockColumns, kBlockRows, true);
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.buildFromSimpleMesh(soup.points, soup.faces);
        cx4::TopologyManip manip(surface);
        cx4::MeshBuilder builder(surface);
        builder.setWholeLoopRepair(false); // as the OBJ import welds
        builder.weldCoincidentVerts(manip, 5e-5);
        manip.commitStep();
        benchmark::DoNotOptimize(surface.verts().size());
    }
    state.counters["faces"] = kBlockColumns * kBlockRows;
}
BENCHMARK(BM_WeldSameVertexPairs)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
