// Handle queries in a tessellation loop: a 16 x 16 face grid of bicubic point patches sampled
// at 64 x 64 parameters through cx4::PatchGridHandle::evaluateAt (cell search by the knots,
// change-counter test, unaligned coefficient reads), beside the plain formula: the same
// samples evaluated straight from one aligned array of control points per patch.
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using Point4 = cx4::Point<3, double, 1>;
constexpr int kCells = 16;
constexpr int kSamples = 64;

// Each random point goes both into the grid's patch and into plain, so the two evaluation
// benchmarks sample the same surface. Any change to the order of the loops must keep cell (c, r)
// at plain[(r * 16 + c) * 16].
struct Scene {
    cx4::CorvexSurface surface;
    int32_t grid = -1;
    std::vector<Point4> plain; // 16 points per cell, cell-major

    Scene()
    {
        cx4::FnPatch fn(&surface);
        grid = fn.createGrid().index();
        // The bound is inclusive: 17 knots at 0 to 16 in each direction bound 16 cells of width 1.
        // The plain benchmark relies on this spacing to find a cell by truncation.
        for (int i = 0; i <= kCells; ++i) {
            fn.insertGridKnot(grid, 1, i, 1e-9);
            fn.insertGridKnot(grid, 2, i, 1e-9);
        }
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> coord(-1, 1);
        for (int r = 0; r < kCells; ++r)
            for (int c = 0; c < kCells; ++c) {
                const int32_t p = fn.createPatch(0x40004, 4).index();
                fn.setGridCell(grid, c, r, p);
                for (int k = 0; k < 16; ++k) {
                    const Point4 q{coord(rng), coord(rng), coord(rng), 1.0};
                    fn.setPatchPoint(p, k, q);
                    plain.push_back(q);
                }
            }
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// Works in place and destroys p, so callers pass a scratch copy. Going up in i is essential, as
// p[i + 1] must still hold the previous level's value. With x = 0.5 and coordinates 0, 1, 2, 3 the
// levels give 0.5, 1.5, 2.5, then 1, 2, then 1.5.
Point4 casteljau4(Point4* p, double x)
{
    for (int level = 3; level > 0; --level)
        for (int i = 0; i < level; ++i) {
            p[i].x += (p[i + 1].x - p[i].x) * x;
            p[i].y += (p[i + 1].y - p[i].y) * x;
            p[i].z += (p[i + 1].z - p[i].z) * x;
            p[i].w += (p[i + 1].w - p[i].w) * x;
        }
    return p[0];
}

void BM_GridHandleEvaluateAt(benchmark::State& state)
{
    Scene& s = scene();
    const cx4::PatchGridHandle grid(&s.surface, s.grid);
    // The step is 16 / 64 = 0.25, and the half-step offset puts samples at 0.125 to 15.875, four
    // per cell and direction, never on a knot.
    const double step = double(kCells) / kSamples;
    for (auto _ : state) {
        double sum = 0;
        for (int j = 0; j < kSamples; ++j)
            for (int i = 0; i < kSamples; ++i)
                sum += grid.evaluateAt((i + 0.5) * step, (j + 0.5) * step, 1e-9).x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples * kSamples);
}
BENCHMARK(BM_GridHandleEvaluateAt);

// The peer: the cell from the parameter by division, points from an aligned array.
void BM_PlainArrayEvaluate(benchmark::State& state)
{
    Scene& s = scene();
    const double step = double(kCells) / kSamples;
    for (auto _ : state) {
        double sum = 0;
        for (int j = 0; j < kSamples; ++j)
            for (int i = 0; i < kSamples; ++i) {
                const double u = (i + 0.5) * step, v = (j + 0.5) * step;
                // Truncation gives the cell because knots are the integers from 0: u = 5.375 gives
                // c = 5 and local parameter 0.375.
                const int c = static_cast<int>(u), r = static_cast<int>(v);
                const Point4* cp = &s.plain[static_cast<size_t>(r * kCells + c) * 16];
                Point4 row[4], col[4];
                for (int t = 0; t < 4; ++t) {
                    for (int k = 0; k < 4; ++k)
                        row[k] = cp[t * 4 + k];
                    // Each row of four collapses along u, then the four results along v. All
                    // weights are 1, so x needs no division by w.
                    col[t] = casteljau4(row, u - c);
                }
                sum += casteljau4(col, v - r).x;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples * kSamples);
}
BENCHMARK(BM_PlainArrayEvaluate);

void BM_IteratorWalk(benchmark::State& state)
{
    // No item count is set here, so the reported time is for one whole walk.
    Scene& s = scene();
    for (auto _ : state) {
        int64_t n = 0;
        for (cx4::PatchGridIterator it(&s.surface, s.grid); !it.atEnd(); ++it)
            n += it.patch().getPointCount();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_IteratorWalk);

} // namespace
