/*
 * Checks triplet compression, extents and the kept QR factor against hand-worked cases and CSparse
 * itself. The helpers below copy a matrix's raw column arrays into vectors, so the tests compare
 * storage order and duplicates, not just the matrix they add up to.
 */
#include "fitting/SparseMatrix.h"

#include "fitting/DenseLeastSquares.h"
#include "foundation/Exception.h"

#include <suitesparse/cs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using Triplets = std::vector<cx::SparseEntry>;

std::vector<int> starts(const cs& a)
{
    return std::vector<int>(a.p, a.p + a.n + 1);
}

std::vector<int> rows(const cs& a)
{
    // The last column start counts the entries in use; nzmax can be larger, as for an empty list,
    // and would take in unused slots.
    return std::vector<int>(a.i, a.i + a.p[a.n]);
}

std::vector<double> values(const cs& a)
{
    return std::vector<double>(a.x, a.x + a.p[a.n]);
}

} // namespace

TEST(SparseMatrix, CompressingKeepsTheListOrderInsideEveryColumn)
{
    // Column 1 gets rows 2, 0 and 2 again. Unsummed it keeps all three in that order; summing
    // folds 1.0 and 4.0 into 5.0 at the first place, so later starts drop by one. Column 3 is
    // empty and repeats the start before it.
    const Triplets t{{2, 1, 1.0}, {0, 0, 2.0}, {0, 1, 3.0}, {2, 1, 4.0}, {1, 2, 5.0}};
    const cx4::SparseMatrixPtr a = cx4::compressTriplets(t, 3, 4, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->m, 3);
    EXPECT_EQ(a->n, 4);
    // CSparse marks compressed-column form with -1; zero or more would mean triplet form.
    EXPECT_EQ(a->nz, -1);
    EXPECT_EQ(starts(*a), (std::vector<int>{0, 1, 4, 5, 5}));
    EXPECT_EQ(rows(*a), (std::vector<int>{0, 2, 0, 2, 1}));
    EXPECT_EQ(values(*a), (std::vector<double>{2.0, 1.0, 3.0, 4.0, 5.0}));

    const cx4::SparseMatrixPtr summed = cx4::compressTriplets(t, 3, 4, true);
    ASSERT_TRUE(summed);
    EXPECT_EQ(starts(*summed), (std::vector<int>{0, 1, 3, 4, 4}));
    EXPECT_EQ(values(*summed), (std::vector<double>{2.0, 5.0, 3.0, 5.0}));
}

TEST(SparseMatrix, AnEmptyListStillHasRoomForOneEntry)
{
    const cx4::SparseMatrixPtr a = cx4::compressTriplets({}, 2, 3, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->nzmax, 1);
    EXPECT_EQ(starts(*a), (std::vector<int>{0, 0, 0, 0}));
}

TEST(SparseMatrix, TripletsOutsideTheMatrixOrSizesBeyondIndicesThrow)
{
    EXPECT_THROW(cx4::compressTriplets({{3, 0, 1.0}}, 3, 3, false), cxex);
    EXPECT_THROW(cx4::compressTriplets({{0, -1, 1.0}}, 3, 3, false), cxex);
    EXPECT_THROW(cx4::compressTriplets({}, -1, 3, false), cxex);
    EXPECT_THROW(cx4::allocateCompressed(1, INT32_MAX, 1), cxex);
}

TEST(SparseMatrix, ExtentsAreOnePastTheLargestIndexInSixtyFourBits)
{
    EXPECT_EQ(cx4::tripletExtent({}).rows, 0);
    const cx4::TripletExtent e = cx4::tripletExtent({{4, 1, 1.0}, {INT32_MAX, 0, 1.0}, {0, 7, 1.0}});
    // Widened before the addition, since INT32_MAX + 1 overflows a 32-bit int.
    EXPECT_EQ(e.rows, int64_t{INT32_MAX} + 1);
    EXPECT_EQ(e.columns, 8);
}

TEST(SparseMatrix, AKeptQRFactorSolvesEveryRightHandSideAsCSparsesOwnSolveDoes)
{
    // Tall, square and wide (the minimum-norm way through the transpose): each solve of one
    // factor equals cs_qrsol on that right-hand side, bits too.
    for (const auto& [m, n] : {std::pair{9, 5}, std::pair{6, 6}, std::pair{4, 7}}) {
        std::mt19937 rng(static_cast<uint32_t>(10 * m + n));
        const Triplets t = cxtest::randomSparse(rng, m, n, 2);
        const cx4::SparseMatrixPtr a = cx4::compressTriplets(t, m, n, true);
        ASSERT_TRUE(a);
        cx4::QRFactor factor;
        ASSERT_TRUE(factor.factor(*a));
        for (int k = 0; k < 3; ++k) {
            // The solve takes m values and leaves n in the same array, so it needs the larger of
            // the two: 7 for the 4 x 7 case.
            std::vector<double> mine = cxtest::randomVector(rng, static_cast<size_t>(std::max(m, n)));
            std::vector<double> theirs = mine;
            factor.solveInPlace(mine.data());
            ASSERT_TRUE(cs_qrsol(3, a.get(), theirs.data()));
            // Only the first n entries are the solution; in the 9 x 5 case the last four are not
            // compared.
            for (int j = 0; j < n; ++j)
                EXPECT_EQ(mine[j], theirs[j]) << m << " x " << n << " rhs " << k << " x" << j;
        }
    }
}
