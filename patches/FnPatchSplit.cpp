// Combination patches, degree elevation and splitting of the patches of the cache.
#include "patches/FnPatch.h"

#include "geometry/BezierCurve.h"
#include "geometry/Comb.h"
#include "surface/Geometry.h"

#include <optional>
#include <vector>

namespace cx4 {

namespace {

using Point4 = Point<3, double, 1>;

// Reads four doubles at a time starting at x, which relies on x, y, z and w lying next to each
// other in the point. The caller's vector is resized rather than replaced, so its storage can be
// used again.
void readPoints(const PatchValues& values, std::size_t count, std::vector<Point4>& points)
{
    points.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        values.read(&points[i].x, 4, i * 4);
}

std::vector<Point4> readPoints(const PatchValues& values, std::size_t count)
{
    std::vector<Point4> points;
    readPoints(values, count, points);
    return points;
}

// The block must have room for four doubles for each point in the vector.
void writePoints(const PatchValues& values, const std::vector<Point4>& points)
{
    for (std::size_t i = 0; i < points.size(); ++i)
        values.write(&points[i].x, 4, i * 4);
}

} // namespace

// Creating a combination patch may move the others, so the pointer is fetched anew for each point
// in setCombPoint instead of being kept.
ExPatch::CombPatch* FnPatch::getCombPatch(int32_t patch)
{
    ExPatch* ext = get();
    if (!ext->hasCombPatch(patch))
        return &ext->newCombPatch(patch);
    return &ext->combPatch(patch);
}

void FnPatch::setCombPoint(int32_t patch, int32_t i, const CombData& comb)
{
    ExPatch::CombPatch* c = getCombPatch(patch);
    c->data()[i] = CombData(comb);
}

void FnPatch::setCombPoint(int32_t patch, int32_t i, const Comb& comb)
{
    setCombPoint(patch, i, static_cast<const CombData&>(comb));
}

// Copies the control values out, raises them in arrays laid out for the new orders, then deletes
// the patch and creates it again under the same index. The new orders must not be below the old
// ones, as the arrays are sized by the new ones and filled by the old.
void FnPatch::elevatePatch(int32_t patch, int32_t newS, int32_t newT)
{
    ExPatch* ext = get();
    ext->countElevation();
    // A copy and not a reference, because the entry is deleted below and its grid, first cell and
    // value count are still needed afterwards.
    const PatchEntry entry = ext->patch(patch);
    if (ext->isGridLive(entry.mGrid))
        ext->grid(entry.mGrid).mRaised = true;
    const int32_t s = sOrderOf(entry.mOrders), t = tOrderOf(entry.mOrders), m = entry.mValueCount;
    std::optional<ExPatch::CombPatch> comb;
    if (ext->hasCombPatch(patch)) {
        // Also copied out before the patch is deleted, and raised in the copy.
        comb = ext->combPatch(patch);
        comb->setOrders(newS, newT);
    }
    const auto total = static_cast<std::size_t>(newS) * static_cast<std::size_t>(newT);
    std::vector<double> scalars;
    std::vector<Point4> points;
    const PatchValues old = ext->patchData(patch);
    if (m == 1) {
        scalars.assign(total, 0.0);
        // Rows are spread to the new row length, so each has room to grow in place. Going from
        // order 2 x 2 to 3 x 3, the old values 0, 1 stay at 0, 1 and the old 2, 3 move to 3, 4.
        for (int32_t r = 0; r < t; ++r)
            old.read(scalars.data() + static_cast<std::size_t>(r) * newS, static_cast<std::size_t>(s),
                     static_cast<std::size_t>(r) * s);
        if (s < newS)
            elevateDegree(s - 1, newS - 1, scalars.data(), 1, newS, t);
        // T has to follow S: this pass runs over newS columns, and the added ones hold their
        // values only once the S pass has filled them.
        if (t < newT)
            elevateDegree(t - 1, newT - 1, scalars.data(), newS, 1, newS);
    } else if (m == 4) {
        points.assign(total, Point4{});
        const std::vector<Point4> before = readPoints(old, static_cast<std::size_t>(s) * t);
        // The same spreading and the same order of passes as for single values, with whole points.
        for (int32_t r = 0; r < t; ++r)
            for (int32_t i = 0; i < s; ++i)
                points[static_cast<std::size_t>(r) * newS + i] = before[static_cast<std::size_t>(r) * s + i];
        if (s < newS)
            elevateBezierDegree(s - 1, newS - 1, points.data(), 1, newS, t);
        if (t < newT)
            elevateBezierDegree(t - 1, newT - 1, points.data(), newS, 1, newS);
    }
    ext->deletePatch(patch);
    // Asks for the index just freed, so the grid cells and handles that name this patch keep their
    // meaning.
    ext->newPatch(packOrders(newS, newT), m, patch);
    ext->patch(patch).mGrid = entry.mGrid;
    ext->patch(patch).mCell = entry.mCell;
    if (comb)
        for (std::size_t k = 0; k < total; ++k)
            setCombPoint(patch, static_cast<int32_t>(k), comb->values()[k]);
    // Fetched after the new block exists. The values in old refer to the block that was deleted.
    const PatchValues fresh = get()->patchData(patch);
    if (m == 1)
        fresh.write(scalars.data(), total);
    else if (m == 4)
        writePoints(fresh, points);
}

// The patch keeps the part below x and a new patch q takes the part above. The steps are: create
// q, cut the grid at x and give q the cells beyond it, copy all values to q, then subdivide both
// copies at the same place.
PatchHandle FnPatch::splitPatch(int32_t patch, int32_t direction, double x)
{
    const double tol = mSurface->tolerance();
    const bool inS = direction == 1;
    PatchHandle p(mSurface, patch);
    const ParamBox box = p.domain();
    const double lo = inS ? box.sMin : box.tMin;
    const double hi = inS ? box.sMax : box.tMax;
    // Keeps x more than a tolerance away from both ends. Closer than that, insertGridKnot could
    // take the end knot for x and add nothing, leaving one part without cells.
    if (!(lo + tol < x && x < hi - tol))
        return PatchHandle{};
    // The domain was read before the grid is cut, because afterwards the patch covers only its
    // near part.
    const double extent = hi - lo;
    const double start = lo;

    ExPatch* ext = get();
    const PatchEntry entry = ext->patch(patch);
    const int32_t q = ext->newPatch(entry.mOrders, entry.mValueCount, -1);
    if (entry.mGrid != -1) {
        const int32_t g = entry.mGrid;
        insertGridKnot(g, direction, x, tol);
        // Read after the knot went in, since the insertion renumbers cells and widens the patch's
        // block by one column or row.
        const auto [c0, r0] = p.gridCell();
        const auto [c1, r1] = p.gridCellEnd();
        PatchGridHandle grid(mSurface, g);
        // k is the knot at x, so the cells from k on lie beyond it. If the patch covered one span
        // from 0 to 1 and x is 0.25, the knots are now 0, 0.25, 1 and column 1 goes to q. The
        // patch's first cell is not among those handed over, so its mCell stays right.
        const int32_t k = grid.findKnotSpan(direction, x, tol);
        if (inS) {
            for (int32_t r = r0; r < r1; ++r)
                for (int32_t c = k; c < c1; ++c)
                    setGridCell(g, c, r, q);
        } else {
            for (int32_t r = k; r < r1; ++r)
                for (int32_t c = c0; c < c1; ++c)
                    setGridCell(g, c, r, q);
        }
    }
    ext = get();
    const int32_t s = sOrderOf(entry.mOrders), t = tOrderOf(entry.mOrders), m = entry.mValueCount;
    const auto values = static_cast<std::size_t>(s) * static_cast<std::size_t>(t);
    // Fetched again: creating q may have moved the pool. The thread's buffers: a star's
    // pieces split their patches at every knot line of the grid.
    static thread_local std::vector<double> block, left, right;
    static thread_local std::vector<Point4> leftPoints, rightPoints;
    block.resize(values * static_cast<std::size_t>(std::max(m, 0)));
    ext->patchData(patch).read(block.data(), block.size());
    // q starts as a full copy of the unsplit block, and each copy is then cut down to its own
    // part.
    ext->patchData(q).write(block.data(), block.size());
    if (ext->hasCombPatch(patch)) {
        // Copied by value, because the first setCombPoint for q creates a combination patch and
        // may move the one being read.
        const ExPatch::CombPatch copy = ext->combPatch(patch);
        for (std::size_t i = 0; i < values; ++i)
            setCombPoint(q, static_cast<int32_t>(i), copy.values()[i]);
    }
    // The split place as a fraction of the old domain: for 2 to 6 and x = 3 it is 0.25.
    const double local = (x - start) / extent;
    const int32_t degree = (inS ? s : t) - 1;
    // The net is treated as a set of curves along the split direction. With orders 4 x 3, a split
    // in S has 3 curves of 4 points, neighbours 1 apart and curves 4 apart; a split in T has 4
    // curves of 3 points, neighbours 4 apart and curves 1 apart.
    const int32_t pointStride = inS ? 1 : s;
    const int32_t curveStride = inS ? s : 1;
    const int32_t curveCount = inS ? t : s;
    ext = get();
    if (ext->hasCombPatch(patch)) {
        // Each side works in place on its own full set of combinations, so neither cut disturbs
        // the other's input.
        keepLeftPart(local, degree, ext->combPatch(patch).data(), pointStride, curveStride, curveCount);
        keepRightPart(local, degree, ext->combPatch(q).data(), pointStride, curveStride, curveCount);
    }
    if (m == 1) {
        left = block;
        right = block;
        keepLeftPart(local, degree, left.data(), pointStride, curveStride, curveCount);
        keepRightPart(local, degree, right.data(), pointStride, curveStride, curveCount);
        ext->patchData(patch).write(left.data(), left.size());
        ext->patchData(q).write(right.data(), right.size());
    } else if (m == 4) {
        readPoints(ext->patchData(patch), values, leftPoints);
        // Copied before keepLeftPart overwrites leftPoints, because the right part also has to be
        // worked out from the unsplit points.
        rightPoints = leftPoints;
        keepLeftPart(local, degree, leftPoints.data(), pointStride, curveStride, curveCount);
        keepRightPart(local, degree, rightPoints.data(), pointStride, curveStride, curveCount);
        writePoints(ext->patchData(patch), leftPoints);
        writePoints(ext->patchData(q), rightPoints);
    }
    return PatchHandle(mSurface, q);
}

} // namespace cx4
