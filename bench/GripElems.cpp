// Grip element construction per grip: the regular route on a 64 x 64 grid of unit quads and the
// star-grip route at the centre of a valence-5 star patch of the same size, the star-region route
// on the grid with one non-uniform face (which sends every grip through its star region as
// patches), beside the peer in
// the same run: the grip support walk for the same grips, which the regular route runs once and
// then lays one Elem per cell. Each timed step also drops the grip's Elems again, so that the
// element table keeps its size.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "grips/ExGrip.h"
#include "navigation/GripSupport.h"
#include "patches/GripElems.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

enum class Route { Regular, StarGrip, StarRegion };

struct Scene {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    std::vector<uint32_t> grips;

    explicit Scene(Route route)
    {
        const bool star = route == Route::StarGrip;
        {
            cx4::TopologyManip manip(surface);
            mesh = star ? cxtest::buildStarPatch(manip, 5, 29) : cxtest::buildRegularGrid(manip, 64, 64);
            if (route == Route::StarRegion) {
                const int32_t f = mesh.face(0);
                manip.setFaceFlags(f, surface.faces()[static_cast<uint32_t>(f)].Flags | cx4::kFaceNunurbs);
                manip.commitStep();
            }
        }
        auto* ext = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
            ext->grips().createAt(it.index(), {0.0, 0.0, 0.0});
            grips.push_back(it.index());
        }
        cx4::requireBFunExtension(surface);
        for (const uint32_t grip : grips) {
            cx4::KnotVector knots;
            cx4::getGripKnots(surface, grip, knots);
        }
        if (star)
            grips = {static_cast<uint32_t>(mesh.vert(0))};
    }
};

Scene& scene(Route route)
{
    static Scene grid(Route::Regular);
    static Scene starPatch(Route::StarGrip);
    static Scene nonUniform(Route::StarRegion);
    return route == Route::StarGrip ? starPatch : (route == Route::StarRegion ? nonUniform : grid);
}

void runRoute(benchmark::State& state, Route route)
{
    Scene& s = scene(route);
    cx4::FnBFun fn(&s.surface);
    cx4::sorted_vector<uint32_t> ring, region, support;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t grip = s.grips[n++ % s.grips.size()];
        cx4::buildGripElems(s.surface, grip, ring, region, support);
        benchmark::DoNotOptimize(support.data());
        fn.removeGripElems(grip);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BuildGripElemsRegularRoute(benchmark::State& state) { runRoute(state, Route::Regular); }
BENCHMARK(BM_BuildGripElemsRegularRoute);

void BM_BuildGripElemsStarGripRoute(benchmark::State& state) { runRoute(state, Route::StarGrip); }
BENCHMARK(BM_BuildGripElemsStarGripRoute);

void BM_BuildGripElemsStarRegionRoute(benchmark::State& state) { runRoute(state, Route::StarRegion); }
BENCHMARK(BM_BuildGripElemsStarRegionRoute);

void BM_PeerGripSupportWalkPerGrip(benchmark::State& state)
{
    Scene& s = scene(Route::Regular);
    cx4::GripSupport support;
    std::size_t n = 0;
    for (auto _ : state) {
        cx4::computeGripSupport(s.surface, s.grips[n++ % s.grips.size()], support);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerGripSupportWalkPerGrip);

} // namespace
