// Bezier extraction of types 0 and 1 of the older mesh, beside the current kernel's road and
// a plain floor, on two grids of unequal columns and rows read as headerless old model text
// (the reader closes each with its virtual ring):
// - Plain: 106 x 106 faces, the 100 x 100 three from the border extracted by the vertices two
//   in and more.
// - Stars: 100 x 100 faces, four edges turned (two valence-3 and two valence-5 stars each,
//   where the grid is unit spaced), every face and vertex extracted.
// - Caps: 100 x 100 faces, 25 edges turned (100 stars in unit-spaced bands), every face and
//   vertex extracted by type 1 with and without caps, the cap cache cold (cleared each
//   iteration) and warm. A turned edge's four stars lie on each other's spokes: none is cached,
//   so cold and warm time the joint fit alike.
// - Isolated caps: 96 stars each alone in its mesh (valences 3, 5, 6; sectors of 4 x 4 faces;
//   each mesh's intervals scaled, 7,168 faces in all), the same three ways: cold, one miss
//   per valence and hits after; warm, hits only.
// Beside them in one run: the floor, the plain Boehm net of every term of every face of the
// tensor grid (tests/fixtures/BoehmNet.h), and the current kernel's road on the same mesh
// converted from the text, every face's patch layout laid again (getFacePatchLayouts).
#include "fixtures/BoehmNet.h"
#include "fixtures/LegacyMeshes.h"

#include "extraction/BezierExtractor.h"
#include "extraction/CapCache.h"
#include "extraction/SupportExtractor.h"
#include "legacy/Corvex.h"
#include "legacy/OldTextReport.h"
#include "legacy/SurfaceConversion.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/FnPatch.h"
#include "surface/CorvexSurface.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

std::vector<double> spacing(uint32_t n, double phase)
{
    std::vector<double> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(1.0 + 0.5 * std::sin(0.7 * i + phase));
    return out;
}

struct BenchMesh {
    uint32_t n = 0;
    std::vector<double> widths, heights, X{0.0}, Y{0.0};
    cx::Corvex mesh;
    std::set<uint32_t> vertices;
    std::vector<uint32_t> faces;
    cx4::CorvexSurface surface;
    uint32_t starCount = 0;

    // starKind: 0 none, 1 four turned edges, 2 twenty-five.
    BenchMesh(uint32_t size, int64_t starKind)
        : n(size)
        , widths(spacing(size, 0.0))
        , heights(spacing(size, 1.0))
    {
        // Each turned edge joins (i, j) to (i + 2, j + 1) across faces (i, j) and (i + 1, j),
        // which needs unit columns i, i + 1 and row j.
        std::vector<std::array<uint32_t, 2>> turns;
        const bool stars = starKind != 0;
        if (starKind == 1)
            turns = {{20, 20}, {70, 25}, {30, 75}, {75, 70}};
        if (starKind == 2) {
            for (uint32_t a = 0; a < 5; ++a)
                for (uint32_t b = 0; b < 5; ++b)
                    turns.push_back({20 * a + 8, 20 * b + 8});
            for (const auto& [i, j] : turns) {
                for (uint32_t k = i - 4; k <= i + 5; ++k)
                    widths[k] = 1.0;
                for (uint32_t k = j - 4; k <= j + 4; ++k)
                    heights[k] = 1.0;
            }
        }
        for (const auto& [i, j] : turns)
            widths[i] = widths[i + 1] = heights[j] = 1.0;
        for (uint32_t i = 0; i < n; ++i) {
            X.push_back(X.back() + widths[i]);
            Y.push_back(Y.back() + heights[i]);
        }
        const auto at = [&](uint32_t i, uint32_t j) { return j * (n + 1) + i + 1; };
        std::ostringstream text;
        for (uint32_t j = 0; j <= n; ++j)
            for (uint32_t i = 0; i <= n; ++i)
                text << "v " << X[i] << ' ' << Y[j] << ' ' << std::sin(0.3 * i) * std::cos(0.2 * j) << '\n';
        text << "kl";
        for (const double w : widths)
            text << ' ' << w;
        for (const double h : heights)
            text << ' ' << h;
        text << '\n';
        // Edge k of a face runs from corner k - 1 to corner k; interval 0 is the unit (the turned
        // edges), 1 + i column i's width, 1 + n + j row j's height.
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t w = 1 + i, h = 1 + n + j;
                bool turned = false, second = false;
                for (const auto& [ti, tj] : turns) {
                    turned |= tj == j && ti == i;
                    second |= tj == j && ti + 1 == i;
                }
                if (turned) {
                    text << "f " << at(i, j) << ' ' << at(i + 1, j) << ' ' << at(i + 2, j) << ' ' << at(i + 2, j + 1)
                         << "\nki -1 0 " << w << ' ' << w + 1 << ' ' << h << '\n';
                } else if (second) {
                    text << "f " << at(i - 1, j) << ' ' << at(i + 1, j + 1) << ' ' << at(i, j + 1) << ' '
                         << at(i - 1, j + 1) << "\nki -1 " << h << " 0 " << w << ' ' << w - 1 << '\n';
                } else {
                    text << "f " << at(i, j) << ' ' << at(i + 1, j) << ' ' << at(i + 1, j + 1) << ' ' << at(i, j + 1)
                         << "\nki -1 " << h << ' ' << w << ' ' << h << ' ' << w << '\n';
                }
            }
        cx::OldTextReport report;
        std::istringstream is(text.str());
        if (!mesh.readText(is, report))
            throw std::runtime_error("bench grid not read: " + mesh.buildError());
        cx::convertToSurface(surface, mesh);
        for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
            starCount += mesh.isStarVertex(v) ? 1 : 0;
        const uint32_t border = stars ? 0 : 3;
        for (uint32_t j = border; j + border < n; ++j)
            for (uint32_t i = border; i + border < n; ++i)
                faces.push_back(j * n + i);
        for (uint32_t j = border ? 2 : 0; j + (border ? 2 : 0) <= n; ++j)
            for (uint32_t i = border ? 2 : 0; i + (border ? 2 : 0) <= n; ++i)
                vertices.insert(at(i, j) - 1);
    }
};

BenchMesh& benchMesh(int64_t stars)
{
    static std::unique_ptr<BenchMesh> meshes[3];
    if (!meshes[stars])
        meshes[stars] = std::make_unique<BenchMesh>(stars ? 100 : 106, stars);
    return *meshes[stars];
}

void BM_ExtractType0(benchmark::State& state)
{
    BenchMesh& g = benchMesh(state.range(0));
    g.mesh.mExtractionType = 0;
    for (auto _ : state) {
        cx::BezierExtractor extractor(g.mesh, 1);
        extractor.addFaces(g.vertices, g.faces);
    }
    state.counters["faces"] = static_cast<double>(g.faces.size());
    state.counters["stars"] = g.starCount;
}
BENCHMARK(BM_ExtractType0)->ArgName("stars")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExtractType1(benchmark::State& state)
{
    BenchMesh& g = benchMesh(state.range(0));
    g.mesh.mExtractionType = 1;
    for (auto _ : state) {
        cx::SupportExtractor extractor(g.mesh);
        extractor.runFaces(g.vertices, g.faces);
    }
    g.mesh.mExtractionType = 0;
    state.counters["faces"] = static_cast<double>(g.faces.size());
}
BENCHMARK(BM_ExtractType1)->ArgName("stars")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Type 1 on the mesh of 100 stars: caps off (its floor), caps with the cache cleared before
// each run, caps with the cache filled by the run before.
void BM_ExtractType1Caps(benchmark::State& state)
{
    BenchMesh& g = benchMesh(2);
    const int64_t mode = state.range(0);
    g.mesh.mExtractionType = 1;
    g.mesh.mBuildCaps = mode != 0;
    cx::CapCache::resetForTesting();
    if (mode == 2)
        cx::SupportExtractor(g.mesh).runFaces(g.vertices, g.faces);
    for (auto _ : state) {
        if (mode == 1) {
            state.PauseTiming();
            cx::CapCache::resetForTesting();
            state.ResumeTiming();
        }
        cx::SupportExtractor extractor(g.mesh);
        extractor.runFaces(g.vertices, g.faces);
    }
    g.mesh.mExtractionType = 0;
    g.mesh.mBuildCaps = true;
    state.counters["faces"] = static_cast<double>(g.faces.size());
    state.counters["stars"] = g.starCount;
    state.counters["cached"] = static_cast<double>(cx::CapCache::entries().size());
}
BENCHMARK(BM_ExtractType1Caps)->ArgName("caps_off_cold_warm")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Type 1 on 96 meshes of one star each: caps off (the floor), cache cleared before each run,
// cache filled by the run before.
void BM_ExtractType1CapsIsolated(benchmark::State& state)
{
    static const std::vector<cx::Corvex> stars = [] {
        std::vector<cx::Corvex> out;
        for (uint32_t k = 0; k < 96; ++k) {
            cx::Corvex mesh = cxtest::buildLegacyStar({k % 3 == 0 ? 3u : k % 3 == 1 ? 5u : 6u, 4});
            for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
                cxtest::setLegacyInterval(mesh, e, 1.0 + 0.25 * (k % 5));
            if (!mesh.buildVirtualBorder(1.0 + 0.25 * (k % 5)))
                throw std::runtime_error("bench star not closed");
            out.push_back(std::move(mesh));
        }
        return out;
    }();
    std::vector<cx::Corvex> meshes = stars;
    const int64_t mode = state.range(0);
    for (cx::Corvex& mesh : meshes)
        mesh.mBuildCaps = mode != 0;
    cx::CapCache::resetForTesting();
    if (mode == 2)
        for (cx::Corvex& mesh : meshes)
            cx::SupportExtractor(mesh).runAll();
    uint32_t faces = 0;
    for (const cx::Corvex& mesh : meshes)
        for (uint32_t f = 0; f < mesh.faceCount(); ++f)
            faces += mesh.isFaceValid(f) && !mesh.face(f).isVirtual() ? 1 : 0;
    for (auto _ : state) {
        if (mode == 1) {
            state.PauseTiming();
            cx::CapCache::resetForTesting();
            state.ResumeTiming();
        }
        for (cx::Corvex& mesh : meshes)
            cx::SupportExtractor(mesh).runAll();
    }
    state.counters["faces"] = faces;
    state.counters["stars"] = static_cast<double>(meshes.size());
    state.counters["cached"] = static_cast<double>(cx::CapCache::entries().size());
}
BENCHMARK(BM_ExtractType1CapsIsolated)->ArgName("caps_off_cold_warm")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The floor: per face the 16 terms' tensor Bezier blocks from Boehm's insertion, 1D nets
// computed once per vertex column and row span (the turned edges taken as grid faces).
void BM_BoehmNetFloor(benchmark::State& state)
{
    BenchMesh& g = benchMesh(state.range(0));
    const auto knot = [](const std::vector<double>& K, int i) {
        return i < 0 ? K.front() + i : i >= int(K.size()) ? K.back() + (i - int(K.size()) + 1) : K[std::size_t(i)];
    };
    const int n = int(g.n);
    double sum = 0.0;
    for (auto _ : state) {
        for (const uint32_t f : g.faces) {
            const int fi = int(f) % n, fj = int(f) / n;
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
BENCHMARK(BM_BoehmNetFloor)->ArgName("stars")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The current kernel on the same mesh converted from its text: every layout dropped (not
// timed) and laid again, all faces.
void BM_Cx4FacePatchLayouts(benchmark::State& state)
{
    BenchMesh& g = benchMesh(state.range(0));
    cx4::getFacePatchLayouts(g.surface);
    for (auto _ : state) {
        state.PauseTiming();
        cx4::FnPatch patches(&g.surface);
        for (int32_t f = 0; f < static_cast<int32_t>(g.surface.faces().size()); ++f)
            if (const int32_t handle = patches.getFaceGrid(f).index(); handle != -1)
                patches.deleteGrid(handle);
        state.ResumeTiming();
        cx4::getFacePatchLayouts(g.surface);
    }
    state.counters["faces"] = static_cast<double>(g.surface.faces().size());
}
BENCHMARK(BM_Cx4FacePatchLayouts)->ArgName("stars")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
