#include "fitting/NullSpaceSolve.h"

#include "fitting/DenseLeastSquares.h"
#include "fitting/SparseMatrix.h"
#include "foundation/Exception.h"

#include <suitesparse/cs.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using cxtest::Dense;
using cxtest::Triplets;

Dense toDense(const cs& a)
{
    Dense out(a.m, std::vector<double>(a.n, 0.0));
    for (int j = 0; j < a.n; ++j)
        for (int p = a.p[j]; p < a.p[j + 1]; ++p)
            out[a.i[p]][j] += a.x[p];
    return out;
}

// R as cs_qr leaves it: upper triangular, every column's diagonal stored last. Columns 1 and
// 3 are dependent (diagonals 0 and 1e-9), so the new order is 0, 2, 4 | 3, 1.
struct FactorWithDependentColumns {
    Triplets entries{{0, 0, 2.0},                                 // column 0
                     {0, 1, 1.0}, {1, 1, 0.0},                    // column 1 (dependent)
                     {1, 2, 5.0}, {0, 2, -1.0}, {2, 2, 4.0},      // column 2
                     {2, 3, 3.0}, {0, 3, 2.0}, {3, 3, 1e-9},      // column 3 (dependent)
                     {3, 4, 7.0}, {0, 4, 0.5}, {2, 4, 1.0}, {4, 4, -2.0}};
    std::vector<int32_t> position{0, 4, 1, 3, 2};
    std::vector<int32_t> column{0, 2, 4, 3, 1};
    cx4::SparseMatrixPtr R = cx4::compressTriplets(entries, 5, 5, false);
};

} // namespace

TEST(NullSpaceSolve, InverseOfTheLeadingBlockInTheNewOrder)
{
    const FactorWithDependentColumns f;
    const cx4::SparseMatrixPtr inverse = cx4::invertUpperTriangle(3, f.position, f.column, *f.R);
    ASSERT_TRUE(inverse);
    // R11 in places 0..2: rows and columns 0, 2, 4 of R; the dependent rows drop out.
    const Dense r11{{2.0, -1.0, 0.5}, {0.0, 4.0, 1.0}, {0.0, 0.0, -2.0}};
    const Dense inv = toDense(*inverse);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += inv[i][k] * r11[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << ", " << j;
        }
    // Upper triangular, every column ascending and closed by its diagonal.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(inverse->i[inverse->p[j + 1] - 1], j);
        for (int p = inverse->p[j]; p + 1 < inverse->p[j + 1]; ++p)
            EXPECT_LT(inverse->i[p], inverse->i[p + 1]);
    }
}

TEST(NullSpaceSolve, InverseOfABidiagonalTriangleFillsTheWholeTriangle)
{
    const int32_t r = 40;
    Triplets entries;
    for (int32_t j = 0; j < r; ++j) {
        if (j > 0)
            entries.push_back({j - 1, j, -0.5 - 0.01 * j});
        entries.push_back({j, j, 1.0 + 0.02 * j});
    }
    const cx4::SparseMatrixPtr R = cx4::compressTriplets(entries, r, r, false);
    std::vector<int32_t> identity(r);
    for (int32_t k = 0; k < r; ++k)
        identity[k] = k;
    const cx4::SparseMatrixPtr inverse = cx4::invertUpperTriangle(r, identity, identity, *R);
    ASSERT_TRUE(inverse);
    EXPECT_EQ(inverse->p[r], r * (r + 1) / 2);
    const Dense inv = toDense(*inverse), rd = cxtest::dense(entries, r, r);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < r; ++j) {
            double s = 0.0;
            for (int k = 0; k < r; ++k)
                s += inv[i][k] * rd[k][j];
            ASSERT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << ", " << j;
        }
}

TEST(NullSpaceSolve, RightBlockHoldsTheIndependentRowsOfTheDependentColumns)
{
    const FactorWithDependentColumns f;
    const cx4::SparseMatrixPtr block = cx4::extractRightBlock(3, f.position, f.column, *f.R);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->m, 3);
    ASSERT_EQ(block->n, 2);
    // Place 3 is column 3 (rows 2 and 0 at places 1 and 0), place 4 column 1 (row 0).
    EXPECT_EQ(toDense(*block), (Dense{{2.0, 1.0}, {3.0, 0.0}, {0.0, 0.0}}));
}

TEST(NullSpaceSolve, NegatedBlockOverIdentityInVariableOrder)
{
    const Triplets m{{0, 0, 2.0}, {1, 0, -3.0}, {1, 1, 4.0}};
    const cx4::SparseMatrixPtr M = cx4::compressTriplets(m, 2, 2, false);
    const std::vector<int32_t> variable{3, 0, 1, 2};
    const cx4::SparseMatrixPtr Z = cx4::buildNullSpaceBasis(*M, variable);
    ASSERT_TRUE(Z);
    EXPECT_EQ(toDense(*Z), (Dense{{3.0, -4.0}, {1.0, 0.0}, {0.0, 1.0}, {-2.0, 0.0}}));
}

TEST(NullSpaceSolve, MismatchedOrdersThrow)
{
    const FactorWithDependentColumns f;
    const std::vector<int32_t> shortOrder{0, 1, 2};
    const std::vector<int32_t> notInverse{0, 2, 4, 1, 3};
    EXPECT_THROW(cx4::invertUpperTriangle(3, shortOrder, f.column, *f.R), cxex);
    EXPECT_THROW(cx4::invertUpperTriangle(3, f.position, notInverse, *f.R), cxex);
    EXPECT_THROW(cx4::extractRightBlock(6, f.position, f.column, *f.R), cxex);
    const cx4::SparseMatrixPtr M = cx4::compressTriplets({{0, 0, 1.0}}, 1, 1, false);
    EXPECT_THROW(cx4::buildNullSpaceBasis(*M, {0}), cxex);
    EXPECT_THROW(cx4::buildNullSpaceBasis(*M, {0, 2}), cxex);
}

// A factor kept from an earlier call must answer only for the very system it was made from:
// each system below, solved after a first one, equals bit for bit its solve from nothing, and
// meets the KKT system of its independent constraint rows. They differ from the first in one
// constraint value, one objective value, the objective's extent, or only in their right-hand
// sides (the kept factor's own case).
TEST(NullSpaceSolve, KeptFactorsAnswerOnlyTheirOwnSystem)
{
    std::mt19937 rng(7);
    const int32_t n = 6, mA = 10;
    // Rows 2..7 are multiples of rows 0 and 1: rank 2, four directions left to the objective.
    struct System {
        Triplets base;
        Triplets C;
        explicit System(Triplets rows) : base(std::move(rows)), C(base)
        {
            for (int32_t row = 2; row < 8; ++row)
                for (const cx::SparseEntry& e : base)
                    C.push_back({row, e.column, (e.row == 0 ? 0.5 * row : -0.25 * row) * e.value});
        }
        static Triplets rhs(double d0, double d1)
        {
            std::vector<double> d{d0, d1};
            for (int32_t row = 2; row < 8; ++row)
                d.push_back(0.5 * row * d0 - 0.25 * row * d1);
            return cxtest::rhsTriplets(d);
        }
    };
    const Triplets rows{{0, 0, 1.0}, {0, 1, 2.0}, {0, 4, -1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {1, 5, 0.5}};
    Triplets otherRows = rows;
    otherRows[1].value = 3.0;
    const System first(rows), otherC(otherRows);
    const Triplets A = cxtest::randomSparse(rng, mA, n, 2);
    Triplets otherA = A;
    otherA[3].value += 0.5;

    struct Case {
        const char* what;
        const System& system;
        const Triplets& A;
        double d0, d1;
        int64_t objectiveRows;
    };
    const Case cases[] = {
        {"the same matrices, other right-hand sides", first, A, -1.0, 4.0, mA},
        {"one constraint value changed", otherC, A, 2.0, -1.0, mA},
        {"one objective value changed", first, otherA, 2.0, -1.0, mA},
        {"the objective two rows longer", first, A, 2.0, -1.0, mA + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, static_cast<size_t>(c.objectiveRows)));
        const Triplets d = System::rhs(c.d0, c.d1);
        std::vector<std::vector<double>> kept, fresh;
        cx4::clearNullSpaceFactorMemo();
        ASSERT_TRUE(cx4::solveByNullSpace(first.C, System::rhs(2.0, -1.0), A,
                                          cxtest::rhsTriplets(cxtest::randomVector(rng, mA)), 1, kept));
        ASSERT_TRUE(cx4::solveByNullSpace(c.system.C, d, c.A, b, 1, kept));
        cx4::clearNullSpaceFactorMemo();
        ASSERT_TRUE(cx4::solveByNullSpace(c.system.C, d, c.A, b, 1, fresh));
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_EQ(kept[0], fresh[0]);
        EXPECT_LT(cxtest::maxAbsDifference(kept[0], cxtest::kkt(c.system.base, cxtest::rhsTriplets({c.d0, c.d1}), c.A,
                                                              b, 2, static_cast<size_t>(c.objectiveRows), n)),
                  1e-8);
    }
}
