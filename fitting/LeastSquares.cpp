#include "fitting/LeastSquares.h"

#include "fitting/ConstraintElimination.h"
#include "fitting/NullSpaceSolve.h"
#include "fitting/SparseMatrix.h"
#include "patches/LeastSquaresService.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace cx4 {

namespace {

// A constraint row whose largest summed coefficient lies at or below the dependence threshold
// is divided, with its right-hand side, by that coefficient: such a row is no dependent row
// but one given at a tiny scale, and it binds like the same row at 1. Other rows keep their
// scale, which decides how inconsistent rows are met in the least-squares sense; rows whose
// coefficients all sum to 0 stay as they are.
void scaleConstraintRows(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                         int64_t rows, std::vector<cx::SparseEntry>& scaledC, std::vector<cx::SparseEntry>& scaledD)
{
    std::vector<cx::SparseEntry> sorted(C);
    std::stable_sort(sorted.begin(), sorted.end(), [](const cx::SparseEntry& a, const cx::SparseEntry& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<double> scale(static_cast<size_t>(rows), 0.0);
    for (size_t i = 0; i < sorted.size();) {
        double sum = 0.0;
        size_t k = i;
        for (; k < sorted.size() && sorted[k].row == sorted[i].row && sorted[k].column == sorted[i].column; ++k)
            sum += sorted[k].value;
        double& s = scale[static_cast<size_t>(sorted[i].row)];
        s = std::max(s, std::fabs(sum));
        i = k;
    }
    for (double& s : scale)
        if (s > kRankThreshold)
            s = 0.0;
    scaledC = C;
    for (cx::SparseEntry& t : scaledC)
        if (scale[static_cast<size_t>(t.row)] > 0.0)
            t.value /= scale[static_cast<size_t>(t.row)];
    scaledD = d;
    for (cx::SparseEntry& t : scaledD)
        if (t.row < rows && scale[static_cast<size_t>(t.row)] > 0.0)
            t.value /= scale[static_cast<size_t>(t.row)];
}

// The unconstrained solve for count right-hand sides, A factored once.
bool solveQRMany(const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                 std::vector<std::vector<double>>& xs)
{
    if (count < 1 || !tripletsUsable(A, false) || !tripletsUsable(b, true, count))
        return false;
    const TripletExtent extentA = tripletExtent(A);
    const int64_t m = std::max(extentA.rows, tripletExtent(b).rows);
    const int64_t nA = extentA.columns;
    if (m > kMaxSparseExtent || nA >= kMaxSparseExtent)
        return false;
    try {
        const SparseMatrixPtr matrix = compressTriplets(A, m, nA, true);
        QRFactor factor;
        if (!matrix || !factor.factor(*matrix))
            return false;
        std::vector<std::vector<double>> solutions(static_cast<size_t>(count),
                                                   std::vector<double>(static_cast<size_t>(std::max(m, nA)), 0.0));
        for (const cx::SparseEntry& t : b)
            solutions[t.column][t.row] += t.value;
        for (std::vector<double>& solution : solutions) {
            factor.solveInPlace(solution.data());
            solution.resize(static_cast<size_t>(nA));
        }
        xs = std::move(solutions);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

bool solveLeastSquaresQR(const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                         std::vector<std::vector<double>>& xs)
{
    return solveQRMany(A, b, 1, xs);
}

bool solveLeastSquares(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                       const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                       std::vector<double>& x)
{
    std::vector<std::vector<double>> xs;
    if (!solveLeastSquares(C, d, A, b, 1, xs))
        return false;
    x = std::move(xs.front());
    return true;
}

bool solveLeastSquares(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                       const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                       std::vector<std::vector<double>>& xs, bool keepTinyEntries)
{
    if (C.empty())
        return solveQRMany(A, b, count, xs);
    const ConstrainedExtents extents = constrainedExtents(C, d, A, b, count);
    if (!extents.usable)
        return false;
    std::vector<cx::SparseEntry> scaledC, scaledD;
    try {
        scaleConstraintRows(C, d, extents.constraintRows, scaledC, scaledD);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (extents.constraintRows < extents.variables)
        return solveByElimination(scaledC, scaledD, A, b, count, xs, keepTinyEntries);
    return solveByNullSpace(scaledC, scaledD, A, b, count, xs);
}

namespace {

// Knot repair, the star solver and the cap builder reach the solver through these services.
struct InstallLeastSquaresSolve {
    InstallLeastSquaresSolve()
    {
        installLeastSquaresSolve(&solveLeastSquares);
        installLeastSquaresSolveMany(&solveLeastSquares);
    }
} installLeastSquaresSolveOnce;

} // namespace

} // namespace cx4
