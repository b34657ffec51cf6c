// The update of a grid whose T-junction extensions cross: every fourth face both ways of a
// side x side grid subdivided, so each subdivided face's four T-junctions meet at its centre
// and the update extends them on its scratch copy. Beside it, in the same run, the peer: the
// same faces cut in two, whose T-junctions' extensions meet nowhere (the update lays the
// mesh's own functions directly), and the search for crossing extensions alone.
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "refine/TopologyEditor.h"
#include "repair/TJunctionExtensions.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>

namespace {

// The model text of the grid with its faces subdivided (or cut in two), built once per size.
const std::string& modelText(int64_t side, bool subdivided)
{
    static std::map<std::pair<int64_t, bool>, std::string> texts;
    std::string& text = texts[{side, subdivided}];
    if (!text.empty())
        return text;
    cx4::CorvexSurface surface;
    const auto n = static_cast<int32_t>(side);
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(surface, [n](cx4::TopologyManip& manip) { return cxtest::buildRegularGrid(manip, n, n); });
    cx4::TopologyManip manip(surface);
    cx4::TopologyEditor editor(surface);
    for (int32_t j = 2; j + 2 < n; j += 4)
        for (int32_t i = 2; i + 2 < n; i += 4) {
            if (subdivided) {
                editor.subdivideFace(manip, mesh.gridFace(i, j));
                continue;
            }
            const auto side = [&](int32_t row) {
                const int32_t edge = mesh.edge(mesh.gridVertNumber(i, row), mesh.gridVertNumber(i + 1, row));
                return editor.splitEdge(manip, edge, -1.0, -1.0).index();
            };
            int32_t bottom = side(j);
            int32_t top = side(j + 1);
            editor.connectVerts(manip, bottom, top, mesh.gridFace(i, j), -1.0);
        }
    manip.commitStep();
    surface.writeToString(text);
    return text;
}

void readAndUpdate(benchmark::State& state, bool subdivided)
{
    const std::string& text = modelText(state.range(0), subdivided);
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        if (cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the update refused the model");
            break;
        }
    }
}

void BM_ReadAndUpdateSubdividedFaces(benchmark::State& state) { readAndUpdate(state, true); }
BENCHMARK(BM_ReadAndUpdateSubdividedFaces)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The peer: as many T-junction faces, cut in two, laid directly.
void BM_ReadAndUpdateCutFaces(benchmark::State& state) { readAndUpdate(state, false); }
BENCHMARK(BM_ReadAndUpdateCutFaces)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_FindCrossingTJunctions(benchmark::State& state)
{
    cx4::CorvexSurface surface;
    surface.readFromString(modelText(state.range(0), true));
    std::set<int32_t> crossing;
    for (auto _ : state) {
        cx4::findCrossingTJunctions(surface, crossing);
        benchmark::DoNotOptimize(crossing.size());
    }
}
BENCHMARK(BM_FindCrossingTJunctions)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
