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
    const ConstrainedExtents extents = constrainedExtents(C, d, A, b);
    if (!extents.usable)
        return false;
    const auto mC = static_cast<uint32_t>(extents.constraintRows);
    const auto n = static_cast<uint32_t>(extents.variables);
    const auto mA = static_cast<uint32_t>(extents.objectiveRows);
    try {
        SparseRowSystem constraints(mC, n, mC > 0 ? 2 * C.size() / mC : 0);
        for (const cx::SparseEntry& t : C)
            constraints.addEntry(t);
        for (const cx::SparseEntry& t : d)
            constraints.addRightHandSide(t);
        constraints.normaliseRows();
        constraints.buildColumnLists();
        constraints.eliminate();

        SparseRowSystem reduced(mA, constraints.mFreeCount, 18);
        constraints.substituteInto(A, b, reduced);
        reduced.buildColumnLists();
        std::vector<double> y;
        if (!reduced.solveReduced(y))
            return false;
        std::vector<double> solution;
        constraints.backSubstitute(y, solution);
        x = std::move(solution);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace cx4
