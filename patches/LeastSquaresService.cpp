/*
 * Routes constrained sparse least-squares calls through two function pointers, one for a single
 * right-hand side and one for many. An install call exchanges the pointer in its slot and hands
 * back the old one; a solve call forwards its arguments and returns the solver's answer, or throws
 * while its slot is null. The slots are independent, so installing one solver leaves calls to the
 * other throwing.
 */
#include "patches/LeastSquaresService.h"

#include "foundation/Exception.h"

namespace cx4 {

namespace {

// Function-local, so an installation from a static object never meets an unset slot.
LeastSquaresSolveFn& solveSlot()
{
    static LeastSquaresSolveFn fn = nullptr;
    return fn;
}

LeastSquaresSolveManyFn& solveManySlot()
{
    static LeastSquaresSolveManyFn fn = nullptr;
    return fn;
}

[[noreturn]] void throwMissing()
{
    throw cxex("The sparse least-squares solve (fitting) is not available in this build of the kernel",
               cxex::InvalidOperation);
}

} // namespace

LeastSquaresSolveFn installLeastSquaresSolve(LeastSquaresSolveFn fn)
{
    // Read before the slot is overwritten, so the caller can put the old solver back later.
    const LeastSquaresSolveFn previous = solveSlot();
    solveSlot() = fn;
    return previous;
}

bool solveLeastSquaresService(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                              const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                              std::vector<double>& x)
{
    // Tested on each call, since installing null takes the service away again.
    if (!solveSlot())
        throwMissing();
    return solveSlot()(C, d, A, b, x);
}

LeastSquaresSolveManyFn installLeastSquaresSolveMany(LeastSquaresSolveManyFn fn)
{
    const LeastSquaresSolveManyFn previous = solveManySlot();
    solveManySlot() = fn;
    return previous;
}

bool solveLeastSquaresManyService(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                                  const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                  int32_t count, std::vector<std::vector<double>>& xs, bool keepTinyEntries)
{
    if (!solveManySlot())
        throwMissing();
    return solveManySlot()(C, d, A, b, count, xs, keepTinyEntries);
}

} // namespace cx4
