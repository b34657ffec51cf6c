#include "cx4/Nurbs4"

#include "cx4/mini_vector"
#include "foundation/Assert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <limits>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;

// Extended indices beyond the stored data wrap (periodic) or stick to the ends.
std::size_t pointIndex(int64_t j, int64_t count, bool periodic)
{
    if (periodic)
        return static_cast<std::size_t>(((j % count) + count) % count);
    return static_cast<std::size_t>(std::clamp<int64_t>(j, 0, count - 1));
}

int32_t firstNotBelow(const std::vector<double>& knots, double x)
{
    return static_cast<int32_t>(std::lower_bound(knots.begin(), knots.end(), x) - knots.begin());
}

// The reciprocals of the knot differences that the basis recursion of one span divides by,
// for the last span evaluated on this thread, by its knots. Points along a curve come many to
// a span, and then divide nothing.
struct SpanMemo {
    static constexpr int32_t kMaxOrder = 11;
    int32_t order = 0;
    // The knots l[1] .. l[2p - 2] of the window, the ones the recursion reads.
    double knots[2 * kMaxOrder - 2] = {};
    double reciprocals[kMaxOrder * (kMaxOrder - 1) / 2] = {};
};

thread_local SpanMemo tLastSpan;

// Recursion step j, term r divides by l[p + r] - l[p - j + r]; step by step, term by term.
void fillReciprocals(const double* l, int32_t p, double* out)
{
    for (int32_t j = 1; j < p; ++j)
        for (int32_t r = 0; r < j; ++r) {
            const double d = l[p + r] - l[p - j + r];
            // Positive on sorted knots; anything else gives no weight rather than a NaN.
            *out++ = d > 0 ? 1.0 / d : 0.0;
        }
}

// The reciprocals of the window l[0 .. 2p), from the memo when the window is the last one.
const double* spanReciprocals(const double* l, int32_t p, double* scratch)
{
    SpanMemo& memo = tLastSpan;
    const bool memoable = p <= SpanMemo::kMaxOrder;
    if (memoable && memo.order == p && std::equal(l + 1, l + 2 * p - 1, memo.knots))
        return memo.reciprocals;
    double* out = memoable ? memo.reciprocals : scratch;
    fillReciprocals(l, p, out);
    if (memoable) {
        memo.order = p;
        std::copy(l + 1, l + 2 * p - 1, memo.knots);
    }
    return out;
}

// The p B-spline basis values of degree p - 1 at t in the span [l[p - 1], l[p]] of the window
// l[0 .. 2p) (Cox-de Boor, the triangle of the basis functions that do not vanish there).
void spanBasis(const double* l, int32_t p, double t, const double* reciprocals, double* n,
               double* left, double* right)
{
    n[0] = 1.0;
    for (int32_t j = 1; j < p; ++j) {
        left[j] = t - l[p - j];
        right[j] = l[p - 1 + j] - t;
        double saved = 0.0;
        for (int32_t r = 0; r < j; ++r) {
            const double temp = n[r] * *reciprocals++;
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
}

// The common orders (3 to 8) keep the curve's last span on this thread in power form: the
// polynomial in u = (t - middle) / width, u within [-1/2, 1/2], by its knots and points. Points
// along a curve come many to a span; each then costs the comparison and p - 1 multiply-adds.
template <class P>
struct PowerSpan {
    static constexpr int32_t kMaxOrder = 8;
    int32_t order = 0;
    // The knots l[1] .. l[2p - 2] of the window and the span's points: the key.
    double knots[2 * kMaxOrder - 2] = {};
    P points[kMaxOrder] = {};
    double middle = 0.0;
    double scale = 0.0;
    // Coefficient k of u^k.
    P coefficients[kMaxOrder] = {};
};

template <class P>
thread_local PowerSpan<P> tPowerSpan;

// No span held yet; span indices can be negative, never this.
constexpr int32_t kNoSpan = std::numeric_limits<int32_t>::min();

// The basis functions of the span in power form, row i for the i-th: the Cox-de Boor triangle
// on polynomials in u (t = middle + width u).
template <int32_t O>
void powerBasis(const double* l, double middle, double width, double (&b)[O][O])
{
    for (auto& row : b)
        std::fill(row, row + O, 0.0);
    b[0][0] = 1.0;
    for (int32_t j = 1; j < O; ++j) {
        double saved[O] = {};
        for (int32_t r = 0; r < j; ++r) {
            const double d = l[O + r] - l[O - j + r];
            // Positive on sorted knots; anything else gives no weight rather than a NaN.
            const double inv = d > 0 ? 1.0 / d : 0.0;
            // N_r is of degree j - 1 here; times a linear factor it reaches degree j.
            double temp[O] = {};
            for (int32_t k = 0; k < j; ++k)
                temp[k] = b[r][k] * inv;
            const double right = l[O + r] - middle;
            const double left = middle - l[O - j + r];
            b[r][0] = saved[0] + right * temp[0];
            saved[0] = left * temp[0];
            for (int32_t k = 1; k < j; ++k) {
                b[r][k] = saved[k] + right * temp[k] - width * temp[k - 1];
                saved[k] = left * temp[k] + width * temp[k - 1];
            }
            b[r][j] = saved[j] - width * temp[j - 1];
            saved[j] = width * temp[j - 1];
        }
        std::copy(saved, saved + O, b[j]);
    }
}

// Whether the memo holds the span of knot window l and points q, compared bit for bit in one
// branch-free sweep: equal bits give the same coefficients, whatever the values.
template <int32_t O, class P>
bool holdsSpan(const PowerSpan<P>& memo, const double* l, const P* q)
{
    constexpr int32_t kPointWords = static_cast<int32_t>(sizeof(P) / sizeof(double)) * O;
    uint64_t differ = static_cast<uint64_t>(memo.order ^ O);
    for (int32_t k = 0; k < 2 * O - 2; ++k)
        differ |= std::bit_cast<uint64_t>(l[k + 1]) ^ std::bit_cast<uint64_t>(memo.knots[k]);
    const auto* words = reinterpret_cast<const unsigned char*>(q);
    const auto* kept = reinterpret_cast<const unsigned char*>(memo.points);
    for (int32_t k = 0; k < kPointWords; ++k) {
        uint64_t a, b;
        std::memcpy(&a, words + k * sizeof a, sizeof a);
        std::memcpy(&b, kept + k * sizeof b, sizeof b);
        differ |= a ^ b;
    }
    return differ == 0;
}

// The span's point at t: the even and the odd powers by Horner in u^2, two chains of half the
// length side by side.
template <int32_t O, class P>
P powerSpanAt(const PowerSpan<P>& memo, double t)
{
    const double u = (t - memo.middle) * memo.scale;
    const double u2 = u * u;
    const P* c = memo.coefficients;
    constexpr int32_t lastEven = (O - 1) / 2 * 2;
    constexpr int32_t lastOdd = (O - 2) / 2 * 2 + 1;
    P even = c[lastEven];
    P odd = c[lastOdd];
    for (int32_t k = lastEven - 2; k >= 0; k -= 2)
        even = even * u2 + c[k];
    for (int32_t k = lastOdd - 2; k >= 1; k -= 2)
        odd = odd * u2 + c[k];
    return even + odd * u;
}

// `held` says the memo holds this very span already: the caller evaluated it last, within one
// call on the same curve, so nothing can have changed it and the key needs no comparison.
template <int32_t O, class P>
P evalPowerSpan(const double* l, double t, const P* q, bool held)
{
    static_assert(O >= 3 && O <= PowerSpan<P>::kMaxOrder);
    static_assert(sizeof(P) % sizeof(double) == 0 && std::is_trivially_copyable_v<P>);
    PowerSpan<P>& memo = tPowerSpan<P>;
    if (!held && !holdsSpan<O>(memo, l, q)) {
        const double width = l[O] - l[O - 1];
        const double middle = 0.5 * (l[O - 1] + l[O]);
        double b[O][O];
        powerBasis<O>(l, middle, width, b);
        for (int32_t k = 0; k < O; ++k) {
            P c{};
            for (int32_t i = 0; i < O; ++i)
                c += b[i][k] * q[i];
            memo.coefficients[k] = c;
        }
        memo.order = O;
        std::copy(l + 1, l + 2 * O - 1, memo.knots);
        std::copy(q, q + O, memo.points);
        memo.middle = middle;
        memo.scale = width > 0 ? 1.0 / width : 0.0;
    }
    return powerSpanAt<O>(memo, t);
}

// The held span's point at t.
template <class P>
P heldSpanAt(double t)
{
    const PowerSpan<P>& memo = tPowerSpan<P>;
    switch (memo.order) {
    case 3: return powerSpanAt<3>(memo, t);
    case 4: return powerSpanAt<4>(memo, t);
    case 5: return powerSpanAt<5>(memo, t);
    case 6: return powerSpanAt<6>(memo, t);
    case 7: return powerSpanAt<7>(memo, t);
    default: return powerSpanAt<8>(memo, t);
    }
}

} // namespace

template <class P>
void NurbsCurve<P>::reportEval(const char* message, int32_t line)
{
    assertFailed(message, "include/cx4/Nurbs4", line,
                 "cx4::NurbsCurve<class cx4::Point<3,double,1> >::eval", "[always fail]");
}

template <class P>
double NurbsCurve<P>::tMin() const
{
    const KnotVectorBase<1>& k = this->mKnots[0];
    if (this->mPeriodic[0])
        return k[0];
    return k[static_cast<uint32_t>(this->mOrder[0] - 2)];
}

template <class P>
double NurbsCurve<P>::tMax() const
{
    const KnotVectorBase<1>& k = this->mKnots[0];
    const int32_t count = static_cast<int32_t>(k.size());
    if (this->mPeriodic[0])
        return k[static_cast<uint32_t>(count - 1)];
    return k[static_cast<uint32_t>(count - this->mOrder[0] + 1)];
}

template <class P>
P NurbsCurve<P>::eval(double t) const
{
    // Data that fail the validity test have no range to evaluate in.
    if (this->mOrder[0] < 2 || !this->isValid()) {
        reportEval("Can't eval a degenerate curve", __LINE__);
        return P{};
    }
    int32_t heldSpan = kNoSpan;
    return evalAt(t, tMin(), tMax(), heldSpan);
}

template <class P>
void NurbsCurve<P>::eval(const double* t, std::size_t count, P* out) const
{
    if (this->mOrder[0] < 2 || !this->isValid()) {
        for (std::size_t i = 0; i < count; ++i) {
            reportEval("Can't eval a degenerate curve", __LINE__);
            out[i] = P{};
        }
        return;
    }
    const double lo = tMin();
    const double hi = tMax();
    int32_t heldSpan = kNoSpan;
    // The open interval of the held span: a parameter inside it finds that span again.
    double spanLo = 0.0;
    double spanHi = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (heldSpan != kNoSpan && t[i] > spanLo && t[i] < spanHi) {
            out[i] = heldSpanAt<P>(t[i]);
            continue;
        }
        out[i] = evalAt(t[i], lo, hi, heldSpan);
        if (heldSpan != kNoSpan) {
            const PowerSpan<P>& memo = tPowerSpan<P>;
            spanLo = memo.knots[memo.order - 2];
            spanHi = memo.knots[memo.order - 1];
        }
    }
}

template <class P>
[[gnu::always_inline]] inline P NurbsCurve<P>::evalAt(double t, double lo, double hi, int32_t& heldSpan) const
{
    const int32_t p = this->mOrder[0];
    if (t < lo - 1e-13 || t > hi + 1e-13 || std::isnan(t)) {
        reportEval("t is out of range.", __LINE__);
        return P{};
    }
    t = std::clamp(t, lo, hi);
    if (lo == hi) {
        reportEval("Can't eval a degenerate curve", __LINE__);
        return P{};
    }

    const std::vector<double>& knots = this->mKnots[0].mVec;
    const bool periodic = this->mPeriodic[0];
    // The span of the thread's last point first: along a curve it is mostly the same one.
    static thread_local int32_t tLastFound = 0;
    int32_t n = tLastFound;
    if (!(n > 0 && static_cast<std::size_t>(n) < knots.size() && knots[n - 1] < t && t <= knots[n]))
        n = tLastFound = firstNotBelow(knots, t);
    if (!periodic)
        n -= (p - 2) / 2;
    // At the start of the range take the first span of positive length.
    if (t == lo)
        for (std::size_t guard = 0; guard <= knots.size() && this->getKnot(0, n) == t; ++guard)
            ++n;
    const int64_t count = static_cast<int64_t>(this->mControlPoints.size());
    auto point = [&](int64_t j) -> const P& {
        return this->mControlPoints[pointIndex(j, count, periodic)];
    };
    if (p == 2) {
        const double g = this->getKnot(0, n - 1);
        const double d = this->getKnot(0, n) - g;
        const double h = d == 0 ? 0.0 : (t - g) / d;
        return (1 - h) * point(n - 1) + h * point(n);
    }

    // The window of 2p knots round the span: non-periodic knots inside the stored ones are read
    // straight, the rest extended.
    const int64_t stored = int64_t{n} - p + (p - 2) / 2;
    const bool inside = !periodic && stored >= 0 && stored + 2 * p <= static_cast<int64_t>(knots.size());
    auto fillWindow = [&](double* l) {
        const int64_t last = static_cast<int64_t>(knots.size()) - 1;
        if (inside)
            std::copy_n(knots.data() + stored, 2 * p, l);
        else if (!periodic)
            // Beyond the stored knots the end knots repeat.
            for (int32_t k = 0; k < 2 * p; ++k)
                l[k] = knots[static_cast<std::size_t>(std::clamp<int64_t>(stored + k, 0, last))];
        else
            for (int32_t k = 0; k < 2 * p; ++k)
                l[k] = this->getKnot(0, n - p + k);
    };
    // The p points of the span, in place when they lie in a row.
    const int64_t first = int64_t{n} - (p + 1) / 2;
    const bool inRow = !periodic && first >= 0 && first + p <= count;
    auto gather = [&](P* q) {
        for (int32_t i = 0; i < p; ++i)
            q[i] = point(first + i);
    };

    if (p <= 8) {
        double extended[16];
        const double* l = extended;
        if (inside)
            l = knots.data() + stored;
        else
            fillWindow(extended);
        // The span index names the window and the points within one call on the curve.
        const bool held = n == heldSpan;
        heldSpan = n;
        auto blend = [&](const P* row) {
            switch (p) {
            case 3: return evalPowerSpan<3>(l, t, row, held);
            case 4: return evalPowerSpan<4>(l, t, row, held);
            case 5: return evalPowerSpan<5>(l, t, row, held);
            case 6: return evalPowerSpan<6>(l, t, row, held);
            case 7: return evalPowerSpan<7>(l, t, row, held);
            default: return evalPowerSpan<8>(l, t, row, held);
            }
        };
        if (inRow)
            return blend(this->mControlPoints.data() + first);
        P q[8];
        gather(q);
        return blend(q);
    }

    // Higher orders: the triangle itself, its divisions kept per thread up to order 11.
    auto blend = [&](double* l, double* basis, double* scratch) {
        fillWindow(l);
        spanBasis(l, p, t, spanReciprocals(l, p, scratch), basis, basis + p, basis + 2 * p);
        P result{};
        for (int32_t i = 0; i < p; ++i)
            result += basis[i] * point(first + i);
        return result;
    };
    if (p <= SpanMemo::kMaxOrder) {
        double l[2 * SpanMemo::kMaxOrder];
        double basis[3 * SpanMemo::kMaxOrder];
        return blend(l, basis, nullptr);
    }
    const std::size_t order = static_cast<std::size_t>(p);
    std::vector<double> l(2 * order), basis(3 * order), scratch(order * (order - 1) / 2);
    return blend(l.data(), basis.data(), scratch.data());
}

template <class P>
void NurbsCurve<P>::insertKnotRaw(int32_t i, double x)
{
    this->insertKnotRows(0, i, x, false);
}

template <class P>
void NurbsCurve<P>::removeKnotRaw(int32_t i)
{
    std::vector<double>& knots = this->mKnots[0].mVec;
    const int64_t k = static_cast<int64_t>(knots.size());
    if (k == 0)
        return;
    const int64_t stored =
        this->mPeriodic[0] ? ((i % k) + k) % k : int64_t{i} + (this->mOrder[0] - 2) / 2;
    if (stored < 0 || stored >= k)
        return;
    knots.erase(knots.begin() + stored);
    std::vector<P>& points = this->mControlPoints;
    if (points.empty())
        return;
    const int64_t last = static_cast<int64_t>(points.size()) - 1;
    points.erase(points.begin() + std::clamp<int64_t>(i, 0, last));
}

template <class P>
int32_t NurbsCurve<P>::insertKnot(double x)
{
    std::vector<double>& knots = this->mKnots[0].mVec;
    const int32_t count = static_cast<int32_t>(knots.size());
    const int32_t p = this->mOrder[0];
    const bool periodic = this->mPeriodic[0];
    if (count == 0 || p < 2 || std::isnan(x))
        return 0;
    const int32_t shift = periodic ? 0 : (p - 2) / 2;

    if (periodic) {
        const double period = knots[count - 1] - knots[0];
        if (period == 0) {
            x = knots[0];
        } else {
            // Whole periods, the quotient kept within 32 bits.
            const double q = std::clamp((x - knots[0]) / period,
                                        double(std::numeric_limits<int32_t>::min()),
                                        double(std::numeric_limits<int32_t>::max()));
            x -= static_cast<int32_t>(q) * period;
            if (x < knots[0])
                x += period;
            if (x >= knots[count - 1])
                x -= period;
            // Rounding can leave a value at the seam just below the first knot; it belongs
            // to the seam, not outside the knots.
            if (x < knots[0])
                x = knots[0];
        }
    }
    if (x < knots[0])
        return -shift;
    if (x > knots[count - 1])
        return count - shift;

    const int32_t r = firstNotBelow(knots, x) - shift;
    const double lo = tMin();
    const double hi = tMax();

    const int32_t e = p - 1;
    mini_vector<double, 30> intervals;
    intervals.resize(2 * e - 1);
    double* in = intervals.data();
    for (int32_t k = 0; k < 2 * e - 1; ++k)
        in[k] = this->getKnot(0, r - e + 1 + k) - this->getKnot(0, r - e + k);
    const double span = in[e - 1];
    const double h = span > 0 ? (x - this->getKnot(0, r - 1)) / span : 0.0;

    if (!this->insertKnotRows(0, r, x, false))
        return r;

    // Boehm's insertion in the centred convention. The order 0, -1, +1, -2, ... lets each
    // update read only points that are not yet replaced.
    std::vector<P>& q = this->mControlPoints;
    const int64_t points = static_cast<int64_t>(q.size());
    for (int32_t u = 0; u < e; ++u) {
        const int32_t v = (u % 2 == 1) ? -((u + 1) / 2) : (u + 1) / 2;
        const int64_t j = int64_t{r} + v;
        const int32_t start = e / 2 + v;
        double w = 0.0;
        double before = 0.0;
        for (int32_t s = start; s < start + e; ++s) {
            w += in[s];
            if (s < e - 1)
                before += in[s];
        }
        const double a = before + h * in[e - 1];
        const double alpha = w == 0 ? 0.5 : a / w;
        int64_t ia = j + 1;
        int64_t ib = j;
        if (v == 0) {
            ia = r + 1;
            ib = r - 1;
        } else if (v < 0) {
            ia = j;
            ib = j - 1;
        }
        const P blended = alpha * q[pointIndex(ia, points, periodic)] +
                          (1 - alpha) * q[pointIndex(ib, points, periodic)];
        q[pointIndex(j, points, periodic)] = blended;
    }

    // Inserting at an end of the range clamps that end: the knot and point that fall outside
    // go. A periodic curve has no end; there the insertion must stay.
    if (!periodic) {
        if (x <= lo)
            removeKnotRaw(-shift);
        else if (x >= hi)
            removeKnotRaw(static_cast<int32_t>(knots.size()) - 1 - shift);
    }
    return r;
}

template <class P>
int32_t NurbsCurve<P>::endMultiplicity(double value) const
{
    const std::vector<double>& knots = this->mKnots[0].mVec;
    int32_t m = 0;
    for (std::size_t i = static_cast<std::size_t>(firstNotBelow(knots, value));
         i < knots.size() && knots[i] == value; ++i)
        ++m;
    return m;
}

template <class P>
void NurbsCurve<P>::append(const NurbsCurve& other)
{
    if (other.mKnots[0].empty() || other.mControlPoints.empty())
        return;
    if (this->mKnots[0].empty() || this->mControlPoints.empty()) {
        *this = other;
        return;
    }
    const int32_t e = this->mOrder[0] - 1;

    const double end = tMax();
    // Each insertion adds one knot at the end; the bound only guards odd data.
    for (int32_t guard = 0; guard < e && endMultiplicity(end) < e; ++guard)
        insertKnot(end);

    NurbsCurve tail = other;
    const double start = tail.tMin();
    for (int32_t guard = 0; guard < e && tail.endMultiplicity(start) < e; ++guard)
        tail.insertKnot(start);

    const double offset = end - start;
    const std::vector<double>& tailKnots = tail.mKnots[0].mVec;
    for (std::size_t i = static_cast<std::size_t>(std::max(e, 0)); i < tailKnots.size(); ++i)
        insertSorted(this->mKnots[0].mVec, tailKnots[i] + offset, 0.0);
    // The other's first point coincides with this curve's last one.
    this->mControlPoints.insert(this->mControlPoints.end(), tail.mControlPoints.begin() + 1,
                                tail.mControlPoints.end());
}

template class NurbsCurve<HPoint>;

} // namespace cx4
