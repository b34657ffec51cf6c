/*
 * Finds and evaluates cached surface patches through light handles, mostly by turning parameters
 * into grid cells. A grid holds its S knots followed by its T knots, plus a table of patch
 * indices, row by row, in which one patch may cover a block of cells. A lookup goes from (s, t) by
 * binary search on the knots to a column and row, then to a patch index, with -1 for an empty
 * cell. Evaluation maps (s, t) into the patch's block and runs de Casteljau in S, then in T. Grid
 * methods refresh their lookup before they read the cached extension.
 */
#include "patches/PatchHandle.h"

#include "bfun/ElemRef.h"
#include "bfun/ExBFun.h"
#include "foundation/Enums.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cx4 {

namespace {

using Point4 = Point<3, double, 1>;

// One past the last column and row of the patch's block from its first cell (c0, r0).
std::pair<int32_t, int32_t> cellEnd(const GridEntry& g, int32_t c0, int32_t r0, int32_t patch)
{
    // Walks along row r0, then along the last column reached, which is enough when a patch fills a
    // rectangle of cells. In a row 5 5 8, patch 5 starting at column 0 ends at column 2. If cell
    // (c0, r0) does not hold the patch, the end equals the start.
    int32_t c1 = c0;
    while (c1 < g.mSCount && g.cellAt(c1, r0) == patch)
        ++c1;
    const int32_t column = c1 > c0 ? c1 - 1 : c0;
    int32_t r1 = r0;
    while (r1 < g.mTCount && g.cellAt(column, r1) == patch)
        ++r1;
    return {c1, r1};
}

// Asked at every step of the patch walks: the virtual test, not dynamic_cast's search.
const CorvexSurface* meshOf(const Geometry* geometry)
{
    return geometry && geometry->isSurface() ? &asSurface(*geometry) : nullptr;
}

// de Casteljau in place on n homogeneous points of four doubles; the point ends in p[0..3].
// Cubics, the common case, get a loop the compiler unrolls.
template <int32_t N>
void casteljauFixed(double* p, double x)
{
    // A point is four doubles, so p[i + 4] is the same coordinate of the next point. Counting i
    // upward reads it before this level overwrites it, so no second buffer is needed. Values 0 and
    // 8 with x = 0.25 leave 2 in front.
    for (int32_t level = N - 1; level > 0; --level)
        for (int32_t i = 0; i < 4 * level; ++i)
            p[i] += (p[i + 4] - p[i]) * x;
}

void casteljau4(double* p, int32_t n, double x)
{
    if (n == 4) {
        casteljauFixed<4>(p, x);
        return;
    }
    for (int32_t level = n - 1; level > 0; --level)
        for (int32_t i = 0; i < 4 * level; ++i)
            p[i] += (p[i + 4] - p[i]) * x;
}

// The corners of the patch's cell block; the unit square in no grid.
void patchCorners(const ExPatch& ext, const PatchEntry& e, int32_t patch, double& s0, double& t0, double& s1,
                  double& t1)
{
    s0 = t0 = 0.0;
    s1 = t1 = 1.0;
    if (e.mGrid == -1 || e.mCell < 0)
        return;
    const GridEntry& g = ext.grid(e.mGrid);
    if (g.mSCount <= 0)
        return;
    // Cells are numbered row by row: with 3 columns, cell 7 is column 1, row 2.
    const int32_t c0 = e.mCell % g.mSCount, r0 = e.mCell / g.mSCount;
    const auto [c1, r1] = cellEnd(g, c0, r0, patch);
    s0 = g.sKnot(c0);
    t0 = g.tKnot(r0);
    s1 = g.sKnot(c1);
    t1 = g.tKnot(r1);
}

// The tensor-product point of a patch of homogeneous points at grid parameters (s, t);
// nothing allocated for orders up to 32.
Point4 evaluatePatch(const ExPatch& ext, int32_t patch, double s, double t)
{
    const PatchEntry& e = ext.patch(patch);
    const int32_t orderS = sOrderOf(e.mOrders), orderT = tOrderOf(e.mOrders);
    if (orderS <= 0 || orderT <= 0 || e.mValueCount != 4)
        return {};
    double s0, t0, s1, t1;
    patchCorners(ext, e, patch, s0, t0, s1, t1);
    // u and v run from 0 to 1 over the patch's whole block, not over one cell. They are not
    // clamped, so a point outside the block extrapolates the patch.
    const double u = (s - s0) / (s1 - s0);
    const double v = (t - t0) / (t1 - t0);
    const PatchValues values(const_cast<uint32_t*>(ext.pools()[ExPatch::blockWords(e)].at(e.mDataOffset)));
    // Plain double arrays: left uninitialised, so nothing is cleared per point.
    constexpr int32_t kInline = 32;
    double rowInline[16 * kInline];
    double colInline[4 * kInline];
    std::vector<double> rowHeap, colHeap;
    double* row = rowInline;
    double* col = colInline;
    // The row buffer holds one row of orderS points, except that order 4 in S loads the whole
    // patch at once, 16 * orderT doubles. For orderT = 40 that is 640, more than the 512 kept
    // inline, so the heap takes over.
    if (orderS > kInline || (orderS == 4 && orderT > kInline)) {
        rowHeap.resize(static_cast<std::size_t>(std::max(orderS * 4, 16 * orderT)));
        row = rowHeap.data();
    }
    if (orderT > kInline) {
        colHeap.resize(static_cast<std::size_t>(orderT) * 4);
        col = colHeap.data();
    }
    if (orderS == 4)
        values.read(row, 16 * static_cast<std::size_t>(orderT)); // fixed-size copies below
    for (int32_t j = 0; j < orderT; ++j) {
        if (orderS == 4) {
            casteljau4(row + 16 * j, 4, u);
            std::copy(row + 16 * j, row + 16 * j + 4, col + 4 * j);
            continue;
        }
        // S varies fastest in the block, so row j starts j * orderS * 4 doubles in. casteljau4
        // overwrites the buffer, which is free again once its first point is copied to col.
        values.read(row, static_cast<std::size_t>(orderS) * 4, static_cast<std::size_t>(j) * orderS * 4);
        casteljau4(row, orderS, u);
        std::copy(row, row + 4, col + 4 * j);
    }
    // Each row is now one point in col, and the T pass merges these. The result stays homogeneous:
    // nothing is divided by w.
    casteljau4(col, orderT, v);
    return {col[0], col[1], col[2], col[3]};
}

// First knot of a run not below x (lower), or above x (upper); the run's length when none.
// Knots increase, so a binary search finds what the scan in order would.
int32_t searchKnots(const GridEntry& g, int64_t first, int32_t count, double x, bool upper)
{
    // The result counts from first, not from the start of the knot array. For knots 0, 1, 2 and x
    // = 1 the lower search gives 1 and the upper search 2.
    int32_t lo = 0, hi = std::max(count, 0);
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const double k = g.knot(first + mid);
        if (upper ? !(k > x) : k < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

bool PatchHandle::isValid() const
{
    const ExPatch* ext = extension();
    return ext && ext->isPatchLive(mIndex);
}

std::pair<int32_t, int32_t> PatchHandle::gridCell() const
{
    const PatchEntry& e = entry();
    if (e.mGrid == -1 || e.mCell < 0)
        return {-1, -1};
    const GridEntry& g = extension()->grid(e.mGrid);
    if (g.mSCount <= 0)
        return {-1, -1};
    return {e.mCell % g.mSCount, e.mCell / g.mSCount};
}

std::pair<int32_t, int32_t> PatchHandle::gridCellEnd() const
{
    const auto [c0, r0] = gridCell();
    if (c0 < 0)
        return {-1, -1};
    return cellEnd(extension()->grid(entry().mGrid), c0, r0, mIndex);
}

PatchGridHandle PatchHandle::grid() const { return PatchGridHandle(mGeometry, entry().mGrid); }

ParamBox PatchHandle::domain() const
{
    // Both corners from one read of the cell, as lowerCorner and upperCorner give them: asked
    // for every patch of every layout.
    const auto [c0, r0] = gridCell();
    if (c0 < 0)
        return ParamBox(ST_PARAMETER, 0.0, 1.0, 0.0, 1.0);
    const GridEntry& g = extension()->grid(entry().mGrid);
    const auto [c1, r1] = cellEnd(g, c0, r0, mIndex);
    return ParamBox(ST_PARAMETER, g.sKnot(c0), g.sKnot(c1), g.tKnot(r0), g.tKnot(r1));
}

std::pair<double, double> PatchHandle::lowerCorner() const
{
    const auto [c0, r0] = gridCell();
    if (c0 < 0)
        return {0.0, 0.0};
    const GridEntry& g = extension()->grid(entry().mGrid);
    return {g.sKnot(c0), g.tKnot(r0)};
}

std::pair<double, double> PatchHandle::upperCorner() const
{
    const auto [c1, r1] = gridCellEnd();
    if (c1 < 0)
        return {1.0, 1.0};
    const GridEntry& g = extension()->grid(entry().mGrid);
    // A direction has one knot more than it has cells, so the end column and row serve directly as
    // knot indices: a block over columns 0 and 1 ends at knot 2.
    return {g.sKnot(c1), g.tKnot(r1)};
}

PatchValues PatchHandle::controlData() const { return extension()->patchData(mIndex); }

Point4 PatchHandle::controlPoint(uint16_t i, uint16_t j) const
{
    const int32_t n = valueCount();
    const PatchValues values = controlData();
    // With three values per point and order 4 in S, point (1, 2) starts at (1 + 2 * 4) * 3 = 27.
    const std::size_t first = (std::size_t{i} + std::size_t{j} * static_cast<std::size_t>(firstOrder())) *
                              static_cast<std::size_t>(n);
    Point4 p;
    if (n == 4) {
        values.read(&p.x, 4, first); // x, y, z, w are adjacent doubles
        return p;
    }
    for (int32_t v = 0; v < n; ++v) {
        const double a = values.get(first + static_cast<std::size_t>(v));
        // The test for the last value comes first, so that a single value lands in w and not in x.
        if (v == n - 1)
            p.w = a;
        else if (v == 0)
            p.x = a;
        else if (v == 1)
            p.y = a;
        else
            p.z = a;
    }
    return p;
}

Point4 PatchHandle::evaluate(double s, double t) const { return evaluatePatch(*extension(), mIndex, s, t); }

FaceHandle PatchHandle::face() const
{
    const int32_t g = entry().mGrid;
    if (g == -1)
        return FaceHandle{};
    return PatchGridHandle(mGeometry, g).face();
}

Comb PatchHandle::controlComb(int32_t k) const
{
    ExPatch* ext = extension();
    if (!ext->hasCombPatch(mIndex)) {
        ensureCombPatch(*mGeometry, mIndex);
        // Building the combination patch may change the cache, so the extension is fetched again
        // before it is read. k is used as an index without a range check here.
        ext = extension();
    }
    return Comb(ext->combPatch(mIndex).values()[static_cast<std::size_t>(k)], mGeometry);
}

bool PatchGridHandle::isValid() const
{
    refreshGrid();
    const ExPatch* ext = cachedExtension();
    return ext && ext->isGridLive(mIndex);
}

ParamBox PatchGridHandle::cellBox(int32_t column, int32_t row) const
{
    refreshGrid();
    const GridEntry& g = record();
    // The far edges are read at the next knot, so column and row must name a cell of the grid, not
    // the end position.
    return ParamBox(ST_PARAMETER, g.sKnot(column), g.sKnot(column + 1), g.tKnot(row), g.tKnot(row + 1));
}

int32_t findGridKnotSpan(const GridEntry& g, int32_t direction, double x, double tol)
{
    // The tolerance lets a knot slightly below x still match: with knots 0, 1, 2 and tol = 0.001,
    // x = 1.0005 gives 1, while x = 1.5 gives 2. T knots lie behind the S knots, but the result
    // counts from the first T knot.
    if (direction == 1)
        return searchKnots(g, 0, g.sKnotCount(), x - tol, false);
    return searchKnots(g, g.sKnotCount(), g.tKnotCount(), x - tol, false);
}

int32_t PatchGridHandle::findKnotSpan(int32_t direction, double x, double tol) const
{
    return findGridKnotSpan(record(), direction, x, tol);
}

int32_t PatchGridHandle::upperKnotIndex(int32_t direction, double x, double tol) const
{
    // One less than the result is the column or row whose lower knot is at or before x. Knots 0,
    // 1, 2 and x = 1.5 give 2, thus column 1; an x before the first knot gives 0, thus -1, which
    // callers test for.
    const GridEntry& g = record();
    if (direction == 1)
        return searchKnots(g, 0, g.sKnotCount(), x + tol, true);
    return searchKnots(g, g.sKnotCount(), g.tKnotCount(), x + tol, true);
}

PatchHandle PatchGridHandle::cellPatch(int32_t n) const
{
    refreshGrid();
    const GridEntry& g = record();
    // A number outside the grid gives a default handle, while an empty cell gives a handle on this
    // geometry with index -1. Testing index() covers both.
    if (n < 0 || !g.hasCells() || n >= g.cellCount())
        return PatchHandle{};
    return patchHandle(g.cell(n));
}

PatchHandle PatchGridHandle::patchAt(int32_t column, int32_t row) const
{
    refreshGrid();
    const GridEntry& g = record();
    if (column < 0 || row < 0 || column >= g.mSCount || row >= g.mTCount || !g.hasCells())
        return PatchHandle{};
    return patchHandle(g.cellAt(column, row));
}

int32_t PatchGridHandle::cellIndex(int32_t c, int32_t r) const
{
    const GridEntry& g = record();
    return g.cellAt(c, r);
}

int32_t PatchGridHandle::cellAtParam(double s, double t, int32_t rule, double tol) const
{
    refreshGrid();
    const GridEntry& g = record();
    // Only knots and counts are used here, so a grid that has no cells yet still gets an answer.
    // The result is a cell number, not a patch index.
    int32_t cs = findKnotSpan(1, s, tol);
    int32_t ct = findKnotSpan(2, t, tol);
    if (cs >= g.sKnotCount() || ct >= g.tKnotCount())
        return -1;
    // A knot more than tol above s means that s lies inside the span before it, so the column
    // steps back whatever the rule. On a knot, only the low S rules step back: with knots 0, 1, 2,
    // s = 1.5 gives column 1, and s = 1 gives column 1 for rule 0 but 0 for rule 2.
    if (g.sKnot(cs) - s > tol || rule == 2 || rule == 3) {
        if (cs == 0)
            return -1;
        --cs;
    }
    if (g.tKnot(ct) - t > tol || rule == 2 || rule == 1) {
        if (ct == 0)
            return -1;
        --ct;
    }
    // On the last knot a high side rule leaves the index one past the last cell, which counts as
    // outside.
    if (cs >= g.mSCount || ct >= g.mTCount)
        return -1;
    return ct * g.mSCount + cs;
}

PatchHandle PatchGridHandle::patchAtParam(double s, double t, double tol, int32_t rule) const
{
    refreshGrid();
    const GridEntry& g = record();
    // A grid with knots and no cells yet holds no patch anywhere.
    if (!g.hasCells())
        return PatchHandle{};
    int32_t c = upperKnotIndex(1, s, tol) - 1;
    int32_t r = upperKnotIndex(2, t, tol) - 1;
    if (c < 0 || r < 0)
        return PatchHandle{};
    const bool onS = std::abs(g.sKnot(c) - s) <= tol;
    const bool onT = std::abs(g.tKnot(r) - t) <= tol;
    int32_t p = -1;
    // The search tries a low side only when the point is on that knot line and a cell exists
    // before it. A point inside a span thus never takes a neighbour's patch.
    if (rule == 4) {
        p = cellIndex(c, r);
        if (p == -1 && onS && c > 0)
            p = cellIndex(c - 1, r);
        if (p == -1 && onT && r > 0)
            p = cellIndex(c, r - 1);
        if (p == -1 && onS && onT && c > 0 && r > 0)
            p = cellIndex(c - 1, r - 1);
    } else {
        // On the last S knot c equals mSCount, and a low S rule brings it back to the last column.
        if (onS && (rule == 2 || rule == 3))
            --c;
        if (onT && (rule == 1 || rule == 2))
            --r;
        p = cellIndex(c, r);
    }
    return patchHandle(p);
}

void PatchGridHandle::patchesAroundParam(double s, double t, double tol, int32_t out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = -1;
    refreshGrid();
    const GridEntry& g = record();
    if (!g.hasCells())
        return;
    const int32_t c = upperKnotIndex(1, s, tol) - 1;
    const int32_t r = upperKnotIndex(2, t, tol) - 1;
    if (c < 0 || r < 0)
        return;
    const bool onS = std::abs(g.sKnot(c) - s) <= tol;
    const bool onT = std::abs(g.tKnot(r) - t) <= tol;
    // A direction in which the point is off the knot lines repeats the same cell. Inside a cell
    // all four slots agree; on an S knot only, slots 0 and 1 hold the high side and 2 and 3 the
    // low side. Slot 2 is set last because it reuses slots 3 and 1.
    out[0] = cellIndex(c, r);
    out[3] = onS ? (c > 0 ? cellIndex(c - 1, r) : -1) : out[0];
    out[1] = onT ? (r > 0 ? cellIndex(c, r - 1) : -1) : out[0];
    out[2] = onS && onT ? (c > 0 && r > 0 ? cellIndex(c - 1, r - 1) : -1) : (onS ? out[3] : out[1]);
}

Point<3, double, 1> PatchGridHandle::evaluateAt(double s, double t, double tol) const
{
    // Rule 4 lets a point on the border of a hole take the patch next to it. patchAtParam has
    // refreshed the lookup, so the cached extension can be read directly below.
    const PatchHandle p = patchAtParam(s, t, tol, 4);
    if (p.index() == -1)
        return {};
    return evaluatePatch(*cachedExtension(), p.index(), s, t);
}

int32_t PatchGridHandle::patchCount() const
{
    refreshGrid();
    const GridEntry& g = record();
    if (g.mSCount <= 0 || g.mTCount <= 0 || !g.hasCells())
        return 0;
    int32_t count = 0;
    for (int32_t r = 0; r < g.mTCount; ++r)
        for (int32_t c = 0; c < g.mSCount; ++c) {
            const int32_t p = g.cellAt(c, r);
            if (p == -1)
                continue;
            // A patch is counted only at the cell whose left and lower neighbours hold something
            // else, so a 2 by 2 block counts once, at its first corner.
            const bool newLeft = c == 0 || g.cellAt(c - 1, r) != p;
            const bool newBelow = r == 0 || g.cellAt(c, r - 1) != p;
            if (newLeft && newBelow)
                ++count;
        }
    // Stored for cachedPatchCount, which gives -1 until this has run after a new lookup. The early
    // return above leaves the stored count as it was.
    mPatchCount = count;
    return count;
}

FaceHandle PatchGridHandle::face() const
{
    refreshGrid();
    const ExPatch* ext = cachedExtension();
    const int32_t owner = ext->grid(mIndex).mParent;
    if (owner == -1)
        return FaceHandle{};
    // mParent may be a face index or an Elem index, and nothing in the number tells which. If the
    // face of that number names this grid as its own, it is a face; otherwise the Elem's face is
    // looked up through ExBFun.
    if (ext->faceGrid(owner) == mIndex)
        return FaceHandle(owner, meshOf(mGeometry));
    const auto* bfun = extensionAs<ExBFun>(mGeometry->findExtension(ExBFun::kTypeId));
    if (!bfun)
        return FaceHandle{};
    const uint32_t f = bfun->elemCache().getFace(static_cast<ElementIndex>(owner));
    return f == kNoElem ? FaceHandle{} : FaceHandle(static_cast<int32_t>(f), meshOf(mGeometry));
}

ElemRef PatchGridHandle::parentElem() const
{
    refreshGrid();
    const ExPatch* ext = cachedExtension();
    const int32_t owner = ext->grid(mIndex).mParent;
    // Same test as in face(), with the opposite outcome: a grid that its face claims has no Elem.
    if (owner == -1 || ext->faceGrid(owner) == mIndex)
        return ElemRef{};
    return ElemRef(static_cast<ElementIndex>(owner), mGeometry);
}

PatchGridIterator::PatchGridIterator(Geometry* surface, int32_t grid) : mSurface(surface), mGrid(surface, grid)
{
    advance();
}

PatchGridIterator::PatchGridIterator(const PatchGridHandle& grid) : mSurface(grid.geometry()), mGrid(grid)
{
    advance();
}

// mSurface is declared before mGrid and so is set first, which the initializer of mGrid relies on.
// Without a surface the grid index is -1 and the walk is at its end from the start.
PatchGridIterator::PatchGridIterator(const FaceHandle& face)
    : mSurface(const_cast<CorvexSurface*>(face.surface())),
      mGrid(mSurface, mSurface ? getFacePatches(*mSurface, face.index()) : -1)
{
    advance();
}

void PatchGridIterator::advance()
{
    if (mGrid.index() == -1 || !mGrid.extension())
        return;
    const GridEntry& g = mGrid.record();
    if (!g.hasCells())
        return;
    const ExPatch* ext = mGrid.cachedExtension();
    const int64_t end = g.cellCount();
    while (mCell < end) {
        const int32_t p = g.cell(mCell);
        // A patch is reported only at the cell it records as its first, so cells 5 5 8 stop the
        // walk at 0 and 2. The current cell is tested too: advance() alone stays put, and
        // operator++ has to step off it first.
        if (p != -1 && ext->isPatchLive(p) && ext->patch(p).mCell == mCell)
            return;
        ++mCell;
    }
}

PatchHandle PatchGridIterator::patch() const
{
    // This read must come before stamp() and cachedExtension(), so that the new handle shares a
    // current lookup. mCell must still be inside the grid, so test atEnd() first.
    const int32_t p = mGrid.cell(mCell); // refreshes the grid handle
    if (mSurface == mGrid.geometry())
        return PatchHandle(mSurface, p, mGrid.stamp(), mGrid.cachedExtension());
    return PatchHandle(mSurface, p);
}

bool PatchGridIterator::atEnd() const
{
    if (mGrid.index() == -1 || !mGrid.extension())
        return true;
    const GridEntry& g = mGrid.record();
    return !g.hasCells() || mCell >= g.cellCount();
}

} // namespace cx4

namespace cx4 {

PatchGridHandle ElemRef::patchGrid() const { return PatchGridHandle(mGeometry, static_cast<int32_t>(grid())); }

} // namespace cx4
