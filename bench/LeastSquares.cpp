// Speed of the sparse least-squares solver on a smoothing fit over a g x g grid of unknowns
// (g = 64: 4096 variables): data rows at every node and five-point smoothing rows, solved
// without constraints, with the boundary fixed (elimination), and with difference
// constraints that outnumber the variables (factorisation and null space).
#include "fitting/LeastSquares.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Triplets = std::vector<cx::SparseEntry>;

struct GridProblem {
    Triplets C, d, A, b;
};

double field(int32_t i, int32_t j, int32_t g)
{
    const double u = double(i) / g, v = double(j) / g;
    return std::sin(3 * u) * std::cos(2 * v) + u * v;
}

// Data rows x_ij = f + noise and smoothing rows 0.3 (4 x_ij - neighbours) = 0.
void addObjective(GridProblem& p, int32_t g)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    int32_t row = 0;
    auto var = [g](int32_t i, int32_t j) { return j * g + i; };
    for (int32_t j = 0; j < g; ++j)
        for (int32_t i = 0; i < g; ++i) {
            p.A.push_back({row, var(i, j), 1.0});
            p.b.push_back({row++, 0, field(i, j, g) + noise(rng)});
        }
    for (int32_t j = 1; j + 1 < g; ++j)
        for (int32_t i = 1; i + 1 < g; ++i) {
            p.A.push_back({row, var(i, j), 1.2});
            for (const auto& [di, dj] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                p.A.push_back({row, var(i + di, j + dj), -0.3});
            ++row;
        }
}

GridProblem unconstrained(int32_t g)
{
    GridProblem p;
    addObjective(p, g);
    return p;
}

// The boundary nodes fixed at the field's values: 4 g - 4 rows.
GridProblem boundaryFixed(int32_t g)
{
    GridProblem p;
    addObjective(p, g);
    int32_t row = 0;
    for (int32_t j = 0; j < g; ++j)
        for (int32_t i = 0; i < g; ++i)
            if (i == 0 || j == 0 || i == g - 1 || j == g - 1) {
                p.C.push_back({row, j * g + i, 1.0});
                p.d.push_back({row++, 0, field(i, j, g)});
            }
    return p;
}

// Every horizontal and vertical difference of the field as a constraint: 2 g (g - 1) rows
// of rank n - 1; the objective settles the remaining constant.
GridProblem differenceConstraints(int32_t g)
{
    GridProblem p;
    int32_t row = 0;
    for (int32_t j = 0; j < g; ++j)
        for (int32_t i = 0; i < g; ++i) {
            if (i + 1 < g) {
                p.C.push_back({row, j * g + i + 1, 1.0});
                p.C.push_back({row, j * g + i, -1.0});
                p.d.push_back({row++, 0, field(i + 1, j, g) - field(i, j, g)});
            }
            if (j + 1 < g) {
                p.C.push_back({row, (j + 1) * g + i, 1.0});
                p.C.push_back({row, j * g + i, -1.0});
                p.d.push_back({row++, 0, field(i, j + 1, g) - field(i, j, g)});
            }
        }
    p.A.push_back({0, 0, 1.0});
    p.b.push_back({0, 0, field(0, 0, g)});
    return p;
}

void solve(benchmark::State& state, GridProblem (*make)(int32_t))
{
    const GridProblem p = make(static_cast<int32_t>(state.range(0)));
    std::vector<double> x;
    cx4::solveLeastSquares(p.C, p.d, p.A, p.b, x); // warm-up
    for (auto _ : state) {
        const bool ok = cx4::solveLeastSquares(p.C, p.d, p.A, p.b, x);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["variables"] = static_cast<double>(x.size());
}

} // namespace

BENCHMARK_CAPTURE(solve, Unconstrained, unconstrained)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(solve, BoundaryFixed, boundaryFixed)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(solve, DifferenceConstraints, differenceConstraints)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
