// Whole exact refinements: the n-gon route on a 32 x 32 grid with a T-junction and a
// pentagon, and the star route on a valence-5 star patch. Each run refines a fresh copy of
// the mesh (the copy is timed apart and reported beside, as the floor the refinement adds to).
#include "fixtures/TestMeshes.h"
#include "foundation/Exception.h"
#include "grips/GripTestSupport.h"
#include "navigation/MeshCollectors.h"
#include "refine/ExactInsertion.h"
#include "repair/FnGuarantee.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::string gridText()
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildTJunctionPentagonGrid(manip, 32);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    std::string text;
    surface.writeToString(text);
    return text;
}

std::string starText()
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildStarPatch(manip, 5, 3);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    std::string text;
    surface.writeToString(text);
    return text;
}

// The n-gon route of the refinement entry: expand the n-gons, refine, flush.
void refineNGons(cx4::CorvexSurface& surface, cx4::TopologyManip& manip)
{
    cx4::ExactInsertion engine(&surface);
    std::vector<int32_t> ngons;
    cx4::FnGuarantee(surface).collectNGonFaces(ngons);
    std::set<int32_t> pending;
    engine.disableSymmetry(manip);
    engine.expandPendingFaces({ngons.begin(), ngons.end()}, pending);
    if (!pending.empty())
        engine.refineFaces(manip, pending);
    engine.flushPlans(manip, true);
}

// The star route: one star pass, then the flush.
void refineStars(cx4::CorvexSurface& surface, cx4::TopologyManip& manip)
{
    cx4::ExactInsertion engine(&surface);
    std::set<int32_t> stars;
    cx4::collectStarVerts(surface, stars, false);
    engine.runStarPass(manip, stars, false);
    engine.flushPlans(manip, true);
}

template <void (*Refine)(cx4::CorvexSurface&, cx4::TopologyManip&)>
void runRefinement(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        cx4::TopologyManip manip{surface};
        try {
            Refine(surface, manip);
        } catch (const cxex& e) {
            state.SkipWithError(e.getMessage().c_str());
            break;
        }
        benchmark::DoNotOptimize(surface.verts().size());
    }
}

void copyOnly(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        benchmark::DoNotOptimize(surface.verts().size());
    }
}

void BM_RefineTJunctionPentagonGrid32(benchmark::State& state)
{
    static const std::string text = gridText();
    runRefinement<refineNGons>(state, text);
}
void BM_CopyTJunctionPentagonGrid32(benchmark::State& state)
{
    static const std::string text = gridText();
    copyOnly(state, text);
}
void BM_RefineStarPatch5(benchmark::State& state)
{
    static const std::string text = starText();
    runRefinement<refineStars>(state, text);
}
void BM_CopyStarPatch5(benchmark::State& state)
{
    static const std::string text = starText();
    copyOnly(state, text);
}

BENCHMARK(BM_RefineTJunctionPentagonGrid32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTJunctionPentagonGrid32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineStarPatch5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStarPatch5)->Unit(benchmark::kMillisecond);

} // namespace
