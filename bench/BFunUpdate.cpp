// The blending-function update of every grip of a 100 x 100 grid (about 10k faces) with
// stars of valence 3, 5 and 6 and T-junctions put in: cold (every grip queued, as after
// reading a model), warm (nothing queued), after one grip move and after one column of the
// grid changed its knot interval.
// Beside each, in the same run, the plain floor it adds to or must stay close to: reading the
// model (cold), laying every grip's Elems directly without the scratch transaction, the
// refinement and the rebuild's star steps (the peer of cold), one look at the queue (warm),
// and the edit alone (after a move or a knot change).
#include "bfun/ExBFun.h"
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

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Model {
    std::string text;
    int32_t faceCount = 0;
    int32_t movedGrip = -1;            // the valence-6 star of block (1, 0)
    std::vector<int32_t> columnEdges;  // across column 0: changing all keeps every face's knots matching
    std::unique_ptr<cx4::CorvexSurface> updated; // read and updated once, shared by the warm runs
};

// The model of a side x side grid (the argument of every benchmark here), built once.
const Model& model(const benchmark::State& state)
{
    static std::map<int64_t, Model> models;
    const int64_t side = state.range(0);
    auto found = models.find(side);
    if (found != models.end())
        return found->second;
    Model& m = models[side];
    cx4::CorvexSurface surface;
    const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, [&](cx4::TopologyManip& manip) {
        return cxtest::buildGridWithStars(manip, static_cast<int32_t>(side));
    });
    m.faceCount = static_cast<int32_t>(mesh.faces.size());
    m.movedGrip = mesh.gridVert(15, 5);
    for (int32_t j = 0; j <= side; ++j)
        m.columnEdges.push_back(mesh.edge(mesh.gridVertNumber(0, j), mesh.gridVertNumber(1, j)));
    surface.writeToString(m.text);
    return m;
}

// The updated copy of the model the warm runs share; each run leaves it as it found it.
cx4::CorvexSurface& updatedSurface(benchmark::State& state)
{
    Model& m = const_cast<Model&>(model(state));
    if (!m.updated) {
        m.updated = std::make_unique<cx4::CorvexSurface>();
        m.updated->readFromString(m.text);
        if (cx4::FnBFun(m.updated.get()).update() != 0)
            state.SkipWithError("the cold update refused the model");
    }
    return *m.updated;
}

void settle(cx4::CorvexSurface& surface, benchmark::State& state)
{
    if (cx4::FnBFun(&surface).update() != 0)
        state.SkipWithError("the update refused the edit");
}

// 20 x 20 and 50 x 50 show how each figure grows with the mesh; 100 x 100 is the 10k-face mesh.
void sides(benchmark::internal::Benchmark* b) { b->Arg(20)->Arg(50)->Arg(100); }

void BM_ReadModel(benchmark::State& state)
{
    const Model& m = model(state);
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(m.text);
        benchmark::DoNotOptimize(surface.faces().size());
    }
    state.SetItemsProcessed(state.iterations() * m.faceCount);
}
BENCHMARK(BM_ReadModel)->Apply(sides)->Unit(benchmark::kMillisecond);

// Cold: read, then every grip queued by the read gets its Elems.
void BM_ReadAndUpdateCold(benchmark::State& state)
{
    const Model& m = model(state);
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(m.text);
        if (cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the cold update refused the model");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * m.faceCount);
}
BENCHMARK(BM_ReadAndUpdateCold)->Apply(sides)->Unit(benchmark::kMillisecond);

// The peer of cold: read, then every grip's Elems laid directly.
void BM_ReadAndLayElemsDirectly(benchmark::State& state)
{
    const Model& m = model(state);
    cx4::sorted_vector<uint32_t> ring, region, support;
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(m.text);
        const cx4::FnGrip grips(surface);
        for (int32_t g = 0; g < grips.getGripCount(); ++g)
            cx4::buildGripElems(surface, static_cast<uint32_t>(g), ring, region, support);
    }
    state.SetItemsProcessed(state.iterations() * m.faceCount);
}
BENCHMARK(BM_ReadAndLayElemsDirectly)->Apply(sides)->Unit(benchmark::kMillisecond);

void BM_UpdateWarm(benchmark::State& state)
{
    cx4::CorvexSurface& surface = updatedSurface(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(cx4::FnBFun(&surface).update());
}
BENCHMARK(BM_UpdateWarm)->Apply(sides);

// The floor of warm: one look at the queue.
void BM_LookAtQueue(benchmark::State& state)
{
    cx4::CorvexSurface& surface = updatedSurface(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(cx4::FnBFun(&surface).get()->gripsNeedingRefresh().empty());
}
BENCHMARK(BM_LookAtQueue)->Apply(sides);

// The star grip lifted (forth) or lowered back, in one committed step.
void moveGrip(cx4::CorvexSurface& surface, const Model& m, bool forth)
{
    cx4::TopologyManip manip(surface);
    cx4::FnGrip grips(surface);
    cx4::FnGrip::GripPoint p = grips.getGripPoint(m.movedGrip);
    p.z += forth ? 0.25 : -0.25;
    grips.moveGripLogged(manip, m.movedGrip, p);
    manip.commitStep();
}

// Column 0's knot interval set to 1.5 (forth) or back to 1, as a knot edit does it: the new
// interval, then the edge announced as changed.
void changeColumn(cx4::CorvexSurface& surface, const Model& m, bool forth)
{
    cx4::TopologyManip manip(surface);
    for (const int32_t edge : m.columnEdges) {
        manip.setInterval(edge, forth ? 1.5 : 1.0);
        cx4::logEdgeChange(surface, manip, edge);
    }
    manip.commitStep();
}

// One edit an iteration, forth and back in turn, with or without the update after it; the
// shared surface is left as it was found.
template <void (*Edit)(cx4::CorvexSurface&, const Model&, bool)>
void runEdits(benchmark::State& state, bool update)
{
    cx4::CorvexSurface& surface = updatedSurface(state);
    const Model& m = model(state);
    bool forth = true;
    for (auto _ : state) {
        Edit(surface, m, forth);
        forth = !forth;
        if (update && cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the update refused the edit");
            break;
        }
    }
    if (!forth)
        Edit(surface, m, false);
    settle(surface, state);
}

// After one move: the move and the update that follows it; the floor, the move alone.
void BM_GripMoveAndUpdate(benchmark::State& state) { runEdits<moveGrip>(state, true); }
void BM_GripMoveOnly(benchmark::State& state) { runEdits<moveGrip>(state, false); }
BENCHMARK(BM_GripMoveAndUpdate)->Apply(sides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GripMoveOnly)->Apply(sides)->Unit(benchmark::kMicrosecond);

// After one knot change, and the change alone.
void BM_KnotChangeAndUpdate(benchmark::State& state) { runEdits<changeColumn>(state, true); }
void BM_KnotChangeOnly(benchmark::State& state) { runEdits<changeColumn>(state, false); }
BENCHMARK(BM_KnotChangeAndUpdate)->Apply(sides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnotChangeOnly)->Apply(sides)->Unit(benchmark::kMicrosecond);

} // namespace
