// CSparse glue shared by the sparse least-squares solvers: owning pointers for CSparse's
// matrices and factors, the extent and sanity of triplet lists, their compression into
// compressed-column form, and the QR least-squares solve every way of the solver ends in.
// cs.h defines short macros (cs, css, csn), so it stays out of headers: CSparse's types are
// named here by their struct tags.
#pragma once

#include "foundation/SparseEntry.h"

#include <cstdint>
#include <memory>
#include <vector>

struct cs_di_sparse;
struct cs_di_symbolic;
struct cs_di_numeric;

namespace cx4 {

// Matrices and factors go back to the heap CSparse allocates from.
struct SparseMatrixFree {
    void operator()(cs_di_sparse* matrix) const noexcept;
};
struct SparseSymbolicFree {
    void operator()(cs_di_symbolic* symbolic) const noexcept;
};
struct SparseNumericFree {
    void operator()(cs_di_numeric* numeric) const noexcept;
};
using SparseMatrixPtr = std::unique_ptr<cs_di_sparse, SparseMatrixFree>;
using SparseSymbolicPtr = std::unique_ptr<cs_di_symbolic, SparseSymbolicFree>;
using SparseNumericPtr = std::unique_ptr<cs_di_numeric, SparseNumericFree>;

// 1 + largest row and 1 + largest column (0 and 0 for an empty list). 64 bits, so that an
// index at the top of the int32 range does not wrap.
struct TripletExtent {
    int64_t rows = 0;
    int64_t columns = 0;
};
TripletExtent tripletExtent(const std::vector<cx::SparseEntry>& triplets);

// Every index is at least 0 and every value finite; right-hand sides (rightHandSides vectors)
// also have every column below their count.
bool tripletsUsable(const std::vector<cx::SparseEntry>& triplets, bool rightHandSide, int32_t rightHandSides = 1);

// The largest row or column count CSparse's 32-bit indices can hold.
constexpr int64_t kMaxSparseExtent = INT32_MAX;

// The sizes of a constrained problem: constraint rows max(rows of C, rows of d), variables
// max(columns of A, columns of C), objective rows max(rows of A, rows of b). Usable when every
// list passes tripletsUsable (d and b with rightHandSides vectors, at least 1) and every size
// fits CSparse's indices.
struct ConstrainedExtents {
    int64_t constraintRows = 0;
    int64_t variables = 0;
    int64_t objectiveRows = 0;
    bool usable = false;
};
ConstrainedExtents constrainedExtents(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                                      const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                      int32_t rightHandSides = 1);

// An m x n compressed-column matrix with room for max(1, nzmax) entries, arrays
// uninitialised; null when memory runs out. Throws cxex for sizes CSparse cannot index.
SparseMatrixPtr allocateCompressed(int64_t m, int64_t n, int64_t nzmax);

// The triplets as an m x n compressed-column matrix: a counting sort that keeps the list
// order inside every column, then, when asked, repeated rows of a column summed. Null when
// memory runs out; throws cxex when a triplet lies outside m x n.
SparseMatrixPtr compressTriplets(const std::vector<cx::SparseEntry>& triplets, int64_t m, int64_t n,
                                 bool sumDuplicates);

// The QR factor of A (of A' when A has fewer rows than columns) under CSparse's column order
// (0 natural, 3 fill-reducing), kept for solving A x = rhs for any number of right-hand sides:
// each solve does, on its own right-hand side, exactly the arithmetic of CSparse's cs_qrsol.
class QRFactor {
public:
    // False when CSparse cannot form the factor.
    bool factor(const cs_di_sparse& a, int order = 3);
    bool isFactored() const { return mNumeric != nullptr; }
    // Least squares (the minimum-norm solution when A has fewer rows than columns) in place:
    // rhs holds max(m, n) entries; on return its first n are x, as cs_qrsol leaves them (a
    // variable the factor cannot determine comes out as a division by zero). False without a
    // factor.
    bool solve(double* rhs);
    // solve, with such non-finite values made 0. Only after a successful factor.
    void solveInPlace(double* rhs);

private:
    SparseMatrixPtr mTransposed;
    SparseSymbolicPtr mSymbolic;
    SparseNumericPtr mNumeric;
    int mRows = 0;
    int mColumns = 0;
    std::vector<double> mWork;
};

// One right-hand side: QRFactor's factor and solve. False when CSparse cannot form its factor.
bool solveQRInPlace(const cs_di_sparse& a, double* rhs);

} // namespace cx4
