/*
 * Checks the elimination of linear constraints from a sparse least-squares problem, from row
 * storage and the row heap up to the whole solve. Most tests use systems small enough to work out
 * by hand: rows are normalised, a pivot column is cleared from the other rows, objective rows are
 * rewritten onto the free columns, and pivot variables are recovered from the free ones. The heap
 * tests cover the order in which rows are offered as pivots, by largest entry magnitude, while
 * rows change or leave. The last test runs solveByElimination on seeded random problems and
 * compares it with a dense KKT solution.
 */
#include "fitting/ConstraintElimination.h"
#include "fitting/IndexHeap.h"
#include "fitting/SparseRowSystem.h"

#include "fitting/DenseLeastSquares.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using cxtest::Triplets;
using Row = std::vector<cx::SparseEntry>;

// Each entry carries its own row index, which must agree with its place in rows, and rhs needs one
// value per row because it replaces the whole right-hand side column. The column lists come last,
// so they describe the sorted and merged rows.
cx4::SparseRowSystem makeSystem(uint32_t columns, const std::vector<Row>& rows, const std::vector<double>& rhs)
{
    cx4::SparseRowSystem s(static_cast<uint32_t>(rows.size()), columns, 4);
    for (const Row& row : rows)
        for (const cx::SparseEntry& e : row)
            s.addEntry(e);
    s.mRhs[0] = rhs;
    s.normaliseRows();
    s.buildColumnLists();
    return s;
}

// A missing column reads as 0.0, so a dropped entry and a stored zero look alike here; listed()
// tells them apart through the column lists. Values are assigned, not added, so the row must
// already be merged.
std::vector<double> rowValues(const Row& row, uint32_t columns)
{
    std::vector<double> v(columns, 0.0);
    for (const cx::SparseEntry& e : row)
        v[e.column] = e.value;
    return v;
}

bool listed(const cx4::SparseRowSystem& s, int32_t column, uint32_t row)
{
    for (uint32_t r : s.mColumnLists[column])
        if (r == row)
            return true;
    return false;
}

} // namespace

// Column 4 sums to 1 - 1 = 0 and disappears, column 1 to 2 + 0.5 = 2.5, and column 0 moves to the
// front. The sums are exact in binary, hence the plain equality. Row 1 holds a single explicit
// zero and ends up empty.
TEST(SparseRowSystem, NormalisingSortsMergesAndDropsExactZeros)
{
    cx4::SparseRowSystem s(2, 5, 4);
    for (const cx::SparseEntry& e : Row{{0, 4, 1.0}, {0, 1, 2.0}, {0, 4, -1.0}, {0, 1, 0.5}, {0, 0, 3.0}})
        s.addEntry(e);
    s.addEntry({1, 2, 0.0});
    s.normaliseRows();
    ASSERT_EQ(s.mRows[0].size(), 2u);
    EXPECT_EQ(s.mRows[0][0].column, 0);
    EXPECT_EQ(s.mRows[0][1].column, 1);
    EXPECT_EQ(s.mRows[0][1].value, 2.5);
    EXPECT_TRUE(s.mRows[1].empty());
}

TEST(SparseRowSystem, EntriesOutsideTheSystemThrow)
{
    cx4::SparseRowSystem s(2, 3, 0);
    // With 2 rows and 3 columns, row 2 and column 3 are the first indices past the end. The
    // right-hand side has one column here, so column 1 is refused too.
    EXPECT_THROW(s.addEntry({2, 0, 1.0}), cxex);
    EXPECT_THROW(s.addEntry({0, 3, 1.0}), cxex);
    EXPECT_THROW(s.addEntry({-1, 0, 1.0}), cxex);
    EXPECT_THROW(s.addRightHandSide({0, 1, 1.0}), cxex);
    cx4::SparseRowSystem reduced(1, 3, 0);
    // Without entries there is nothing to pivot on, so all three columns stay free, matching the
    // width of reduced. The row of an objective entry is checked against reduced, its column
    // against s.
    s.eliminate();
    EXPECT_THROW(s.substituteInto({{1, 0, 1.0}}, {}, reduced), cxex);
    EXPECT_THROW(s.substituteInto({{0, 5, 1.0}}, {}, reduced), cxex);
}

TEST(SparseRowSystem, PivotStepCombinesRowsWithWeightsOfUnitMagnitude)
{
    // Pivot 2 on column 0 against -3 (opposite signs) and 4 (same sign).
    cx4::SparseRowSystem s = makeSystem(3, {{{0, 0, 2.0}, {0, 1, 1.0}},
                                            {{1, 0, -3.0}, {1, 2, 1.0}},
                                            {{2, 0, 4.0}, {2, 1, 1.0}, {2, 2, 1.0}}},
                                        {1.0, 2.0, 3.0});
    cx::IndexHeap heap;
    heap.build(s);
    ASSERT_TRUE(s.pivotOn(0, 0, heap));
    // Only the pivot row still lists column 0, as both other rows lost their entry there.
    EXPECT_EQ(s.mColumnLists[0], std::vector<uint32_t>{0});
    for (uint32_t o : {1u, 2u}) {
        // The combination lost column 0 and is wR row0 + wO row_o with |wR| + |wO| = 1.
        const std::vector<double> before0{2.0, 1.0, 0.0};
        const std::vector<double> beforeO = o == 1 ? std::vector<double>{-3.0, 0.0, 1.0}
                                                   : std::vector<double>{4.0, 1.0, 1.0};
        const std::vector<double> after = rowValues(s.mRows[o], 3);
        EXPECT_EQ(after[0], 0.0);
        // The weights read back from columns 2 and 1.
        const double wO = after[2] / beforeO[2];
        const double wRow0 = (after[1] - wO * beforeO[1]) / before0[1];
        EXPECT_NEAR(std::fabs(wRow0) + std::fabs(wO), 1.0, 1e-15) << o;
        EXPECT_NEAR(wRow0 * before0[0] + wO * beforeO[0], 0.0, 1e-15) << o;
        EXPECT_NEAR(s.mRhs[0][o], wRow0 * 1.0 + wO * (o == 1 ? 2.0 : 3.0), 1e-15) << o;
    }
}

TEST(SparseRowSystem, CombinedEntriesBelowTheToleranceAreDropped)
{
    // Pivot 1 against 1: weights 1/2 and -1/2, so column 1 combines to half the difference.
    // Column 2 is held by the pivot row only and stays however small.
    struct Case {
        double pivotRowValue;
        bool kept;
    };
    // The halves are 0.9e-10, which is dropped from the row and from the column list, and 2e-10,
    // which stays in both.
    for (const Case c : {Case{1.0 + 1.8e-10, false}, Case{1.0 + 4e-10, true}}) {
        cx4::SparseRowSystem s = makeSystem(3, {{{0, 0, 1.0}, {0, 1, c.pivotRowValue}, {0, 2, 1e-15}},
                                                {{1, 0, 1.0}, {1, 1, 1.0}}},
                                            {0.0, 0.0});
        cx::IndexHeap heap;
        heap.build(s);
        ASSERT_TRUE(s.pivotOn(0, 0, heap));
        const std::vector<double> after = rowValues(s.mRows[1], 3);
        EXPECT_EQ(after[1] != 0.0, c.kept) << c.pivotRowValue;
        EXPECT_EQ(listed(s, 1, 1), c.kept) << c.pivotRowValue;
        EXPECT_NEAR(after[2], 0.5e-15, 1e-30);
        EXPECT_TRUE(listed(s, 2, 1));
    }
}

// The refusal has to come before any row is combined: the false return leaves row 1, the column
// list and the right-hand side as they were.
TEST(SparseRowSystem, SmallPivotIsRefusedAndChangesNothing)
{
    cx4::SparseRowSystem s = makeSystem(2, {{{0, 0, 9e-9}, {0, 1, 1e-9}}, {{1, 0, 1.0}}}, {1.0, 2.0});
    cx::IndexHeap heap;
    heap.build(s);
    EXPECT_FALSE(s.pivotOn(0, 0, heap));
    EXPECT_EQ(rowValues(s.mRows[1], 2), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(s.mColumnLists[0], (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(s.mRhs[0], (std::vector<double>{1.0, 2.0}));
}

TEST(SparseRowSystem, EliminationPivotsOnTheFirstLargestEntryAndDropsAMultipleRow)
{
    // Row 1 is -2 x row 0 and holds the larger entries: it pivots on its first entry of
    // largest magnitude (column 1's -6, ahead of column 2's 6), and row 0 empties and drops
    // out.
    cx4::SparseRowSystem s = makeSystem(4, {{{0, 1, 3.0}, {0, 2, -3.0}, {0, 3, 1.0}},
                                            {{1, 1, -6.0}, {1, 2, 6.0}, {1, 3, -2.0}},
                                            {{2, 0, 0.5}}},
                                        {3.0, -6.0, 1.0});
    s.eliminate();
    // mPivotRow is indexed by column and gives the row pivoting there, or -1 for a free column.
    // mFreeIndex is its counterpart, numbering the free columns 2 and 3 as 0 and 1.
    EXPECT_EQ(s.mPivotRow, (std::vector<int32_t>{2, 1, -1, -1}));
    EXPECT_TRUE(s.mRows[0].empty());
    EXPECT_EQ(s.mFreeCount, 2u);
    EXPECT_EQ(s.mFreeIndex, (std::vector<int32_t>{-1, -1, 0, 1}));
    // Pivot rows scaled to a pivot of exactly 1: x1 = 1 + x2 - x3 / 3; x0 = 2.
    EXPECT_LT(cxtest::maxAbsDifference(rowValues(s.mRows[1], 4), {0.0, 1.0, -1.0, 1.0 / 3.0}), 1e-15);
    EXPECT_EQ(s.mRows[1][0].value, 1.0);
    EXPECT_DOUBLE_EQ(s.mRhs[0][1], 1.0);
    EXPECT_EQ(rowValues(s.mRows[2], 4), (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(s.mRhs[0][2], 2.0);
}

TEST(SparseRowSystem, ObjectiveOnAPivotColumnMovesOntoTheFreeColumns)
{
    // 4 x0 + 2 x1 - x2 = 4 eliminates x0 = 1 - x1 / 2 + x2 / 4; the objective row
    // 3 x0 + x2 = 5 becomes -1.5 x1 + 1.75 x2 = 2.
    cx4::SparseRowSystem s = makeSystem(3, {{{0, 0, 4.0}, {0, 1, 2.0}, {0, 2, -1.0}}}, {4.0});
    s.eliminate();
    ASSERT_EQ(s.mPivotRow[0], 0);
    // The free count is known only after eliminate(). Original columns 1 and 2 become columns 0
    // and 1 here, and the 1.75 must be one merged entry: the objective's own 1 plus 3 / 4 from the
    // substitution.
    cx4::SparseRowSystem reduced(1, s.mFreeCount, 4);
    s.substituteInto({{0, 0, 3.0}, {0, 2, 1.0}}, {{0, 0, 5.0}}, reduced);
    EXPECT_EQ(rowValues(reduced.mRows[0], 2), (std::vector<double>{-1.5, 1.75}));
    EXPECT_DOUBLE_EQ(reduced.mRhs[0][0], 2.0);
}

TEST(SparseRowSystem, BackSubstitutionGivesPivotVariablesFromTheFreeOnes)
{
    cx4::SparseRowSystem s = makeSystem(3, {{{0, 1, 2.0}, {0, 0, 1.0}, {0, 2, 1.0}}}, {6.0});
    s.eliminate(); // pivot: column 1, x1 = 3 - x0 / 2 - x2 / 2
    std::vector<double> x{42.0};
    // The free values come in free-column order, x0 = 2 and x2 = 4, giving x1 = 3 - 1 - 2 = 0. The
    // solution is appended in original column order, so the 42 already in x survives.
    s.backSubstitute({2.0, 4.0}, x);
    EXPECT_EQ(x, (std::vector<double>{42.0, 2.0, 0.0, 4.0}));
}

TEST(SparseRowSystem, ReducedSolveIsLeastSquaresOverTheRowsGiven)
{
    // Two rows ask for y0 = 1 and y0 = 2, so least squares settles on their mean, 1.5; the third
    // gives 2 y1 = 3. The result may be longer than the two unknowns.
    cx4::SparseRowSystem s = makeSystem(2, {{{0, 0, 1.0}}, {{1, 0, 1.0}}, {{2, 1, 2.0}}}, {1.0, 2.0, 3.0});
    std::vector<double> y;
    ASSERT_TRUE(s.solveReduced(y));
    ASSERT_GE(y.size(), 2u);
    EXPECT_NEAR(y[0], 1.5, 1e-14);
    EXPECT_NEAR(y[1], 1.5, 1e-14);
}

// Keys are magnitudes, so 1 and -1 tie, and the empty row 2 never enters the heap. Because a tie
// moves nothing, the choice of pivot among equal rows is repeatable.
TEST(IndexHeap, EqualKeysNeverChangePlaces)
{
    const cx::IndexHeap::Rows rows{{{0, 0, 1.0}}, {{1, 0, -1.0}}, {}, {{3, 0, 1.0}, {3, 1, -1.0}}};
    cx::IndexHeap heap;
    heap.build(rows);
    EXPECT_EQ(heap.size(), 3u);
    EXPECT_FALSE(heap.contains(2));
    EXPECT_EQ(heap.top(), 0u);
    EXPECT_EQ(heap.bestEntry(3), 0); // first of the two entries of magnitude 1
    EXPECT_FALSE(heap.siftDown(0));
    EXPECT_FALSE(heap.siftUp(2));
}

TEST(IndexHeap, PopsRowsByDecreasingKey)
{
    cx::IndexHeap::Rows rows;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> v(-10.0, 10.0);
    for (int32_t r = 0; r < 50; ++r)
        rows.push_back({{r, 0, v(rng)}, {r, 1, v(rng)}});
    cx::IndexHeap heap;
    heap.build(rows);
    // Starting from infinity lets the first key pass whatever it is.
    double last = INFINITY;
    while (!heap.empty()) {
        const double key = heap.key(heap.top());
        EXPECT_LE(key, last);
        last = key;
        heap.pop();
    }
}

TEST(IndexHeap, RemovingRowsAnywhereKeepsTheOrder)
{
    // A row taken from inside the heap is replaced by the last one, which comes from another
    // branch and may belong above the hole.
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> v(0.0, 100.0);
        cx::IndexHeap::Rows rows;
        for (int32_t r = 0; r < 200; ++r)
            rows.push_back({{r, 0, v(rng)}});
        cx::IndexHeap heap;
        heap.build(rows);
        // Rows are drawn with replacement, so remove() can be asked for a row that has already
        // left the heap.
        std::uniform_int_distribution<uint32_t> pick(0, 199);
        for (int k = 0; k < 80; ++k)
            heap.remove(pick(rng));
        double last = INFINITY;
        while (!heap.empty()) {
            ASSERT_LE(heap.key(heap.top()), last) << seed;
            last = heap.key(heap.top());
            heap.pop();
        }
    }
}

TEST(IndexHeap, UpdateMovesAChangedRowAndDropsAnEmptyOne)
{
    cx::IndexHeap::Rows rows{{{0, 0, 5.0}}, {{1, 0, 4.0}}, {{2, 0, 3.0}}};
    cx::IndexHeap heap;
    heap.build(rows);
    // The heap is told only the row index, so it reads the new value from the rows it was built
    // on; they must outlive it, and each change needs an update(). Magnitude 7 beats 5, which
    // brings row 2 to the top.
    rows[2][0].value = -7.0;
    heap.update(2);
    EXPECT_EQ(heap.top(), 2u);
    rows[2].clear();
    heap.update(2);
    EXPECT_FALSE(heap.contains(2));
    EXPECT_EQ(heap.top(), 0u);
    EXPECT_EQ(heap.size(), 2u);
}

TEST(ConstraintElimination, MatchesTheKktSystemOnRandomProblems)
{
    for (uint32_t seed = 80; seed < 86; ++seed) {
        std::mt19937 rng(seed);
        // Between 12 and 17 constraints on 30 unknowns leave a real least-squares problem in the
        // free columns, and 40 objective rows are enough to determine it.
        const int32_t n = 30, mC = 12 + static_cast<int32_t>(seed % 6), mA = 40;
        // One generator feeds all four draws, so changing their order or sizes changes the
        // problems that a seed stands for.
        const Triplets C = cxtest::randomSparse(rng, mC, n, 4);
        const Triplets d = cxtest::rhsTriplets(cxtest::randomVector(rng, mC));
        const Triplets A = cxtest::randomSparse(rng, mA, n, 3);
        const Triplets b = cxtest::rhsTriplets(cxtest::randomVector(rng, mA));
        std::vector<double> x;
        ASSERT_TRUE(cx4::solveByElimination(C, d, A, b, x));
        EXPECT_LT(cxtest::maxAbsDifference(x, cxtest::kkt(C, d, A, b, mC, mA, n)), 1e-8) << seed;
    }
}
