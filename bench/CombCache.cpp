// The combination cache filled for every face, edge position and grip of a 64 x 64 grid with
// varied intervals and of a valence-5 star patch, and lookups in the frozen cache. Beside the
// fill, its peer in the same run: the plain tensor formula for the grid's face points from the
// known row and column intervals, the least any face rule must do; beside the frozen lookups,
// the map lookup they stand on.
#include "cx4/Point"
#include "fixtures/TestMeshes.h"
#include "grips/ExGrip.h"
#include "refine/CombCache.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kSize = 64;

struct Mesh {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    std::vector<double> d; // interval of column i and of row i

    explicit Mesh(bool star)
    {
        {
            cx4::TopologyManip manip(surface);
            mesh = star ? cxtest::buildStarPatch(manip, 5, 12) : cxtest::buildRegularGrid(manip, kSize, kSize);
        }
        if (!star) {
            // Written straight into the edges: recording the edits would only slow the set-up.
            for (int32_t i = 0; i < kSize; ++i) {
                d.push_back(1.0 + 0.25 * (i % 3));
                for (int32_t j = 0; j <= kSize; ++j) {
                    const int32_t across = mesh.edge(j * (kSize + 1) + i, j * (kSize + 1) + i + 1);
                    const int32_t up = mesh.edge(i * (kSize + 1) + j, (i + 1) * (kSize + 1) + j);
                    surface.edges()[static_cast<uint32_t>(across)].KnotInterval = d.back();
                    surface.edges()[static_cast<uint32_t>(up)].KnotInterval = d.back();
                }
            }
            surface.touch();
        }
        auto* ext = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
            ext->grips().createAt(it.index(), {0.0, 0.0, 0.0});
    }

    void fill(cx4::CombCache& cache)
    {
        for (auto it = surface.faces().begin(); !it.atEnd(); ++it)
            benchmark::DoNotOptimize(cache.getComb(it.index()));
        for (auto it = surface.edges().begin(); !it.atEnd(); ++it) {
            const int32_t count = cache.edgePositionCount(it.index());
            for (int32_t i = 0; i < count; ++i)
                benchmark::DoNotOptimize(cache.getEdgeComb(it.index(), i));
        }
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
            benchmark::DoNotOptimize(cache.getCompositeComb(it.index()));
    }
};

Mesh& grid()
{
    static Mesh shared(false);
    return shared;
}

Mesh& star()
{
    static Mesh shared(true);
    return shared;
}

void BM_FillGrid(benchmark::State& state)
{
    Mesh& m = grid();
    for (auto _ : state) {
        cx4::CombCache cache(&m.surface);
        m.fill(cache);
    }
}
BENCHMARK(BM_FillGrid)->Unit(benchmark::kMillisecond);

// Peer: the grid's face points by the tensor formula, each into a combination.
void BM_FillGridTensorFormulaPeer(benchmark::State& state)
{
    Mesh& m = grid();
    const auto& d = m.d;
    for (auto _ : state) {
        std::map<uint32_t, cx4::Comb> faces;
        for (int32_t j = 0; j < kSize; ++j)
            for (int32_t i = 0; i < kSize; ++i) {
                const auto side = [&](int32_t own, int32_t beyond) {
                    return d[static_cast<std::size_t>(own)] +
                           (beyond >= 0 && beyond < kSize ? 2.0 * d[static_cast<std::size_t>(beyond)] : 0.0);
                };
                cx4::Comb comb(&m.surface);
                comb += cx4::Comb(&m.surface, m.mesh.gridVert(i, j), side(i, i + 1) * side(j, j + 1));
                comb += cx4::Comb(&m.surface, m.mesh.gridVert(i + 1, j), side(i, i - 1) * side(j, j + 1));
                comb += cx4::Comb(&m.surface, m.mesh.gridVert(i, j + 1), side(i, i + 1) * side(j, j - 1));
                comb += cx4::Comb(&m.surface, m.mesh.gridVert(i + 1, j + 1), side(i, i - 1) * side(j, j - 1));
                faces.emplace(static_cast<uint32_t>(m.mesh.gridFace(i, j)), std::move(comb));
            }
        benchmark::DoNotOptimize(faces);
    }
}
BENCHMARK(BM_FillGridTensorFormulaPeer)->Unit(benchmark::kMillisecond);

void BM_FillStar(benchmark::State& state)
{
    Mesh& m = star();
    for (auto _ : state) {
        cx4::CombCache cache(&m.surface);
        m.fill(cache);
    }
}
BENCHMARK(BM_FillStar)->Unit(benchmark::kMillisecond);

void BM_FrozenLookups(benchmark::State& state)
{
    Mesh& m = grid();
    cx4::CombCache cache(&m.surface);
    m.fill(cache);
    cache.freeze();
    uint32_t face = 0;
    const auto faces = static_cast<uint32_t>(kSize * kSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getComb(face));
        face = (face + 97) % faces;
    }
}
BENCHMARK(BM_FrozenLookups);

// Peer: the bare map lookup a frozen lookup stands on.
void BM_FrozenLookupsMapPeer(benchmark::State& state)
{
    Mesh& m = grid();
    std::map<uint32_t, cx4::Comb> faces;
    for (uint32_t f = 0; f < static_cast<uint32_t>(kSize * kSize); ++f)
        faces.emplace(f, cx4::Comb(&m.surface, 0, 1.0));
    uint32_t face = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&faces.find(face)->second);
        face = (face + 97) % static_cast<uint32_t>(kSize * kSize);
    }
}
BENCHMARK(BM_FrozenLookupsMapPeer);

} // namespace
