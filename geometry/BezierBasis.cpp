/*
 * Turns the knots of one B-spline basis function into Bernstein coefficients per span, then
 * restricts, evaluates and combines them. BezierBasis::find normalises the knots and asks the
 * shared cache; on a miss it builds the table without holding the cache's mutex and hands it to
 * insert, which settles any race. The object returned shares ownership of a constant table, so a
 * later eviction does not touch it. accumulateBezierCoefficients runs the whole path once for S
 * and once for T: locate the span, find the table, restrict, raise the degree, and finally add the
 * weighted product to the output.
 */
#include "geometry/BezierBasis.h"

#include "geometry/BezierCurve.h"
#include "geometry/ParamBox.h"

#include <algorithm>
#include <cstddef>

namespace cx4 {

BezierBasisCache gBezierBasisCache;

void resetBezierBasisCache() { gBezierBasisCache.clear(); }

// The caller must hold mMutex, because even a hit changes the order of mUse.
std::shared_ptr<const BezierTable> BezierBasisCache::findLocked(const KnotKeyView& key)
{
    const auto found = mTables.find(key);
    if (found == mTables.end())
        return nullptr;
    // Splicing relinks the existing node, so the iterator stored in the entry stays valid and
    // nothing is allocated.
    mUse.splice(mUse.begin(), mUse, found->second.used);
    return found->second.table;
}

std::shared_ptr<const BezierTable> BezierBasisCache::find(const KnotKeyView& key)
{
    const std::lock_guard lock(mMutex);
    return findLocked(key);
}

std::shared_ptr<const BezierTable> BezierBasisCache::insert(const KnotKeyView& key, BezierTable table)
{
    const std::lock_guard lock(mMutex);
    // The mutex was free between the caller's failed find and this call, so another thread may
    // have stored the same key. Its table wins and the one passed in is discarded.
    if (auto present = findLocked(key))
        return present;
    KnotKey stored;
    for (std::size_t i = 0; i < key.size; ++i)
        stored.push_back(key.data[i]);
    auto [it, inserted] = mTables.try_emplace(std::move(stored));
    it->second.table = std::make_shared<const BezierTable>(std::move(table));
    // The list points at the key inside the map node. Map nodes stay where they are when others
    // come and go, so the pointer holds until this entry is erased.
    mUse.push_front(&it->first);
    it->second.used = mUse.begin();
    auto result = it->second.table;
    dropBeyond(mCapacity);
    return result;
}

void BezierBasisCache::setCapacity(std::size_t capacity)
{
    const std::lock_guard lock(mMutex);
    // With a capacity of 0, insert would drop the entry it has just put at the front.
    mCapacity = std::max<std::size_t>(capacity, 1);
    dropBeyond(mCapacity);
}

void BezierBasisCache::clear()
{
    const std::lock_guard lock(mMutex);
    mTables.clear();
    mUse.clear();
    ++mGeneration;
}

void BezierBasisCache::dropBeyond(std::size_t capacity)
{
    if (mTables.size() <= capacity)
        return;
    while (mTables.size() > capacity) {
        // The pointer is read before its list node goes, and the key it refers to lives until the
        // erase. Removing both keeps list and map at the same number of entries.
        const KnotKey* oldest = mUse.back();
        mUse.pop_back();
        mTables.erase(*oldest);
    }
}

namespace {

// Stored keys and views share this one ordering. Entries are compared exactly, so spacings that
// differ only in the last bit get separate tables.
bool keyLess(const double* a, std::size_t na, const double* b, std::size_t nb)
{
    if (na != nb)
        return na < nb;
    for (std::size_t i = 0; i < na; ++i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

} // namespace

bool KnotKeyLess::operator()(const KnotKey& a, const KnotKey& b) const
{
    return keyLess(a.data(), a.size(), b.data(), b.size());
}

bool KnotKeyLess::operator()(const KnotKey& a, const KnotKeyView& b) const
{
    return keyLess(a.data(), a.size(), b.data, b.size);
}

bool KnotKeyLess::operator()(const KnotKeyView& a, const KnotKey& b) const
{
    return keyLess(a.data, a.size, b.data(), b.size());
}

namespace {

// x^n by repeated squaring.
double power(double x, int32_t n)
{
    // For n = 5 (binary 101) the loop multiplies in x and x^4. For n = 0 the result is 1, even at
    // x = 0.
    double result = 1.0;
    while (n > 0) {
        if (n & 1)
            result *= x;
        x *= x;
        n >>= 1;
    }
    return result;
}

// The Bernstein coefficients of every interior span, by knot insertion into the window of
// the span's single non-zero B-spline coefficient.
void buildTable(const double* t, int32_t count, std::vector<double>& table)
{
    const int32_t p = count - 2;
    // Neighbouring interior spans share an entry, the last of one being the first of the next.
    // Five uniform knots (p = 3) give the seven values 1/6, 1/3, 2/3, 2/3, 2/3, 1/3, 1/6.
    table.assign(static_cast<std::size_t>(p) * (p - 1) + 1, 0.0);
    if (p < 2) {
        // Degree 0 is the constant 1 and degree 1 the hat whose peak is 1: the one entry is
        // both F and L.
        table[0] = 1.0;
        return;
    }
    // p - 2 further copies of each end knot around the knots themselves.
    std::vector<double> e;
    // The p + 2 knots and 2(p - 2) copies make 3p - 2 entries, with knot t[i] at e[i + p - 2].
    e.reserve(static_cast<std::size_t>(3 * p - 2));
    e.insert(e.end(), static_cast<std::size_t>(p - 2), t[0]);
    e.insert(e.end(), t, t + count);
    e.insert(e.end(), static_cast<std::size_t>(p - 2), t[count - 1]);

    for (int32_t j = 1; j <= p - 1; ++j) {
        double* f = table.data() + static_cast<std::ptrdiff_t>(p) * (j - 1);
        const int32_t b = j - 1;
        // For j > 1 this slot already holds the last value of the span before, so it has to go
        // back to 0 before the new window is worked on.
        f[0] = 0.0;
        f[p - j] = 1.0;
        // Inserts the span's start u another p - 1 times. Running s upwards reads f[s + 1] as the
        // previous round left it. For the uniform cubic and j = 1, the window 0, 0, 1, 0 becomes
        // 1/6, 1/3, 1, 0.
        const double u = e[b + p - 1];
        for (int32_t k = 0; k <= p - 2; ++k)
            for (int32_t s = 0; s <= p - k - 2; ++s) {
                const double l = e[b + k + s];
                const double h = e[b + p + s];
                // Coinciding knots would divide by zero; the coefficient stays as it is.
                if (l != h)
                    f[s] = ((u - l) * f[s + 1] + (h - u) * f[s]) / (h - l);
            }
        // Now the span's end m is inserted in the same way from the other side, with l the span's
        // start. Here r must run downwards so that f[r - 1] is still the previous round's. The
        // example ends as 1/6, 1/3, 2/3, 2/3.
        const double m = e[b + p];
        const double l = e[b + p - 1];
        for (int32_t k = 1; k <= p - 1; ++k)
            for (int32_t r = p; r >= k + 1; --r) {
                const double h = e[b + p - k + r];
                if (h != l)
                    f[r] = ((h - m) * f[r - 1] + (m - l) * f[r]) / (h - l);
            }
    }
}

} // namespace

BezierBasis BezierBasis::find(const double* knots, int32_t count)
{
    // Looked up without building a key, so that a known spacing costs no allocation.
    mini_vector<double, 16> normalised;
    normalised.resize(static_cast<std::size_t>(count));
    // Shifted or evenly stretched knots share a table: 0, 1, 2, 3, 4 and 10, 12, 14, 16, 18 both
    // become 0, 0.25, 0.5, 0.75, 1.
    const double scale = 1.0 / (knots[count - 1] - knots[0]);
    for (int32_t i = 0; i < count; ++i)
        normalised.data()[i] = (knots[i] - knots[0]) * scale;
    const KnotKeyView key{normalised.data(), static_cast<std::size_t>(count)};
    if (auto found = gBezierBasisCache.find(key))
        return {count - 2, std::move(found)};
    // Built from the key itself, so that a table dropped and built again comes back bit for bit,
    // whichever knots of the same spacing asked first.
    BezierTable table;
    buildTable(normalised.data(), count, table);
    return {count - 2, gBezierBasisCache.insert(key, std::move(table))};
}

void BezierBasis::spanCoefficients(int32_t span, double* out) const
{
    const int32_t p = mDegree;
    const std::vector<double>& c = *mCoefficients;
    // Testing span 0 first also settles degree 0, where span 0 and span p are the same.
    if (span == 0) {
        std::fill(out, out + p, 0.0);
        out[p] = c.front();
    } else if (span == p) {
        out[0] = c.back();
        std::fill(out + 1, out + p + 1, 0.0);
    } else {
        std::copy_n(c.data() + static_cast<std::ptrdiff_t>(p) * (span - 1), p + 1, out);
    }
}

double BezierBasis::evaluate(int32_t span, double x) const
{
    const int32_t p = mDegree;
    if (span == 0)
        return mCoefficients->front() * power(x, p);
    if (span == p)
        return mCoefficients->back() * power(1 - x, p);
    mini_vector<double, 10> work;
    work.resize(p + 1);
    double* w = work.data();
    spanCoefficients(span, w);
    // De Casteljau's scheme: each round leaves one value fewer, and running k upwards reads w[k +
    // 1] before it is replaced.
    for (int32_t r = p; r >= 1; --r)
        for (int32_t k = 0; k < r; ++k)
            w[k] = (1 - x) * w[k] + x * w[k + 1];
    return w[0];
}

void BezierBasis::restrictLeft(int32_t span, double x, double* out) const
{
    const int32_t p = mDegree;
    if (span == 0) {
        std::fill(out, out + p, 0.0);
        // F (x u)^p is F x^p times u^p, so one coefficient remains. With F = 1/6, p = 3 and x =
        // 0.5 it is 1/48.
        out[p] = mCoefficients->front() * power(x, p);
        return;
    }
    if (span == p) {
        // L (1 - x u)^p starts at L and loses a factor 1 - x with each coefficient, down to L (1 -
        // x)^p at the cut.
        const double l = mCoefficients->back();
        for (int32_t k = 0; k <= p; ++k)
            out[k] = l * power(1 - x, k);
        return;
    }
    spanCoefficients(span, out);
    keepLeftPart(x, p, out, 1, 0, 1);
}

void BezierBasis::restrictRight(int32_t span, double x, double* out) const
{
    const int32_t p = mDegree;
    if (span == 0) {
        const double f = mCoefficients->front();
        for (int32_t k = 0; k <= p; ++k)
            out[k] = f * power(x, p - k);
        return;
    }
    if (span == p) {
        out[0] = mCoefficients->back() * power(1 - x, p);
        std::fill(out + 1, out + p + 1, 0.0);
        return;
    }
    spanCoefficients(span, out);
    keepRightPart(x, p, out, 1, 0, 1);
}

void BezierBasis::keepRight(double x, double* coefficients) const
{
    keepRightPart(x, mDegree, coefficients, 1, 0, 1);
}

void BezierBasis::restrict(int32_t span, double b, double c, double* out) const
{
    const int32_t p = mDegree;
    // The first cut goes through restrictLeft or restrictRight to use their closed forms on end
    // spans. The second works on what is left, so its parameter is rescaled: [0.25, 0.75] keeps
    // [0, 0.75] and then cuts at 0.25 / 0.75 = 1/3. Choosing by one half keeps the divisor at 0.5
    // or more.
    if (b <= c) {
        if (c >= 0.5) {
            restrictLeft(span, c, out);
            keepRight(b / c, out);
        } else {
            restrictRight(span, b, out);
            keepLeftPart((c - b) / (1 - b), p, out, 1, 0, 1);
        }
        return;
    }
    if (b >= 0.5) {
        restrictLeft(span, b, out);
        keepRight(c / b, out);
    } else {
        restrictRight(span, c, out);
        keepLeftPart((b - c) / (1 - c), p, out, 1, 0, 1);
    }
    // The coefficients so far describe the ascending range [c, b]; reversing their order runs it
    // from b to c.
    std::reverse(out, out + p + 1);
}

void BezierBasis::appendRestricted(int32_t span, double b, double c, std::vector<double>& out) const
{
    const std::size_t start = out.size();
    // Growing may move the storage, so the write position is kept as an index and turned into a
    // pointer only afterwards.
    out.resize(start + static_cast<std::size_t>(mDegree) + 1, 0.0);
    restrict(span, b, c, out.data() + start);
}

namespace {

// The span holding [lo, hi] of a knot array and the range's local parameters in it.
struct SpanRange {
    int32_t span;
    double from;
    double to;
};

SpanRange locateSpan(const double* knots, int32_t count, double lo, double hi, double tol)
{
    // The first knot not below hi - tol closes the span. A box outside the knots is a caller
    // error; it takes the nearest span rather than reading outside the array.
    const int32_t found =
        static_cast<int32_t>(std::lower_bound(knots, knots + count, hi - tol) - knots);
    // The tolerance keeps a box that ends just past a knot in the span before it. With knots 0, 1,
    // 2, 3, 4 and a box from 1 to 2, index 2 is found, giving span 1 and local range 0 to 1.
    const int32_t i = std::clamp(found, 1, count - 1);
    const double k0 = knots[i - 1];
    const double k1 = knots[i];
    if (k0 < k1)
        return {i - 1, (lo - k0) / (k1 - k0), (hi - k0) / (k1 - k0)};
    // For ascending knots this is reached only when the clamp lands on repeated end knots; the
    // whole span then stands in, without a division by zero.
    return {i - 1, 0.0, 1.0};
}

// Orders up to 16 (the patch orders are 4 and 7) without heap use.
using Coefficients = mini_vector<double, 16>;

// Restricted coefficients of one direction, raised to `order` when that exceeds them.
void directionCoefficients(const double* knots, int32_t count, double lo, double hi, double tol,
                           int32_t order, Coefficients& out)
{
    const SpanRange r = locateSpan(knots, count, lo, hi, tol);
    const BezierBasis basis = BezierBasis::find(knots, count);
    const int32_t have = basis.degree() + 1;
    // Elevation works in place, so the room for the higher order must exist before the restriction
    // fills the first `have` slots.
    out.resize(static_cast<std::size_t>(std::max(have, order)), 0.0);
    basis.restrict(r.span, r.from, r.to, out.data());
    if (order > have)
        elevateDegree(have - 1, order - 1, out.data(), 1, 0, 1);
}

} // namespace

int32_t accumulateBezierCoefficients(double tol, const double* sKnots, int32_t sCount,
                                     const double* tKnots, int32_t tCount, const ParamBox& box,
                                     double weight, double* out, int32_t sOrder, int32_t tOrder)
{
    Coefficients s;
    Coefficients t;
    directionCoefficients(sKnots, sCount, box.sMin, box.sMax, tol, sOrder, s);
    directionCoefficients(tKnots, tCount, box.tMin, box.tMax, tol, tOrder, t);
    const std::size_t nS = s.size();
    // The products are added to what `out` already holds, so the caller sets the starting values.
    // Rows lie nS apart, which exceeds sOrder when sOrder is below the basis's own order.
    for (std::size_t i = 0; i < t.size(); ++i)
        for (std::size_t j = 0; j < nS; ++j)
            out[i * nS + j] += weight * t.data()[i] * s.data()[j];
    return static_cast<int32_t>(t.size());
}

} // namespace cx4
