/*
 * Takes a list of triplets to a least-squares solution through CSparse. The extents of the lists
 * come first and give the sizes for compressTriplets, whose compressed columns can then be
 * factored by QRFactor. A factor must succeed before any solve; it keeps the factors and a work
 * array, so one factor serves many right-hand sides, but solves on the same object share that
 * array and must not overlap. Running out of memory is reported by null or false, while sizes or
 * indices out of range throw.
 */
#include "fitting/SparseMatrix.h"

#include "foundation/Exception.h"

#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace cx4 {

void SparseMatrixFree::operator()(cs_di_sparse* matrix) const noexcept
{
    cs_spfree(matrix);
}

void SparseSymbolicFree::operator()(cs_di_symbolic* symbolic) const noexcept
{
    cs_sfree(symbolic);
}

void SparseNumericFree::operator()(cs_di_numeric* numeric) const noexcept
{
    cs_nfree(numeric);
}

TripletExtent tripletExtent(const std::vector<cx::SparseEntry>& triplets)
{
    TripletExtent extent;
    for (const cx::SparseEntry& t : triplets) {
        extent.rows = std::max<int64_t>(extent.rows, int64_t{t.row} + 1);
        extent.columns = std::max<int64_t>(extent.columns, int64_t{t.column} + 1);
    }
    return extent;
}

bool tripletsUsable(const std::vector<cx::SparseEntry>& triplets, bool rightHandSide, int32_t rightHandSides)
{
    return std::all_of(triplets.begin(), triplets.end(), [&](const cx::SparseEntry& t) {
        return t.row >= 0 && t.column >= 0 && std::isfinite(t.value) && (!rightHandSide || t.column < rightHandSides);
    });
}

ConstrainedExtents constrainedExtents(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                                      const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                      int32_t rightHandSides)
{
    ConstrainedExtents extents;
    const TripletExtent c = tripletExtent(C);
    const TripletExtent a = tripletExtent(A);
    extents.constraintRows = std::max(c.rows, tripletExtent(d).rows);
    extents.variables = std::max(a.columns, c.columns);
    extents.objectiveRows = std::max(a.rows, tripletExtent(b).rows);
    // The variable count must stay strictly below the limit because compressed columns need n + 1
    // column pointers, and that count has to fit an int as well. The extents start at 0, so a
    // negative index does not show in them; tripletsUsable is what rejects it.
    extents.usable = rightHandSides >= 1 && tripletsUsable(C, false) && tripletsUsable(d, true, rightHandSides) &&
                     tripletsUsable(A, false) && tripletsUsable(b, true, rightHandSides) &&
                     extents.constraintRows <= kMaxSparseExtent &&
                     extents.objectiveRows <= kMaxSparseExtent && extents.variables < kMaxSparseExtent;
    return extents;
}

SparseMatrixPtr allocateCompressed(int64_t m, int64_t n, int64_t nzmax)
{
    if (m < 0 || n < 0 || nzmax < 0 || m > kMaxSparseExtent || n >= kMaxSparseExtent || nzmax > kMaxSparseExtent)
        throw cxex("Sparse matrix of " + std::to_string(m) + " x " + std::to_string(n) + " with " +
                       std::to_string(nzmax) + " entries is beyond 32-bit indices",
                   cxex::OutOfBounds);
    return SparseMatrixPtr(cs_spalloc(static_cast<int>(m), static_cast<int>(n),
                                      static_cast<int>(std::max<int64_t>(1, nzmax)), 1, 0));
}

SparseMatrixPtr compressTriplets(const std::vector<cx::SparseEntry>& triplets, int64_t m, int64_t n,
                                 bool sumDuplicates)
{
    // Checked before anything is written, since the columns index p directly below.
    for (const cx::SparseEntry& t : triplets)
        if (t.row < 0 || t.row >= m || t.column < 0 || t.column >= n)
            throw cxex("Triplet (" + std::to_string(t.row) + ", " + std::to_string(t.column) +
                           ") lies outside a " + std::to_string(m) + " x " + std::to_string(n) + " matrix",
                       cxex::InvalidIndex);
    SparseMatrixPtr matrix = allocateCompressed(m, n, static_cast<int64_t>(triplets.size()));
    if (!matrix)
        return nullptr;
    int* p = matrix->p;
    std::fill(p, p + n + 1, 0);
    // Counts go one place up, so that the running sum turns p[j] into the start of column j.
    // Columns 0, 2, 2 with n = 3 count to 0 1 0 2 and sum to 0 1 1 3; after the placement p reads
    // 1 1 3 3, and the shift restores 0 1 1 3.
    for (const cx::SparseEntry& t : triplets)
        ++p[t.column + 1];
    for (int64_t j = 0; j < n; ++j)
        p[j + 1] += p[j];
    // p[j] walks through column j while the triplets are placed; shifted back afterwards.
    for (const cx::SparseEntry& t : triplets) {
        const int slot = p[t.column]++;
        matrix->i[slot] = t.row;
        matrix->x[slot] = t.value;
    }
    // Runs downwards, as an upward pass would copy p[0] into every place.
    for (int64_t j = n; j > 0; --j)
        p[j] = p[j - 1];
    p[0] = 0;
    if (sumDuplicates && !cs_dupl(matrix.get()))
        return nullptr;
    return matrix;
}

bool QRFactor::factor(const cs_di_sparse& a, int order)
{
    // The old numeric factor goes first, so a failure further down leaves isFactored false and
    // solve refusing.
    mNumeric.reset();
    mSymbolic.reset();
    mRows = a.m;
    mColumns = a.n;
    mTransposed.reset();
    const cs* factored = &a;
    if (a.m < a.n) {
        mTransposed.reset(cs_transpose(&a, 1));
        if (!mTransposed)
            return false;
        factored = mTransposed.get();
    }
    mSymbolic.reset(cs_sqr(order, factored, 1));
    if (!mSymbolic)
        return false;
    mNumeric.reset(cs_qr(factored, mSymbolic.get()));
    if (!mNumeric)
        return false;
    // m2 can exceed the row count of the factored matrix, because cs_sqr adds empty rows when the
    // structure is rank deficient.
    mWork.resize(static_cast<size_t>(std::max(1, mSymbolic->m2)));
    return true;
}

bool QRFactor::solve(double* rhs)
{
    if (!mNumeric)
        return false;
    double* x = mWork.data();
    // The permutations below fill only the first mRows entries; the reflections also read the
    // places behind them, which must be zero and not left from the last solve.
    std::fill(mWork.begin(), mWork.end(), 0.0);
    const css& S = *mSymbolic;
    const csn& N = *mNumeric;
    if (!mTransposed) {
        cs_ipvec(S.pinv, rhs, x, mRows);
        for (int k = 0; k < mColumns; ++k)
            cs_happly(N.L, k, N.B[k], x);
        cs_usolve(N.U, x);
        cs_ipvec(S.q, x, rhs, mColumns);
    } else {
        // Here the factor is of A', so A x = rhs becomes a forward solve with R' followed by Q.
        // Applying Q rather than Q' means running the reflections from last to first.
        cs_pvec(S.q, rhs, x, mRows);
        cs_utsolve(N.U, x);
        for (int k = mRows - 1; k >= 0; --k)
            cs_happly(N.L, k, N.B[k], x);
        cs_pvec(S.pinv, x, rhs, mColumns);
    }
    return true;
}

void QRFactor::solveInPlace(double* rhs)
{
    solve(rhs);
    // Only the mColumns solution entries are cleaned; when A has more rows than columns, the rest
    // of rhs still holds its input.
    std::replace_if(rhs, rhs + mColumns, [](double v) { return !std::isfinite(v); }, 0.0);
}

bool solveQRInPlace(const cs_di_sparse& a, double* rhs)
{
    QRFactor factor;
    if (!factor.factor(a))
        return false;
    factor.solveInPlace(rhs);
    return true;
}

} // namespace cx4
