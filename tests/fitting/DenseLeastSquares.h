// Reference solutions for the sparse least-squares tests, worked out densely and by other
// means than the solver uses: normal equations, the minimum-norm formula and the KKT system,
// each solved by Gaussian elimination with partial pivoting. Also seeded random sparse
// systems and residuals.
#pragma once

#include "foundation/SparseEntry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace cxtest {

using Triplets = std::vector<cx::SparseEntry>;
using Dense = std::vector<std::vector<double>>;

// Right-hand side triplets (column 0) from dense values.
inline Triplets rhsTriplets(const std::vector<double>& values)
{
    Triplets t;
    for (size_t i = 0; i < values.size(); ++i)
        t.push_back({static_cast<int32_t>(i), 0, values[i]});
    return t;
}

inline Dense dense(const Triplets& t, size_t m, size_t n)
{
    Dense a(m, std::vector<double>(n, 0.0));
    for (const cx::SparseEntry& e : t)
        a[e.row][e.column] += e.value;
    return a;
}

inline std::vector<double> denseRhs(const Triplets& t, size_t m)
{
    std::vector<double> v(m, 0.0);
    for (const cx::SparseEntry& e : t)
        v[e.row] += e.value;
    return v;
}

// A x for a triplet matrix with m rows.
inline std::vector<double> apply(const Triplets& t, const std::vector<double>& x, size_t m)
{
    std::vector<double> y(m, 0.0);
    for (const cx::SparseEntry& e : t)
        y[e.row] += e.value * x.at(e.column);
    return y;
}

inline double maxAbsDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

inline double sumOfSquares(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// Square solve by Gaussian elimination with partial pivoting.
inline std::vector<double> solveSquare(Dense a, std::vector<double> rhs)
{
    const size_t n = rhs.size();
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
                pivot = i;
        std::swap(a[k], a[pivot]);
        std::swap(rhs[k], rhs[pivot]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (size_t j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            rhs[i] -= f * rhs[k];
        }
    }
    std::vector<double> x(n);
    for (size_t k = n; k-- > 0;) {
        double s = rhs[k];
        for (size_t j = k + 1; j < n; ++j)
            s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

// Least squares through the normal equations A'A x = A'b (A of full column rank).
inline std::vector<double> normalEquations(const Triplets& A, const Triplets& b, size_t m, size_t n)
{
    const Dense a = dense(A, m, n);
    const std::vector<double> rhs = denseRhs(b, m);
    Dense ata(n, std::vector<double>(n, 0.0));
    std::vector<double> atb(n, 0.0);
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < n; ++j) {
            atb[j] += a[i][j] * rhs[i];
            for (size_t k = 0; k < n; ++k)
                ata[j][k] += a[i][j] * a[i][k];
        }
    return solveSquare(ata, atb);
}

// Minimum-norm solution A' (A A')^-1 b (A of full row rank).
inline std::vector<double> minimumNorm(const Triplets& A, const Triplets& b, size_t m, size_t n)
{
    const Dense a = dense(A, m, n);
    Dense aat(m, std::vector<double>(m, 0.0));
    for (size_t i = 0; i < m; ++i)
        for (size_t k = 0; k < m; ++k)
            for (size_t j = 0; j < n; ++j)
                aat[i][k] += a[i][j] * a[k][j];
    const std::vector<double> z = solveSquare(aat, denseRhs(b, m));
    std::vector<double> x(n, 0.0);
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < n; ++j)
            x[j] += a[i][j] * z[i];
    return x;
}

// min |A x - b| subject to C x = d through the KKT system [A'A C'; C 0] [x; l] = [A'b; d]
// (C of full row rank, A of full rank on C's null space).
inline std::vector<double> kkt(const Triplets& C, const Triplets& d, const Triplets& A, const Triplets& b, size_t mC,
                               size_t mA, size_t n)
{
    const Dense c = dense(C, mC, n);
    const Dense a = dense(A, mA, n);
    const std::vector<double> dv = denseRhs(d, mC), bv = denseRhs(b, mA);
    const size_t s = n + mC;
    Dense k(s, std::vector<double>(s, 0.0));
    std::vector<double> rhs(s, 0.0);
    for (size_t i = 0; i < mA; ++i)
        for (size_t j = 0; j < n; ++j) {
            rhs[j] += a[i][j] * bv[i];
            for (size_t l = 0; l < n; ++l)
                k[j][l] += a[i][j] * a[i][l];
        }
    for (size_t i = 0; i < mC; ++i) {
        rhs[n + i] = dv[i];
        for (size_t j = 0; j < n; ++j) {
            k[n + i][j] = c[i][j];
            k[j][n + i] = c[i][j];
        }
    }
    std::vector<double> x = solveSquare(k, rhs);
    x.resize(n);
    return x;
}

// A random sparse m x n matrix: every row holds `perRow` distinct random columns, and row i
// also holds column i mod n with a larger value, so that the rank is full in both senses
// whenever the shape allows it.
inline Triplets randomSparse(std::mt19937& rng, int32_t m, int32_t n, int32_t perRow, int32_t rowOffset = 0)
{
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int32_t> col(0, n - 1);
    Triplets t;
    for (int32_t i = 0; i < m; ++i) {
        std::vector<int32_t> used{i % n};
        t.push_back({i + rowOffset, i % n, 2.0 + value(rng)});
        for (int32_t k = 0; k < perRow; ++k) {
            const int32_t j = col(rng);
            if (std::find(used.begin(), used.end(), j) != used.end())
                continue;
            used.push_back(j);
            t.push_back({i + rowOffset, j, value(rng)});
        }
    }
    return t;
}

inline std::vector<double> randomVector(std::mt19937& rng, size_t size)
{
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::vector<double> v(size);
    for (double& x : v)
        x = value(rng);
    return v;
}

} // namespace cxtest
