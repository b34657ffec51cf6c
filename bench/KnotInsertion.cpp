// Knot insertion into NURBS: a batch of knots in one pass beside one knot at a time (curves and
// surfaces), and raw row insertion (rows moved as blocks) beside the per-point index arithmetic
// it replaced. Buffers are built once; each case warms up before timing.
#include "cx4/Nurbs4"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;
using Curve = cx4::NurbsCurve<HPoint>;
using Surface = cx4::Nurbs<2, HPoint>;

std::vector<double> clampedKnots(int spans)
{
    std::vector<double> k(3, 0.0);
    for (int i = 1; i < spans; ++i)
        k.push_back(i);
    k.insert(k.end(), 3, double(spans));
    return k;
}

Curve makeCurve(int spans)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> coord(-1, 1);
    Curve c;
    c.mOrder[0] = 4;
    c.mKnots[0].mVec = clampedKnots(spans);
    for (int i = 0; i < c.getPointCount(0); ++i)
        c.mControlPoints.push_back({coord(rng), coord(rng), coord(rng), 1.0});
    return c;
}

Surface makeSurface(int spans)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> coord(-1, 1);
    Surface s;
    s.setData(clampedKnots(spans), clampedKnots(spans), 4, 4, false, false);
    for (HPoint& p : s.mControlPoints)
        p = {coord(rng), coord(rng), coord(rng), 1.0};
    return s;
}

// One new knot inside every span.
std::vector<double> midpoints(int spans)
{
    std::vector<double> x;
    for (int i = 0; i < spans; ++i)
        x.push_back(i + 0.5);
    return x;
}

// A batch of knots, one inside every span, in one pass (direction 0 of a surface).
template <typename Shape>
void batchInsertion(benchmark::State& state, Shape (*make)(int))
{
    const int spans = static_cast<int>(state.range(0));
    const Shape base = make(spans);
    const std::vector<double> x = midpoints(spans);
    Shape shape = base;
    for (auto _ : state) {
        shape = base;
        shape.refineKnots(0, x);
        benchmark::DoNotOptimize(shape.mControlPoints.data());
    }
    state.SetItemsProcessed(state.iterations() * spans);
}

void curveBatch(benchmark::State& state) { batchInsertion(state, makeCurve); }

void curveOneAtATime(benchmark::State& state)
{
    const int spans = static_cast<int>(state.range(0));
    const Curve base = makeCurve(spans);
    const std::vector<double> x = midpoints(spans);
    Curve c = base;
    for (auto _ : state) {
        c = base;
        for (double v : x)
            c.insertKnot(v);
        benchmark::DoNotOptimize(c.mControlPoints.data());
    }
    state.SetItemsProcessed(state.iterations() * spans);
}

void surfaceBatch(benchmark::State& state) { batchInsertion(state, makeSurface); }

// The peer: each row as a curve, its knots inserted one at a time, written back.
void surfaceRowsOneAtATime(benchmark::State& state)
{
    const int spans = static_cast<int>(state.range(0));
    const Surface base = makeSurface(spans);
    const std::vector<double> x = midpoints(spans);
    const int n0 = base.getPointCount(0), n1 = base.getPointCount(1);
    Surface s = base;
    Curve row;
    row.mOrder[0] = 4;
    for (auto _ : state) {
        s.mKnots[0] = base.mKnots[0];
        std::vector<HPoint> points;
        points.reserve(static_cast<std::size_t>(n1) * (n0 + spans));
        for (int j = 0; j < n1; ++j) {
            row.mKnots[0] = base.mKnots[0];
            row.mControlPoints.assign(base.mControlPoints.begin() + j * n0, base.mControlPoints.begin() + (j + 1) * n0);
            for (double v : x)
                row.insertKnot(v);
            points.insert(points.end(), row.mControlPoints.begin(), row.mControlPoints.end());
        }
        s.mKnots[0] = row.mKnots[0];
        s.mControlPoints.swap(points);
        benchmark::DoNotOptimize(s.mControlPoints.data());
    }
    state.SetItemsProcessed(state.iterations() * spans);
}

// Sixteen zero rows inserted in direction 0 (the columns of a grid) and direction 1 each,
// by the given row insertion.
template <typename InsertRow>
void rowInsertion(benchmark::State& state, InsertRow insertRow)
{
    const int spans = static_cast<int>(state.range(0));
    const Surface base = makeSurface(spans);
    Surface s = base;
    for (auto _ : state) {
        s = base;
        for (int i = 0; i < 16; ++i) {
            // Extended index spans / 2 + 1 holds the knot spans / 2 (end knots repeated 3 times).
            insertRow(s, 0, spans / 2 + 1, spans / 2);
            insertRow(s, 1, spans / 2 + 1, spans / 2);
        }
        benchmark::DoNotOptimize(s.mControlPoints.data());
    }
    state.SetItemsProcessed(state.iterations() * 32);
}

// Raw insertion, rows moved as blocks.
void surfaceRawRows(benchmark::State& state)
{
    rowInsertion(state, [](Surface& s, int dimension, int64_t row, double x) {
        s.insertKnotRaw(dimension, static_cast<int32_t>(row), x);
    });
}

// The formula it replaced: every point's old index from a division and a remainder per axis.
void insertRowPerPoint(Surface& s, int dimension, int64_t row, double x)
{
    int64_t oldCount[2] = {s.getPointCount(0), s.getPointCount(1)};
    cx4::insertSorted(s.mKnots[dimension].mVec, x, 0.0);
    int64_t newCount[2] = {oldCount[0] + (dimension == 0), oldCount[1] + (dimension == 1)};
    const int64_t newTotal = newCount[0] * newCount[1];
    s.mControlPoints.resize(static_cast<std::size_t>(std::max<int64_t>(newTotal, oldCount[0] * oldCount[1])));
    for (int64_t flat = newTotal - 1; flat >= 0; --flat) {
        int64_t rest = flat, oldFlat = 0, stride = 1;
        bool inserted = false;
        for (int d = 0; d < 2; ++d) {
            int64_t index = rest % newCount[d];
            rest /= newCount[d];
            if (d == dimension) {
                if (index == row)
                    inserted = true;
                else if (index > row)
                    --index;
            }
            oldFlat += index * stride;
            stride *= oldCount[d];
        }
        s.mControlPoints[static_cast<std::size_t>(flat)] = inserted ? HPoint{} : s.mControlPoints[static_cast<std::size_t>(oldFlat)];
    }
    s.mControlPoints.resize(static_cast<std::size_t>(newTotal));
}

void surfaceRawPerPoint(benchmark::State& state) { rowInsertion(state, insertRowPerPoint); }

} // namespace

BENCHMARK(curveBatch)->Arg(64)->Arg(512);
BENCHMARK(curveOneAtATime)->Arg(64)->Arg(512);
BENCHMARK(surfaceBatch)->Arg(64);
BENCHMARK(surfaceRowsOneAtATime)->Arg(64);
BENCHMARK(surfaceRawRows)->Arg(64)->Arg(256);
BENCHMARK(surfaceRawPerPoint)->Arg(64)->Arg(256);
