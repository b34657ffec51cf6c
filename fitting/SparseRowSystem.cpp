/*
 * Solves a linear objective under linear constraints by expressing some unknowns through the
 * others. The constraint system is filled, normalised, given its column lists and eliminated, in
 * that order, since findColumn needs sorted rows and pivotOn needs the lists. substituteInto then
 * rewrites the objective over the free columns into a second system, which needs buildColumnLists
 * before solveReduced. backSubstitute combines that solution with the pivot rows to give every
 * unknown. Rows and column lists describe the same entries, so pivotOn edits both together.
 */
#include "fitting/SparseRowSystem.h"

#include "fitting/IndexHeap.h"
#include "fitting/SparseMatrix.h"
#include "foundation/Exception.h"

#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace cx4 {

namespace {

[[noreturn]] void throwOutside(const char* what, const cx::SparseEntry& entry, uint32_t rows, uint32_t columns)
{
    throw cxex(std::string(what) + " (" + std::to_string(entry.row) + ", " + std::to_string(entry.column) +
                   ") lies outside a " + std::to_string(rows) + " x " + std::to_string(columns) + " system",
               cxex::InvalidIndex);
}

bool inside(const cx::SparseEntry& entry, uint32_t rows, uint32_t columns)
{
    return entry.row >= 0 && entry.column >= 0 && static_cast<uint32_t>(entry.row) < rows &&
           static_cast<uint32_t>(entry.column) < columns;
}

} // namespace

SparseRowSystem::SparseRowSystem(uint32_t rowCount, uint32_t columnCount, size_t rowReserve, uint32_t rhsCount)
    : mRowCount(rowCount), mColumnCount(columnCount), mRhsCount(rhsCount), mRows(rowCount),
      mRhs(rhsCount, std::vector<double>(rowCount, 0.0))
{
    for (std::vector<cx::SparseEntry>& row : mRows)
        row.reserve(rowReserve);
}

void SparseRowSystem::addEntry(const cx::SparseEntry& entry)
{
    if (!inside(entry, mRowCount, mColumnCount))
        throwOutside("Coefficient", entry, mRowCount, mColumnCount);
    mRows[entry.row].push_back(entry);
}

// The entry's column is the number of the right-hand side here. Repeated values add up at once,
// whereas repeated coefficients wait for normaliseRows.
void SparseRowSystem::addRightHandSide(const cx::SparseEntry& entry)
{
    if (!inside(entry, mRowCount, mRhsCount))
        throwOutside("Right-hand-side value", entry, mRowCount, mRhsCount);
    mRhs[entry.column][entry.row] += entry.value;
}

// Binary search, so the row must be in column order, as normaliseRows and the merge in pivotOn
// leave it.
int32_t SparseRowSystem::findColumn(const std::vector<cx::SparseEntry>& row, int32_t column)
{
    const auto it = std::lower_bound(row.begin(), row.end(), column,
                                     [](const cx::SparseEntry& e, int32_t c) { return e.column < c; });
    return it != row.end() && it->column == column ? static_cast<int32_t>(it - row.begin()) : -1;
}

void SparseRowSystem::normaliseRows()
{
    for (uint32_t r = 0; r < mRowCount; ++r) {
        std::vector<cx::SparseEntry>& row = mRows[r];
        if (row.empty())
            continue;
        // Stable, so that repeated entries are summed in the order they were given.
        std::stable_sort(row.begin(), row.end(), [](const cx::SparseEntry& a, const cx::SparseEntry& b) {
            if (a.column != b.column)
                return static_cast<uint32_t>(a.column) < static_cast<uint32_t>(b.column);
            return static_cast<uint32_t>(a.row) < static_cast<uint32_t>(b.row);
        });
        size_t kept = 0;
        for (size_t i = 0; i < row.size();) {
            const int32_t column = row[i].column;
            double sum = row[i].value;
            for (++i; i < row.size() && row[i].column == column; ++i)
                sum += row[i].value;
            // kept stays below i, so the row is compacted in place. Values 1.5 and -1.5 in one
            // column cancel and leave no entry.
            if (sum != 0.0)
                row[kept++] = cx::SparseEntry{static_cast<int32_t>(r), column, sum};
        }
        row.resize(kept);
    }
}

void SparseRowSystem::buildColumnLists()
{
    mColumnLists.assign(mColumnCount, {});
    std::vector<uint32_t> counts(mColumnCount, 0);
    for (const std::vector<cx::SparseEntry>& row : mRows)
        for (const cx::SparseEntry& e : row)
            ++counts[e.column];
    // pivotOn appends rows to these lists as fill-in appears, so even a short list gets room for
    // 64.
    for (uint32_t c = 0; c < mColumnCount; ++c)
        mColumnLists[c].reserve(std::max<uint32_t>(64, counts[c]));
    for (uint32_t r = 0; r < mRowCount; ++r)
        for (const cx::SparseEntry& e : mRows[r])
            mColumnLists[e.column].push_back(r);
}

// Fills the gap with the last row, which costs the list its ascending order but avoids shifting
// the rest. An absent row changes nothing.
void SparseRowSystem::removeFromColumnList(int32_t column, uint32_t row)
{
    std::vector<uint32_t>& list = mColumnLists[column];
    const auto it = std::find(list.begin(), list.end(), row);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}

bool SparseRowSystem::pivotOn(uint32_t r, uint32_t entry, cx::IndexHeap& heap)
{
    const std::vector<cx::SparseEntry>& pivotRow = mRows[r];
    const double a = pivotRow[entry].value;
    const int32_t pc = pivotRow[entry].column;
    if (std::fabs(a) < kPivotThreshold)
        return false;

    // The merges below edit other columns' lists, never this one; a copy keeps it simple.
    const std::vector<uint32_t> others = mColumnLists[pc];
    // These include rows already used as pivots, so a pivot column ends up in its own pivot row
    // alone.
    for (const uint32_t o : others) {
        if (o == r)
            continue;
        const std::vector<cx::SparseEntry>& other = mRows[o];
        const int32_t at = findColumn(other, pc);
        if (at < 0)
            continue;
        const double b = other[at].value;
        // Weights of magnitudes adding up to 1 keep the rows at the scale of the input.
        double wR, wO;
        // In magnitude wR is |b| / (|a| + |b|) and wO is |a| over the same sum; wO is negative
        // when the signs agree. With a = 2 and b = 3 they are 0.6 and -0.4, and 0.6 * 2 - 0.4 * 3
        // = 0. The divisor cannot vanish, because |a| has passed the threshold.
        if ((0 < a) == (0 < b)) {
            wR = (-b) / ((-b) - a);
            wO = wR - 1;
        } else {
            wR = b / (b - a);
            wO = 1 - wR;
        }

        std::vector<cx::SparseEntry> merged;
        merged.reserve(pivotRow.size() + other.size() - 2);
        const int32_t oi = static_cast<int32_t>(o);
        size_t i = 0, k = 0;
        while (i < pivotRow.size() || k < other.size()) {
            if (k == other.size() || (i < pivotRow.size() && pivotRow[i].column < other[k].column)) {
                merged.push_back({oi, pivotRow[i].column, wR * pivotRow[i].value});
                // Row o gains a column it lacked, so that column's list must gain o, or a later
                // pivot there would miss the row.
                mColumnLists[pivotRow[i].column].push_back(o);
                ++i;
            } else if (i == pivotRow.size() || other[k].column < pivotRow[i].column) {
                merged.push_back({oi, other[k].column, wO * other[k].value});
                ++k;
            } else {
                const int32_t column = other[k].column;
                // The pivot column is left out by index, since rounding could leave a tiny
                // remainder in its sum.
                if (column != pc) {
                    const double g = wO * other[k].value + wR * pivotRow[i].value;
                    // The exact test still drops zeros when mDropThreshold is 0, where no
                    // magnitude lies below it.
                    if (g == 0.0 || std::fabs(g) < mDropThreshold)
                        removeFromColumnList(column, o);
                    else
                        merged.push_back({oi, column, g});
                }
                ++i;
                ++k;
            }
        }
        // The same weights on the right-hand sides keep row o a valid equation.
        for (std::vector<double>& rhs : mRhs)
            rhs[o] = wR * rhs[r] + wO * rhs[o];
        mRows[o] = std::move(merged);
        heap.update(o);
    }
    mColumnLists[pc].assign(1, r);
    return true;
}

void SparseRowSystem::eliminate()
{
    mPivotRow.assign(mColumnCount, -1);
    cx::IndexHeap heap;
    heap.build(*this);
    while (!heap.empty()) {
        const uint32_t r = heap.top();
        const int32_t e = heap.bestEntry(r);
        const int32_t pc = mRows[r][e].column;
        heap.pop();
        // A refused pivot ends the whole elimination, and columns still at -1 are numbered as free
        // below.
        if (!pivotOn(r, static_cast<uint32_t>(e), heap))
            break;
        mPivotRow[pc] = static_cast<int32_t>(r);
    }

    // With pivots in columns 0 and 2 of 4, mFreeIndex becomes -1, 0, -1, 1 and mFreeCount 2.
    mFreeIndex.assign(mColumnCount, -1);
    mFreeCount = 0;
    for (uint32_t c = 0; c < mColumnCount; ++c)
        if (mPivotRow[c] < 0)
            mFreeIndex[c] = static_cast<int32_t>(mFreeCount++);

    // Scaling waits until now because later steps multiply the earlier pivot rows they touch by
    // wO, which would undo it.
    for (uint32_t c = 0; c < mColumnCount; ++c) {
        const int32_t p = mPivotRow[c];
        if (p < 0)
            continue;
        std::vector<cx::SparseEntry>& row = mRows[p];
        const int32_t at = findColumn(row, static_cast<int32_t>(c));
        if (at < 0)
            continue;
        const double inverse = 1.0 / row[at].value;
        for (cx::SparseEntry& e : row)
            e.value *= inverse;
        row[at].value = 1.0;
        for (std::vector<double>& rhs : mRhs)
            rhs[p] *= inverse;
    }
}

// Adds to what reduced already holds, then normalises, since several coefficients can reach one
// free column. reduced must have mFreeCount columns, as the rows are filled here without addEntry.
void SparseRowSystem::substituteInto(const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b,
                                     SparseRowSystem& reduced) const
{
    for (const cx::SparseEntry& t : b)
        reduced.addRightHandSide(t);
    for (const cx::SparseEntry& t : A) {
        if (!inside(t, reduced.mRowCount, mColumnCount))
            throwOutside("Objective coefficient", t, reduced.mRowCount, mColumnCount);
        const int32_t p = mPivotRow[t.column];
        if (p < 0) {
            reduced.mRows[t.row].push_back({t.row, mFreeIndex[t.column], t.value});
            continue;
        }
        // x_j = rhs_p - (the free entries of row p) . x: the coefficient spreads over them.
        for (const cx::SparseEntry& e : mRows[p])
            if (e.column != t.column && mFreeIndex[e.column] >= 0)
                reduced.mRows[t.row].push_back({t.row, mFreeIndex[e.column], -e.value * t.value});
        // The constant part moves to the right-hand side: a coefficient 2 on x0, whose pivot row
        // reads x0 + 3 x1 = 5, puts -6 on x1 and takes 10 from the right.
        for (uint32_t k = 0; k < mRhsCount && k < reduced.mRhsCount; ++k)
            reduced.mRhs[k][t.row] -= mRhs[k][p] * t.value;
    }
    reduced.normaliseRows();
}

void SparseRowSystem::fillColumns(cs_di_sparse& matrix) const
{
    int nz = 0;
    for (uint32_t c = 0; c < mColumnCount; ++c) {
        // Columns of 2, 0 and 3 entries give the starts 0, 2, 2 and a closing 5 after the loop.
        matrix.p[c] = nz;
        for (const uint32_t r : mColumnLists[c]) {
            const int32_t at = findColumn(mRows[r], static_cast<int32_t>(c));
            if (at < 0)
                continue;
            matrix.i[nz] = static_cast<int>(r);
            matrix.x[nz++] = mRows[r][at].value;
        }
    }
    matrix.p[mColumnCount] = nz;
}

bool SparseRowSystem::solveReduced(std::vector<double>& y) const
{
    std::vector<std::vector<double>> ys;
    if (!solveReduced(ys))
        return false;
    y = std::move(ys.front());
    return true;
}

bool SparseRowSystem::solveReduced(std::vector<std::vector<double>>& ys) const
{
    int64_t nnz = 0;
    for (const std::vector<cx::SparseEntry>& row : mRows)
        nnz += static_cast<int64_t>(row.size());
    const SparseMatrixPtr matrix = allocateCompressed(mRowCount, mColumnCount, nnz);
    if (!matrix)
        return false;
    fillColumns(*matrix);
    QRFactor factor;
    if (!factor.factor(*matrix))
        return false;
    // Copied only after factoring, so a failure leaves ys untouched, and mRhs is kept. The
    // solution overwrites each copy, so 2 equations in 5 unknowns need 5 places.
    ys = mRhs;
    for (std::vector<double>& y : ys) {
        y.resize(std::max(mRowCount, mColumnCount), 0.0);
        factor.solveInPlace(y.data());
    }
    return true;
}

void SparseRowSystem::backSubstitute(const std::vector<double>& y, std::vector<double>& x, uint32_t rhs) const
{
    x.reserve(x.size() + mColumnCount);
    for (uint32_t c = 0; c < mColumnCount; ++c) {
        const int32_t p = mPivotRow[c];
        if (p < 0) {
            x.push_back(y[mFreeIndex[c]]);
            continue;
        }
        // The pivot is exactly 1, so no division is needed: x0 + 3 x1 = 5 with x1 = 1 gives x0 = 5
        // - 3 = 2.
        double value = mRhs[rhs][p];
        for (const cx::SparseEntry& e : mRows[p])
            if (e.column != static_cast<int32_t>(c) && mFreeIndex[e.column] >= 0)
                value -= e.value * y[mFreeIndex[e.column]];
        x.push_back(value);
    }
}

} // namespace cx4
