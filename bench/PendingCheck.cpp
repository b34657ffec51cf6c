// The pending check of exact refinement over every grip of a 64 x 64 grid whose pieces all
// fit the mesh, beside its peer in the same run: reading each grip's knots and comparing them
// with its piece, the least any check must do. Both start from the same copy of the pieces.
#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "grips/ExGrip.h"
#include "refine/ExactInsertion.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int32_t kSize = 64;

struct Grid {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    cx4::ExactInsertion::PieceMap pieces;

    Grid()
    {
        {
            cx4::TopologyManip manip(surface);
            mesh = cxtest::buildRegularGrid(manip, kSize, kSize);
        }
        auto* ext = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
            ext->grips().createAt(it.index(), {0.0, 0.0, 0.0});
        cx4::requireBFunExtension(surface);
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
            cx4::BFun piece;
            cx4::getGripBFun(surface, it.index(), piece);
            pieces[static_cast<int32_t>(it.index())] = {piece};
        }
    }
};

Grid& grid()
{
    static Grid shared;
    return shared;
}

void BM_PendingCheck(benchmark::State& state)
{
    Grid& g = grid();
    cx4::ExactInsertion engine(&g.surface);
    for (auto _ : state) {
        engine.mPending = g.pieces;
        benchmark::DoNotOptimize(engine.checkPending());
        engine.mAccepted.clear();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.pieces.size()));
}
BENCHMARK(BM_PendingCheck)->Unit(benchmark::kMillisecond);

void BM_PlainKnotComparison(benchmark::State& state)
{
    Grid& g = grid();
    cx4::KnotVector knots;
    for (auto _ : state) {
        cx4::ExactInsertion::PieceMap copy = g.pieces;
        int32_t fitting = 0;
        for (const auto& [grip, list] : copy) {
            cx4::getGripKnots(g.surface, static_cast<uint32_t>(grip), knots);
            fitting += list.front().mKnots.equals(knots, g.surface.tolerance()) ? 1 : 0;
        }
        benchmark::DoNotOptimize(fitting);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.pieces.size()));
}
BENCHMARK(BM_PlainKnotComparison)->Unit(benchmark::kMillisecond);

} // namespace
