// The validity check on a 500 x 500 grid with grips, the gate of every model read. Beside it,
// its peer: one bare pass over the link records that reads what the link pass of the check
// must read at least (Next, Prev and Opp of every link and their liveness). The check runs
// several such passes and a ring walk per vertex; it should stay within a small factor of it.
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Logging.h"
#include "grips/ExGrip.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

struct Grid {
    cx4::CorvexSurface surface;

    Grid()
    {
        cx4::TopologyManip manip(surface);
        cxtest::buildRegularGrid(manip, 500, 500);
        cxtest::addBoundaryEndConditions(manip);
        auto* grips = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (uint32_t v = 0; v < surface.verts().size(); ++v)
            grips->grips().createAt(v, {static_cast<double>(v % 501), static_cast<double>(v / 501), 0.0, 1.0});
    }
};

Grid& grid()
{
    static Grid g;
    return g;
}

void BM_CheckSurface(benchmark::State& state)
{
    const cx4::CorvexSurface& surface = grid().surface;
    if (!cx4::checkSurface(surface, cx4::noneStream))
        state.SkipWithError("the grid does not pass the check");
    for (auto _ : state)
        benchmark::DoNotOptimize(cx4::checkSurface(surface, cx4::noneStream));
    state.counters["links"] = static_cast<double>(surface.links().size());
}
BENCHMARK(BM_CheckSurface)->Unit(benchmark::kMillisecond);

void BM_PeerBareLinkPass(benchmark::State& state)
{
    const auto& links = grid().surface.links();
    for (auto _ : state) {
        int64_t live = 0;
        for (uint32_t i = 0; i < links.size(); ++i) {
            if (!links.isLive(i))
                continue;
            const auto& l = links[i];
            live += links.isLive(static_cast<uint32_t>(l.Next)) + links.isLive(static_cast<uint32_t>(l.Prev)) +
                    links.isLive(static_cast<uint32_t>(l.Opp));
        }
        benchmark::DoNotOptimize(live);
    }
}
BENCHMARK(BM_PeerBareLinkPass)->Unit(benchmark::kMillisecond);

} // namespace
