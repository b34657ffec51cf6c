// Evaluation speed of NURBS curves, beside Open CASCADE's GeomAdaptor_Curve on the same
// curve, and of bicubic Bezier patches (row steppers and the tessellation's grid stepper).
// Buffers are built once and every case is warmed up before timing.
#include "cx4/Nurbs4"
#include "geometry/BezierPatch.h"
#include "geometry/BicubicGridStepper.h"

#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

// The same points through the many-parameter call, into a buffer made once: the span's power
// form is checked once a span rather than once a point.
void BM_ClampedCurveEvalMany(benchmark::State& state)
{
    const auto curve = makeCurve(static_cast<int>(state.range(0)), 32, false);
    const auto ts = params(curve.tMin(), curve.tMax(), 1024);
    std::vector<HPoint> out(ts.size());
    curve.eval(ts.data(), ts.size(), out.data());
    for (auto _ : state) {
        curve.eval(ts.data(), ts.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ts.size()));
}
BENCHMARK(BM_ClampedCurveEvalMany)->Arg(4)->Arg(7);

// The peer: the same clamped curve as a Geom_BSplineCurve (its stored knots padded by one end
// knot each side, as distinct knots with multiplicities), points through GeomAdaptor_Curve at
// the same parameters in the same order.
void BM_ClampedCurveEvalGeomAdaptor(benchmark::State& state)
{
    const auto curve = makeCurve(static_cast<int>(state.range(0)), 32, false);
    std::vector<double> flat = curve.mKnots[0].mVec;
    flat.insert(flat.begin(), flat.front());
    flat.push_back(flat.back());
    std::vector<double> distinct;
    std::vector<int> mults;
    for (double k : flat) {
        if (!distinct.empty() && distinct.back() == k) {
            ++mults.back();
            continue;
        }
        distinct.push_back(k);
        mults.push_back(1);
    }
    TColStd_Array1OfReal knots(1, static_cast<int>(distinct.size()));
    TColStd_Array1OfInteger multiplicities(1, static_cast<int>(mults.size()));
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        knots(static_cast<int>(i) + 1) = distinct[i];
        multiplicities(static_cast<int>(i) + 1) = mults[i];
    }
    TColgp_Array1OfPnt poles(1, static_cast<int>(curve.mControlPoints.size()));
    for (std::size_t i = 0; i < curve.mControlPoints.size(); ++i) {
        const HPoint& q = curve.mControlPoints[i];
        poles(static_cast<int>(i) + 1) = gp_Pnt(q.x, q.y, q.z);
    }
    const GeomAdaptor_Curve peer(new Geom_BSplineCurve(poles, knots, multiplicities, curve.mOrder[0] - 1));
    const auto ts = params(curve.tMin(), curve.tMax(), 1024);
    // Both evaluate the same curve.
    for (double t : ts) {
        const HPoint a = curve.eval(t);
        const gp_Pnt b = peer.Value(t);
        if (std::max({std::abs(a.x - b.X()), std::abs(a.y - b.Y()), std::abs(a.z - b.Z())}) > 1e-12) {
            state.SkipWithError("the peer evaluates another curve");
            return;
        }
    }
    double sum = 0;
    for (auto _ : state) {
        for (double t : ts)
            sum += peer.Value(t).X();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ts.size()));
}
BENCHMARK(BM_ClampedCurveEvalGeomAdaptor)->Arg(4)->Arg(7);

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
