// One B-spline basis function held span by span in Bezier (Bernstein) form, looked up in a
// process-wide cache keyed by the normalised knots. NURBS evaluation, blending-function
// extraction over parameter boxes and the patch extraction code use it.
#pragma once

#include "cx4/mini_vector"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cx4 {

class ParamBox;

// Knots t_i mapped to (t_i - t_0) / (t_last - t_0): 0 first, 1 last.
using KnotKey = mini_vector<double, 5>;

// A normalised knot vector held elsewhere, for lookups that build no key.
struct KnotKeyView {
    const double* data;
    std::size_t size;
};

// Shorter keys first; equal lengths compare entry by entry, the first differing entry
// deciding by < (a NaN entry never makes a key less).
struct KnotKeyLess {
    using is_transparent = void;
    bool operator()(const KnotKey& a, const KnotKey& b) const;
    bool operator()(const KnotKey& a, const KnotKeyView& b) const;
    bool operator()(const KnotKeyView& a, const KnotKey& b) const;
};

// Degree p: p(p - 1) + 1 coefficients. Interior span j (1..p-1) uses entries p(j-1) ..
// p(j-1) + p; span 0 is F x^p (F the first entry), span p is L (1 - x)^p (L the last).
using BezierTable = std::vector<double>;

// The process-wide tables by normalised knots, bounded: past its capacity the least recently
// used table is dropped (a BezierBasis that holds it keeps it alive). A table is a function of
// its key alone, so a dropped one comes back bit for bit when it is built again.
class BezierBasisCache {
public:
    static constexpr std::size_t kDefaultCapacity = 4096;

    // The table of the key, marked as just used; null when absent.
    std::shared_ptr<const BezierTable> find(const KnotKeyView& key);
    // Stores a table for a key not present, dropping the least recently used beyond capacity.
    std::shared_ptr<const BezierTable> insert(const KnotKeyView& key, BezierTable table);

    std::size_t size() const { return mTables.size(); }
    bool empty() const { return mTables.empty(); }
    std::size_t capacity() const { return mCapacity; }
    // At least 1; drops the least recently used tables down to it.
    void setCapacity(std::size_t capacity);
    void clear();
    // Changes with every clear, so that memos of tables found before can tell.
    uint64_t generation() const { return mGeneration; }

private:
    struct Entry {
        std::shared_ptr<const BezierTable> table;
        std::list<const KnotKey*>::iterator used;
    };
    void dropBeyond(std::size_t capacity);
    std::shared_ptr<const BezierTable> findLocked(const KnotKeyView& key);

    std::map<KnotKey, Entry, KnotKeyLess> mTables;
    // Most recently used first.
    std::list<const KnotKey*> mUse;
    std::size_t mCapacity = kDefaultCapacity;
    uint64_t mGeneration = 0;
    // Lookups mark use, so even they write: threads of a parallel evaluation take turns.
    std::mutex mMutex;
};

extern BezierBasisCache gBezierBasisCache;

// Empties the cache so that tests start from the same state. A BezierBasis found before keeps
// its table.
void resetBezierBasisCache();

// One cached table, shared with the cache; copied freely.
class BezierBasis {
public:
    int32_t mDegree = 0;
    std::shared_ptr<const BezierTable> mCoefficients;

    // The basis function of `count` knots (degree count - 2), from the cache or built once.
    // At least two knots, spanning a positive length.
    static BezierBasis find(const double* knots, int32_t count);

    // Value at local parameter x of span 0..p.
    double evaluate(int32_t span, double x) const;
    // The p + 1 Bernstein coefficients of the span's piece over [0, x], resp. [x, 1].
    void restrictLeft(int32_t span, double x, double* out) const;
    void restrictRight(int32_t span, double x, double* out) const;
    // Subdivides the p + 1 given coefficients at x and keeps the part over [x, 1].
    void keepRight(double x, double* coefficients) const;
    // The span's piece over [b, c]; for b > c the piece over [c, b] run from b to c.
    void restrict(int32_t span, double b, double c, double* out) const;
    // Appends restrict(span, b, c) to `out`.
    void appendRestricted(int32_t span, double b, double c, std::vector<double>& out) const;

    int32_t degree() const { return mDegree; }

private:
    // The span's own p + 1 coefficients.
    void spanCoefficients(int32_t span, double* out) const;
};

// Adds weight x the tensor-product Bezier coefficients of the cubic blending function with
// the given S and T knots (five each), restricted to `box`, into `out` (S fastest). The
// coefficients are raised to sOrder / tOrder when those are 5 or more. Returns the number of
// T coefficients; each T row holds max(4, sOrder) entries (4 when sOrder < 5). The spans
// of the box are found within tol, the surface's tolerance.
int32_t accumulateBezierCoefficients(double tol, const double* sKnots, int32_t sCount,
                                     const double* tKnots, int32_t tCount, const ParamBox& box,
                                     double weight, double* out, int32_t sOrder, int32_t tOrder);

} // namespace cx4
