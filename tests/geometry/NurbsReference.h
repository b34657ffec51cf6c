// Test support of the NURBS tests: a textbook de Boor evaluator on classic knot vectors (no
// kernel code involved), its reading of the kernel's centred storage, and seeded random
// clamped, unclamped and periodic curves and surfaces.
#pragma once

#include "cx4/Nurbs4"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace nurbsref {

using HPoint = cx4::Point<3, double, 1>;
using Curve = cx4::NurbsCurve<HPoint>;
using Surface = cx4::Nurbs<2, HPoint>;

// A classic B-spline: knots u[0..m], degree q, m - q control points, range [u[q], u[m-q]].
template <class T>
struct Classic {
    std::vector<double> knots;
    int degree = 0;
    std::vector<T> points;

    double lo() const { return knots[degree]; }
    double hi() const { return knots[knots.size() - 1 - degree]; }

    // de Boor's algorithm in the last span of positive length that starts at or below u.
    T eval(double u) const
    {
        const int q = degree;
        const int last = static_cast<int>(knots.size()) - 1 - q - 1; // last span index
        int k = q;
        while (k < last && knots[k + 1] <= u)
            ++k;
        while (k > q && knots[k + 1] == knots[k])
            --k;
        std::vector<T> d(points.begin() + (k - q), points.begin() + (k + 1));
        for (int r = 1; r <= q; ++r)
            for (int j = q; j >= r; --j) {
                const double a = knots[j + 1 + k - r], b = knots[j + k - q];
                const double alpha = a == b ? 0.0 : (u - b) / (a - b);
                d[j] = (1 - alpha) * d[j - 1] + alpha * d[j];
            }
        return d[q];
    }
};

// The classic form that the centred storage of one direction stands for: the stored knots
// padded with the end knots (non-periodic); for a periodic direction the control points
// unrolled over enough periods, with point j on knots u(j - p/2) .. u(j - p/2 + p).
template <class T>
Classic<T> classicOf(const std::vector<double>& stored, int order, bool periodic,
                     const std::vector<T>& points)
{
    Classic<T> c;
    c.degree = order - 1;
    if (!periodic) {
        c.knots.push_back(stored.front());
        c.knots.insert(c.knots.end(), stored.begin(), stored.end());
        c.knots.push_back(stored.back());
        c.points = points;
        return c;
    }
    const int m = static_cast<int>(stored.size()) - 1;
    const double period = stored[m] - stored[0];
    auto u = [&](int i) {
        const int q = static_cast<int>(std::floor(static_cast<double>(i) / m));
        return stored[i - q * m] + q * period;
    };
    // Points -order .. m + order cover the period with whole basis functions.
    const int first = -order, last = m + order;
    for (int j = first; j <= last; ++j)
        c.points.push_back(points[((j % m) + m) % m]);
    for (int i = first - order / 2; i <= last - order / 2 + order; ++i)
        c.knots.push_back(u(i));
    // Now u[0..] starts at point `first`; the range of interest is [stored[0], stored[m]].
    return c;
}

// Relative closeness of homogeneous points.
inline ::testing::AssertionResult near(const HPoint& a, const HPoint& b, double rel = 1e-12)
{
    const double scale = std::max({1.0, std::abs(b.x), std::abs(b.y), std::abs(b.z), std::abs(b.w)});
    const double err = std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z),
                                 std::abs(a.w - b.w)});
    if (err <= rel * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", "
           << b.y << ", " << b.z << ", " << b.w << "), error " << err;
}

inline HPoint randomPoint(std::mt19937& rng)
{
    std::uniform_real_distribution<double> coord(-10.0, 10.0);
    std::uniform_real_distribution<double> weight(0.5, 2.0);
    const double w = weight(rng);
    return {coord(rng) * w, coord(rng) * w, coord(rng) * w, w};
}

enum class Kind { Clamped, Unclamped, Periodic };

inline const char* nameOf(Kind k)
{
    return k == Kind::Clamped ? "Clamped" : k == Kind::Unclamped ? "Unclamped" : "Periodic";
}
inline void PrintTo(Kind k, std::ostream* os) { *os << nameOf(k); }

// Stored knots of one direction with `spans` spans in its range, occasionally repeated.
inline std::vector<double> randomKnots(std::mt19937& rng, Kind kind, int order, int spans)
{
    std::uniform_real_distribution<double> gap(0.2, 1.5);
    std::uniform_int_distribution<int> coin(0, 5);
    auto next = [&](std::vector<double>& k) {
        // Repeat a knot now and then, never beyond order - 1.
        int run = 1;
        for (auto it = k.rbegin() + 1; it != k.rend() && *it == k.back(); ++it)
            ++run;
        k.push_back(coin(rng) == 0 && run < order - 1 ? k.back() : k.back() + gap(rng));
    };
    std::vector<double> k{std::uniform_real_distribution<double>(-3.0, 3.0)(rng)};
    if (kind == Kind::Periodic) {
        for (int i = 0; i < spans - 1; ++i)
            next(k);
        k.push_back(k.back() + gap(rng));
        return k;
    }
    if (kind == Kind::Clamped) {
        k.assign(order - 1, k[0]);
        for (int i = 0; i < spans - 1; ++i)
            next(k);
        const double end = k.back() + gap(rng);
        k.insert(k.end(), order - 1, end);
        return k;
    }
    // Unclamped: order - 2 knots before the range, spans + 1 in it, order - 2 after.
    const int count = spans + 2 * order - 3;
    while (static_cast<int>(k.size()) < count)
        next(k);
    // Keep the range of positive length.
    if (k[order - 2] == k[count - order + 1])
        for (int i = count - order + 1; i < count; ++i)
            k[i] += 1.0;
    return k;
}

inline Curve randomCurve(std::mt19937& rng, Kind kind, int order, int spans)
{
    Curve c;
    c.mOrder[0] = order;
    c.mPeriodic[0] = kind == Kind::Periodic;
    c.mKnots[0].mVec = randomKnots(rng, kind, order, std::max(spans, kind == Kind::Periodic ? order : 1));
    const int n = c.getPointCount(0);
    for (int i = 0; i < n; ++i)
        c.mControlPoints.push_back(randomPoint(rng));
    return c;
}

inline Classic<HPoint> classicOf(const Curve& c)
{
    return classicOf(c.mKnots[0].mVec, c.mOrder[0], c.mPeriodic[0], c.mControlPoints);
}

inline std::vector<double> sampleParams(double lo, double hi, int n = 23)
{
    std::vector<double> t;
    for (int i = 0; i <= n; ++i)
        t.push_back(lo + (hi - lo) * i / n);
    return t;
}

// Surface point by the reference: each row along direction 0 evaluated classically, then
// the row values along direction 1.
inline HPoint evalSurface(const Surface& s, double u, double v)
{
    const int n0 = s.getPointCount(0);
    const int n1 = s.getPointCount(1);
    std::vector<HPoint> column;
    for (int j = 0; j < n1; ++j) {
        const std::vector<HPoint> row(s.mControlPoints.begin() + j * n0,
                                      s.mControlPoints.begin() + (j + 1) * n0);
        column.push_back(classicOf(s.mKnots[0].mVec, s.mOrder[0], s.mPeriodic[0], row).eval(u));
    }
    return classicOf(s.mKnots[1].mVec, s.mOrder[1], s.mPeriodic[1], column).eval(v);
}

inline Surface randomSurface(std::mt19937& rng, Kind kind0, int order0, Kind kind1, int order1)
{
    Surface s;
    s.mOrder[0] = order0;
    s.mOrder[1] = order1;
    s.mPeriodic[0] = kind0 == Kind::Periodic;
    s.mPeriodic[1] = kind1 == Kind::Periodic;
    s.mKnots[0].mVec = randomKnots(rng, kind0, order0, kind0 == Kind::Periodic ? order0 + 1 : 3);
    s.mKnots[1].mVec = randomKnots(rng, kind1, order1, kind1 == Kind::Periodic ? order1 + 2 : 2);
    const int n = s.getPointCount(0) * s.getPointCount(1);
    for (int i = 0; i < n; ++i)
        s.mControlPoints.push_back(randomPoint(rng));
    return s;
}

} // namespace nurbsref
