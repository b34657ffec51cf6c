// Bezier extraction of types 0 and 1 of the older mesh on a 104 x 104 grid of unequal columns and
// rows, every face at least three from the border (10,000 faces, the vertices two in and
// more): face maps filled with every placed vertex's blending function and published as
// knot grids. Beside it, in one run: the floor, the plain Boehm net of every term of every
// face (tests/fixtures/BoehmNet.h), and the current kernel's road on the same tensor grid,
// every face's patch layout laid again (getFacePatchLayouts).
// Stars are left out: their vertices need the vertex extraction worker, not built yet.
#include "fixtures/BoehmNet.h"
#include "fixtures/LegacyMeshes.h"
#include "fixtures/TensorGrid.h"

#include "extraction/BezierExtractor.h"
#include "extraction/SupportExtractor.h"
#include "legacy/Corvex.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/FnPatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kN = 106; // faces 3 .. 102 of each row: 100 x 100 extracted

std::vector<double> spacing(uint32_t n, double phase)
{
    std::vector<double> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(1.0 + 0.5 * std::sin(0.7 * i + phase));
    return out;
}

struct LegacyTensorGrid {
    cx::Corvex mesh = cxtest::buildLegacyGrid(kN, kN);
    std::vector<double> widths = spacing(kN, 0.0), heights = spacing(kN, 1.0);
    std::vector<double> X{0.0}, Y{0.0};
    std::set<uint32_t> vertices;
    std::vector<uint32_t> faces;

    LegacyTensorGrid()
    {
        mesh.mExtractionType = 0;
        for (uint32_t i = 0; i < kN; ++i) {
            X.push_back(X.back() + widths[i]);
            Y.push_back(Y.back() + heights[i]);
        }
        const auto at = [](uint32_t i, uint32_t j) { return j * (kN + 1) + i; };
        for (uint32_t j = 0; j <= kN; ++j)
            for (uint32_t i = 0; i <= kN; ++i) {
                if (i < kN)
                    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, at(i, j), at(i + 1, j)), widths[i]);
                if (j < kN)
                    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, at(i, j), at(i, j + 1)), heights[j]);
                if (i >= 2 && j >= 2 && i + 2 <= kN && j + 2 <= kN)
                    vertices.insert(at(i, j));
            }
        for (uint32_t j = 3; j + 3 < kN; ++j)
            for (uint32_t i = 3; i + 3 < kN; ++i)
                faces.push_back(j * kN + i);
    }
};

LegacyTensorGrid& legacyGrid()
{
    static LegacyTensorGrid grid;
    return grid;
}

void BM_ExtractType0(benchmark::State& state)
{
    LegacyTensorGrid& g = legacyGrid();
    for (auto _ : state) {
        cx::BezierExtractor extractor(g.mesh, 1);
        extractor.addFaces(g.vertices, g.faces);
    }
    state.counters["faces"] = static_cast<double>(g.faces.size());
}
BENCHMARK(BM_ExtractType0)->Unit(benchmark::kMillisecond);

void BM_ExtractType1(benchmark::State& state)
{
    LegacyTensorGrid& g = legacyGrid();
    g.mesh.mExtractionType = 1;
    for (auto _ : state) {
        cx::SupportExtractor extractor(g.mesh);
        extractor.runFaces(g.vertices, g.faces);
    }
    g.mesh.mExtractionType = 0;
    state.counters["faces"] = static_cast<double>(g.faces.size());
}
BENCHMARK(BM_ExtractType1)->Unit(benchmark::kMillisecond);

// The floor: per face the 16 terms' tensor Bezier blocks from Boehm's insertion, 1D nets
// computed once per vertex column and row span.
void BM_BoehmNetFloor(benchmark::State& state)
{
    LegacyTensorGrid& g = legacyGrid();
    const auto knot = [](const std::vector<double>& K, int i) {
        return i < 0 ? K.front() + i : i >= int(K.size()) ? K.back() + (i - int(K.size()) + 1) : K[std::size_t(i)];
    };
    double sum = 0.0;
    for (auto _ : state) {
        for (const uint32_t f : g.faces) {
            const int fi = int(f % kN), fj = int(f / kN);
            std::array<std::array<double, 4>, 4> alongX, alongY;
            for (int d = 0; d < 4; ++d) {
                const int vi = fi - 1 + d, vj = fj - 1 + d;
                alongX[d] = cxtest::boehmOrdinates({knot(g.X, vi - 2), knot(g.X, vi - 1), knot(g.X, vi), knot(g.X, vi + 1), knot(g.X, vi + 2)},
                                                   g.X[fi], g.X[fi + 1]);
                alongY[d] = cxtest::boehmOrdinates({knot(g.Y, vj - 2), knot(g.Y, vj - 1), knot(g.Y, vj), knot(g.Y, vj + 1), knot(g.Y, vj + 2)},
                                                   g.Y[fj], g.Y[fj + 1]);
            }
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b)
                    for (int k = 0; k < 16; ++k)
                        sum += alongX[a][k % 4] * alongY[b][k / 4];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["faces"] = static_cast<double>(g.faces.size());
}
BENCHMARK(BM_BoehmNetFloor)->Unit(benchmark::kMillisecond);

// The current kernel on a 100 x 100 tensor grid of the same spacing: every layout dropped
// (not timed) and laid again.
void BM_Cx4FacePatchLayouts(benchmark::State& state)
{
    static cxtest::TensorGrid grid(spacing(100, 0.0), spacing(100, 1.0));
    cx4::getFacePatchLayouts(grid.surface);
    for (auto _ : state) {
        state.PauseTiming();
        cx4::FnPatch patches(&grid.surface);
        for (int32_t f = 0; f < static_cast<int32_t>(grid.surface.faces().size()); ++f)
            if (const int32_t handle = patches.getFaceGrid(f).index(); handle != -1)
                patches.deleteGrid(handle);
        state.ResumeTiming();
        cx4::getFacePatchLayouts(grid.surface);
    }
    state.counters["faces"] = static_cast<double>(grid.surface.faces().size());
}
BENCHMARK(BM_Cx4FacePatchLayouts)->Unit(benchmark::kMillisecond);

} // namespace
