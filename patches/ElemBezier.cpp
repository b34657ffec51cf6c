/*
 * Sums the functions of several Elems on one parameter box and returns the sum as one Bezier grid
 * with u fastest. A request along a link is turned into a side of the face and a parameter
 * segment, then into a strip that reaches from that edge to the nearest knot line of the Elems,
 * and finally into a plain sum over the strip's box. Elems with a patch grid are read from their
 * patches, the others are computed from their knot lines. Values and orders build up together:
 * orders start at (0, 0), and the sum is raised whenever a piece of higher order arrives.
 */
#include "patches/ElemBezier.h"

#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "foundation/GridUtils.h"
#include "geometry/BezierBasis.h"
#include "geometry/BezierCurve.h"
#include "geometry/ParamBox.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cx4 {

namespace {

const ExBFun* findBFun(const Geometry& surface)
{
    return extensionAs<ExBFun>(surface.findExtension(ExBFun::kTypeId));
}

} // namespace

// Each stored knot vector is mapped through the Elem's origin and turn, so the lines come out in
// the frame that boxes are given in. An Elem whose shape is not in the table leaves both lists
// empty, which callers notice by the count of lines.
void collectElemKnotLines(const ElementStore& store, ElementIndex e, mini_vector<double, 5>& sLines,
                          mini_vector<double, 5>& tLines)
{
    sLines.clear();
    tLines.clear();
    const uint32_t shape = store.getShape(e);
    const BFunShapeTable& table = BFunShapeTable::instance();
    if (shape == kNoElem || shape >= static_cast<uint32_t>(table.size()))
        return;
    const ElemOrigin o = store.getOrigin(e);
    const DirectedParam at{o.u, o.v, static_cast<int32_t>(o.turn)};
    const KnotVector& knots = table.knots(static_cast<int32_t>(shape));
    at.collectKnots(knots, 1, sLines);
    at.collectKnots(knots, 2, tLines);
}

namespace {

// A grid without cells gives -1 throughout, so neighbouring cells compare equal and the walks in
// gridCandidate run on to the grid's border.
int32_t cellOf(const PatchGridHandle& grid, int32_t n)
{
    return grid.hasCells() ? grid.cell(n) : -1;
}

// The grid line that closes the strip on its open side, seen from the cell at one end of the
// segment; false when the grid has no cells to look at.
bool gridCandidate(const PatchGridHandle& grid, int32_t mode, double across, double lo, double hi,
                   double tol, double& candidate)
{
    const int32_t columns = grid.getSCount();
    const int32_t rows = grid.getTCount();
    if (!grid.isValid() || columns < 1 || rows < 1)
        return false;
    const int32_t cells = columns * rows;
    int32_t n = -1;
    // The mode says where the strip lies from the edge: 0 towards lower s, 1 towards higher t, 2
    // towards higher s, 3 towards lower t. Modes 0 and 1 look at the low end of the segment, 2 and
    // 3 at the high end.
    switch (mode) {
    case 0: n = grid.cellAtParam(across, lo, SIDE_LOW_HIGH, tol); break;
    case 1: n = grid.cellAtParam(lo, across, SIDE_HIGH_HIGH, tol); break;
    case 2: n = grid.cellAtParam(across, hi, SIDE_HIGH_LOW, tol); break;
    default: n = grid.cellAtParam(hi, across, SIDE_LOW_LOW, tol); break;
    }
    if (n < 0 || n >= cells) {
        // With no cell at the edge, the border facing it is taken. In mode 0, an edge beyond the
        // last column looks back towards lower s and meets the grid's last u line first.
        switch (mode) {
        case 0: candidate = grid.lastKnotU(); break;
        case 1: candidate = grid.firstKnotV(); break;
        case 2: candidate = grid.firstKnotU(); break;
        default: candidate = grid.lastKnotV(); break;
        }
        return true;
    }
    // Away from the edge while the next cell holds the same patch (or is empty like this one).
    const int32_t patch = cellOf(grid, n);
    switch (mode) {
    case 0:
        // Cells are numbered row by row, so n % columns is the column, and the test for column 0
        // keeps the walk from slipping into the row before. With 3 columns and n = 4 (column 1,
        // row 1), a cell 3 holding the same patch moves n to 3, and the candidate is knot 0.
        while (n % columns > 0 && cellOf(grid, n - 1) == patch)
            --n;
        candidate = grid.knot(n % columns);
        break;
    case 1:
        while (n + columns < cells && cellOf(grid, n + columns) == patch)
            n += columns;
        // The strip runs to higher t here, so the far line of the cell closes it, hence the + 1;
        // modes 0 and 3 take the cell's near-index line instead.
        candidate = grid.rowKnot(n / columns + 1);
        break;
    case 2:
        while (n % columns < columns - 1 && cellOf(grid, n + 1) == patch)
            ++n;
        candidate = grid.knot(n % columns + 1);
        break;
    default:
        while (n >= columns && cellOf(grid, n - columns) == patch)
            n -= columns;
        candidate = grid.rowKnot(n / columns);
        break;
    }
    return true;
}

// The knot line of a plain Elem that closes the strip; false when none lies on the open side.
bool knotCandidate(const ElementStore& store, ElementIndex e, int32_t mode, double across, double tol,
                   double& candidate)
{
    mini_vector<double, 5> sLines;
    mini_vector<double, 5> tLines;
    collectElemKnotLines(store, e, sLines, tLines);
    const mini_vector<double, 5>& lines = (mode == 0 || mode == 2) ? sLines : tLines;
    const double* begin = lines.data();
    const double* end = begin + lines.size();
    if (mode == 0 || mode == 3) {
        // The last line below the edge.
        for (const double* p = end; p != begin; --p)
            if (p[-1] < across - tol) {
                candidate = p[-1];
                return true;
            }
        return false;
    }
    for (const double* p = begin; p != end; ++p)
        if (*p > across + tol) {
            candidate = *p;
            return true;
        }
    return false;
}

// Raises the accumulated grid (u fastest) to the new orders, which are not below the old.
bool raiseOrders(double* values, int32_t capacity, BezierOrders& orders, int32_t u, int32_t v)
{
    // The old orders are kept aside because orders.first changes halfway. If u fits and v does
    // not, the result is false with u already raised, so a caller must drop the sum.
    const int32_t oldU = orders.first;
    const int32_t oldV = orders.second;
    if (u > oldU) {
        if (int64_t{u} * oldV > capacity)
            return false;
        // Rows move to the wider stride, last row first so nothing is overwritten unread.
        for (int32_t r = oldV - 1; r > 0; --r)
            std::copy_backward(values + int64_t{r} * oldU, values + int64_t{r} * oldU + oldU,
                               values + int64_t{r} * u + oldU);
        // Each row now begins at a multiple of u with its old coefficients in front, which is the
        // layout elevated here in place. Going from 4 to 5 across four rows, row 3 has moved from
        // index 12 to 15 and row 1 from 4 to 5.
        elevateDegree(oldU - 1, u - 1, values, 1, u, oldV);
        orders.first = static_cast<int16_t>(u);
    }
    if (v > oldV) {
        if (int64_t{orders.first} * v > capacity)
            return false;
        // No move is needed in this direction: new rows follow the old ones in the buffer, and the
        // stride between rows stays orders.first.
        elevateDegree(oldV - 1, v - 1, values, orders.first, 1, orders.first);
        orders.second = static_cast<int16_t>(v);
    }
    return true;
}

// Orders (0, 0) become the piece's; otherwise the accumulated grid is raised to the piece's
// orders where they are higher.
bool settleOrders(double* values, int32_t capacity, BezierOrders& orders, int32_t u, int32_t v)
{
    if (u < 1 || v < 1)
        return false;
    // The first piece only sets the orders; the buffer already holds the zeros that
    // accumulateElemBezier wrote, so adding to it is correct at once.
    if (orders.first == 0 && orders.second == 0) {
        if (int64_t{u} * v > capacity)
            return false;
        orders = {static_cast<int16_t>(u), static_cast<int16_t>(v)};
        return true;
    }
    // Taking the larger order in each direction means the sum is never lowered: a 4 x 4 sum
    // meeting a 5 x 3 piece becomes 5 x 4, and the piece must then be raised in v.
    return raiseOrders(values, capacity, orders, std::max<int32_t>(u, orders.first),
                       std::max<int32_t>(v, orders.second));
}

// Local parameters of [lo, hi] on [start, end]; false when they are not finite.
bool localRange(double lo, double hi, double start, double end, double& a, double& b)
{
    // The negated comparison also turns away a NaN length. The results may lie outside 0 to 1 when
    // the range reaches past the interval.
    const double length = end - start;
    if (!(length > 0.0))
        return false;
    a = (lo - start) / length;
    b = (hi - start) / length;
    return std::isfinite(a) && std::isfinite(b);
}

// Nothing lets the sum go on without this Elem, though its orders may already have been raised;
// Overflow ends the whole sum.
enum class Added { Nothing, Values, Overflow };

// Only the cell at the box's low corner is read, so the box should lie within one patch. A box
// reaching further gets that patch's polynomial continued, not the next cell's values.
Added addGridElem(Geometry& surface, const ElementStore& store, ElementIndex e, const ParamBox& box,
                  double tol, double* out, int32_t capacity, BezierOrders& orders)
{
    const PatchGridHandle grid(&surface, static_cast<int32_t>(store.getGrid(e)));
    if (!grid.isValid() || grid.getSCount() < 1 || grid.getTCount() < 1)
        return Added::Nothing;
    const int32_t column = grid.upperKnotIndex(1, box.sMin, tol) - 1;
    const int32_t row = grid.upperKnotIndex(2, box.tMin, tol) - 1;
    if (column < 0 || row < 0 || column >= grid.getSCount() || row >= grid.getTCount())
        return Added::Nothing;
    const PatchHandle p = grid.patchAt(column, row);
    if (p.index() == -1 || !p.isValid() || p.valueCount() != 1)
        return Added::Nothing;
    const ParamBox domain = p.domain();
    const int32_t pU = p.firstOrder();
    const int32_t pV = p.getOrderT();
    // The orders must be settled before the scratch grid is laid out, since u and v below are
    // those of the sum and may exceed the patch's own.
    if (!settleOrders(out, capacity, orders, pU, pV))
        return Added::Overflow;
    const int32_t u = orders.first;
    const int32_t v = orders.second;
    const PatchValues values = p.controlData();
    // A patch with the same box and orders is added directly; the result is the same as through
    // the scratch grid, without the copy.
    if (box.mAxes == domain.mAxes && box.equals(domain, tol) && pU == u && pV == v) {
        for (int32_t k = 0; k < u * v; ++k)
            out[k] += values.get(static_cast<std::size_t>(k));
        return Added::Values;
    }
    mini_vector<double, 49> scratch;
    scratch.resize(static_cast<std::size_t>(u) * v, 0.0);
    double* s = scratch.data();
    // Rows are read straight into the wider stride u, so unlike raiseOrders nothing has to be
    // moved before elevating. The rows from pV on stay zero until the second elevation fills them.
    for (int32_t r = 0; r < pV; ++r)
        values.read(s + int64_t{r} * u, static_cast<std::size_t>(pU), static_cast<std::size_t>(r) * pU);
    if (pU < u)
        elevateDegree(pU - 1, u - 1, s, 1, u, pV);
    if (pV < v)
        elevateDegree(pV - 1, v - 1, s, u, 1, u);
    double a = 0.0;
    double b = 1.0;
    // The patch is cut to the box in its own local parameters: a box from 0.5 to 1 on a domain
    // from 0 to 2 gives a = 0.25 and b = 0.5. A side that agrees within the tolerance is left
    // alone.
    if (std::abs(box.sMin - domain.sMin) > tol || std::abs(box.sMax - domain.sMax) > tol) {
        if (!localRange(box.sMin, box.sMax, domain.sMin, domain.sMax, a, b))
            return Added::Nothing;
        restrictBezier(a, b, u - 1, s, 1, u, v);
    }
    if (std::abs(box.tMin - domain.tMin) > tol || std::abs(box.tMax - domain.tMax) > tol) {
        if (!localRange(box.tMin, box.tMax, domain.tMin, domain.tMax, a, b))
            return Added::Nothing;
        restrictBezier(a, b, v - 1, s, u, 1, u);
    }
    for (int32_t k = 0; k < u * v; ++k)
        out[k] += s[k];
    return Added::Values;
}

Added addKnotElem(const ElementStore& store, ElementIndex e, const ParamBox& box, double tol,
                  double* out, int32_t capacity, BezierOrders& orders)
{
    const ElemBox eb = store.getBox(e);
    // Kinds that keep no box cover their whole face.
    if (!eb.isEmpty() &&
        !box.overlaps(ParamBox(ST_PARAMETER, eb.minS, eb.maxS, eb.minT, eb.maxT), false, tol))
        return Added::Nothing;
    mini_vector<double, 5> sLines;
    mini_vector<double, 5> tLines;
    collectElemKnotLines(store, e, sLines, tLines);
    const int32_t m = static_cast<int32_t>(sLines.size());
    const int32_t n = static_cast<int32_t>(tLines.size());
    // One polynomial piece needs an interval in both directions; this also catches the empty lists
    // of an Elem with an unknown shape.
    if (m < 2 || n < 2)
        return Added::Nothing;
    const bool unset = orders.first == 0 && orders.second == 0;
    // A plain Elem joins a sum already begun only if both its orders are at least 4; otherwise the
    // whole sum is given up.
    if (!unset && (orders.first < 4 || orders.second < 4))
        return Added::Overflow;
    // The order is the number of lines less one: five lines span four intervals and give order 4,
    // a cubic.
    if (!settleOrders(out, capacity, orders, m - 1, n - 1))
        return Added::Overflow;
    const double* s = sLines.data();
    const double* t = tLines.data();
    // Written so that a NaN bound fails too.
    if (!(s[0] - tol <= box.sMin && box.sMax <= s[m - 1] + tol && t[0] - tol <= box.tMin &&
          box.tMax <= t[n - 1] + tol))
        return Added::Nothing;
    const double weight = store.getScale(e);
    if (!std::isfinite(weight) || !(s[m - 1] > s[0]) || !(t[n - 1] > t[0]))
        return Added::Nothing;
    // The coefficients go in at the orders of the sum, which may be higher than m - 1 and n - 1
    // when an earlier Elem raised them.
    accumulateBezierCoefficients(tol, s, m, t, n, box, weight, out, orders.first,
                                 orders.second);
    return Added::Values;
}

} // namespace

// False means that the orders did not fit, and the buffer then holds a partial sum to be
// discarded. True with orders (0, 0) means that no Elem set any orders, as when the surface has no
// ExBFun; the coefficients are then zero.
bool accumulateElemBezier(Geometry& surface, const ElementIndex* elemsBegin,
                          const ElementIndex* elemsEnd, const ParamBox& box,
                          double* coefficients, int32_t capacity, BezierOrders& orders)
{
    const double tol = surface.tolerance();
    std::fill(coefficients, coefficients + std::max(capacity, 0), 0.0);
    orders = {0, 0};
    const ExBFun* bfun = findBFun(surface);
    if (!bfun)
        return true;
    const ElementStore& store = bfun->elemCache();
    for (const ElementIndex* it = elemsBegin; it != elemsEnd; ++it) {
        const ElementIndex e = *it;
        if (!store.exists(e))
            continue;
        const Added added = store.hasGrid(e)
                                ? addGridElem(surface, store, e, box, tol, coefficients, capacity, orders)
                                : addKnotElem(store, e, box, tol, coefficients, capacity, orders);
        if (added == Added::Overflow)
            return false;
    }
    return true;
}

bool computeStripBezier(Geometry& surface, const ElementIndex* elemsBegin,
                        const ElementIndex* elemsEnd, int32_t mode, double across, double first,
                        double second, double& width, double* coefficients, int32_t capacity,
                        BezierOrders& orders)
{
    if (elemsBegin == elemsEnd)
        return false;
    const double tol = surface.tolerance();
    const double lo = std::min(first, second);
    const double hi = std::max(first, second);
    // The box starts unbounded; the mode fixes the edge and both ends of the segment, and the
    // remaining side is closed by the Elems below.
    ParamBox box(ST_PARAMETER, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX);
    switch (mode) {
    case 0: box.sMax = across, box.tMin = lo, box.tMax = hi; break;
    case 1: box.tMin = across, box.sMin = lo, box.sMax = hi; break;
    case 2: box.sMin = across, box.tMin = lo, box.tMax = hi; break;
    case 3: box.tMax = across, box.sMin = lo, box.sMax = hi; break;
    default: break;
    }
    const bool knownMode = mode >= 0 && mode <= 3;
    if (const ExBFun* bfun = findBFun(surface); bfun && knownMode) {
        const ElementStore& store = bfun->elemCache();
        for (const ElementIndex* it = elemsBegin; it != elemsEnd; ++it) {
            const ElementIndex e = *it;
            if (!store.exists(e))
                continue;
            double candidate = 0.0;
            const bool found =
                store.hasGrid(e)
                    ? gridCandidate(PatchGridHandle(&surface, static_cast<int32_t>(store.getGrid(e))),
                                    mode, across, lo, hi, tol, candidate)
                    : knotCandidate(store, e, mode, across, tol, candidate);
            if (!found)
                continue;
            // The tightest candidate wins, so no Elem contributes a knot line inside the strip. In
            // mode 0 with the edge at 2, candidates 1 and 1.5 leave sMin at 1.5 and a width of
            // 0.5.
            switch (mode) {
            case 0: box.sMin = std::max(box.sMin, candidate); break;
            case 1: box.tMax = std::min(box.tMax, candidate); break;
            case 2: box.sMax = std::min(box.sMax, candidate); break;
            default: box.tMin = std::max(box.tMin, candidate); break;
            }
        }
    }

    const bool result =
        accumulateElemBezier(surface, elemsBegin, elemsEnd, box, coefficients, capacity, orders);
    // An unknown mode returns without setting width and without turning the grid, so the caller
    // should give width a starting value it can recognise.
    if (!knownMode)
        return result;

    const bool alongT = mode == 0 || mode == 2;
    const double open = mode == 0 ? box.sMin : mode == 1 ? box.tMax : mode == 2 ? box.sMax : box.tMin;
    // An open side still at plus or minus DBL_MAX means that no line closed the strip. Subtracting
    // would give a meaningless huge width, so 1 stands in.
    if (std::abs(open) == DBL_MAX)
        width = 1.0;
    else
        width = alongT ? box.sMax - box.sMin : box.tMax - box.tMin;

    // Turn the grid so that u runs along the edge and v away from it.
    static constexpr int32_t kTurn[4] = {3, 0, 1, 2};
    const int32_t u = orders.first;
    const int32_t v = orders.second;
    if (u > 0 && v > 0 && int64_t{u} * v <= capacity) {
        reorientGrid(coefficients, u, v, kTurn[mode]);
        // Modes 0 and 2 turn the grid by an odd number of quarters, which exchanges the orders: 4
        // x 5 becomes 5 x 4.
        if (alongT)
            orders = {static_cast<int16_t>(v), static_cast<int16_t>(u)};
        // After the turn, u runs towards higher parameters in modes 0 and 1 and towards lower ones
        // in modes 2 and 3. The rows are reversed when the caller's segment, from first to second,
        // runs the other way.
        const bool reverse = mode <= 1 ? first > second : first < second;
        if (reverse)
            reverseRows(coefficients, orders.first, orders.second);
    } else if (alongT) {
        orders = {orders.second, orders.first};
    }
    return result;
}

// The link may be given from either side of the edge; the strip is read on the face of the Elems.
// The buffer must hold 16 doubles whatever capacity is passed, and a sum needing more, such as 5 x
// 4, returns false.
bool computeElemBezier(CorvexSurface& surface, const ElementIndex* elemsBegin,
                       const ElementIndex* elemsEnd, int32_t link, double a, double b,
                       double& width, double* coefficients, int32_t /*capacity*/,
                       BezierOrders& orders)
{
    if (elemsBegin == elemsEnd)
        return false;
    const ExBFun* bfun = findBFun(surface);
    if (!bfun)
        return false;
    // The first Elem names the face and the later ones are not compared with it, so the range
    // should hold Elems of a single face.
    const uint32_t face = bfun->elemCache().getFace(*elemsBegin);
    if (face == kNoElem || !isLiveFace(surface, static_cast<int32_t>(face)))
        return false;
    const LinkData& given = linkOrNone(surface, link);
    if (given.Face != static_cast<int32_t>(face)) {
        // The opposite link runs the other way, so distances are measured from its other end: on a
        // length of 1, the segment 0 to 0.5 becomes 1 to 0.5. It is the same stretch in the same
        // direction, and a > b carries the reversal on to computeStripBezier.
        const double length = linkKnotInterval(&surface, link);
        link = given.Opp;
        a = length - a;
        b = length - b;
    }
    IFacePos it(&surface, static_cast<int32_t>(face));
    // An unknown link leaves the walk on the face's origin link.
    it.seekLink(link);
    const Point<2, double, 1> p = it.getPosAt(0);
    const int32_t side = it.getSide(0);
    const bool vertical = side == 1 || side == 3;
    const double along = vertical ? p.y : p.x;
    const double across = vertical ? p.x : p.y;
    // The walk round the face goes towards lower parameters on sides 2 and 3, so distances along
    // the link count negatively there. From a corner at s = 1 on side 2, the segment 0 to 0.5 runs
    // from s = 1 to s = 0.5.
    if (side == 2 || side == 3) {
        a = -a;
        b = -b;
    }
    static constexpr int32_t kMode[4] = {1, 0, 3, 2};
    // The mode points from the side into the face: side 0 looks to higher t, side 1 to lower s,
    // side 2 to lower t and side 3 to higher s.
    const int32_t mode = side >= 0 && side <= 3 ? kMode[side] : -1;
    return computeStripBezier(surface, elemsBegin, elemsEnd, mode, across, along + a, along + b,
                              width, coefficients, 16, orders);
}

} // namespace cx4
