// The older mesh's fitting driver on every vertex of a 100 x 100 grid (type 0 extraction),
// fitted from one sample per face (fewer rows than columns: the minimum-norm road) and from
// four (least squares), beside the plain peers in the same run:
// - assembly: the fitter's buildSystem beside a plain triplet assembly of the same rows (each
//   sample's cell weights pushed as they come, column = vertex): the floor;
// - solve: the fitter's solve (three coordinate passes on one factor) beside one cs_qrsol of
//   the same matrix with natural order (goal: at most 1.2 times it), and cs_qrsol with its
//   fill-reducing order 3 for comparison.
#include "fixtures/LegacyMeshes.h"

#include "fitting/Fitter.h"
#include "legacy/BezierFace.h"
#include "legacy/Corvex.h"
#include "legacy/FaceParameter.h"
#include "legacy/KnotGrid.h"

#include <benchmark/benchmark.h>
#include <suitesparse/cs.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t kGrid = 100;

class GridFitter : public cx::Fitter {
public:
    GridFitter(cx::Corvex& mesh, int perFace)
        : cx::Fitter(mesh)
    {
        const std::vector<double> at = perFace == 1 ? std::vector<double>{0.5} : std::vector<double>{0.3, 0.7};
        for (uint32_t f = 0; f < mesh.faceCount(); ++f)
            for (const double s : at)
                for (const double t : at)
                    samples.emplace_back(s, t, f);
    }
    void sampleRegion() override
    {
        for (const cx::FaceParameter& p : samples)
            mesh().mParamPoints.addPoint(p, 1);
    }
    void evaluateTargets() override
    {
        for (const cx::FaceParameter& p : samples) {
            cx::Vertex::Point target;
            p.evaluate(mesh(), target);
            // Off the surface, so that the solve has work to do.
            target.z += 0.01 * std::sin(17.0 * p.face);
            mTargets.push_back(target);
        }
    }
    // The store and targets of a run, without its solve.
    void prepare()
    {
        mesh().mParamPoints.restart();
        collectFitVertices();
        sampleRegion();
        mTargets.clear();
        evaluateTargets();
    }

    std::vector<cx::FaceParameter> samples;
};

struct Setup {
    cx::Corvex mesh;
    std::unique_ptr<GridFitter> fitter;
    explicit Setup(int perFace)
        : mesh(cxtest::buildLegacyGrid(kGrid, kGrid))
    {
        mesh.mExtractionType = 0;
        for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
            mesh.vertex(v).mPoint.z = std::sin(0.3 * v);
        mesh.calculateSurface();
        mesh.mAllFacesDirty = true; // every vertex is fitted
        fitter = std::make_unique<GridFitter>(mesh, perFace);
        fitter->prepare();
        if (!fitter->buildSystem())
            throw std::runtime_error("no system");
    }
};

Setup& setup(int perFace)
{
    static std::map<int, std::unique_ptr<Setup>> cache;
    std::unique_ptr<Setup>& slot = cache[perFace];
    if (!slot)
        slot = std::make_unique<Setup>(perFace);
    return *slot;
}

void BM_FitterAssembly(benchmark::State& state)
{
    Setup& s = setup(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.fitter->buildSystem());
    state.counters["rows"] = double(s.fitter->rowCount());
    state.counters["columns"] = double(s.fitter->columnCount());
}

void BM_PlainTripletAssembly(benchmark::State& state)
{
    Setup& s = setup(int(state.range(0)));
    std::vector<cx::SparseEntry> entries;
    std::vector<cx::Vertex::Point> rhs;
    std::vector<cx::VertexWeight> weights;
    for (auto _ : state) {
        entries.clear();
        rhs.clear();
        int32_t row = 0;
        for (const cx::FaceParameter& p : s.fitter->samples) {
            uint32_t cell = 0;
            double u = 0.0, v = 0.0;
            if (!p.locateInGrid(s.mesh, cell, u, v))
                continue;
            weights.clear();
            s.mesh.face(p.face).knotGrid().patch(cell)->weightsAt(u, v, weights);
            for (const cx::VertexWeight& w : weights)
                entries.push_back({row, int32_t(w.vertex), w.weight});
            rhs.push_back({});
            ++row;
        }
        benchmark::DoNotOptimize(entries.data());
    }
}

void BM_FitterSolve(benchmark::State& state)
{
    Setup& s = setup(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.fitter->solve());
}

// One right-hand side (the x coordinates) through cs_qrsol, compression included as in the
// fitter's solve.
void qrsolOnce(benchmark::State& state, int order)
{
    Setup& s = setup(int(state.range(0)));
    const cx::Fitter& f = *s.fitter;
    std::vector<double> b;
    for (auto _ : state) {
        cs* triplets = cs_spalloc(int(f.rowCount()), int(f.columnCount()), int(f.entries().size()), 1, 1);
        for (const cx::SparseEntry& e : f.entries())
            cs_entry(triplets, e.row, e.column, e.value);
        cs* a = cs_compress(triplets);
        b.assign(size_t(std::max(f.rowCount(), f.columnCount())), 0.0);
        for (size_t i = 0; i < f.rightHandSides().size(); ++i)
            b[i] = f.rightHandSides()[i].x;
        benchmark::DoNotOptimize(cs_qrsol(order, a, b.data()));
        cs_spfree(a);
        cs_spfree(triplets);
    }
}

void BM_CsQrsolOrder0(benchmark::State& state) { qrsolOnce(state, 0); }
void BM_CsQrsolOrder3(benchmark::State& state) { qrsolOnce(state, 3); }

} // namespace

BENCHMARK(BM_FitterAssembly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTripletAssembly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitterSolve)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsQrsolOrder0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsQrsolOrder3)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
