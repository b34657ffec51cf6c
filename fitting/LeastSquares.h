// The kernel's sparse least-squares solver: x minimising |A x - b| subject to C x = d, as far
// as the constraints are consistent and independent. Knot repair, the cap builder of Bezier
// extraction and the star-region patches call it with their systems as triplet lists.
#pragma once

#include "foundation/SparseEntry.h"

#include <vector>

namespace cx4 {

// C and A hold coefficients (row = equation, column = variable); d and b right-hand sides
// (row = equation, column 0; values of one row add up). Without constraint triplets the
// objective is solved alone and d is not read; with fewer constraint rows than variables
// the constraints are eliminated; otherwise C is factored and the objective is solved in
// its null space. A constraint row whose coefficients all lie at or below 1e-8 is taken at
// its own scale (divided by its largest), so a row given at 1e-9 binds like the same row at 1
// instead of being dropped as dependent. On success x holds one value per variable (without constraints: one per
// column of A). False, with x as passed, when a factorisation fails or the input is unusable
// (a negative index, a non-finite value, a right-hand-side column other than 0, or an index
// beyond CSparse's 32-bit range).
bool solveLeastSquares(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                       const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                       std::vector<double>& x);

// One system for count right-hand sides (count at least 1): column k of d and of b is
// right-hand side k. Every factorisation is made once; on success xs holds count vectors,
// vector k bit for bit what the form above gives for column k alone. False, with xs as
// passed, as above, and for a right-hand-side column at or beyond count.
// keepTinyEntries: the elimination of the constraints drops only combined entries that are
// exactly 0, not those below 1e-10 (cancellation noise, dropped by default to keep rows
// sparse). Dropping breaks the exact relations the rows hold (every row of a partition of
// unity met by the constant, say) by up to about 1e-9 in the solution; kept, they hold to
// rounding.
bool solveLeastSquares(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                       const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                       std::vector<std::vector<double>>& xs, bool keepTinyEntries = false);

// Unconstrained sparse QR least squares of A x = b (the minimum-norm solution when A has
// fewer rows than columns). On success xs holds exactly one vector, one value per column of
// A; on failure xs is left as passed.
bool solveLeastSquaresQR(const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                         std::vector<std::vector<double>>& xs);

} // namespace cx4
