// A sparse QR factor of one matrix kept for many right-hand sides: each solve is the
// arithmetic of CSparse's cs_qrsol with the same column order, bit for bit, without forming
// the factor again. The fitting driver solves its weight and coordinate passes with it.
#pragma once

#include "fitting/SparseMatrix.h"

#include <vector>

namespace cx4 {

class SparseQR {
public:
    // Factors A (least squares when A has at least as many rows as columns, else the
    // minimum-norm form through A's transpose) under CSparse's column order (0 natural, 3
    // fill-reducing). False when CSparse cannot form the factor.
    bool factor(const cs_di_sparse& a, int order);
    bool isFactored() const { return mNumeric != nullptr; }
    // b holds max(rows, columns) entries; on return its first columns entries are x. False
    // without a factor.
    bool solve(double* b);

private:
    int mRows = 0;
    int mColumns = 0;
    SparseMatrixPtr mTransposed;
    SparseSymbolicPtr mSymbolic;
    SparseNumericPtr mNumeric;
    std::vector<double> mWork;
};

} // namespace cx4
