// A sparse linear system kept row by row, for Gauss-Jordan elimination of constraints: rows
// sorted by column, for every column the rows that hold it, and after elimination the pivot
// row of every pivot column and the numbering of the free columns. Constraint elimination
// builds one for the constraints and one for the objective reduced to the free columns.
#pragma once

#include "foundation/SparseEntry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct cs_di_sparse;

namespace cx {
class IndexHeap;
}

namespace cx4 {

class SparseRowSystem {
public:
    // A pivot below this magnitude is refused; a combined entry below the kernel tolerance
    // (or exactly 0) is dropped, unless the system is told to keep every entry but exact zeros.
    static constexpr double kPivotThreshold = 1e-8;
    static constexpr double kDropThreshold = 1e-10;

    // Empty rows reserving rowReserve entries each, and rhsCount right-hand sides of zeros.
    SparseRowSystem(uint32_t rowCount, uint32_t columnCount, size_t rowReserve, uint32_t rhsCount = 1);

    // Appends a coefficient to the row it names; adds a right-hand-side value to entry row of
    // right-hand side number column. Both throw cxex for an index outside the system.
    void addEntry(const cx::SparseEntry& entry);
    void addRightHandSide(const cx::SparseEntry& entry);

    // Sorts every row by column (then row, unsigned), sums repeated columns and drops sums
    // that are exactly 0.
    void normaliseRows();
    // The rows of every column, ascending.
    void buildColumnLists();
    // Pivots on the rows by decreasing magnitude until none is left or a pivot is refused,
    // numbers the free columns and scales every pivot row to a pivot of exactly 1. Rows not
    // used as pivots are dropped with their right-hand sides.
    void eliminate();
    // One elimination step on the given entry of a row: every other row holding its column
    // is combined with it so that it loses the column. False, with nothing changed, when the
    // pivot is too small.
    bool pivotOn(uint32_t row, uint32_t entry, cx::IndexHeap& heap);

    // On an eliminated system: the objective A x = b over the free columns, into reduced (a
    // system of A's rows by the free count). Throws cxex for an index outside the systems.
    void substituteInto(const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                        SparseRowSystem& reduced) const;
    // Least squares of this system (minimum norm when underdetermined) for its first
    // right-hand side; y holds at least one value per column, non-finite ones replaced by 0.
    // False when CSparse cannot factor.
    bool solveReduced(std::vector<double>& y) const;
    // The same for every right-hand side, factored once: ys gets one vector per right-hand side.
    bool solveReduced(std::vector<std::vector<double>>& ys) const;
    // Column starts, row indices and values of a compressed-column matrix of this system's
    // size with room for every entry, from the column lists.
    void fillColumns(cs_di_sparse& matrix) const;
    // On an eliminated system: appends the full solution, one value per column, given the
    // values y of the free columns, for right-hand side rhs.
    void backSubstitute(const std::vector<double>& y, std::vector<double>& x, uint32_t rhs = 0) const;

    // The index of the entry of a column in a sorted row, or -1.
    static int32_t findColumn(const std::vector<cx::SparseEntry>& row, int32_t column);

    uint32_t mRowCount = 0;
    uint32_t mColumnCount = 0;
    uint32_t mRhsCount = 1;
    std::vector<std::vector<cx::SparseEntry>> mRows;
    std::vector<std::vector<double>> mRhs;
    std::vector<std::vector<uint32_t>> mColumnLists;
    std::vector<int32_t> mPivotRow;
    std::vector<int32_t> mFreeIndex;
    uint32_t mFreeCount = 0;
    double mDropThreshold = kDropThreshold;

private:
    void removeFromColumnList(int32_t column, uint32_t row);
};

} // namespace cx4
