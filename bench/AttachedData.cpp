// The cost of attached data: reading and writing a 100 x 100 grid (10,000 faces) whose every
// face corner has a UV, every edge a user knot and a set that holds every edge, beside the same
// grid without those lines (the floor, per line); subdividing 1,000 of its faces with and
// without them (the goal: within twice the plain time); and the same at 200 x 200 (40,000
// faces), where everything should take about four times the 10,000-face time (goal: within
// five).
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "grips/ExGeometrySet.h"
#include "grips/ExUserKnots.h"
#include "grips/FnUV.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

struct Texts {
    std::string plain;
    std::string attached;
};

// The side x side grid as text, without and with the attached lines; built once per side.
const Texts& texts(int64_t side)
{
    static std::map<int64_t, Texts> made;
    auto found = made.find(side);
    if (found != made.end())
        return found->second;
    Texts& t = made[side];
    cx4::CorvexSurface s;
    cxtest::buildWithVertexGrips(s, [&](cx4::TopologyManip& manip) {
        return cxtest::buildRegularGrid(manip, static_cast<int32_t>(side), static_cast<int32_t>(side));
    });
    s.writeToString(t.plain);

    cx4::TopologyManip manip(s);
    manip.createExtension(cx4::ExUserKnots::kTypeId);
    manip.createExtension(cx4::ExGeometrySet::kTypeId);
    cx4::ExUserKnots& knots = *cx4::findUserKnots(s);
    cx4::ExGeometrySet& sets = *cx4::findGeometrySets(s);
    sets.addSetByName("every edge", cx4::EDGE_INDEX_TYPE);
    for (uint32_t e = 0; e < s.edges().size(); ++e) {
        knots.setUserKnot(manip, static_cast<int32_t>(e), 1.0);
        sets.addMember(1, {static_cast<int32_t>(e), cx4::EDGE_INDEX_TYPE});
    }
    cx4::FnUV uv(s);
    for (uint32_t l = 0; l < s.links().size(); ++l) {
        if (s.links()[l].Face == -1)
            continue;
        const int32_t v = s.links()[l].Vert;
        uv.setLinkUV(manip, static_cast<int32_t>(l), uv.createUV(manip, {double(v % 97), double(v / 97)}));
    }
    manip.commitStep();
    s.writeToString(t.attached);
    return t;
}

int64_t lineCount(const std::string& text)
{
    int64_t lines = 0;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

void read(benchmark::State& state, bool attached)
{
    const std::string& text = attached ? texts(state.range(0)).attached : texts(state.range(0)).plain;
    for (auto _ : state) {
        cx4::CorvexSurface s;
        benchmark::DoNotOptimize(s.readFromString(text));
    }
    state.SetItemsProcessed(state.iterations() * lineCount(text)); // per line
}

void write(benchmark::State& state, bool attached)
{
    const std::string& text = attached ? texts(state.range(0)).attached : texts(state.range(0)).plain;
    cx4::CorvexSurface s;
    s.readFromString(text);
    std::string out;
    for (auto _ : state) {
        out.clear();
        s.writeToString(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * lineCount(text));
}

// 1,000 faces spread over the grid subdivided in one step, then taken back.
void subdivide(benchmark::State& state, bool attached)
{
    const std::string& text = attached ? texts(state.range(0)).attached : texts(state.range(0)).plain;
    cx4::CorvexSurface s;
    s.readFromString(text);
    std::set<int32_t> faces;
    const int32_t count = static_cast<int32_t>(s.faces().size());
    for (int32_t f = 0; f < count && faces.size() < 1000; f += count / 1000)
        faces.insert(f);
    for (auto _ : state) {
        cx4::TopologyManip manip(s);
        cx4::TopologyEditor(s).subdivideFaces(manip, faces);
        manip.commitStep();
        state.PauseTiming();
        manip.replay(false);
        state.ResumeTiming();
    }
}

void BM_ReadPlain(benchmark::State& state) { read(state, false); }
void BM_ReadAttached(benchmark::State& state) { read(state, true); }
void BM_WritePlain(benchmark::State& state) { write(state, false); }
void BM_WriteAttached(benchmark::State& state) { write(state, true); }
void BM_SubdividePlain(benchmark::State& state) { subdivide(state, false); }
void BM_SubdivideAttached(benchmark::State& state) { subdivide(state, true); }

BENCHMARK(BM_ReadPlain)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAttached)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePlain)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAttached)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubdividePlain)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubdivideAttached)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
