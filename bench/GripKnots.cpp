// Knot inference per grip and the grip support walk on a 200 x 200 grid of quads whose rows
// and columns have varied intervals. Beside each, its peer in the same run: knot inference
// beside the plain read of the eight edge intervals by following links (the least any
// inference must do), and the support walk beside the brute-force scan of every face's box
// against the support box, which needs global knot coordinates that only a grid has and grows
// with the face count, while the walk's cost stays with the support: at 200 x 200 the walk
// must come under the scan.
#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "grips/ExGrip.h"
#include "navigation/GripSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t kSize = 200;

struct Grid {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    std::vector<uint32_t> grips; // interior grips, in a scattered order
    std::vector<double> X, Y;    // global knot coordinates of the columns and rows

    Grid()
    {
        {
            cx4::TopologyManip manip(surface);
            mesh = cxtest::buildRegularGrid(manip, kSize, kSize);
        }
        // Column and row i get 1, 1.25 or 1.5, written straight into the edges: recording
        // 80 000 interval edits would only slow the set-up.
        X.assign(kSize + 1, 0.0);
        Y.assign(kSize + 1, 0.0);
        for (int32_t i = 0; i < kSize; ++i) {
            const double d = 1.0 + 0.25 * (i % 3);
            X[i + 1] = X[i] + d;
            Y[i + 1] = Y[i] + d;
            for (int32_t j = 0; j <= kSize; ++j) {
                const int32_t across = mesh.edge(j * (kSize + 1) + i, j * (kSize + 1) + i + 1);
                const int32_t up = mesh.edge(i * (kSize + 1) + j, (i + 1) * (kSize + 1) + j);
                surface.edges()[static_cast<uint32_t>(across)].KnotInterval = d;
                surface.edges()[static_cast<uint32_t>(up)].KnotInterval = d;
            }
        }
        surface.touch();
        auto* ext = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
            ext->grips().createAt(it.index(), {0.0, 0.0, 0.0});
        for (int32_t k = 0; k < 4096; ++k) {
            const int32_t i = 3 + (k * 37) % (kSize - 6);
            const int32_t j = 3 + (k * 61) % (kSize - 6);
            grips.push_back(static_cast<uint32_t>(mesh.vert(j * (kSize + 1) + i)));
        }
        cx4::requireBFunExtension(surface);
    }
};

Grid& grid()
{
    static Grid shared;
    return shared;
}

void BM_InferKnotsPerGrip(benchmark::State& state)
{
    Grid& g = grid();
    cx4::KnotVector knots;
    std::size_t n = 0;
    for (int warm = 0; warm < 64; ++warm)
        cx4::computeGripKnots(g.surface, g.grips[n++ % g.grips.size()], knots, false);
    for (auto _ : state) {
        cx4::computeGripKnots(g.surface, g.grips[n++ % g.grips.size()], knots, false);
        benchmark::DoNotOptimize(knots.mIntervals.data());
    }
}

// Peer: the eight intervals of a regular grid read by following links, two edges each way.
void BM_ReadEightIntervalsByLinks(benchmark::State& state)
{
    Grid& g = grid();
    const auto& links = g.surface.links();
    const auto& edges = g.surface.edges();
    double sum = 0.0;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t v = g.grips[n++ % g.grips.size()];
        int32_t l = g.surface.verts()[v].OrientLink;
        for (int32_t d = 0; d < 4; ++d) {
            const cx4::LinkData& first = links[static_cast<uint32_t>(l)];
            sum += edges[static_cast<uint32_t>(first.Edge)].KnotInterval;
            // Straight on: Next, then across and Next again.
            const cx4::LinkData& on = links[static_cast<uint32_t>(links[static_cast<uint32_t>(first.Next)].Opp)];
            sum += edges[static_cast<uint32_t>(links[static_cast<uint32_t>(on.Next)].Edge)].KnotInterval;
            l = links[static_cast<uint32_t>(first.Prev)].Opp;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SupportWalkPerGrip(benchmark::State& state)
{
    Grid& g = grid();
    cx4::GripSupport support;
    std::size_t n = 0;
    for (int warm = 0; warm < 64; ++warm)
        cx4::computeGripSupport(g.surface, g.grips[n++ % g.grips.size()], support);
    for (auto _ : state) {
        cx4::computeGripSupport(g.surface, g.grips[n++ % g.grips.size()], support);
        benchmark::DoNotOptimize(support.mFaceCells.size());
    }
}

// Peer: every face's global box tested against the grip's support box.
void BM_ScanEveryFaceBox(benchmark::State& state)
{
    Grid& g = grid();
    std::size_t n = 0;
    int32_t hits = 0;
    for (auto _ : state) {
        const uint32_t k = static_cast<uint32_t>(n++ % g.grips.size());
        const int32_t gi = 3 + static_cast<int32_t>(k * 37) % (kSize - 6);
        const int32_t gj = 3 + static_cast<int32_t>(k * 61) % (kSize - 6);
        const double s0 = g.X[gi - 2], s1 = g.X[gi + 2], t0 = g.Y[gj - 2], t1 = g.Y[gj + 2];
        for (int32_t b = 0; b < kSize; ++b)
            for (int32_t a = 0; a < kSize; ++a)
                hits += (g.X[a + 1] > s0 && g.X[a] < s1 && g.Y[b + 1] > t0 && g.Y[b] < t1) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(BM_InferKnotsPerGrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadEightIntervalsByLinks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SupportWalkPerGrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanEveryFaceBox)->Unit(benchmark::kMicrosecond);

} // namespace
