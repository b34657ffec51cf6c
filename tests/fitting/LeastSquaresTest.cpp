#include "fitting/LeastSquares.h"

#include "fitting/DenseLeastSquares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using cxtest::Triplets;

constexpr double kTight = 1e-9;

bool solve(const Triplets& C, const Triplets& d, const Triplets& A, const Triplets& b, std::vector<double>& x)
{
    return cx4::solveLeastSquares(C, d, A, b, x);
}

} // namespace

// ---- Without constraints ----

TEST(LeastSquares, WithoutConstraintsMatchesNormalEquations)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        const int32_t m = 40, n = 25;
        const Triplets A = cxtest::randomSparse(rng, m, n, 3);
        const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, m));
        std::vector<double> x;
        ASSERT_TRUE(solve({}, {}, A, b, x));
        EXPECT_LT(cxtest::maxAbsDifference(x, cxtest::normalEquations(A, b, m, n)), kTight) << "seed " << seed;
    }
}

TEST(LeastSquares, WithoutConstraintsUnderdeterminedGivesMinimumNorm)
{
    std::mt19937 rng(7);
    const int32_t m = 8, n = 20;
    const Triplets A = cxtest::randomSparse(rng, m, n, 4);
    const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, m));
    std::vector<double> x;
    ASSERT_TRUE(solve({}, {}, A, b, x));
    EXPECT_LT(cxtest::maxAbsDifference(x, cxtest::minimumNorm(A, b, m, n)), kTight);
}

TEST(LeastSquares, WithoutConstraintsIgnoresDAndSizesXByTheColumnsOfA)
{
    // b reaches row 5, d holds triplets: neither sizes x; the empty rows of b's reach only
    // add residual.
    const Triplets A{{0, 0, 1.0}, {1, 1, 2.0}, {2, 0, 1.0}};
    const Triplets b{{0, 0, 1.0}, {1, 0, 4.0}, {2, 0, 3.0}, {5, 0, 7.0}};
    const Triplets d{{0, 0, 100.0}, {3, 0, 1.0}};
    std::vector<double> x{9.0, 9.0, 9.0, 9.0};
    ASSERT_TRUE(solve({}, d, A, b, x));
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 2.0, kTight);
    EXPECT_NEAR(x[1], 2.0, kTight);
}

TEST(LeastSquares, WithoutConstraintsSumsRepeatedPairs)
{
    const Triplets A{{0, 0, 1.0}, {0, 0, 1.0}, {1, 1, 1.0}, {1, 0, 0.5}, {1, 0, 0.5}};
    const Triplets b{{0, 0, 2.0}, {0, 0, 2.0}, {1, 0, 3.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve({}, {}, A, b, x));
    EXPECT_NEAR(x[0], 2.0, kTight); // 2 x0 = 4
    EXPECT_NEAR(x[1], 1.0, kTight); // x0 + x1 = 3
}

TEST(LeastSquares, AVariableNoRowMentionsComesOutZeroNotNaN)
{
    // Column 1 is empty: the factor divides by zero there. The other values still solve.
    const Triplets A{{0, 0, 2.0}, {1, 2, 1.0}, {2, 2, 1.0}};
    const Triplets b{{0, 0, 4.0}, {1, 0, 1.0}, {2, 0, 3.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve({}, {}, A, b, x));
    ASSERT_EQ(x.size(), 3u);
    EXPECT_NEAR(x[0], 2.0, kTight);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_NEAR(x[2], 2.0, kTight);
}

TEST(LeastSquares, EmptySystemGivesAnEmptySolution)
{
    std::vector<double> x{1.0};
    ASSERT_TRUE(solve({}, {}, {}, {{3, 0, 1.0}}, x));
    EXPECT_TRUE(x.empty());
}

// ---- Fewer constraint rows than variables: elimination ----

TEST(LeastSquares, EliminationMatchesTheKktSystem)
{
    for (uint32_t seed : {11u, 12u, 13u, 14u, 15u}) {
        std::mt19937 rng(seed);
        const int32_t n = 24, mC = 9, mA = 30;
        const Triplets C = cxtest::randomSparse(rng, mC, n, 3);
        const Triplets d = cxtest::rhsTriplets(cxtest::randomVector(rng, mC));
        const Triplets A = cxtest::randomSparse(rng, mA, n, 3);
        const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, mA));
        std::vector<double> x;
        ASSERT_TRUE(solve(C, d, A, b, x));
        ASSERT_EQ(x.size(), static_cast<size_t>(n));
        EXPECT_LT(cxtest::maxAbsDifference(cxtest::apply(C, x, mC), cxtest::denseRhs(d, mC)), kTight) << seed;
        EXPECT_LT(cxtest::maxAbsDifference(x, cxtest::kkt(C, d, A, b, mC, mA, n)), 1e-8) << seed;
    }
}

TEST(LeastSquares, EliminationDropsADependentConstraintRow)
{
    // Row 2 is twice row 0 with a consistent right side: the answer is that without it.
    std::mt19937 rng(21);
    const int32_t n = 10, mA = 14;
    const Triplets C{{0, 0, 1.0}, {0, 3, -2.0}, {1, 4, 1.0}, {1, 5, 1.0}, {2, 0, 2.0}, {2, 3, -4.0}};
    const Triplets d{{0, 0, 1.5}, {1, 0, -1.0}, {2, 0, 3.0}};
    const Triplets A = cxtest::randomSparse(rng, mA, n, 3);
    const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, mA));
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    const Triplets C2(C.begin(), C.begin() + 4);
    const Triplets d2(d.begin(), d.begin() + 2);
    EXPECT_LT(cxtest::maxAbsDifference(x, cxtest::kkt(C2, d2, A, b, 2, mA, n)), 1e-9);
}

TEST(LeastSquares, EliminationKeepsTheLargerOfTwoInconsistentRows)
{
    // x0 + x1 = 1 and 2 x0 + 2 x1 = 4 cannot both hold. The row with the larger entries
    // pivots first; the other becomes empty and is dropped with its right side.
    const Triplets C{{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 2.0}, {1, 1, 2.0}};
    const Triplets d{{0, 0, 1.0}, {1, 0, 4.0}};
    const Triplets A{{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}};
    const Triplets b{{0, 0, 0.0}, {1, 0, 0.0}, {2, 0, 1.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    EXPECT_NEAR(x[0] + x[1], 2.0, kTight);
    EXPECT_NEAR(x[0], 1.0, kTight); // closest to the objective's 0 on the line x0 + x1 = 2
    EXPECT_NEAR(x[2], 1.0, kTight);
}

TEST(LeastSquares, EliminationWithoutObjectiveLeavesFreeVariablesAtZero)
{
    const Triplets C{{0, 0, 2.0}, {0, 1, 1.0}, {1, 2, 4.0}};
    const Triplets d{{0, 0, 6.0}, {1, 0, 2.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, {}, {}, x));
    ASSERT_EQ(x.size(), 3u);
    EXPECT_NEAR(x[0], 3.0, kTight);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_NEAR(x[2], 0.5, kTight);
}

TEST(LeastSquares, EliminationWithFewerObjectiveRowsThanFreeVariablesTakesTheMinimumNorm)
{
    // x0 = 1 fixed; the single objective row x1 + x2 + x3 = 3 leaves a plane: minimum norm
    // puts 1 on each.
    const Triplets C{{0, 0, 1.0}};
    const Triplets d{{0, 0, 1.0}};
    const Triplets A{{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}};
    const Triplets b{{0, 0, 3.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    EXPECT_LT(cxtest::maxAbsDifference(x, {1.0, 1.0, 1.0, 1.0}), kTight);
}

TEST(LeastSquares, EliminationLeavesAFreeVariableTheObjectiveDoesNotSeeAtZero)
{
    // x0 = 1 is eliminated; of the free x1 and x2 only x1 is in the two objective rows, so
    // the reduced solve divides by zero for x2.
    const Triplets C{{0, 0, 1.0}};
    const Triplets d{{0, 0, 1.0}};
    const Triplets A{{0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 0.0}};
    const Triplets b{{0, 0, 3.0}, {1, 0, 3.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    ASSERT_EQ(x.size(), 3u);
    EXPECT_NEAR(x[0], 1.0, kTight);
    EXPECT_NEAR(x[1], 3.0, kTight);
    EXPECT_EQ(x[2], 0.0);
}

TEST(LeastSquares, ConstraintRowsAtATinyScaleStillBindOnEveryWay)
{
    // A row whose every coefficient lies below the pivot threshold is no dependent row: it
    // must be met, not dropped with success reported.
    std::mt19937 rng(31);
    const int32_t n = 6, mA = 9;
    const Triplets A = cxtest::randomSparse(rng, mA, n, 2);
    const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, mA));
    const Triplets C{{0, 1, 5e-9}, {0, 2, -5e-9}};
    const Triplets d{{0, 0, 1e-8}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    EXPECT_NEAR(x[1] - x[2], 2.0, 1e-9);
    // The same row at scale 1 gives the same answer.
    std::vector<double> reference;
    ASSERT_TRUE(solve({{0, 1, 1.0}, {0, 2, -1.0}}, {{0, 0, 2.0}}, A, b, reference));
    EXPECT_LT(cxtest::maxAbsDifference(x, reference), 1e-9);
    // The factorisation way (as many rows as variables): x0 = 1 and x0 + x1 = 3, scaled by 1e-9.
    ASSERT_TRUE(solve({{0, 0, 1e-9}, {1, 0, 1e-9}, {1, 1, 1e-9}}, {{0, 0, 1e-9}, {1, 0, 3e-9}},
                      {{0, 0, 1.0}, {1, 1, 1.0}}, {{0, 0, 7.0}, {1, 0, 7.0}}, x));
    EXPECT_NEAR(x[0], 1.0, 1e-9);
    EXPECT_NEAR(x[1], 2.0, 1e-9);
}

// ---- At least as many constraint rows as variables: factorisation ----

TEST(LeastSquares, FullRankConstraintsDecideAloneAndAIsIgnored)
{
    // Five rows on three variables: x is the least-squares solution of C x = d.
    std::mt19937 rng(41);
    const int32_t n = 3, mC = 5;
    const Triplets C = cxtest::randomSparse(rng, mC, n, 2);
    const Triplets d = cxtest::rhsTriplets(cxtest::randomVector(rng, mC));
    const std::vector<double> expected = cxtest::normalEquations(C, d, mC, n);
    for (const Triplets& A : {Triplets{}, Triplets{{0, 0, 1.0}, {1, 2, 3.0}}}) {
        std::vector<double> x;
        ASSERT_TRUE(solve(C, d, A, {{0, 0, 50.0}, {1, 0, -20.0}}, x));
        EXPECT_LT(cxtest::maxAbsDifference(x, expected), kTight);
    }
}

TEST(LeastSquares, RankDeficientConsistentConstraintsMatchTheKktSystemOfIndependentRows)
{
    // Rows 2..7 are combinations of rows 0 and 1, so the six variables keep four directions
    // for the objective.
    std::mt19937 rng(51);
    const int32_t n = 6, mA = 10;
    const Triplets base{{0, 0, 1.0}, {0, 1, 2.0}, {0, 4, -1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {1, 5, 0.5}};
    const std::vector<double> dBase{2.0, -1.0};
    Triplets C = base;
    std::vector<double> dv = dBase;
    std::uniform_real_distribution<double> f(-2.0, 2.0);
    for (int32_t row = 2; row < 8; ++row) {
        const double f0 = f(rng), f1 = f(rng);
        for (const cx::SparseEntry& e : base)
            C.push_back({row, e.column, (e.row == 0 ? f0 : f1) * e.value});
        dv.push_back(f0 * dBase[0] + f1 * dBase[1]);
    }
    const Triplets A = cxtest::randomSparse(rng, mA, n, 2);
    const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, mA));
    std::vector<double> x;
    ASSERT_TRUE(solve(C, cxtest::rhsTriplets(dv), A, b, x));
    EXPECT_LT(cxtest::maxAbsDifference(cxtest::apply(C, x, 8), dv), 1e-9);
    EXPECT_LT(cxtest::maxAbsDifference(x, cxtest::kkt(base, cxtest::rhsTriplets(dBase), A, b, 2, mA, n)), 1e-8);
}

TEST(LeastSquares, AConstraintBehindADependentColumnIsStillKept)
{
    // x0 + x1 = 1 and x0 + x1 + x2 = 4, and a third, empty row: x2 = 3 is implied. In the
    // factor's natural order x1 is dependent and x2 lies along x1's reflection, so a test of
    // the diagonal alone would call both dependent and lose x2 = 3.
    const Triplets C{{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}};
    const Triplets d{{0, 0, 1.0}, {1, 0, 4.0}, {2, 0, 0.0}};
    const Triplets A{{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}};
    const Triplets b{{0, 0, 2.0}, {1, 0, 0.0}, {2, 0, 0.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    EXPECT_NEAR(x[2], 3.0, kTight);
    EXPECT_NEAR(x[0] + x[1], 1.0, kTight);
    EXPECT_NEAR(x[0], 1.5, kTight);
}

namespace {

// Constraints C = F B of rank k < n: k random sparse base rows B mixed by F, each of C's mC
// rows taking a multiple of one base row (every base row in the first k rows) plus a
// multiple of another. A row that mixes a base row with itself repeats pairs; they add up.
struct MixedConstraints {
    int32_t n, k, mC;
    Triplets base, mixing, C;

    MixedConstraints(std::mt19937& rng, int32_t n_, int32_t k_, int32_t mC_) : n(n_), k(k_), mC(mC_)
    {
        base = cxtest::randomSparse(rng, k, n, 2);
        std::uniform_real_distribution<double> f(-1.0, 1.0);
        std::uniform_int_distribution<int32_t> pick(0, k - 1);
        for (int32_t row = 0; row < mC; ++row) {
            const int32_t r0 = row < k ? row : pick(rng), r1 = pick(rng);
            const double f0 = 1.0 + f(rng) * 0.5, f1 = row < k ? 0.0 : f(rng);
            mixing.push_back({row, r0, f0});
            if (f1 != 0.0)
                mixing.push_back({row, r1, f1});
            for (const cx::SparseEntry& e : base) {
                if (e.row == r0)
                    C.push_back({row, e.column, f0 * e.value});
                if (e.row == r1 && f1 != 0.0)
                    C.push_back({row, e.column, f1 * e.value});
            }
        }
    }
};

} // namespace

TEST(LeastSquares, RandomRankDeficientConstraintsAreSatisfiedAndOptimal)
{
    // Square and tall consistent systems: C x = d holds and, among its solutions, x
    // minimises the objective, as the KKT system of the base rows says.
    for (uint32_t seed = 60; seed < 76; ++seed) {
        std::mt19937 rng(seed);
        const int32_t n = seed < 72 ? 12 : 60;
        const MixedConstraints c(rng, n, n / 2 - 1 + static_cast<int32_t>(seed % 5), n + static_cast<int32_t>(seed % 3));
        const std::vector<double> dBase = cxtest::randomVector(rng, c.k);
        const std::vector<double> dv = cxtest::apply(c.mixing, dBase, c.mC);
        const int32_t mA = n + 3;
        const Triplets A = cxtest::randomSparse(rng, mA, n, 3);
        const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, mA));
        std::vector<double> x;
        ASSERT_TRUE(solve(c.C, cxtest::rhsTriplets(dv), A, b, x)) << seed;
        EXPECT_LT(cxtest::maxAbsDifference(cxtest::apply(c.C, x, c.mC), dv), 1e-8) << seed;
        const std::vector<double> expected = cxtest::kkt(c.base, cxtest::rhsTriplets(dBase), A, b, c.k, mA, n);
        EXPECT_LT(cxtest::maxAbsDifference(x, expected), 1e-7) << seed;
    }
}

TEST(LeastSquares, RandomRankDeficientInconsistentConstraintsMeetInTheLeastSquaresSense)
{
    // With d outside C's range, B x = y, y the least-squares solution of F y = d, gives the
    // smallest |C x - d|; the objective then decides among those x.
    for (uint32_t seed = 90; seed < 102; ++seed) {
        std::mt19937 rng(seed);
        const int32_t n = seed < 96 ? 10 : 40;
        const MixedConstraints c(rng, n, n / 2 + static_cast<int32_t>(seed % 3), n + 2 + static_cast<int32_t>(seed % 4));
        const Triplets d = cxtest::rhsTriplets(cxtest::randomVector(rng, c.mC));
        const std::vector<double> y = cxtest::normalEquations(c.mixing, d, c.mC, c.k);
        const int32_t mA = n + 3;
        const Triplets A = cxtest::randomSparse(rng, mA, n, 3);
        const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, mA));
        std::vector<double> x;
        ASSERT_TRUE(solve(c.C, d, A, b, x)) << seed;
        const std::vector<double> expected = cxtest::kkt(c.base, cxtest::rhsTriplets(y), A, b, c.k, mA, n);
        EXPECT_LT(cxtest::maxAbsDifference(x, expected), 1e-7) << seed;
    }
}

TEST(LeastSquares, InconsistentConstraintsOnTheFactorisationWayMeetInTheLeastSquaresSense)
{
    // x0 = 1, x0 = 3 and x1 + x2 = 2 on three variables: x0 = 2, and along the line
    // x1 + x2 = 2 the objective picks x1 = 2, x2 = 0.
    const Triplets C{{0, 0, 1.0}, {1, 0, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    const Triplets d{{0, 0, 1.0}, {1, 0, 3.0}, {2, 0, 2.0}};
    const Triplets A{{0, 1, 1.0}, {1, 2, 1.0}};
    const Triplets b{{0, 0, 2.0}, {1, 0, 0.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    EXPECT_LT(cxtest::maxAbsDifference(x, {2.0, 2.0, 0.0}), kTight);
}

TEST(LeastSquares, AsManyConstraintRowsAsVariablesTakesTheFactorisationWay)
{
    // x0 = 1 and x0 = 3: with two variables (mC = n) the rows meet in the least-squares
    // sense; with a third variable (mC = n - 1) elimination keeps the first of the two
    // equal rows.
    const Triplets C{{0, 0, 1.0}, {1, 0, 1.0}};
    const Triplets d{{0, 0, 1.0}, {1, 0, 3.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, {{0, 1, 1.0}}, {{0, 0, 5.0}}, x));
    EXPECT_LT(cxtest::maxAbsDifference(x, {2.0, 5.0}), kTight);
    ASSERT_TRUE(solve(C, d, {{0, 1, 1.0}, {1, 2, 1.0}}, {{0, 0, 5.0}, {1, 0, 6.0}}, x));
    EXPECT_LT(cxtest::maxAbsDifference(x, {1.0, 5.0, 6.0}), kTight);
}

TEST(LeastSquares, ADependentRowIsJudgedAtItsOwnScale)
{
    // x0 = 1 twice, the second copy at 1e-8: dependent, and consistent, so the objective
    // decides x1 alone. A single row of 1e-8 on x0 binds.
    const Triplets A{{0, 0, 1.0}, {1, 1, 1.0}};
    const Triplets b{{0, 0, 7.0}, {1, 0, 5.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve({{0, 0, 1.0}, {1, 0, 1e-8}}, {{0, 0, 1.0}, {1, 0, 1e-8}}, A, b, x));
    EXPECT_NEAR(x[0], 1.0, kTight);
    EXPECT_NEAR(x[1], 5.0, kTight);
    ASSERT_TRUE(solve({{0, 0, 1e-8}}, {{0, 0, 1e-8}}, {{0, 0, 1.0}}, {{0, 0, 7.0}}, x));
    EXPECT_NEAR(x[0], 1.0, kTight);
}

TEST(LeastSquares, RepeatedConstraintPairsAreSummedOnEveryWay)
{
    // 2 x0 = 2 given as two halves: x0 = 1 on the factorisation way (two rows, two
    // variables) as on the elimination way (three variables).
    const Triplets C{{0, 0, 1.0}, {0, 0, 1.0}, {1, 1, 1.0}};
    const Triplets d{{0, 0, 2.0}, {1, 0, 3.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, {}, {}, x));
    EXPECT_LT(cxtest::maxAbsDifference(x, {1.0, 3.0}), kTight);
    ASSERT_TRUE(solve(C, d, {{0, 2, 1.0}}, {{0, 0, 4.0}}, x));
    EXPECT_LT(cxtest::maxAbsDifference(x, {1.0, 3.0, 4.0}), kTight);
}

TEST(LeastSquares, NullSpaceDirectionsTheObjectiveDoesNotSeeStayAtZero)
{
    // Three rows fix x0 only (x2 is named with a zero coefficient); x1 and x2 are free, and
    // only x1 appears in the objective: the reduced solve divides by zero for x2.
    const Triplets C{{0, 0, 1.0}, {1, 0, 2.0}, {2, 0, -1.0}, {2, 2, 0.0}};
    const Triplets d{{0, 0, 1.0}, {1, 0, 2.0}, {2, 0, -1.0}};
    const Triplets A{{0, 1, 1.0}, {1, 1, 1.0}};
    const Triplets b{{0, 0, 4.0}, {1, 0, 4.0}};
    std::vector<double> x;
    ASSERT_TRUE(solve(C, d, A, b, x));
    ASSERT_EQ(x.size(), 3u);
    EXPECT_NEAR(x[0], 1.0, kTight);
    EXPECT_NEAR(x[1], 4.0, kTight);
    EXPECT_EQ(x[2], 0.0);
}

// ---- Many right-hand sides ----

TEST(LeastSquares, ManyRightHandSidesGiveEachWhatItsOwnSolveGivesBitForBit)
{
    // Every way of the solver: alone tall and wide, elimination, and the null space of
    // rank-deficient constraints with a row given at a tiny scale. Right-hand side 2 has no
    // objective values, 3 none at all.
    struct Case {
        const char* name;
        int32_t n, mC, mA;
        bool mixed;
    };
    const Case cases[] = {{"alone, tall", 8, 0, 12, false},
                          {"alone, wide", 9, 0, 5, false},
                          {"elimination", 20, 7, 24, false},
                          {"null space", 12, 14, 15, true}};
    constexpr int32_t count = 4;
    uint32_t seed = 300;
    for (const Case& c : cases) {
        std::mt19937 rng(++seed);
        Triplets C = c.mixed ? MixedConstraints(rng, c.n, c.n / 2, c.mC).C : cxtest::randomSparse(rng, c.mC, c.n, 3);
        if (c.mixed)
            C.push_back({c.mC, 0, 1e-9});
        const int32_t rowsC = c.mC + (c.mixed ? 1 : 0);
        const Triplets A = cxtest::randomSparse(rng, c.mA, c.n, 3);
        Triplets d, b;
        for (int32_t k = 0; k < count; ++k) {
            for (cx::SparseEntry t : cxtest::rhsTriplets(cxtest::randomVector(rng, static_cast<size_t>(rowsC))))
                if (k < 3 && c.mC > 0)
                    d.push_back({t.row, k, t.value});
            for (cx::SparseEntry t : cxtest::rhsTriplets(cxtest::randomVector(rng, static_cast<size_t>(c.mA))))
                if (k < 2)
                    b.push_back({t.row, k, t.value});
        }
        std::vector<std::vector<double>> xs;
        ASSERT_TRUE(cx4::solveLeastSquares(C, d, A, b, count, xs)) << c.name;
        ASSERT_EQ(xs.size(), static_cast<size_t>(count)) << c.name;
        for (int32_t k = 0; k < count; ++k) {
            const auto column = [k](const Triplets& all) {
                Triplets one;
                for (const cx::SparseEntry& t : all)
                    if (t.column == k)
                        one.push_back({t.row, 0, t.value});
                return one;
            };
            std::vector<double> x;
            ASSERT_TRUE(solve(C, column(d), A, column(b), x)) << c.name << " " << k;
            EXPECT_EQ(xs[static_cast<size_t>(k)], x) << c.name << " right-hand side " << k;
        }
    }

    // A right-hand-side column at or beyond the count, or no right-hand side asked for.
    const Triplets C{{0, 0, 1.0}}, A{{0, 0, 1.0}, {1, 1, 1.0}};
    for (const auto& [cc, d, b, n] : {std::tuple{C, Triplets{{0, 2, 1.0}}, Triplets{}, 2},
                                      std::tuple{C, Triplets{}, Triplets{{1, 1, 1.0}}, 1},
                                      std::tuple{Triplets{}, Triplets{}, Triplets{{1, 1, 1.0}}, 1},
                                      std::tuple{C, Triplets{}, Triplets{}, 0},
                                      std::tuple{Triplets{}, Triplets{}, Triplets{}, 0}}) {
        std::vector<std::vector<double>> xs{{7.0}};
        EXPECT_FALSE(cx4::solveLeastSquares(cc, d, A, b, n, xs)) << n;
        EXPECT_EQ(xs, (std::vector<std::vector<double>>{{7.0}}));
    }
}

TEST(LeastSquares, KeepingTinyEntriesMeetsTheConstraintsToRounding)
{
    // Eliminating x0 leaves x1 + 1e-11 x2 in the second row: dropped, the row is missed by
    // 1e-11 x2 once the objective pulls x2 to 1000; kept, it holds to rounding.
    const Triplets C{{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {1, 0, 1.0}, {1, 1, 2.0}, {1, 2, 1.0 + 1e-11}};
    const Triplets d{{0, 0, 1.0}, {1, 0, 3.0}};
    const Triplets A{{0, 2, 1.0}};
    const Triplets b{{0, 0, 1000.0}};
    for (const bool keep : {false, true}) {
        std::vector<std::vector<double>> xs;
        ASSERT_TRUE(cx4::solveLeastSquares(C, d, A, b, 1, xs, keep));
        const double miss = cxtest::maxAbsDifference(cxtest::apply(C, xs[0], 2), {1.0, 3.0});
        EXPECT_NEAR(xs[0][2], 1000.0, 1e-6) << keep;
        if (keep)
            EXPECT_LT(miss, 1e-12);
        else
            EXPECT_GT(miss, 1e-9);
    }
}

// ---- Unusable input ----

TEST(LeastSquares, UnusableInputFailsAndLeavesXAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Triplets C{{0, 0, 1.0}, {1, 1, 1.0}};
    const Triplets d{{0, 0, 1.0}};
    const Triplets A{{0, 0, 1.0}, {1, 2, 1.0}};
    const Triplets b{{0, 0, 1.0}};
    struct Case {
        std::string name;
        Triplets C, d, A, b;
    };
    const std::vector<Case> cases{
        {"negative row in C", {{-1, 0, 1.0}}, d, A, b},
        {"negative column in C", {{0, -3, 1.0}}, d, A, b},
        {"negative row in d", C, {{-2, 0, 1.0}}, A, b},
        {"negative row in A", C, d, {{-1, 0, 1.0}}, b},
        {"negative column in A", C, d, {{0, -1, 1.0}}, b},
        {"negative row in b", C, d, A, {{-5, 0, 1.0}}},
        {"second right side in d", C, {{0, 1, 1.0}}, A, b},
        {"second right side in b", C, d, A, {{0, 2, 1.0}}},
        {"NaN in C", {{0, 0, nan}}, d, A, b},
        {"infinity in d", C, {{0, 0, inf}}, A, b},
        {"NaN in A", C, d, {{0, 0, nan}}, b},
        {"infinity in b", C, d, A, {{0, 0, -inf}}},
        {"row beyond 32-bit sizes", {{INT32_MAX, 0, 1.0}}, d, A, b},
        {"column beyond 32-bit sizes", C, d, {{0, INT32_MAX, 1.0}}, b},
        {"unconstrained, negative column", {}, {}, {{0, -1, 1.0}}, b},
        {"unconstrained, NaN in b", {}, {}, A, {{0, 0, nan}}},
        {"unconstrained, second right side", {}, {}, A, {{1, 1, 1.0}}},
        {"unconstrained, row beyond 32-bit sizes", {}, {}, {{INT32_MAX, 0, 1.0}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> x{4.0, 5.0};
        EXPECT_FALSE(solve(c.C, c.d, c.A, c.b, x)) << c.name;
        EXPECT_EQ(x, (std::vector<double>{4.0, 5.0})) << c.name;
    }
}

TEST(LeastSquares, QRLeavesItsListAloneOnFailureAndHoldsOneVectorOnSuccess)
{
    std::vector<std::vector<double>> xs{{1.0}, {2.0}};
    EXPECT_FALSE(cx4::solveLeastSquaresQR({{0, 0, std::nan("")}}, {}, xs));
    EXPECT_EQ(xs.size(), 2u);
    ASSERT_TRUE(cx4::solveLeastSquaresQR({{0, 0, 2.0}, {1, 1, 1.0}}, {{0, 0, 2.0}, {1, 0, -1.0}}, xs));
    ASSERT_EQ(xs.size(), 1u);
    EXPECT_LT(cxtest::maxAbsDifference(xs[0], {1.0, -1.0}), kTight);
}
