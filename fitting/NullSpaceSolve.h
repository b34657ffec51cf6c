// The way of the least-squares solver for at least as many constraint rows as variables:
// a sparse QR factorisation of the constraints with a rank test, a particular solution of
// them and a basis of their null space, in which the objective is solved. The helpers work
// on the factor R with its columns put in a new order: the independent columns first, the
// dependent ones behind them.
#pragma once

#include "foundation/SparseEntry.h"
#include "fitting/SparseMatrix.h"

#include <cstdint>
#include <vector>

namespace cx4 {

// A diagonal entry of R at most this large in magnitude marks its column as dependent.
constexpr double kRankThreshold = 1e-8;

// position[k] is the place of R's column k in the new order, column[t] the column at place
// t. The inverse of the leading r x r block of R in the new order, upper triangular, built
// column by column from the columns each one refers to; null when memory runs out. Both
// helpers throw cxex when position and column are not inverse orders of R's columns.
SparseMatrixPtr invertUpperTriangle(int32_t r, const std::vector<int32_t>& position,
                                    const std::vector<int32_t>& column, const cs_di_sparse& R);

// The r x (n - r) block of R in the new order right of the leading block.
SparseMatrixPtr extractRightBlock(int32_t r, const std::vector<int32_t>& position,
                                  const std::vector<int32_t>& column, const cs_di_sparse& R);

// Z = [-M; I] (n x (n - r)) for the r x (n - r) matrix M, with row t renumbered to
// variable[t], the caller's variable at place t. Throws cxex when variable does not hold one
// index below n per row.
SparseMatrixPtr buildNullSpaceBasis(const cs_di_sparse& M, const std::vector<int32_t>& variable);

// Arguments and results as solveLeastSquares, meant for constraint rows >= variables:
// x solves C x = d in the least-squares sense and, along the directions C leaves free, the
// objective. False, with x as passed, when a factorisation fails or the input is unusable.
// For count right-hand sides (column k of d and b) every factor is made once; xs gets count
// solutions. The factors of the last few small systems are kept per thread and serve a later
// call with the very same C, A and extents, with the same arithmetic as a fresh factor.
bool solveByNullSpace(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                      const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                      std::vector<std::vector<double>>& xs);

// Forgets the factors kept on this thread (tests compare a kept factor's answers with fresh ones).
void clearNullSpaceFactorMemo();

} // namespace cx4
