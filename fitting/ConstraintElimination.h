// The way of the least-squares solver for fewer constraint rows than variables: Gauss-Jordan
// elimination of the constraints on a sparse row system, the objective reduced to the free
// variables and solved by sparse QR, the eliminated variables found by back substitution.
#pragma once

#include "foundation/SparseEntry.h"

#include <vector>

namespace cx4 {

// Same arguments and result as solveLeastSquares: x holds one value per variable. Dependent
// or inconsistent constraint rows, and rows left without an entry of magnitude 1e-8, are
// dropped. False, with x as passed, when the reduced solve fails or the input is unusable.
bool solveByElimination(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                        const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                        std::vector<double>& x);
// The same for count right-hand sides (column k of d and b), eliminated and factored once;
// with keepTinyEntries the elimination drops only combined entries that are exactly 0.
bool solveByElimination(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                        const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                        std::vector<std::vector<double>>& xs, bool keepTinyEntries = false);

} // namespace cx4
