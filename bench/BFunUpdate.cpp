// The blending-function update of every grip of a 100 x 100 grid (about 10k faces) with
// stars of valence 3, 5 and 6 and T-junctions put in: cold (every grip queued, as after
// reading a model), warm (nothing queued), after one grip move, after one column of the grid
// changed its knot interval and after one face subdivided; the edits also at 200 x 200 (40k
// faces), where an update that costs what the edit touches takes what it takes at 10k.
// Beside each, in the same run, the plain floor it adds to or must stay close to: reading the
// model (cold), laying every grip's Elems directly without the scratch transaction, the
// refinement and the rebuild's star steps (the peer of cold), one look at the queue (warm),
// and the edit alone (after a move, a knot change or a subdivision); the edits' updates also
// with the whole mesh refined (as before refinement round the edit), and as the full pass,
// the whole mesh refined and every pending grip laid again instead of taking its kept pieces;
// and the first knot change after a read, which takes the pieces the read's update kept.
// Then closed triangle meshes (a torus cut into triangles, as an OBJ import brings them) from
// model text to NURBS surfaces, at 256, 1,024, 1,368 and 5,472 faces, and the 100 x 100 grid,
// plain and with stars, from text to NURBS surfaces stage by stage beside the read with every
// grip's functions laid directly. Last, a check rather
// than a time: the 128-bit print of every NURBS region's orders, knots and points of the tori
// and of the star grids, as its label, so that a change meant to keep results bit for bit can
// be held against the build before it (--benchmark_filter=RegionPrint); for the star grids
// also after each step of an edit session (knot changes, subdivisions, their undo and redo,
// grip moves), which holds what updates keep from each other against the build before.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "foundation/Fingerprint.h"
#include "foundation/ParallelFor.h"
#include "foundation/SortedVector.h"
#include "grips/FnGrip.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/FnNurbs.h"
#include "patches/GripElems.h"
#include "refine/FarGripChains.h"
#include "refine/InsertedPieceMemo.h"
#include "refine/RefinementFocus.h"
#include "refine/TopologyEditor.h"
#include "repair/ModelTextCheck.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Model {
    std::string text;
    int32_t faceCount = 0;
    int32_t movedGrip = -1;            // the valence-6 star of block (1, 0)
    std::vector<int32_t> columnEdges;  // across column 0: changing all keeps every face's knots matching
    int32_t subdividedFace = -1;       // face (2, 2), in block (0, 0) beside its site
    std::unique_ptr<cx4::CorvexSurface> updated; // read and updated once, shared by the warm runs
    mutable std::unique_ptr<cx4::TopologyManip> subdivision; // the last subdivision, for its undo
};

// The model of a side x side grid (the argument of every benchmark here), built once.
const Model& model(int64_t side)
{
    static std::map<int64_t, Model> models;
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
    m.subdividedFace = mesh.gridFace(2, 2);
    for (int32_t j = 0; j <= side; ++j)
        m.columnEdges.push_back(mesh.edge(mesh.gridVertNumber(0, j), mesh.gridVertNumber(1, j)));
    surface.writeToString(m.text);
    return m;
}

const Model& model(const benchmark::State& state) { return model(state.range(0)); }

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
// The edits also at 40k faces.
void editSides(benchmark::internal::Benchmark* b) { b->Arg(20)->Arg(50)->Arg(100)->Arg(200); }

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
// shared surface is left as it was found. An edit session's updates are timed: the edit is
// made and taken back once before, so that the pieces kept from the last update are there.
// Without reuse every pending grip is laid again (the full pass); without local, the whole
// mesh is refined and the pieces kept; without hold, the border reset is whole and the far
// grips it drops are not given their chains back but laid or handed kept pieces (the local
// pass as it was before chains were held). The counter "local" is the
// share of updates that refined round the edit only; "laid" and "reused" are the grips per
// update laid again and given kept pieces ("byReads" of those near a change, their read
// faces printing as before), "held" the far grips given their chains back,
// "focusFaces" the faces earlier refusals added to the local pass's focus.
template <void (*Edit)(cx4::CorvexSurface&, const Model&, bool)>
void runEdits(benchmark::State& state, bool update, bool reuse = true, bool local = true, bool hold = true)
{
    cx4::CorvexSurface& surface = updatedSurface(state);
    const Model& m = model(state);
    cx4::InsertedPieceMemo::setEnabled(reuse);
    cx4::RefinementFocus::setEnabled(local);
    cx4::FarGripChains::setEnabled(hold);
    int64_t updates = 0;
    int64_t localUpdates = 0;
    int64_t laid = 0;
    int64_t reused = 0;
    int64_t byReads = 0;
    int64_t held = 0;
    std::size_t focusFaces = 0;
    if (update) {
        for (const bool forth : {true, false}) {
            Edit(surface, m, forth);
            settle(surface, state);
        }
    }
    bool forth = true;
    for (auto _ : state) {
        Edit(surface, m, forth);
        forth = !forth;
        if (update && cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the update refused the edit");
            break;
        }
        if (update) {
            const auto* memo = dynamic_cast<const cx4::InsertedPieceMemo*>(cx4::FnBFun(&surface).get()->updateMemo().get());
            ++updates;
            localUpdates += memo && memo->plannedLocal() ? 1 : 0;
            if (memo) {
                laid += memo->laidCount();
                reused += memo->reusedCount();
                byReads += memo->readReusedCount();
                held += memo->heldCount();
                focusFaces = memo->focusFaces().size();
            }
        }
    }
    if (updates > 0) {
        const auto perUpdate = [&](int64_t n) { return static_cast<double>(n) / static_cast<double>(updates); };
        state.counters["local"] = perUpdate(localUpdates);
        if (reuse) {
            state.counters["laid"] = perUpdate(laid);
            state.counters["reused"] = perUpdate(reused);
            state.counters["byReads"] = perUpdate(byReads);
            if (local)
                state.counters["held"] = perUpdate(held);
            if (local)
                state.counters["focusFaces"] = static_cast<double>(focusFaces);
        }
    }
    if (!forth)
        Edit(surface, m, false);
    settle(surface, state);
    cx4::InsertedPieceMemo::setEnabled(true);
    cx4::RefinementFocus::setEnabled(true);
    cx4::FarGripChains::setEnabled(true);
}

// After one move: the move and the update that follows it; the floor, the move alone.
void BM_GripMoveAndUpdate(benchmark::State& state) { runEdits<moveGrip>(state, true); }
void BM_GripMoveOnly(benchmark::State& state) { runEdits<moveGrip>(state, false); }
BENCHMARK(BM_GripMoveAndUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GripMoveOnly)->Apply(editSides)->Unit(benchmark::kMicrosecond);

// After one knot change (refined round the edit with the pieces kept from earlier updates;
// the whole mesh refined with the kept pieces; every pending grip laid again; refined round
// the edit without the far chains held), and the change alone.
void BM_KnotChangeAndUpdate(benchmark::State& state) { runEdits<changeColumn>(state, true); }
void BM_KnotChangeOnly(benchmark::State& state) { runEdits<changeColumn>(state, false); }
void BM_KnotChangeAndWholeUpdate(benchmark::State& state) { runEdits<changeColumn>(state, true, true, false); }
void BM_KnotChangeAndFullUpdate(benchmark::State& state) { runEdits<changeColumn>(state, true, false); }
void BM_KnotChangeAndUnheldUpdate(benchmark::State& state) { runEdits<changeColumn>(state, true, true, true, false); }
BENCHMARK(BM_KnotChangeAndUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnotChangeAndWholeUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnotChangeAndFullUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnotChangeAndUnheldUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnotChangeOnly)->Apply(editSides)->Unit(benchmark::kMicrosecond);

// The first knot change after the model is read, timed with its update (the read and its cold
// update are not timed): it refines round the edit and takes the pieces the read's update
// kept, as later edits do; beside it, BM_KnotChangeAndUpdate's later edits. The counter
// readKeptMB is the heap those pieces take after the read.
void BM_FirstKnotChangeAfterRead(benchmark::State& state)
{
    const Model& m = model(state);
    double keptMB = 0.0;
    int64_t updates = 0;
    int64_t localUpdates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto surface = std::make_unique<cx4::CorvexSurface>();
        surface->readFromString(m.text);
        const bool read = cx4::FnBFun(surface.get()).update() == 0;
        if (const auto* memo =
                dynamic_cast<const cx4::InsertedPieceMemo*>(cx4::FnBFun(surface.get()).get()->updateMemo().get()))
            keptMB = static_cast<double>(memo->keptBytes()) / (1024.0 * 1024.0);
        state.ResumeTiming();
        changeColumn(*surface, m, true);
        if (!read || cx4::FnBFun(surface.get()).update() != 0) {
            state.SkipWithError("an update refused the model or the edit");
            break;
        }
        const auto* memo = dynamic_cast<const cx4::InsertedPieceMemo*>(cx4::FnBFun(surface.get()).get()->updateMemo().get());
        ++updates;
        localUpdates += memo && memo->plannedLocal() ? 1 : 0;
        // Freed untimed: dropping the surface is no part of the update.
        state.PauseTiming();
        surface.reset();
        state.ResumeTiming();
    }
    if (updates > 0)
        state.counters["local"] = static_cast<double>(localUpdates) / static_cast<double>(updates);
    state.counters["readKeptMB"] = keptMB;
}
BENCHMARK(BM_FirstKnotChangeAfterRead)->Apply(sides)->Unit(benchmark::kMillisecond);

// Face (2, 2) subdivided round a centre vertex (forth), or the subdivision undone (back), as
// the modeler's Subdivide Faces does it.
void subdivideFace(cx4::CorvexSurface& surface, const Model& m, bool forth)
{
    if (!forth) {
        if (m.subdivision)
            m.subdivision->replay(false);
        m.subdivision.reset();
        return;
    }
    m.subdivision = std::make_unique<cx4::TopologyManip>(surface);
    cx4::TopologyEditor(surface).subdivideFace(*m.subdivision, m.subdividedFace);
    m.subdivision->commitStep();
}

// After one subdivision (and after its undo), as after a knot change, and the edit alone.
void BM_SubdivisionAndUpdate(benchmark::State& state) { runEdits<subdivideFace>(state, true); }
void BM_SubdivisionOnly(benchmark::State& state) { runEdits<subdivideFace>(state, false); }
void BM_SubdivisionAndWholeUpdate(benchmark::State& state) { runEdits<subdivideFace>(state, true, true, false); }
void BM_SubdivisionAndFullUpdate(benchmark::State& state) { runEdits<subdivideFace>(state, true, false); }
void BM_SubdivisionAndUnheldUpdate(benchmark::State& state) { runEdits<subdivideFace>(state, true, true, true, false); }
BENCHMARK(BM_SubdivisionAndUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubdivisionAndWholeUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubdivisionAndFullUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubdivisionAndUnheldUpdate)->Apply(editSides)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubdivisionOnly)->Apply(editSides)->Unit(benchmark::kMicrosecond);

// A torus of columns x rows quads, each cut along its diagonal: every vertex has valence 6 and
// every face three corners. Its model text, built once per face count.
const std::string& triangleTorusText(int64_t faces)
{
    static std::map<int64_t, std::string> texts;
    auto found = texts.find(faces);
    if (found != texts.end())
        return found->second;
    static const std::map<int64_t, std::pair<int32_t, int32_t>> shapes = {
        {256, {16, 8}}, {1024, {32, 16}}, {1368, {36, 19}}, {5472, {72, 38}}};
    const int32_t columns = shapes.at(faces).first;
    const int32_t rows = shapes.at(faces).second;
    cx4::CorvexSurface surface;
    cxtest::buildWithVertexGrips(surface, [&](cx4::TopologyManip& manip) {
        return cxtest::buildMesh(manip, cxtest::triangleTorusLayout(columns, rows));
    });
    // On a torus of radii 3 and 1, weight 1: the conversion needs points it can divide by.
    {
        cx4::TopologyManip manip(surface);
        cx4::FnGrip grips(surface);
        for (int32_t j = 0; j < rows; ++j) {
            for (int32_t i = 0; i < columns; ++i) {
                const double u = 2 * std::numbers::pi * i / columns;
                const double v = 2 * std::numbers::pi * j / rows;
                const double r = 3 + std::cos(v);
                grips.moveGripLogged(manip, j * columns + i, {r * std::cos(u), r * std::sin(u), std::sin(v), 1.0});
            }
        }
        manip.commitStep();
    }
    surface.writeToString(texts[faces]);
    return texts[faces];
}

// From model text to NURBS surfaces: read, update, convert. The floor beside it is the read.
// Counters: each stage's wall milliseconds (the conversion's stages run on every core), in
// the order the surfaces' build takes them, so that a stage that grows faster than the mesh
// shows between 256 and 1,368 faces.
void BM_TriangleTorusTextToNurbs(benchmark::State& state)
{
    const std::string& text = triangleTorusText(state.range(0));
    std::size_t regions = 0;
    std::array<double, 5> ms{};
    auto since = std::chrono::steady_clock::now();
    const auto lap = [&](std::size_t stage) {
        const auto at = std::chrono::steady_clock::now();
        ms[stage] += std::chrono::duration<double, std::milli>(at - since).count();
        since = at;
    };
    for (auto _ : state) {
        since = std::chrono::steady_clock::now();
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        lap(0);
        if (cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the update refused the model");
            break;
        }
        lap(1);
        cx4::FnNurbs fn(&surface);
        fn.update();
        lap(2);
        cx4::getFacePatchLayouts(surface);
        lap(3);
        fn.buildSurfaces();
        lap(4);
        regions = fn.update().size();
    }
    static constexpr std::array<const char*, 5> names = {"read_ms", "update_ms", "regions_ms", "layouts_ms",
                                                         "surfaces_ms"};
    for (std::size_t i = 0; i < names.size(); ++i)
        state.counters[names[i]] = benchmark::Counter(ms[i], benchmark::Counter::kAvgIterations);
    state.counters["regions"] = static_cast<double>(regions);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriangleTorusTextToNurbs)->Arg(256)->Arg(1024)->Arg(1368)->Arg(5472)->Unit(benchmark::kMillisecond);

void BM_TriangleTorusReadOnly(benchmark::State& state)
{
    const std::string& text = triangleTorusText(state.range(0));
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        benchmark::DoNotOptimize(surface.faces().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriangleTorusReadOnly)->Arg(256)->Arg(1024)->Arg(1368)->Arg(5472)->Unit(benchmark::kMillisecond);

// Adds every NURBS region fn built (orders, knots, points) to f.
void addSurfaces(cx4::FnNurbs& fn, cx4::Fingerprint& f)
{
    using Surface3d = cx4::FnNurbs::Surface3d;
    using Pole = decltype(Surface3d::mControlPoints)::value_type;
    static_assert(sizeof(Pole) % 8 == 0);
    const auto regionCount = static_cast<uint32_t>(fn.update().size());
    Surface3d nurbs;
    for (uint32_t r = 0; r < regionCount; ++r) {
        fn.getSurface(r, nurbs);
        for (int32_t d = 0; d < 2; ++d) {
            f.add(nurbs.getOrder(d)).add(static_cast<int32_t>(nurbs.isPeriodic(d)));
            const auto& knots = nurbs.getKnots(d);
            f.add(static_cast<uint64_t>(knots.size()));
            for (uint32_t k = 0; k < knots.size(); ++k)
                f.add(knots[k]);
        }
        f.addWords(nurbs.mControlPoints.data(), nurbs.mControlPoints.size() * sizeof(Pole) / 8);
    }
    f.add(regionCount);
}

// Adds every NURBS region of the updated surface to f.
void addRegions(cx4::CorvexSurface& surface, cx4::Fingerprint& f)
{
    cx4::FnNurbs fn(&surface);
    fn.buildSurfaces();
    addSurfaces(fn, f);
}

void labelWith(benchmark::State& state, const cx4::Print128& print)
{
    char label[40];
    std::snprintf(label, sizeof label, "%016llx%016llx", static_cast<unsigned long long>(print.hi),
                  static_cast<unsigned long long>(print.lo));
    state.SetLabel(label);
}

// Every grip gets weight 1 and a height of its own (the star grids' points have no weight to
// divide by).
void liftGrips(cx4::CorvexSurface& surface)
{
    cx4::TopologyManip manip(surface);
    cx4::FnGrip grips(surface);
    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
        cx4::FnGrip::GripPoint p = grips.getGripPoint(g);
        p.z += 0.25 * std::sin(0.7 * g);
        p.w = 1.0;
        grips.moveGripLogged(manip, g, p);
    }
    manip.commitStep();
}

// Reads text, updates, converts and prints every region's surface into the label; an update
// that refuses the model is an error, not a print. Lifted: see liftGrips.
void printRegions(benchmark::State& state, const std::string& text, bool lift)
{
    cx4::Print128 print;
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        if (lift)
            liftGrips(surface);
        if (cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the update refused the model");
            return;
        }
        cx4::Fingerprint f;
        addRegions(surface, f);
        print = f.print();
    }
    labelWith(state, print);
}

// The road of a model handed in, 10,000 faces from text to NURBS surfaces before sewing: the
// text read and checked, the blending functions updated, every face's layout laid, the regions
// searched and their surfaces built, on one thread. Argument: 0 the plain 100 x 100 grid, 1 the
// grid with stars; both lifted (liftGrips) so that the surfaces have points to print. Counters:
// each stage's milliseconds of the thread's CPU; the label, the 128-bit print of every region's
// surface. Beside it the floor: the same text read and every grip's functions laid directly.
const std::string& roadText(int64_t kind)
{
    static std::map<int64_t, std::string> texts;
    auto found = texts.find(kind);
    if (found != texts.end())
        return found->second;
    cx4::CorvexSurface surface;
    if (kind == 0)
        cxtest::buildWithVertexGrips(surface,
                                     [](cx4::TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 100, 100); });
    else
        surface.readFromString(model(100).text);
    liftGrips(surface);
    // The check asks for an end condition on every border edge, as a user's model has.
    {
        cx4::TopologyManip manip(surface);
        cxtest::addBoundaryEndConditions(manip);
    }
    surface.writeToString(texts[kind]);
    return texts[kind];
}

void BM_TextToNurbs(benchmark::State& state)
{
    const std::string& text = roadText(state.range(0));
    const int32_t threads = cx4::setParallelThreads(1);
    // The calling thread's CPU time: on a loaded machine the wall clock says little.
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
    };
    std::array<double, 5> ms{};
    const auto lap = [&](std::size_t stage, double& since) {
        const double at = now();
        ms[stage] += at - since;
        since = at;
    };
    cx4::Print128 print;
    std::size_t regions = 0;
    for (auto _ : state) {
        double since = now();
        cx4::CorvexSurface surface;
        const cx4::ModelTextCheck check = cx4::readModelText(surface, text, true);
        if (!check.sound) {
            state.SkipWithError(check.problems.empty() ? "the model did not read" : check.problems[0].text.c_str());
            break;
        }
        lap(0, since);
        if (cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the update refused the model");
            break;
        }
        lap(1, since);
        cx4::getFacePatchLayouts(surface);
        lap(2, since);
        cx4::FnNurbs fn(&surface);
        regions = fn.update().size();
        lap(3, since);
        fn.buildSurfaces();
        lap(4, since);
        state.PauseTiming();
        cx4::Fingerprint f;
        addSurfaces(fn, f);
        print = f.print();
        state.ResumeTiming();
    }
    cx4::setParallelThreads(threads);
    static constexpr std::array<const char*, 5> names = {"readCheck_ms", "update_ms", "layouts_ms", "regions_ms",
                                                         "surfaces_ms"};
    for (std::size_t i = 0; i < names.size(); ++i)
        state.counters[names[i]] = benchmark::Counter(ms[i], benchmark::Counter::kAvgIterations);
    state.counters["regions"] = static_cast<double>(regions);
    labelWith(state, print);
}
BENCHMARK(BM_TextToNurbs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of the road: the text read and every grip's functions laid directly.
void BM_TextToNurbsFloor(benchmark::State& state)
{
    const std::string& text = roadText(state.range(0));
    cx4::sorted_vector<uint32_t> ring, region, support;
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        const cx4::FnGrip grips(surface);
        for (int32_t g = 0; g < grips.getGripCount(); ++g)
            cx4::buildGripElems(surface, static_cast<uint32_t>(g), ring, region, support);
    }
}
BENCHMARK(BM_TextToNurbsFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TriangleTorusRegionPrint(benchmark::State& state) { printRegions(state, triangleTorusText(state.range(0)), false); }
BENCHMARK(BM_TriangleTorusRegionPrint)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_StarGridRegionPrint(benchmark::State& state) { printRegions(state, model(state).text, true); }
BENCHMARK(BM_StarGridRegionPrint)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same print after each step of an edit session on the lifted star grid, each edit updated
// as the session would: what an update keeps from the one before must give what a fresh update
// gives, so this print holds a change to what is kept against the build before it.
void BM_StarGridEditSessionRegionPrint(benchmark::State& state)
{
    const Model& m = model(state);
    cx4::Print128 print;
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(m.text);
        liftGrips(surface);
        cx4::Fingerprint f;
        auto step = [&] {
            if (cx4::FnBFun(&surface).update() != 0)
                return false;
            addRegions(surface, f);
            return true;
        };
        const int32_t otherFace = m.subdividedFace + 7;
        bool sound = step();
        auto subdivide = [&](int32_t face) {
            auto manip = std::make_unique<cx4::TopologyManip>(surface);
            cx4::TopologyEditor(surface).subdivideFace(*manip, face);
            manip->commitStep();
            return manip;
        };
        changeColumn(surface, m, true);
        sound = sound && step();
        std::unique_ptr<cx4::TopologyManip> subdivision = subdivide(m.subdividedFace);
        sound = sound && step();
        moveGrip(surface, m, true);
        sound = sound && step();
        changeColumn(surface, m, false);
        sound = sound && step();
        subdivision->replay(false);
        sound = sound && step();
        subdivision->replay(true);
        sound = sound && step();
        std::unique_ptr<cx4::TopologyManip> second = subdivide(otherFace);
        sound = sound && step();
        changeColumn(surface, m, true);
        sound = sound && step();
        moveGrip(surface, m, false);
        sound = sound && step();
        if (!sound) {
            state.SkipWithError("an update refused an edit");
            return;
        }
        print = f.print();
    }
    labelWith(state, print);
}
BENCHMARK(BM_StarGridEditSessionRegionPrint)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
