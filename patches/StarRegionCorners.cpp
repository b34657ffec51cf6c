/*
 * Turns one rectangle of grid cells into a 4 by 4 Bezier patch of the grip's blending function.
 * buildGroupPatch visits the rectangle's four corners; cornerControlPoints picks a knot span for
 * each, converts the nodes to that span's local coordinates and evaluates the net's blossom there
 * for the four points nearest the corner. Where a corner sits partway along a knot line, it also
 * follows the group boundary to the other side and blends in values from the span beyond. Nothing
 * is kept between calls, but knots, grid and net must describe the same grip.
 */
#include "patches/ParamGrid.h"
#include "patches/StarRegionPatches.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cx4 {

namespace {

double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

int32_t signOf(int64_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }


double nodeS(const ParamGrid& grid, int64_t column, int64_t row) { return clampedGridNode(grid, column, row).mS; }
double nodeT(const ParamGrid& grid, int64_t column, int64_t row) { return clampedGridNode(grid, column, row).mT; }

// The first knot not below value - tol; the count when there is none.
int32_t firstKnotFrom(const StarKnots& knots, double value, double tol)
{
    // The negated comparison also accepts a knot within tol below the value, so a value slightly
    // past a knot through rounding still finds it.
    const auto it = std::find_if(knots.mVec.begin(), knots.mVec.end(), [&](double k) { return !(k < value - tol); });
    return static_cast<int32_t>(it - knots.mVec.begin());
}

bool isKnotValue(const StarKnots& knots, double value, double tol)
{
    // Testing one knot is enough because the knots ascend: if the first candidate lies more than
    // tol above the value, so do those after it. The exact comparison covers equal infinities,
    // whose difference is not a number.
    const int32_t i = firstKnotFrom(knots, value, tol);
    return i < static_cast<int32_t>(knots.size()) && (knots.mVec[i] == value || std::abs(knots.mVec[i] - value) <= tol);
}

// Whether the range from a to b, placed in the grid, lies wholly past the last knot or before the
// first: the grip's function is zero there.
bool offTheKnots(const StarKnots& knots, double a, double b, double tol)
{
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    // An end at DBL_MAX or infinity counts as not placed in the grid; the answer is then false and
    // the patch is computed the ordinary way.
    if (knots.size() < 2 || !(std::fabs(lo) < DBL_MAX) || !(std::fabs(hi) < DBL_MAX))
        return false;
    // Touching counts as off: with a last knot of 4, the range 4 to 5 is off, while 3 to 5 still
    // overlaps the function.
    return lo >= knots.mVec.back() - tol || hi <= knots.mVec.front() + tol;
}

// The span starting at the last knot that counts as lo, kept within the net's four spans;
// -1 without a span.
int32_t spanAtLowBound(const StarKnots& knots, double lo, double tol)
{
    const int32_t size = static_cast<int32_t>(knots.size());
    if (size < 2)
        return -1;
    // With knots 0, 1, 1, 2, lo = 0.5 first finds index 1 and steps back to span 0. For lo = 1 the
    // loop below moves from index 1 to 2, skipping the empty span between the equal knots. lo = 2
    // reaches index 3 and is clamped to span 2.
    int32_t n = firstKnotFrom(knots, lo, tol);
    if (n >= size || knots.mVec[n] > lo + tol)
        --n;
    while (n + 1 < size && (knots.mVec[n + 1] == lo || std::abs(knots.mVec[n + 1] - lo) <= tol))
        ++n;
    return std::clamp(n, 0, std::min(size - 2, 3));
}

bool isSpan(const StarKnots& knots, int32_t n)
{
    return n >= 0 && n <= 3 && n + 1 < static_cast<int32_t>(knots.size());
}

int32_t directionTo(GridNodeRef c, GridNodeRef other)
{
    if (other.row == c.row)
        return other.column > c.column ? 1 : 3;
    return other.row > c.row ? 0 : 2;
}

// B moved along a onto the grid line through C across C->A.
GridNodeRef perpendicularPartner(GridNodeRef c, GridNodeRef a, GridNodeRef b)
{
    // A above or below C puts B on C's row; A beside C puts B on C's column. The two directions
    // from C are then perpendicular, which the single-axis span shift in cornerControlPoints
    // relies on.
    if (a.column == c.column && a.row != c.row)
        return {b.column, c.row};
    if (a.row == c.row && a.column != c.column)
        return {c.column, b.row};
    return b;
}

// The net's cubic blossom in span n of S and c of T. Equal arguments give the function's value at
// that node; mixed ones give the control points of a smaller rectangle within the same polynomial.
struct SpanBlossom {
    const GroupPatchInput& in;
    int32_t n;
    int32_t c;

    std::pair<double, double> at(GridNodeRef node) const { return localSpanCoords(node, n, c, in); }
    double operator()(std::pair<double, double> p, std::pair<double, double> q, std::pair<double, double> r) const
    {
        return evalNetBlossom(p.first, q.first, r.first, p.second, q.second, r.second, n, c, in.net);
    }
};

} // namespace

// A zero denominator or a non-finite quotient gives 0, so a collapsed span yields local coordinate
// 0 instead of spreading NaN into the patch.
double finiteRatio(double num, double den) { return den != 0.0 ? finiteOrZero(num / den) : 0.0; }

GridNodeRef GridStep::unit(int32_t direction)
{
    switch (direction) {
    case 0: return {0, 1};
    case 1: return {1, 0};
    case 2: return {0, -1};
    case 3: return {-1, 0};
    default: return {0, 0};
    }
}

// A cell goes by its lower-left node, so the cell left of an upward step from (2, 3) is (1, 3).
// The double modulo also brings negative directions into 0 to 3.
GridNodeRef GridStep::leftCell() const
{
    switch (((direction % 4) + 4) % 4) {
    case 0: return {column - 1, row};
    case 1: return {column, row};
    case 2: return {column, row - 1};
    default: return {column - 1, row - 1};
    }
}

// The cell to the right of a heading is the one to the left after a clockwise quarter turn: going
// up from (2, 3), that is (2, 3) itself.
GridNodeRef GridStep::rightCell() const { return GridStep{column, row, (direction + 1) % 4}.leftCell(); }

// A negative index or an empty grid gives a blank node. An index past the end on either axis gives
// the far corner node, not the nearest node on that axis, so the other coordinate is then the
// corner's too.
const GridNode& clampedGridNode(const ParamGrid& grid, int64_t column, int64_t row)
{
    static const GridNode blank{};
    if (column < 0 || row < 0 || grid.mNodes.empty() || grid.mCountS == 0 || grid.mCountT == 0)
        return blank;
    if (column >= grid.mCountS || row >= grid.mCountT)
        return grid.node(grid.mCountS - 1, grid.mCountT - 1);
    return grid.node(static_cast<uint32_t>(column), static_cast<uint32_t>(row));
}

int32_t groupOfCell(const ParamGrid& grid, GridNodeRef cell) { return clampedGridNode(grid, cell.column, cell.row).mGroup; }

bool isBorderNode(const ParamGrid& grid, GridNodeRef node)
{
    return node.column <= 0 || node.row <= 0 || node.column >= static_cast<int64_t>(grid.mCountS) - 1 ||
           node.row >= static_cast<int64_t>(grid.mCountT) - 1;
}

// Steps node by node in a straight line while the groups on both sides stay those of the first
// step, and returns the node where either changes.
GridStep followGroupBoundary(const ParamGrid& grid, GridStep step)
{
    const int32_t gL = groupOfCell(grid, step.leftCell());
    const int32_t gR = groupOfCell(grid, step.rightCell());
    const GridNodeRef e = GridStep::unit(step.direction);
    // No straight run inside the grid is longer than this. The limit ends the walk when the
    // direction has no unit step or when lookups beyond the grid keep returning the same group.
    const int64_t bound = static_cast<int64_t>(grid.mCountS) + grid.mCountT + 2;
    for (int64_t n = 0; n < bound; ++n) {
        step.column += e.column;
        step.row += e.row;
        if (groupOfCell(grid, step.leftCell()) != gL || groupOfCell(grid, step.rightCell()) != gR)
            break;
    }
    // The walk may end outside the grid. The inner max keeps the upper limit at 0 for an empty
    // grid, since std::clamp needs its limits in order.
    step.column = std::clamp<int64_t>(step.column, 0, std::max<int64_t>(grid.mCountS, 1) - 1);
    step.row = std::clamp<int64_t>(step.row, 0, std::max<int64_t>(grid.mCountT, 1) - 1);
    return step;
}

// A horizontal step runs on a line of constant T, so its row is looked up among the T knots; a
// vertical one uses its column and the S knots. Values are read on the origin row and column,
// where slanted nodes elsewhere do not matter.
bool isKnotLineAlong(const GridStep& step, const GroupPatchInput& in)
{
    if (step.direction == 1 || step.direction == 3)
        return isKnotValue(in.tKnots, nodeT(in.grid, in.grid.mOriginS, step.row), in.tol);
    return isKnotValue(in.sKnots, nodeS(in.grid, step.column, in.grid.mOriginT), in.tol);
}

// The same lookup with the axes exchanged: it tests the line that crosses the step at its node.
bool isKnotLineAcross(const GridStep& step, const GroupPatchInput& in)
{
    if (step.direction == 1 || step.direction == 3)
        return isKnotValue(in.sKnots, nodeS(in.grid, step.column, in.grid.mOriginT), in.tol);
    return isKnotValue(in.tKnots, nodeT(in.grid, in.grid.mOriginS, step.row), in.tol);
}

// Repeated knots are counted separately: knots 0, 1, 1, 2 give 2 for a line at 1, and a line on no
// knot gives 0.
int32_t knotLineAlongMultiplicity(const GridStep& step, const GroupPatchInput& in)
{
    const bool row = step.direction == 1 || step.direction == 3;
    const StarKnots& knots = row ? in.tKnots : in.sKnots;
    const double value = row ? nodeT(in.grid, in.grid.mOriginS, step.row) : nodeS(in.grid, step.column, in.grid.mOriginT);
    return static_cast<int32_t>(std::count_if(knots.mVec.begin(), knots.mVec.end(), [&](double k) {
        return k == value || std::abs(k - value) <= in.tol;
    }));
}

// True for (0.5, 0), false for the span corner (1, 0) and for the interior point (0.5, 0.5).
bool isOnOneSpanSide(double u, double v, double tol)
{
    const auto onSide = [tol](double x) { return std::abs(x) <= tol || std::abs(x - 1.0) <= tol; };
    const auto inside = [tol](double x) { return tol < x && x < 1.0 - tol; };
    return (inside(u) && onSide(v)) || (onSide(u) && inside(v));
}

// Coordinates run from 0 to 1 across the span: between knots 1 and 3, a node at 2 gets 0.5. A node
// outside gets a value below 0 or above 1, which extends the span's polynomial. A missing span
// gives (0, 0).
std::pair<double, double> localSpanCoords(GridNodeRef node, int32_t n, int32_t c, const GroupPatchInput& in)
{
    if (!isSpan(in.sKnots, n) || !isSpan(in.tKnots, c))
        return {0.0, 0.0};
    const ParamGrid& grid = in.grid;
    const auto column = [&](double s) {
        return std::min<int64_t>(grid.findColumnS(s, in.tol), static_cast<int64_t>(grid.mCountS) - 1);
    };
    const auto row = [&](double t) {
        return std::min<int64_t>(grid.findRowT(t, in.tol), static_cast<int64_t>(grid.mCountT) - 1);
    };
    const int64_t h = column(in.sKnots.mVec[n]);
    const int64_t l = column(in.sKnots.mVec[n + 1]);
    const int64_t o = row(in.tKnots.mVec[c]);
    const int64_t p = row(in.tKnots.mVec[c + 1]);
    const double s = nodeS(grid, node.column, node.row);
    const double t = nodeT(grid, node.column, node.row);
    // The span's ends are read on the node's own row and column, not on the axes, so the fraction
    // holds where grid lines are slanted.
    const double s0 = nodeS(grid, h, node.row);
    const double t0 = nodeT(grid, node.column, o);
    return {finiteRatio(s - s0, nodeS(grid, l, node.row) - s0), finiteRatio(t - t0, nodeT(grid, node.column, p) - t0)};
}

double evalNetBlossom(double ua, double ub, double uc, double va, double vb, double vc, int32_t n, int32_t c,
                      const StarBlendNet& net)
{
    if (n < 0 || n > 3 || c < 0 || c > 3)
        return 0.0;
    // Cubic blossom weights, which sum to 1 and do not depend on argument order. Arguments 0, 0, 1
    // give 0, 1, 0, 0 and so pick the second control point; three times 0.5 gives the Bernstein
    // values 1/8, 3/8, 3/8, 1/8.
    const auto weights = [](double a, double b, double cc, double w[4]) {
        w[0] = (1 - a) * (1 - b) * (1 - cc);
        w[1] = a * (1 - b) * (1 - cc) + (1 - a) * b * (1 - cc) + (1 - a) * (1 - b) * cc;
        w[2] = (1 - a) * b * cc + a * (1 - b) * cc + a * b * (1 - cc);
        w[3] = a * b * cc;
    };
    double wu[4];
    double wv[4];
    weights(ua, ub, uc, wu);
    weights(va, vb, vc, wv);
    double sum = 0.0;
    // Neighbouring spans share a border row of the net: span 0 reads indices 0 to 3 and span 1
    // reads 3 to 6, so four spans need 13 per direction.
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            sum += wu[i] * wv[j] * net.v[3 * n + i][3 * c + j];
    return finiteOrZero(sum);
}

CornerPoints cornerControlPoints(GridNodeRef c, GridNodeRef a, GridNodeRef b, const GroupPatchInput& in)
{
    CornerPoints out;
    b = perpendicularPartner(c, a, b);
    const ParamGrid& grid = in.grid;
    // Taking the lowest S and T of the three nodes makes all four corners of a rectangle choose
    // the same span, whichever corner C is.
    const double sLo = nodeS(grid, std::min({c.column, a.column, b.column}), grid.mOriginT);
    const double tLo = nodeT(grid, grid.mOriginS, std::min({c.row, a.row, b.row}));
    const int32_t n = spanAtLowBound(in.sKnots, sLo, in.tol);
    const int32_t sc = spanAtLowBound(in.tKnots, tLo, in.tol);
    if (n < 0 || sc < 0)
        return out;
    const int32_t dirA = directionTo(c, a);
    const int32_t dirB = directionTo(c, b);

    const SpanBlossom f{in, n, sc};
    const auto C = f.at(c);
    const auto A = f.at(a);
    const auto B = f.at(b);
    out.twist = f(C, A, B);
    out.towardB = f(C, C, B);
    out.towardA = f(C, C, A);
    out.corner = f(C, C, C);
    // The plain values stand at the grid's border, at a span corner and inside a span. Only a
    // corner partway along a span's side needs the other side's polynomial.
    if (isBorderNode(grid, c) || !isOnOneSpanSide(C.first, C.second, in.tol))
        return out;

    // The knot line runs along C -> A (or C -> B); the partner across it is B (or A).
    const bool alongA = isKnotLineAlong(GridStep{c.column, c.row, dirA}, in);
    const GridNodeRef across = alongA ? b : a;
    const GridNodeRef along = alongA ? a : b;
    const int32_t dirAcross = alongA ? dirB : dirA;
    // Q is the counterpart of the across partner: the node where the group boundary ends on the
    // opposite side of the knot line.
    const GridNodeRef q = followGroupBoundary(grid, GridStep{c.column, c.row, (dirAcross + 2) % 4}).node();
    // The span beyond lies away from the across partner: a partner to the right of C gives n - 1,
    // one below it gives sc + 1. The other axis keeps its span.
    const SpanBlossom g{in, n - signOf(across.column - c.column), sc - signOf(across.row - c.row)};
    if (!isSpan(in.sKnots, g.n) || !isSpan(in.tKnots, g.c))
        return out; // no span beyond the knot line: the plain values stand
    const auto C2 = g.at(c);
    const auto Q2 = g.at(q);
    const auto L2 = g.at(along);
    const double towardQ = g(C2, C2, Q2);
    // The moved span's twist takes the along partner first for A, second for B.
    const double twistQ = alongA ? g(C2, L2, Q2) : g(C2, Q2, L2);
    // w is C's fraction of the way from the across partner to Q. With these at 1 and 5 and C at 2,
    // w is 1/4 and the corner becomes 3/4 of the near value plus 1/4 of the far one, which gives
    // equal slopes on both sides of the knot line.
    double w = 0.0;
    if (across.row == c.row) {
        const double sB = nodeS(grid, across.column, c.row);
        w = finiteRatio(nodeS(grid, c.column, c.row) - sB, nodeS(grid, q.column, c.row) - sB);
    } else {
        const double tB = nodeT(grid, c.column, across.row);
        w = finiteRatio(nodeT(grid, c.column, c.row) - tB, nodeT(grid, c.column, q.row) - tB);
    }
    const double towardAcross = alongA ? out.towardB : out.towardA;
    out.corner = finiteOrZero((1 - w) * towardAcross + w * towardQ);
    // The neighbouring control point along the knot line is blended from the two twists with the
    // same weight, so the slope across the line matches there as well.
    const double inner = finiteOrZero((1 - w) * out.twist + w * twistQ);
    if (alongA)
        out.towardA = inner;
    else
        out.towardB = inner;
    return out;
}

void buildGroupPatch(const GroupPatchInput& in, int64_t j, int64_t L, int64_t k, int64_t m,
                     BezierPatchFixed<4, 4, double>& patch)
{
    // A face longer than the interval the net reads past a star puts a row of cells beyond the
    // grip's last knot. Read from the span at its low bound, kept to the last one, such a group
    // carried that span's polynomial on past the knot, going negative (the pair one step out at
    // valence 3, spoke 1's line made 2, then spoke 0's first edge split: the face along spoke 2
    // past the star 0.042 short at its far corner).
    const ParamGrid& grid = in.grid;
    if (offTheKnots(in.sKnots, nodeS(grid, j, grid.mOriginT), nodeS(grid, L, grid.mOriginT), in.tol) ||
        offTheKnots(in.tKnots, nodeT(grid, grid.mOriginS, k), nodeT(grid, grid.mOriginS, m), in.tol)) {
        // All sixteen points are written, because the caller's patch may hold earlier values.
        for (int32_t u = 0; u < 4; ++u)
            for (int32_t v = 0; v < 4; ++v)
                patch.setPoint(u, v, 0.0);
        return;
    }
    struct Slot {
        GridNodeRef c, a, b;
        int32_t corner[2], towardB[2], towardA[2], twist[2];
    };
    // The corners go counter-clockwise, so A and B swap between row and column neighbour from one
    // to the next, and the index pairs must follow. The first index runs along S, the second along
    // T; together the slots set each of the sixteen points once.
    const Slot slots[4] = {
        {{j, k}, {j, m}, {L, k}, {0, 0}, {1, 0}, {0, 1}, {1, 1}},
        {{L, k}, {j, k}, {L, m}, {3, 0}, {3, 1}, {2, 0}, {2, 1}},
        {{L, m}, {L, k}, {j, m}, {3, 3}, {2, 3}, {3, 2}, {2, 2}},
        {{j, m}, {L, m}, {j, k}, {0, 3}, {0, 2}, {1, 3}, {1, 2}},
    };
    for (const Slot& s : slots) {
        const CornerPoints p = cornerControlPoints(s.c, s.a, s.b, in);
        patch.setPoint(s.corner[0], s.corner[1], p.corner);
        patch.setPoint(s.towardB[0], s.towardB[1], p.towardB);
        patch.setPoint(s.towardA[0], s.towardA[1], p.towardA);
        patch.setPoint(s.twist[0], s.twist[1], p.twist);
    }
}

} // namespace cx4
