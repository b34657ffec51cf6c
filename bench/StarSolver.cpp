// The star solver on a valence-5 star: a cold solve (assembly and the sparse constrained
// least-squares solve) next to its peer, the same call answered from the star-solution cache,
// which must beat it by orders of magnitude. The mesh comes from the tests' mesh fixtures.
#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "navigation/VertCompass.h"
#include "patches/StarPieceGrid.h"
#include "patches/StarSolutionCache.h"
#include "patches/StarSolver.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Holds the surface, its grips and one prepared element per turn of the compass, so the timed
// loops below meet nothing but the solver and its cache.
struct StarWithElems {
    cx4::CorvexSurface surface;
    int32_t star = -1;

    explicit StarWithElems(int32_t valence)
    {
        cxtest::TestMesh mesh;
        {
            // The manip lives only inside this block: its step is committed and it is gone before
            // grips and elements are laid on the finished mesh.
            cx4::TopologyManip manip(surface);
            mesh = cxtest::buildStarPatch(manip, valence, 2);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        star = mesh.vert(0);
        cx4::FnBFun fn(&surface);
        cx4::VertCompass compass(&surface, star);
        // The compass advances together with n, so getFaceIndex(0) is read afresh at each link
        // around the star vertex.
        for (int32_t n = 0; n < compass.getLinkCount(); ++n, ++compass) {
            const uint32_t face = static_cast<uint32_t>(compass.getFaceIndex(0));
            const cx4::ElementIndex elem = fn.createElem(cx4::ElemOrigin{}, static_cast<uint32_t>(star), face).elem();
            cx4::prepareStarPieceGrid(surface, elem, star);
        }
    }
};

const std::vector<int32_t> kNoFaces;

void BM_StarSolveCold(benchmark::State& state)
{
    StarWithElems star(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        // Without this reset, rounds after the first could be answered from the cache. It runs
        // inside the timed loop, so its cost is part of the cold figure.
        cx4::StarSolutionCache::instance().reset();
        cx4::StarSolver solver(star.surface, static_cast<uint32_t>(star.star), star.star);
        benchmark::DoNotOptimize(solver.solve(kNoFaces, kNoFaces));
    }
    // The cache is one shared instance, so it is emptied to leave nothing of this star to the next
    // benchmark.
    cx4::StarSolutionCache::instance().reset();
}

void BM_StarSolveCached(benchmark::State& state)
{
    StarWithElems star(static_cast<int32_t>(state.range(0)));
    cx4::StarSolutionCache::instance().reset();
    // An untimed solve fills the cache. The loop then makes a fresh solver each round, so an
    // answer can only be reused through the shared cache, not through the solver object.
    cx4::StarSolver(star.surface, static_cast<uint32_t>(star.star), star.star).solve(kNoFaces, kNoFaces);
    for (auto _ : state) {
        cx4::StarSolver solver(star.surface, static_cast<uint32_t>(star.star), star.star);
        benchmark::DoNotOptimize(solver.solve(kNoFaces, kNoFaces));
    }
    cx4::StarSolutionCache::instance().reset();
}

} // namespace

BENCHMARK(BM_StarSolveCold)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarSolveCached)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);
