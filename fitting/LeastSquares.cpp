#include "fitting/LeastSquares.h"

#include "fitting/ConstraintElimination.h"
#include "fitting/NullSpaceSolve.h"
#include "fitting/SparseMatrix.h"

#include <algorithm>
#include <new>
#include <utility>

namespace cx4 {

bool solveLeastSquaresQR(const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                         std::vector<std::vector<double>>& xs)
{
    if (!tripletsUsable(A, false) || !tripletsUsable(b, true))
        return false;
    const TripletExtent extentA = tripletExtent(A);
    const int64_t m = std::max(extentA.rows, tripletExtent(b).rows);
    const int64_t nA = extentA.columns;
    if (m > kMaxSparseExtent || nA >= kMaxSparseExtent)
        return false;
    try {
        const SparseMatrixPtr matrix = compressTriplets(A, m, nA, true);
        if (!matrix)
            return false;
        std::vector<double> solution(static_cast<size_t>(std::max(m, nA)), 0.0);
        for (const cx::SparseEntry& t : b)
            solution[t.row] += t.value;
        if (!solveQRInPlace(*matrix, solution.data()))
            return false;
        solution.resize(static_cast<size_t>(nA));
        xs.assign(1, std::move(solution));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool solveLeastSquares(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                       const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                       std::vector<double>& x)
{
    if (C.empty()) {
        std::vector<std::vector<double>> xs;
        if (!solveLeastSquaresQR(A, b, xs))
            return false;
        x = std::move(xs.front());
        return true;
    }
    const ConstrainedExtents extents = constrainedExtents(C, d, A, b);
    if (!extents.usable)
        return false;
    if (extents.constraintRows < extents.variables)
        return solveByElimination(C, d, A, b, x);
    return solveByNullSpace(C, d, A, b, x);
}

} // namespace cx4
