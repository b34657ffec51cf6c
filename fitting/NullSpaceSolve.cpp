#include "fitting/NullSpaceSolve.h"

#include "foundation/Exception.h"

#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <utility>

namespace cx4 {

namespace {

// R's diagonal entry of column k: cs_qr stores it last in the column.
double diagonalOf(const cs& R, int k)
{
    return R.p[k + 1] > R.p[k] ? R.x[R.p[k + 1] - 1] : 0.0;
}

bool isDependent(double diagonal)
{
    return diagonal == 0.0 || std::fabs(diagonal) <= kRankThreshold;
}

SparseMatrixPtr packColumns(int64_t m, int64_t n, const std::vector<int>& starts, const std::vector<int>& rows,
                            const std::vector<double>& values)
{
    if (static_cast<int64_t>(rows.size()) > kMaxSparseExtent)
        return nullptr;
    SparseMatrixPtr matrix = allocateCompressed(m, n, static_cast<int64_t>(rows.size()));
    if (!matrix)
        return nullptr;
    std::copy(starts.begin(), starts.end(), matrix->p);
    std::copy(rows.begin(), rows.end(), matrix->i);
    std::copy(values.begin(), values.end(), matrix->x);
    return matrix;
}

// position and column must be inverse permutations of R's columns and r at most their size.
void checkOrder(int32_t r, const std::vector<int32_t>& position, const std::vector<int32_t>& column, const cs& R)
{
    const size_t n = static_cast<size_t>(R.n);
    bool valid = r >= 0 && r <= R.n && position.size() == n && column.size() == n;
    for (size_t t = 0; valid && t < n; ++t)
        valid = column[t] >= 0 && static_cast<size_t>(column[t]) < n && position[column[t]] == static_cast<int32_t>(t);
    if (!valid)
        throw cxex("Column order does not match the " + std::to_string(R.n) + " columns of the factor",
                   cxex::InvalidInput);
}

// The QR factor of the constraints together with the caller's variable of every factor column.
struct ConstraintFactor {
    SparseSymbolicPtr symbolic;
    SparseNumericPtr numeric;
    std::vector<int32_t> variableOfColumn;
};

// The null-space construction drops the rows of R that belong to dependent columns, which is
// exact only when those rows hold nothing above the threshold. Householder QR without column
// pivoting does not see to that: a dependent column's reflection points anywhere, a later
// independent column may lie along it and look dependent (its diagonal vanishes while its
// entry in that row does not), and entries of independent columns there bend the particular
// solution of inconsistent constraints. When such an entry exists, the order to factor again
// in: the independent columns, then the dependent ones that hold such an entry (independent
// of the first group, so the next factor finds more independent columns), then the rest.
struct RankOrder {
    std::vector<int> order; // empty when the factor can be used as it is
    int independent = 0;
    bool promising = false; // some dependent column carries such an entry
};

RankOrder rankRevealingOrder(const cs& R)
{
    const int n = R.n;
    RankOrder result;
    std::vector<char> dependent(n), reaches(n, 0);
    for (int k = 0; k < n; ++k) {
        dependent[k] = isDependent(diagonalOf(R, k));
        result.independent += !dependent[k];
    }
    bool usable = true;
    for (int k = 0; k < n; ++k)
        for (int p = R.p[k]; p < R.p[k + 1] - 1; ++p)
            if (dependent[R.i[p]] && std::fabs(R.x[p]) > kRankThreshold) {
                usable = false;
                reaches[k] = dependent[k];
                result.promising = result.promising || dependent[k];
            }
    if (usable)
        return result;
    result.order.reserve(n);
    for (int k = 0; k < n; ++k)
        if (!dependent[k])
            result.order.push_back(k);
    for (int k = 0; k < n; ++k)
        if (dependent[k] && reaches[k])
            result.order.push_back(k);
    for (int k = 0; k < n; ++k)
        if (dependent[k] && !reaches[k])
            result.order.push_back(k);
    return result;
}

bool factorConstraints(const cs& C, ConstraintFactor& factor)
{
    factor.symbolic.reset(cs_sqr(3, &C, 1));
    if (!factor.symbolic)
        return false;
    factor.numeric.reset(cs_qr(&C, factor.symbolic.get()));
    if (!factor.numeric)
        return false;
    factor.variableOfColumn.resize(C.n);
    if (factor.symbolic->q)
        std::copy(factor.symbolic->q, factor.symbolic->q + C.n, factor.variableOfColumn.begin());
    else
        std::iota(factor.variableOfColumn.begin(), factor.variableOfColumn.end(), 0);

    // A promising order finds at least one more independent column, so the loop ends within
    // n rounds, normally after one. Should rounding at the threshold keep it from growing,
    // the last factor is kept as it is.
    bool expectGrowth = false;
    int previousIndependent = -1;
    for (int round = 0; round < C.n; ++round) {
        const RankOrder next = rankRevealingOrder(*factor.numeric->U);
        if (next.order.empty() || (expectGrowth && next.independent <= previousIndependent))
            break;
        expectGrowth = next.promising;
        previousIndependent = next.independent;
        std::vector<int32_t> variables(C.n);
        for (int k = 0; k < C.n; ++k)
            variables[k] = factor.variableOfColumn[next.order[k]];
        const SparseMatrixPtr permuted(cs_permute(&C, nullptr, variables.data(), 1));
        if (!permuted)
            return false;
        factor.symbolic.reset(cs_sqr(0, permuted.get(), 1));
        if (!factor.symbolic)
            return false;
        factor.numeric.reset(cs_qr(permuted.get(), factor.symbolic.get()));
        if (!factor.numeric)
            return false;
        factor.variableOfColumn = std::move(variables);
    }
    return true;
}

} // namespace

SparseMatrixPtr invertUpperTriangle(int32_t r, const std::vector<int32_t>& position,
                                    const std::vector<int32_t>& column, const cs& R)
{
    checkOrder(r, position, column, R);
    // The inverse of a sparse triangle may fill to a full one: storage grows as it fills.
    std::vector<int> starts(static_cast<size_t>(r) + 1, 0), rows;
    std::vector<double> values;
    std::vector<double> w(r);
    std::vector<int> cur(r);
    std::vector<int32_t> places;
    places.reserve(r);
    for (int32_t j = 0; j < r; ++j) {
        const int k = column[j];
        const double dg = diagonalOf(R, k);
        places.clear();
        int e = j;
        for (int p = R.p[k]; p < R.p[k + 1] - 1; ++p) {
            const int32_t t = position[R.i[p]];
            if (t >= j)
                continue;
            w[t] = -R.x[p] / dg;
            cur[t] = starts[t];
            e = std::min(e, rows[starts[t]]);
            places.push_back(t);
        }
        // Merge the referred columns row by row; each is ascending and ends on its diagonal.
        while (e < j) {
            double sum = 0.0;
            int next = j;
            for (size_t idx = 0; idx < places.size();) {
                const int32_t t = places[idx];
                if (rows[cur[t]] == e) {
                    sum += w[t] * values[cur[t]];
                    if (++cur[t] == starts[t + 1]) {
                        places[idx] = places.back();
                        places.pop_back();
                        continue;
                    }
                }
                next = std::min(next, rows[cur[t]]);
                ++idx;
            }
            rows.push_back(e);
            values.push_back(sum);
            e = next;
        }
        rows.push_back(j);
        values.push_back(1.0 / dg);
        if (rows.size() > static_cast<size_t>(kMaxSparseExtent))
            return nullptr;
        starts[j + 1] = static_cast<int>(rows.size());
    }
    return packColumns(r, r, starts, rows, values);
}

SparseMatrixPtr extractRightBlock(int32_t r, const std::vector<int32_t>& position,
                                  const std::vector<int32_t>& column, const cs& R)
{
    checkOrder(r, position, column, R);
    const int32_t n = R.n;
    std::vector<int> starts(static_cast<size_t>(n - r) + 1, 0), rows;
    std::vector<double> values;
    for (int32_t j = 0; j < n - r; ++j) {
        const int k = column[r + j];
        for (int p = R.p[k]; p < R.p[k + 1]; ++p) {
            const int32_t place = position[R.i[p]];
            if (place < r) {
                rows.push_back(place);
                values.push_back(R.x[p]);
            }
        }
        starts[j + 1] = static_cast<int>(rows.size());
    }
    return packColumns(r, n - r, starts, rows, values);
}

SparseMatrixPtr buildNullSpaceBasis(const cs& M, const std::vector<int32_t>& variable)
{
    const int r = M.m;
    const int free = M.n;
    const int64_t n = int64_t{r} + free;
    if (static_cast<int64_t>(variable.size()) != n ||
        std::any_of(variable.begin(), variable.end(), [n](int32_t v) { return v < 0 || v >= n; }))
        throw cxex("Variable map does not fit a null-space basis of " + std::to_string(n) + " rows",
                   cxex::InvalidInput);
    SparseMatrixPtr Z = allocateCompressed(n, free, int64_t{M.p[free]} + free);
    if (!Z)
        return nullptr;
    int nz = 0;
    for (int j = 0; j < free; ++j) {
        Z->p[j] = nz;
        for (int p = M.p[j]; p < M.p[j + 1]; ++p) {
            Z->i[nz] = variable[M.i[p]];
            Z->x[nz++] = -M.x[p];
        }
        Z->i[nz] = variable[r + j];
        Z->x[nz++] = 1.0;
    }
    Z->p[free] = nz;
    return Z;
}

namespace {

// Everything the solve makes from the matrices alone; the right-hand sides only pass through.
struct NullSpaceFactor {
    int n = 0;
    int64_t objectiveRows = 0;
    int m2 = 0;
    int32_t r = 0;
    SparseMatrixPtr Am;
    ConstraintFactor factor;
    std::vector<int32_t> column;
    std::vector<int32_t> variable;
    SparseMatrixPtr Rinv;
    SparseMatrixPtr Z;
    // Its work array is filled anew by every solve.
    mutable QRFactor objective;
};

// False when a factorisation fails or memory runs out.
bool makeNullSpaceFactor(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& A,
                         const ConstrainedExtents& extents, NullSpaceFactor& f)
{
    const int n = static_cast<int>(extents.variables);
    f.n = n;
    f.objectiveRows = extents.objectiveRows;
    // Repeated pairs of C are summed as on the other ways: CSparse's QR would keep only
    // the last of them.
    const SparseMatrixPtr Cm = compressTriplets(C, extents.constraintRows, n, true);
    f.Am = compressTriplets(A, extents.objectiveRows, n, false);
    if (!Cm || !f.Am)
        return false;
    if (!factorConstraints(*Cm, f.factor))
        return false;
    const cs& R = *f.factor.numeric->U;
    f.m2 = f.factor.symbolic->m2;

    // Independent columns take places from the front, dependent ones from the back.
    std::vector<int32_t> position(n);
    f.column.assign(n, 0);
    int32_t front = 0, back = n - 1;
    for (int k = 0; k < n; ++k) {
        const int32_t place = isDependent(diagonalOf(R, k)) ? back-- : front++;
        position[k] = place;
        f.column[place] = k;
    }
    f.r = front;

    f.Rinv = invertUpperTriangle(f.r, position, f.column, R);
    const SparseMatrixPtr R12 = extractRightBlock(f.r, position, f.column, R);
    if (!f.Rinv || !R12)
        return false;
    const SparseMatrixPtr M(cs_multiply(f.Rinv.get(), R12.get()));
    if (!M)
        return false;
    f.variable.assign(n, 0);
    for (int t = 0; t < n; ++t)
        f.variable[t] = f.factor.variableOfColumn[f.column[t]];
    f.Z = buildNullSpaceBasis(*M, f.variable);
    if (!f.Z)
        return false;
    if (n - f.r > 0) {
        const SparseMatrixPtr AZ(cs_multiply(f.Am.get(), f.Z.get()));
        if (!AZ || !f.objective.factor(*AZ))
            return false;
    }
    return true;
}

bool sameEntries(const std::vector<cx::SparseEntry>& a, const std::vector<cx::SparseEntry>& b)
{
    // Bitwise, so -0 and every NaN count as what they are.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(cx::SparseEntry)) == 0);
}

// The factors of the last few systems solved on this thread, by their exact matrices. The
// star solver solves the same matrices for every grip round a star and at every star alike,
// with other right-hand sides; a factor made once answers them with the very same arithmetic.
// Only small systems are kept, so the memo stays a few megabytes.
class NullSpaceFactorMemo {
public:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kMaxEntries = std::size_t{1} << 15;

    // The factor of these matrices, made when not kept; null when it cannot be made.
    const NullSpaceFactor* find(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& A,
                                const ConstrainedExtents& extents, std::unique_ptr<NullSpaceFactor>& unkept)
    {
        const bool keepable = C.size() + A.size() <= kMaxEntries;
        if (keepable) {
            for (std::size_t k = 0; k < mSlots.size(); ++k) {
                Slot& s = mSlots[k];
                if (s.constraintRows == extents.constraintRows && s.variables == extents.variables &&
                    s.objectiveRows == extents.objectiveRows && sameEntries(s.C, C) && sameEntries(s.A, A)) {
                    // The most recent first.
                    std::rotate(mSlots.begin(), mSlots.begin() + static_cast<std::ptrdiff_t>(k),
                                mSlots.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                    return mSlots.front().factor.get();
                }
            }
        }
        auto made = std::make_unique<NullSpaceFactor>();
        if (!makeNullSpaceFactor(C, A, extents, *made))
            return nullptr;
        if (!keepable) {
            unkept = std::move(made);
            return unkept.get();
        }
        if (mSlots.size() == kSlots)
            mSlots.pop_back();
        mSlots.insert(mSlots.begin(), Slot{C, A, extents.constraintRows, extents.variables, extents.objectiveRows,
                                          std::move(made)});
        return mSlots.front().factor.get();
    }
    void clear() { mSlots.clear(); }

private:
    struct Slot {
        std::vector<cx::SparseEntry> C;
        std::vector<cx::SparseEntry> A;
        int64_t constraintRows = 0;
        int64_t variables = 0;
        int64_t objectiveRows = 0;
        std::unique_ptr<NullSpaceFactor> factor;
    };
    std::vector<Slot> mSlots;
};

NullSpaceFactorMemo& factorMemo()
{
    thread_local NullSpaceFactorMemo memo;
    return memo;
}

} // namespace

void clearNullSpaceFactorMemo() { factorMemo().clear(); }

bool solveByNullSpace(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                      const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                      std::vector<std::vector<double>>& xs)
{
    const ConstrainedExtents extents = constrainedExtents(C, d, A, b, count);
    if (!extents.usable || extents.variables == 0)
        return false;
    const int n = static_cast<int>(extents.variables);
    const int64_t mA = extents.objectiveRows;
    const auto rhsCount = static_cast<size_t>(count);
    try {
        std::unique_ptr<NullSpaceFactor> unkept;
        const NullSpaceFactor* made = factorMemo().find(C, A, extents, unkept);
        if (!made)
            return false;
        const NullSpaceFactor& f = *made;
        const int m2 = f.m2;
        const int32_t r = f.r;
        const int free = n - r;
        const cs& Rinv = *f.Rinv;
        const cs& Z = *f.Z;

        // c = Q' d, with d in the factor's row order, per right-hand side.
        std::vector<std::vector<double>> rhs(rhsCount, std::vector<double>(m2, 0.0));
        for (const cx::SparseEntry& t : d)
            rhs[t.column][t.row] += t.value;
        std::vector<std::vector<double>> objectiveRhs(
            rhsCount, std::vector<double>(static_cast<size_t>(std::max<int64_t>(n, mA)), 0.0));
        for (const cx::SparseEntry& t : b)
            objectiveRhs[t.column][t.row] += t.value;
        std::vector<std::vector<double>> solutions(rhsCount);
        std::vector<double> c(m2), particular(n), negated(n);
        for (size_t k = 0; k < rhsCount; ++k) {
            std::fill(c.begin(), c.end(), 0.0);
            cs_ipvec(f.factor.symbolic->pinv, rhs[k].data(), c.data(), m2);
            for (int j = 0; j < n; ++j)
                cs_happly(f.factor.numeric->L, j, f.factor.numeric->B[j], c.data());

            // Particular solution: Rinv times the independent part of c, back in variable order.
            std::fill(particular.begin(), particular.end(), 0.0);
            std::vector<double> x0(n, 0.0);
            for (int j = 0; j < r; ++j)
                for (int p = Rinv.p[j]; p < Rinv.p[j + 1]; ++p)
                    particular[Rinv.i[p]] += Rinv.x[p] * c[f.column[j]];
            for (int t = 0; t < n; ++t)
                x0[f.variable[t]] = particular[t];

            // The objective along the null space: A Z y = b - A x0.
            if (free > 0) {
                std::vector<double>& y = objectiveRhs[k];
                std::transform(x0.begin(), x0.end(), negated.begin(), [](double v) { return -v; });
                cs_gaxpy(f.Am.get(), negated.data(), y.data());
                f.objective.solveInPlace(y.data());
                for (int j = 0; j < free; ++j)
                    for (int p = Z.p[j]; p < Z.p[j + 1]; ++p)
                        x0[Z.i[p]] += Z.x[p] * y[j];
            }
            solutions[k] = std::move(x0);
        }
        xs = std::move(solutions);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace cx4
