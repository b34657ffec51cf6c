// The display's share of an edit on the 100 x 100 grid with stars (about 10k faces): after a
// knot change of one column, or one face subdivided (and taken back), the layouts the edit
// dropped are laid again (counters: layouts set aside by the update, and how many of them came
// back as they were). Beside it, in the same run, the floor: walking every face's layout with
// nothing to lay, and the lay of every layout. The edit and the blending-function update are not
// timed. Then the conversion of the same grid after the same edits (only regions whose print
// changed are built; the region search not timed) beside its whole conversion, the region
// search alone, and one grip moved with its update, re-lay and the display samples of the
// faces it reaches. The region search is timed whole and from the regions held before the edit.
// Then the setup's later stages on a 256 x 128 torus (32,768 faces): the NURBS surfaces of
// its regions and the display samples of every face, on one thread and on the pool
// (argument: threads, 0 the machine's cores), and the conversion of the grid with stars.
#include "bfun/FnBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/ParallelFor.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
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
    int32_t movedGrip = -1;

    StarGrid()
    {
        const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, [&](cx4::TopologyManip& manip) {
            return cxtest::buildGridWithStars(manip, 100);
        });
        for (int32_t j = 0; j <= 100; ++j)
            columnEdges.push_back(mesh.edge(mesh.gridVertNumber(0, j), mesh.gridVertNumber(1, j)));
        // Grips at their grid places with weight 1, as a model's: the fixture's carry no
        // weight, so every display sample would report a point at infinity.
        auto& grips = static_cast<cx4::ExGrip*>(surface.findExtension(0))->grips();
        for (int32_t j = 0; j <= 100; ++j)
            for (int32_t i = 0; i <= 100; ++i)
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = {static_cast<double>(i), static_cast<double>(j),
                                                                          0.0, 1.0};
        // A plain face between the stars of blocks (1, 1) and (2, 1).
        subdividedFace = mesh.gridFace(18, 13);
        movedGrip = mesh.gridVert(19, 13);
        cx4::getFacePatchLayouts(surface);
    }
};

StarGrid& starGrid()
{
    static StarGrid grid;
    return grid;
}

// Faces whose layout the update set aside.
int64_t asideLayouts(cx4::CorvexSurface& surface)
{
    const auto* patches = dynamic_cast<const cx4::ExPatch*>(surface.findExtension(cx4::ExPatch::kTypeId));
    int64_t aside = 0;
    for (int32_t f = 0; patches && f < static_cast<int32_t>(surface.faces().size()); ++f)
        aside += patches->asideGrid(f) != -1;
    return aside;
}

int64_t restoredLayouts(cx4::CorvexSurface& surface)
{
    const auto* patches = dynamic_cast<const cx4::ExPatch*>(surface.findExtension(cx4::ExPatch::kTypeId));
    return patches ? patches->restoredFaceGrids() : 0;
}

int64_t facesWithoutLayout(cx4::CorvexSurface& surface)
{
    const auto* patches = dynamic_cast<const cx4::ExPatch*>(surface.findExtension(cx4::ExPatch::kTypeId));
    int64_t missing = 0;
    for (int32_t f = 0; f < static_cast<int32_t>(surface.faces().size()); ++f)
        missing += !patches || (patches->faceGrid(f) == -1 && patches->asideGrid(f) == -1);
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
        patches.get()->dropAsideGrids();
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
    double dropped = 0, aside = 0, restored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(g, forth);
        forth = !forth;
        if (cx4::FnBFun(&g.surface).update() != 0) {
            state.SkipWithError("the update refused the edit");
            break;
        }
        dropped += static_cast<double>(facesWithoutLayout(g.surface));
        aside += static_cast<double>(asideLayouts(g.surface));
        const int64_t restoredBefore = restoredLayouts(g.surface);
        state.ResumeTiming();
        cx4::getFacePatchLayouts(g.surface);
        state.PauseTiming();
        restored += static_cast<double>(restoredLayouts(g.surface) - restoredBefore);
        state.ResumeTiming();
    }
    if (!forth)
        edit(g, false);
    cx4::FnBFun(&g.surface).update();
    cx4::getFacePatchLayouts(g.surface);
    state.counters["dropped"] = benchmark::Counter(dropped, benchmark::Counter::kAvgIterations);
    state.counters["aside"] = benchmark::Counter(aside, benchmark::Counter::kAvgIterations);
    state.counters["restored"] = benchmark::Counter(restored, benchmark::Counter::kAvgIterations);
}

void changeColumn(StarGrid& g, bool forth)
{
    cx4::TopologyManip manip(g.surface);
    for (const int32_t edge : g.columnEdges) {
        manip.setInterval(edge, forth ? 1.5 : 1.0);
        cx4::logEdgeChange(g.surface, manip, edge);
    }
    manip.commitStep();
}

// One face subdivided (forth) or the subdivision undone.
struct Subdivision {
    std::unique_ptr<cx4::TopologyManip> done;
    void operator()(StarGrid& g, bool forth)
    {
        if (forth) {
            done = std::make_unique<cx4::TopologyManip>(g.surface);
            cx4::TopologyEditor(g.surface).subdivideFace(*done, g.subdividedFace);
            done->commitStep();
        } else if (done) {
            done->replay(false);
            done.reset();
        }
    }
};

void BM_RelayAfterKnotChange(benchmark::State& state) { relayAfter(state, &changeColumn); }
BENCHMARK(BM_RelayAfterKnotChange)->Unit(benchmark::kMillisecond);

void BM_RelayAfterSubdivision(benchmark::State& state) { relayAfter(state, Subdivision{}); }
BENCHMARK(BM_RelayAfterSubdivision)->Unit(benchmark::kMillisecond);

// The NURBS surfaces after an edit, its update, the re-lay and the region search (not timed).
template <typename Edit>
void convertAfter(benchmark::State& state, Edit edit)
{
    StarGrid& g = starGrid();
    cx4::FnNurbs(&g.surface).buildSurfaces();
    bool forth = true;
    for (auto _ : state) {
        state.PauseTiming();
        edit(g, forth);
        forth = !forth;
        cx4::FnNurbs fn(&g.surface);
        fn.update();
        cx4::getFacePatchLayouts(g.surface);
        state.ResumeTiming();
        fn.buildSurfaces();
    }
    if (!forth)
        edit(g, false);
    cx4::getFacePatchLayouts(g.surface);
}

// The same, each region taking over the surface of the conversion before the edit when its
// print is unchanged: only the regions the edit touched are built.
template <typename Edit>
void convertTouchedAfter(benchmark::State& state, Edit edit)
{
    StarGrid& g = starGrid();
    cx4::FnNurbs::Converted held;
    cx4::FnNurbs(&g.surface).convert(held);
    bool forth = true;
    double built = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(g, forth);
        forth = !forth;
        cx4::FnNurbs fn(&g.surface);
        fn.search(held);
        cx4::getFacePatchLayouts(g.surface);
        state.ResumeTiming();
        built += static_cast<double>(fn.convert(held));
    }
    if (!forth)
        edit(g, false);
    cx4::getFacePatchLayouts(g.surface);
    state.counters["regions"] = static_cast<double>(held.surfaces.size());
    state.counters["built"] = benchmark::Counter(built, benchmark::Counter::kAvgIterations);
}

// The region search alone after the same edits (its update and re-lay not timed): what a
// conversion after an edit costs beside the regions it builds.
template <typename Edit>
void searchAfter(benchmark::State& state, Edit edit)
{
    StarGrid& g = starGrid();
    cx4::FnNurbs(&g.surface).update();
    bool forth = true;
    double regions = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(g, forth);
        forth = !forth;
        cx4::FnBFun(&g.surface).update();
        cx4::getFacePatchLayouts(g.surface);
        cx4::FnNurbs fn(&g.surface);
        state.ResumeTiming();
        regions += static_cast<double>(fn.update().size());
    }
    if (!forth)
        edit(g, false);
    cx4::getFacePatchLayouts(g.surface);
    state.counters["regions"] = benchmark::Counter(regions, benchmark::Counter::kAvgIterations);
}

// The same search from the regions of the search before the edit, as a caller holds them:
// those whose flood print comes again are taken over, the others filled (counter: filled).
template <typename Edit>
void searchHeldAfter(benchmark::State& state, Edit edit)
{
    StarGrid& g = starGrid();
    cx4::FnNurbs::Converted held;
    cx4::FnNurbs(&g.surface).search(held);
    bool forth = true;
    double filled = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(g, forth);
        forth = !forth;
        cx4::FnBFun(&g.surface).update();
        cx4::getFacePatchLayouts(g.surface);
        cx4::FnNurbs fn(&g.surface);
        state.ResumeTiming();
        filled += static_cast<double>(fn.search(held));
    }
    if (!forth)
        edit(g, false);
    cx4::getFacePatchLayouts(g.surface);
    state.counters["regions"] = static_cast<double>(held.regions.size());
    state.counters["filled"] = benchmark::Counter(filled, benchmark::Counter::kAvgIterations);
}

void BM_RegionSearchAfterKnotChange(benchmark::State& state) { searchAfter(state, &changeColumn); }
BENCHMARK(BM_RegionSearchAfterKnotChange)->Unit(benchmark::kMillisecond);

void BM_RegionSearchAfterSubdivision(benchmark::State& state) { searchAfter(state, Subdivision{}); }
BENCHMARK(BM_RegionSearchAfterSubdivision)->Unit(benchmark::kMillisecond);

void BM_RegionSearchHeldAfterKnotChange(benchmark::State& state) { searchHeldAfter(state, &changeColumn); }
BENCHMARK(BM_RegionSearchHeldAfterKnotChange)->Unit(benchmark::kMillisecond);

void BM_RegionSearchHeldAfterSubdivision(benchmark::State& state) { searchHeldAfter(state, Subdivision{}); }
BENCHMARK(BM_RegionSearchHeldAfterSubdivision)->Unit(benchmark::kMillisecond);

void BM_ConvertAfterKnotChange(benchmark::State& state) { convertAfter(state, &changeColumn); }
BENCHMARK(BM_ConvertAfterKnotChange)->Unit(benchmark::kMillisecond);

void BM_ConvertAfterSubdivision(benchmark::State& state) { convertAfter(state, Subdivision{}); }
BENCHMARK(BM_ConvertAfterSubdivision)->Unit(benchmark::kMillisecond);

void BM_ConvertTouchedAfterKnotChange(benchmark::State& state) { convertTouchedAfter(state, &changeColumn); }
BENCHMARK(BM_ConvertTouchedAfterKnotChange)->Unit(benchmark::kMillisecond);

void BM_ConvertTouchedAfterSubdivision(benchmark::State& state) { convertTouchedAfter(state, Subdivision{}); }
BENCHMARK(BM_ConvertTouchedAfterSubdivision)->Unit(benchmark::kMillisecond);

// A grip beside a star lifted (forth) or lowered back, its update, the layouts it dropped laid
// again and the display samples of the faces its Elems lie on, all timed.
void BM_GripMoveUpdateAndRefresh(benchmark::State& state)
{
    StarGrid& g = starGrid();
    const int32_t grip = g.movedGrip;
    std::vector<uint32_t> reached;
    cx4::FnBFun(&g.surface).get()->elemCache().collectFaces(static_cast<uint32_t>(grip), reached);
    const std::vector<int32_t> faces(reached.begin(), reached.end());
    cx4::TessSettings settings;
    settings.mSurface = &g.surface;
    settings.mDensity = 4;
    std::vector<cx4::FaceTessellation> out;
    bool forth = true;
    for (auto _ : state) {
        {
            cx4::TopologyManip manip(g.surface);
            cx4::FnGrip grips(g.surface);
            cx4::FnGrip::GripPoint p = grips.getGripPoint(grip);
            p.z += forth ? 0.25 : -0.25;
            grips.moveGripLogged(manip, grip, p);
            manip.commitStep();
        }
        forth = !forth;
        if (cx4::FnBFun(&g.surface).update() != 0) {
            state.SkipWithError("the update refused the move");
            break;
        }
        cx4::getFacePatchLayouts(g.surface);
        cx4::tessellateFaces(settings, faces, out);
    }
    state.counters["faces"] = static_cast<double>(faces.size());
}
BENCHMARK(BM_GripMoveUpdateAndRefresh)->Unit(benchmark::kMicrosecond);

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
