// The display's share of an edit on the 100 x 100 grid with stars (about 10k faces): after a
// knot change of one column, or one face subdivided (and taken back), the layouts the edit
// dropped are laid again. Beside it, in the same run, the floor: walking every face's layout
// with nothing to lay. The edit and the blending-function update are not timed.
// Then the setup's later stages on a 256 x 128 torus (32,768 faces): the NURBS surfaces of
// its regions and the display samples of every face, on one thread and on the pool
// (argument: threads, 0 the machine's cores), and the conversion of the grid with stars.
#include "bfun/FnBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/ParallelFor.h"
#include "grips/ExGrip.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/FaceTessellation.h"
#include "nurbs/FnNurbs.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

struct StarGrid {
    cx4::CorvexSurface surface;
    std::vector<int32_t> columnEdges;
    int32_t subdividedFace = -1;

    StarGrid()
    {
        const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, [&](cx4::TopologyManip& manip) {
            return cxtest::buildGridWithStars(manip, 100);
        });
        for (int32_t j = 0; j <= 100; ++j)
            columnEdges.push_back(mesh.edge(mesh.gridVertNumber(0, j), mesh.gridVertNumber(1, j)));
        // A plain face between the stars of blocks (1, 1) and (2, 1).
        subdividedFace = mesh.gridFace(18, 13);
        cx4::getFacePatchLayouts(surface);
    }
};

StarGrid& starGrid()
{
    static StarGrid grid;
    return grid;
}

int64_t facesWithoutLayout(cx4::CorvexSurface& surface)
{
    const auto* patches = dynamic_cast<const cx4::ExPatch*>(surface.findExtension(cx4::ExPatch::kTypeId));
    int64_t missing = 0;
    for (int32_t f = 0; f < static_cast<int32_t>(surface.faces().size()); ++f)
        missing += !patches || patches->faceGrid(f) == -1;
    return missing;
}

void BM_WalkLayoutsNothingToRelay(benchmark::State& state)
{
    StarGrid& g = starGrid();
    for (auto _ : state)
        cx4::getFacePatchLayouts(g.surface);
    state.counters["faces"] = static_cast<double>(g.surface.faces().size());
}
BENCHMARK(BM_WalkLayoutsNothingToRelay)->Unit(benchmark::kMillisecond);

// Every layout dropped (not timed) and laid again: what a re-lay of everything costs.
void BM_LayEveryLayout(benchmark::State& state)
{
    StarGrid& g = starGrid();
    for (auto _ : state) {
        state.PauseTiming();
        cx4::FnPatch patches(&g.surface);
        for (int32_t f = 0; f < static_cast<int32_t>(g.surface.faces().size()); ++f)
            if (const int32_t grid = patches.getFaceGrid(f).index(); grid != -1)
                patches.deleteGrid(grid);
        state.ResumeTiming();
        cx4::getFacePatchLayouts(g.surface);
    }
    state.counters["faces"] = static_cast<double>(g.surface.faces().size());
}
BENCHMARK(BM_LayEveryLayout)->Unit(benchmark::kMillisecond);

// One edit an iteration, forth and back in turn, each followed by the update; only the re-lay
// is timed. The grid is left as it was found.
template <typename Edit>
void relayAfter(benchmark::State& state, Edit edit)
{
    StarGrid& g = starGrid();
    bool forth = true;
    double relaid = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(g, forth);
        forth = !forth;
        if (cx4::FnBFun(&g.surface).update() != 0) {
            state.SkipWithError("the update refused the edit");
            break;
        }
        relaid += static_cast<double>(facesWithoutLayout(g.surface));
        state.ResumeTiming();
        cx4::getFacePatchLayouts(g.surface);
    }
    if (!forth)
        edit(g, false);
    cx4::FnBFun(&g.surface).update();
    cx4::getFacePatchLayouts(g.surface);
    state.counters["relaid"] = benchmark::Counter(relaid, benchmark::Counter::kAvgIterations);
}

void BM_RelayAfterKnotChange(benchmark::State& state)
{
    relayAfter(state, [](StarGrid& g, bool forth) {
        cx4::TopologyManip manip(g.surface);
        for (const int32_t edge : g.columnEdges) {
            manip.setInterval(edge, forth ? 1.5 : 1.0);
            cx4::logEdgeChange(g.surface, manip, edge);
        }
        manip.commitStep();
    });
}
BENCHMARK(BM_RelayAfterKnotChange)->Unit(benchmark::kMillisecond);

void BM_RelayAfterSubdivision(benchmark::State& state)
{
    std::unique_ptr<cx4::TopologyManip> done;
    relayAfter(state, [&](StarGrid& g, bool forth) {
        if (forth) {
            done = std::make_unique<cx4::TopologyManip>(g.surface);
            cx4::TopologyEditor(g.surface).subdivideFace(*done, g.subdividedFace);
            done->commitStep();
        } else if (done) {
            done->replay(false);
            done.reset();
        }
    });
}
BENCHMARK(BM_RelayAfterSubdivision)->Unit(benchmark::kMillisecond);

// The torus, its grips on a ring torus, laid through the real update.
struct Torus {
    cxtest::ElemRefresh refresh;
    cx4::CorvexSurface surface;
    std::vector<int32_t> faces;

    Torus()
    {
        constexpr int32_t columns = 256, rows = 128;
        const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, [&](cx4::TopologyManip& manip) {
            return cxtest::buildTorus(manip, columns, rows);
        });
        auto& grips = static_cast<cx4::ExGrip*>(surface.findExtension(0))->grips();
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i) {
                const double a = 2 * std::numbers::pi * i / columns, b = 2 * std::numbers::pi * j / rows;
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = {(3 + std::cos(b)) * std::cos(a),
                                                                       (3 + std::cos(b)) * std::sin(a), std::sin(b), 1.0};
                faces.push_back(mesh.gridFace(i, j));
            }
        cx4::getFacePatchLayouts(surface);
    }
};

Torus& torus()
{
    static Torus t;
    return t;
}

struct Threads {
    int32_t previous;
    explicit Threads(const benchmark::State& state) : previous(cx4::setParallelThreads(static_cast<int32_t>(state.range(0)))) {}
    ~Threads() { cx4::setParallelThreads(previous); }
};

void threadArgs(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(0); }

// The surfaces of the regions found once; the region search (edits and rollback) is not timed.
void BM_TorusNurbsSurfaces(benchmark::State& state)
{
    Torus& t = torus();
    const Threads threads(state);
    for (auto _ : state) {
        state.PauseTiming();
        cx4::FnNurbs fn(&t.surface);
        fn.update();
        cx4::getFacePatchLayouts(t.surface);
        state.ResumeTiming();
        fn.buildSurfaces();
    }
    state.counters["threads"] = cx4::parallelThreads();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.faces.size()));
}
BENCHMARK(BM_TorusNurbsSurfaces)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TorusDisplaySamples(benchmark::State& state)
{
    Torus& t = torus();
    const Threads threads(state);
    cx4::TessSettings settings;
    settings.mSurface = &t.surface;
    settings.mDensity = 8;
    std::vector<cx4::FaceTessellation> out;
    cx4::tessellateFaces(settings, t.faces, out);
    for (auto _ : state)
        cx4::tessellateFaces(settings, t.faces, out);
    state.counters["threads"] = cx4::parallelThreads();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.faces.size()));
}
BENCHMARK(BM_TorusDisplaySamples)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grid with stars from its updated functions to NURBS surfaces: the region search, then
// the surfaces; beside it the surfaces alone.
void BM_StarGridConvert(benchmark::State& state)
{
    StarGrid& g = starGrid();
    const Threads threads(state);
    for (auto _ : state) {
        cx4::FnNurbs fn(&g.surface);
        fn.buildSurfaces();
        benchmark::DoNotOptimize(fn.update().size());
    }
    cx4::getFacePatchLayouts(g.surface);
}
BENCHMARK(BM_StarGridConvert)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StarGridNurbsSurfaces(benchmark::State& state)
{
    StarGrid& g = starGrid();
    const Threads threads(state);
    for (auto _ : state) {
        state.PauseTiming();
        cx4::FnNurbs fn(&g.surface);
        fn.update();
        cx4::getFacePatchLayouts(g.surface);
        state.ResumeTiming();
        fn.buildSurfaces();
    }
}
BENCHMARK(BM_StarGridNurbsSurfaces)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
