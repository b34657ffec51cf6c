/*
 * Solves a constrained least-squares problem by eliminating the constraints C x = d first, which
 * leaves a smaller problem in the free variables. The objective A x = b is rewritten in those
 * variables and solved for the whole batch of right-hand sides, then back substitution recovers
 * one full solution per side. The single-side form is a batch of one.
 */
#include "fitting/ConstraintElimination.h"

#include "fitting/SparseMatrix.h"
#include "fitting/SparseRowSystem.h"

#include <new>
#include <utility>

namespace cx4 {

bool solveByElimination(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                        const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                        std::vector<double>& x)
{
    std::vector<std::vector<double>> xs;
    if (!solveByElimination(C, d, A, b, 1, xs))
        return false;
    // A successful batch of one holds one solution, so front() exists here.
    x = std::move(xs.front());
    return true;
}

bool solveByElimination(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                        const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                        std::vector<std::vector<double>>& xs, bool keepTinyEntries)
{
    const ConstrainedExtents extents = constrainedExtents(C, d, A, b, count);
    if (!extents.usable)
        return false;
    const auto mC = static_cast<uint32_t>(extents.constraintRows);
    const auto n = static_cast<uint32_t>(extents.variables);
    const auto mA = static_cast<uint32_t>(extents.objectiveRows);
    try {
        const auto rhsCount = static_cast<uint32_t>(count);
        // The guard keeps an empty constraint set from dividing by zero; 12 entries in 4 rows give
        // 6.
        SparseRowSystem constraints(mC, n, mC > 0 ? 2 * C.size() / mC : 0, rhsCount);
        if (keepTinyEntries)
            constraints.mDropThreshold = 0.0;
        for (const cx::SparseEntry& t : C)
            constraints.addEntry(t);
        for (const cx::SparseEntry& t : d)
            constraints.addRightHandSide(t);
        constraints.normaliseRows();
        constraints.buildColumnLists();
        constraints.eliminate();

        // Elimination must come first, because the count of free variables sizes this system.
        SparseRowSystem reduced(mA, constraints.mFreeCount, 18, rhsCount);
        constraints.substituteInto(A, b, reduced);
        reduced.buildColumnLists();
        std::vector<std::vector<double>> ys;
        if (!reduced.solveReduced(ys))
            return false;
        // Built apart from xs and moved in last, so a failed solve or allocation leaves the
        // caller's vector as passed.
        std::vector<std::vector<double>> solutions(rhsCount);
        for (uint32_t k = 0; k < rhsCount; ++k)
            constraints.backSubstitute(ys[k], solutions[k], k);
        xs = std::move(solutions);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace cx4
