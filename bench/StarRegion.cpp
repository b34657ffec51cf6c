// Star-region construction per grip (spokes, knot lines, cells grown over the support and
// merged) on a 64 x 64 grid of unit quads with one non-uniform face in the middle, beside its
// peer in the same run: the grip support walk for the same grips, which visits the same faces
// without drawing spokes, cutting faces into pieces or filling cells. The region must stay
// within a small multiple of the walk (about 4x when it was written).
#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "grips/ExGrip.h"
#include "navigation/GripSupport.h"
#include "patches/StarRegion.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t kSize = 64;

struct Grid {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    std::vector<uint32_t> grips;

    Grid()
    {
        {
            cx4::TopologyManip manip(surface);
            cxtest::MeshLayout layout = cxtest::gridLayout(kSize, kSize);
            layout.faces[static_cast<std::size_t>(kSize / 2 * kSize + kSize / 2)].flags = cx4::kFaceNunurbs;
            mesh = cxtest::buildMesh(manip, layout);
        }
        auto* ext = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
            ext->grips().createAt(it.index(), {0.0, 0.0, 0.0});
            grips.push_back(it.index());
        }
        cx4::requireBFunExtension(surface);
        // Knots cached once, as the element construction finds them.
        for (const uint32_t grip : grips) {
            cx4::KnotVector knots;
            cx4::getGripKnots(surface, grip, knots);
        }
    }
};

Grid& grid()
{
    static Grid shared;
    return shared;
}

void BM_StarRegionPerGrip(benchmark::State& state)
{
    Grid& g = grid();
    std::size_t n = 0;
    for (auto _ : state) {
        const cx4::StarRegion region(g.surface, g.grips[n++ % g.grips.size()]);
        benchmark::DoNotOptimize(region.mKnotsS.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StarRegionPerGrip);

void BM_PeerGripSupportWalkPerGrip(benchmark::State& state)
{
    Grid& g = grid();
    cx4::GripSupport support;
    std::size_t n = 0;
    for (auto _ : state) {
        cx4::computeGripSupport(g.surface, g.grips[n++ % g.grips.size()], support);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerGripSupportWalkPerGrip);

} // namespace
