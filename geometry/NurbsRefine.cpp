// Knot refinement of NURBS in one pass: every knot of a batch goes in with one sweep over the
// rows of the direction, instead of one reallocation and row shift per knot.
#include "cx4/Nurbs4"

#include <algorithm>
#include <cstddef>

namespace cx4 {

template <int N, class P>
int32_t Nurbs<N, P>::refineKnots(int32_t dimension, const std::vector<double>& values)
{
    if (!checkDimension(dimension, "Invalid dimension", __LINE__, "refineKnots"))
        return 0;
    if (values.empty() || mPeriodic[dimension] || !isValid())
        return 0;
    const int32_t order = mOrder[dimension];
    const int32_t p = order - 1;
    if (p < 1)
        return 0;
    // The classic knot vector: the stored knots with their ends repeated once more.
    const std::vector<double>& stored = mKnots[dimension].mVec;
    const int32_t stKnots = static_cast<int32_t>(stored.size());
    std::vector<double> u(static_cast<std::size_t>(stKnots) + 2);
    u.front() = stored.front();
    std::copy(stored.begin(), stored.end(), u.begin() + 1);
    u.back() = stored.back();
    const int32_t n = getPointCount(dimension) - 1;
    const int32_t m = n + p + 1;
    const double lo = u[p], hi = u[n + 1];
    std::vector<double> x;
    x.reserve(values.size());
    for (double v : values)
        if (v > lo && v < hi) // NaN fails both
            x.push_back(v);
    if (x.empty())
        return 0;
    std::sort(x.begin(), x.end());
    const int32_t r = static_cast<int32_t>(x.size()) - 1;
    // The span [u[i], u[i + 1]) holding v, i in [p, n].
    auto findSpan = [&](double v) {
        return static_cast<int32_t>(std::upper_bound(u.begin() + p, u.begin() + n + 1, v) - u.begin()) - 1;
    };
    const int32_t a = findSpan(x.front());
    const int32_t b = findSpan(x.back()) + 1;

    // Rows of the direction: `inner` points each, `count` rows a block, `outer` blocks.
    int64_t inner = 1, outer = 1;
    for (int d = 0; d < dimension; ++d)
        inner *= getPointCount(d);
    for (int d = dimension + 1; d < N; ++d)
        outer *= getPointCount(d);
    const int64_t count = n + 1, newCount = count + r + 1;
    std::vector<P> q(static_cast<std::size_t>(outer * newCount * inner));
    const P* old = mControlPoints.data();
    P* out = q.data();
    auto copyOld = [&](int64_t to, int64_t from) {
        for (int64_t o = 0; o < outer; ++o)
            std::copy_n(old + (o * count + from) * inner, inner, out + (o * newCount + to) * inner);
    };
    auto copyNew = [&](int64_t to, int64_t from) {
        for (int64_t o = 0; o < outer; ++o)
            std::copy_n(out + (o * newCount + from) * inner, inner, out + (o * newCount + to) * inner);
    };
    // Row `to` becomes alpha * row `to` + (1 - alpha) * row `to + 1`.
    auto blend = [&](int64_t to, double alpha) {
        for (int64_t o = 0; o < outer; ++o) {
            P* dst = out + (o * newCount + to) * inner;
            const P* next = dst + inner;
            for (int64_t k = 0; k < inner; ++k)
                dst[k] = alpha * dst[k] + (1.0 - alpha) * next[k];
        }
    };

    // Boehm's refinement by a sorted batch, from the back (Piegl and Tiller's form).
    std::vector<double> ub(u.size() + x.size());
    for (int32_t j = 0; j <= a - p; ++j)
        copyOld(j, j);
    for (int32_t j = b - 1; j <= n; ++j)
        copyOld(j + r + 1, j);
    for (int32_t j = 0; j <= a; ++j)
        ub[j] = u[j];
    for (int32_t j = b + p; j <= m; ++j)
        ub[j + r + 1] = u[j];
    int32_t i = b + p - 1;
    int32_t k = b + p + r;
    for (int32_t j = r; j >= 0; --j) {
        while (x[j] <= u[i] && i > a) {
            copyOld(k - p - 1, i - p - 1);
            ub[k] = u[i];
            --k;
            --i;
        }
        copyNew(k - p - 1, k - p);
        for (int32_t l = 1; l <= p; ++l) {
            const int32_t ind = k - p + l;
            const double alpha = ub[k + l] - x[j];
            if (alpha == 0.0)
                copyNew(ind - 1, ind);
            else
                blend(ind - 1, alpha / (ub[k + l] - u[i - p + l]));
        }
        ub[k] = x[j];
        --k;
    }
    mKnots[dimension].mVec.assign(ub.begin() + 1, ub.end() - 1);
    mControlPoints.swap(q);
    return r + 1;
}

template int32_t Nurbs<1, Point<3, double, 1>>::refineKnots(int32_t, const std::vector<double>&);
template int32_t Nurbs<2, Point<3, double, 1>>::refineKnots(int32_t, const std::vector<double>&);

} // namespace cx4
