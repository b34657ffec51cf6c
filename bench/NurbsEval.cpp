// Evaluation speed of NURBS curves (through the Bezier-basis cache) and of bicubic Bezier
// patches (row steppers and the tessellation's grid stepper). Buffers are built once and
// every case is warmed up before timing.
#include "cx4/Nurbs4"
#include "geometry/BezierPatch.h"
#include "geometry/BicubicGridStepper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;

cx4::NurbsCurve<HPoint> makeCurve(int order, int spans, bool periodic)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> coord(-1, 1), gap(0.5, 1.5);
    cx4::NurbsCurve<HPoint> c;
    c.mOrder[0] = order;
    c.mPeriodic[0] = periodic;
    std::vector<double>& k = c.mKnots[0].mVec;
    if (periodic) {
        k.push_back(0);
        for (int i = 0; i < spans; ++i)
            k.push_back(k.back() + gap(rng));
    } else {
        k.assign(order - 1, 0.0);
        for (int i = 0; i < spans - 1; ++i)
            k.push_back(k.back() + gap(rng));
        k.insert(k.end(), order - 1, k.back() + gap(rng));
    }
    for (int i = 0; i < c.getPointCount(0); ++i)
        c.mControlPoints.push_back({coord(rng), coord(rng), coord(rng), 1.0});
    return c;
}

std::vector<double> params(double lo, double hi, int n)
{
    std::vector<double> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = lo + (hi - lo) * (i + 0.5) / n;
    return t;
}

void curveEval(benchmark::State& state, bool periodic)
{
    const auto curve = makeCurve(static_cast<int>(state.range(0)), 32, periodic);
    const auto ts = params(curve.tMin(), curve.tMax(), 1024);
    HPoint sum{};
    for (double t : ts) // fills the basis cache
        sum += curve.eval(t);
    for (auto _ : state) {
        for (double t : ts)
            sum += curve.eval(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ts.size()));
}

void BM_ClampedCurveEval(benchmark::State& state) { curveEval(state, false); }
void BM_PeriodicCurveEval(benchmark::State& state) { curveEval(state, true); }
BENCHMARK(BM_ClampedCurveEval)->Arg(4)->Arg(7);
BENCHMARK(BM_PeriodicCurveEval)->Arg(4);

// The same points in scattered order: every point changes span, so each looks its bases up in
// the cache, beside the run above whose points follow each other along the curve.
void BM_ClampedCurveEvalScattered(benchmark::State& state)
{
    const auto curve = makeCurve(static_cast<int>(state.range(0)), 32, false);
    auto ts = params(curve.tMin(), curve.tMax(), 1024);
    std::mt19937 rng(3);
    std::shuffle(ts.begin(), ts.end(), rng);
    HPoint sum{};
    for (double t : ts)
        sum += curve.eval(t);
    for (auto _ : state) {
        for (double t : ts)
            sum += curve.eval(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ts.size()));
}
BENCHMARK(BM_ClampedCurveEvalScattered)->Arg(4);

void BM_BicubicPatchEvaluate(benchmark::State& state)
{
    cx4::BezierPatchFixed<4, 4, double> patch;
    for (int k = 0; k < 16; ++k)
        patch.data()[k] = 0.1 * k * k - k;
    const auto us = params(0, 1, 32);
    double sum = 0;
    for (auto _ : state) {
        for (double u : us)
            for (double v : us)
                sum += patch.value(u, v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(us.size() * us.size()));
}
BENCHMARK(BM_BicubicPatchEvaluate);

void BM_BicubicGridWalk(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    std::vector<HPoint> pts(16);
    for (int k = 0; k < 16; ++k)
        pts[k] = {0.1 * k, 0.2 * (k % 4), 0.05 * k * k, 1.0};
    HPoint sum{};
    for (auto _ : state) {
        cx4::BicubicGridStepper walk(pts.data(), 1, 4, steps, steps, 0, 0, 1, 1);
        while (!walk.isOver()) {
            sum += walk.point();
            walk.step();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>((steps + 1) * (steps + 1)));
}
BENCHMARK(BM_BicubicGridWalk)->Arg(16)->Arg(64);

} // namespace
