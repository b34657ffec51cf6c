/*
 * Solves in place with one stored factor, taken from the transpose for a wide matrix, and applies
 * its pieces in one order for tall matrices and in reverse for wide ones.
 */
#include "fitting/SparseQR.h"

#include <suitesparse/cs.h>

#include <algorithm>

namespace cx4 {

bool SparseQR::factor(const cs_di_sparse& a, int order)
{
    // Dropping the old factor first means that a failure at any later step leaves solve returning
    // false.
    mNumeric.reset();
    mSymbolic.reset();
    mTransposed.reset();
    mRows = a.m;
    mColumns = a.n;
    const cs* target = &a;
    if (a.m < a.n) {
        mTransposed.reset(cs_transpose(&a, 1));
        if (!mTransposed)
            return false;
        target = mTransposed.get();
    }
    mSymbolic.reset(cs_sqr(order, target, 1));
    if (!mSymbolic)
        return false;
    mNumeric.reset(cs_qr(target, mSymbolic.get()));
    if (!mNumeric)
        return false;
    // cs_sqr may add rows to a structurally rank-deficient matrix, so the scratch vector needs m2
    // entries, not mRows.
    mWork.assign(std::max(mSymbolic->m2, 1), 0.0);
    return true;
}

bool SparseQR::solve(double* b)
{
    if (!mNumeric)
        return false;
    const css& S = *mSymbolic;
    const csn& N = *mNumeric;
    double* x = mWork.data();
    std::fill(mWork.begin(), mWork.end(), 0.0);
    if (mRows >= mColumns) {
        cs_ipvec(S.pinv, b, x, mRows);
        for (int k = 0; k < mColumns; ++k)
            cs_happly(N.L, k, N.B[k], x);
        cs_usolve(N.U, x);
        cs_ipvec(S.q, x, b, mColumns);
    } else {
        cs_pvec(S.q, b, x, mRows);
        cs_utsolve(N.U, x);
        for (int k = mRows - 1; k >= 0; --k)
            cs_happly(N.L, k, N.B[k], x);
        cs_pvec(S.pinv, x, b, mColumns);
    }
    return true;
}

} // namespace cx4
