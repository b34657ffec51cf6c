// The kernel's constrained sparse least-squares solver as the code below fitting/ reaches it
// (the star solver here, knot repair above): fitting/ installs it from a static object when
// the program loads. Until then a call throws a cxex naming the missing service.
#pragma once

#include "foundation/SparseEntry.h"

#include <cstdint>
#include <vector>

namespace cx4 {

// x minimising |A x - b| subject to C x = d; false, with x as passed, when there is none.
using LeastSquaresSolveFn = bool (*)(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                                     const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                     std::vector<double>& x);

// Returns what was installed before (null when nothing was); null uninstalls.
LeastSquaresSolveFn installLeastSquaresSolve(LeastSquaresSolveFn fn);

bool solveLeastSquaresService(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                              const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                              std::vector<double>& x);

// The same system for count right-hand sides, factored once: column k of d and of b is
// right-hand side k, xs gets count solutions. False, with xs as passed, when there is none.
// keepTinyEntries: no combined entry but an exact 0 is dropped while the constraints are
// eliminated, so relations every row holds exactly survive to rounding.
using LeastSquaresSolveManyFn = bool (*)(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                                         const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                         int32_t count, std::vector<std::vector<double>>& xs, bool keepTinyEntries);

LeastSquaresSolveManyFn installLeastSquaresSolveMany(LeastSquaresSolveManyFn fn);

bool solveLeastSquaresManyService(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                                  const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                  int32_t count, std::vector<std::vector<double>>& xs, bool keepTinyEntries = false);

} // namespace cx4
