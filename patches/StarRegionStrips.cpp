/*
 * Builds the two-row strip of control points along one side of a group of grid cells, where the
 * widths on either side of the line change out of proportion. buildSideStrip walks the parameter
 * grid to find the side's ends and both widths, and may lengthen the stretch to a face edge or a
 * knot line run. buildStripPatch computes the strip from corner control points of both groups, and
 * buildSideStrip cuts it back to the side. Directions run from 0 to 3, with the group on the
 * walk's left.
 */
#include "foundation/Enums.h"
#include "geometry/BezierCurve.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "patches/ParamGrid.h"
#include "patches/StarRegionPatches.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

bool isRowLine(int32_t d) { return d == 1 || d == 3; }

// Equality is tested first because the difference of two equal infinities is NaN, which would fail
// the tolerance test.
bool nearlyEqual(double a, double b, double tol) { return a == b || std::abs(a - b) <= tol; }

double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

GridNodeRef plus(GridNodeRef a, GridNodeRef e, int64_t times = 1)
{
    return {a.column + times * e.column, a.row + times * e.row};
}

bool onGrid(const ParamGrid& grid, GridNodeRef n)
{
    return n.column >= 0 && n.row >= 0 && n.column < static_cast<int64_t>(grid.mCountS) &&
           n.row < static_cast<int64_t>(grid.mCountT);
}

int64_t walkBoundOf(const ParamGrid& grid) { return static_cast<int64_t>(grid.mCountS) + grid.mCountT + 2; }

// d is reduced here, so callers may pass d + 1 or d + 3 directly: 5 becomes 1.
int32_t leftGroup(const ParamGrid& grid, GridNodeRef n, int32_t d)
{
    return groupOfCell(grid, GridStep{n.column, n.row, ((d % 4) + 4) % 4}.leftCell());
}

int32_t leftFace(const ParamGrid& grid, GridNodeRef n, int32_t d)
{
    const GridNodeRef c = GridStep{n.column, n.row, ((d % 4) + 4) % 4}.leftCell();
    return clampedGridNode(grid, c.column, c.row).mFace;
}

// From `from`, walks in direction d while the left cell's group is g: the first node whose left
// cell is not in g, or the node before one with a negative index.
GridNodeRef walkWhileInGroup(const ParamGrid& grid, GridNodeRef from, int32_t d, int32_t g)
{
    const GridNodeRef e = GridStep::unit(((d % 4) + 4) % 4);
    GridNodeRef n = from;
    for (int64_t i = 0; i < walkBoundOf(grid) && leftGroup(grid, n, d) == g; ++i) {
        const GridNodeRef next = plus(n, e);
        if (next.column < 0 || next.row < 0)
            break;
        n = next;
    }
    return n;
}

double sAt(const ParamGrid& grid, int64_t column, int64_t row) { return clampedGridNode(grid, column, row).mS; }
double tAt(const ParamGrid& grid, int64_t column, int64_t row) { return clampedGridNode(grid, column, row).mT; }

// Widths across the side: h over the group, d over the neighbour, P at the walk's start and N at
// its end. h and d are differences taken in the same sense, so they turn negative together when
// the walk is reversed and their ratios hold.
struct Extents {
    double hP = 0.0, hN = 0.0, dP = 0.0, dN = 0.0;
};

// The group's own extent (to far) and the neighbour's (to depth) across the side at p and n.
Extents extentsAt(const ParamGrid& grid, int32_t d, GridNodeRef p, GridNodeRef n, GridNodeRef far, GridNodeRef depth)
{
    Extents x;
    if (isRowLine(d)) {
        x.hP = tAt(grid, p.column, far.row) - tAt(grid, p.column, p.row);
        x.hN = tAt(grid, n.column, far.row) - tAt(grid, n.column, n.row);
        x.dP = tAt(grid, p.column, p.row) - tAt(grid, p.column, depth.row);
        x.dN = tAt(grid, n.column, n.row) - tAt(grid, n.column, depth.row);
    } else {
        x.hP = sAt(grid, far.column, p.row) - sAt(grid, p.column, p.row);
        x.hN = sAt(grid, far.column, n.row) - sAt(grid, n.column, n.row);
        x.dP = sAt(grid, p.column, p.row) - sAt(grid, depth.column, p.row);
        x.dN = sAt(grid, n.column, n.row) - sAt(grid, depth.column, n.row);
    }
    return x;
}

CellSide sideOfWalk(int32_t d)
{
    switch (d) {
    case 1: return CellSide::Bottom;
    case 0: return CellSide::Right;
    case 3: return CellSide::Top;
    default: return CellSide::Left;
    }
}

} // namespace

// Row 0 of the strip lies on the side and row 1 towards far. x holds the group's two rows and y
// the neighbour's; they meet at row 0 of x and row 1 of y. p.direction must already be in 0 to 3,
// because extentsAt does not reduce it.
void buildStripPatch(const GridStep& p, GridNodeRef n, GridNodeRef far, GridNodeRef depth, const GroupPatchInput& in,
                     BezierPatchFixed<7, 2, double>& strip, bool& full)
{
    const GridNodeRef pn = p.node();
    BezierPatchFixed<4, 2, double> x;
    BezierPatchFixed<4, 2, double> y;
    // Both corners take the opposite end as their first neighbour, so towardA runs along the side
    // and towardB across it. That mirrors the corner at n, whose points therefore come last and in
    // reverse in the rows.
    const CornerPoints xp = cornerControlPoints(pn, n, far, in);
    const CornerPoints xn = cornerControlPoints(n, pn, far, in);
    const CornerPoints yp = cornerControlPoints(pn, n, depth, in);
    const CornerPoints yn = cornerControlPoints(n, pn, depth, in);
    const double xRows[2][4] = {{xp.corner, xp.towardA, xn.towardA, xn.corner},
                                {xp.towardB, xp.twist, xn.twist, xn.towardB}};
    const double yRows[2][4] = {{yp.towardB, yp.twist, yn.twist, yn.towardB},
                                {yp.corner, yp.towardA, yn.towardA, yn.corner}};
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t r = 0; r < 2; ++r) {
            x.setPoint(i, r, xRows[r][i]);
            y.setPoint(i, r, yRows[r][i]);
        }

    const Extents e = extentsAt(in.grid, p.direction, pn, n, far, depth);
    // Both inner rows move halfway to the side. Since x and y are halved alike, the width ratios
    // below still apply.
    for (int32_t i = 0; i < 4; ++i) {
        x.setPoint(i, 1, (x.getPoint(i, 0) + x.getPoint(i, 1)) / 2);
        y.setPoint(i, 0, (y.getPoint(i, 1) + y.getPoint(i, 0)) / 2);
    }
    // The side divides the line between the two inner rows as the widths do: h = 2 and d = 1 give
    // alpha 2/3, so the blend is one third x and two thirds y, nearer the narrower neighbour.
    const double alphaP = finiteRatio(e.hP, e.dP + e.hP);
    const double alphaN = finiteRatio(e.hN, e.dN + e.hN);
    const auto blend = [&](int32_t i, double alpha) {
        return (1 - alpha) * x.getPoint(i, 1) + alpha * y.getPoint(i, 0);
    };
    double eP = 0.0;
    double eN = 0.0;
    for (const int32_t i : {0, 1})
        eP = std::max(eP, blend(i, alphaP) - x.getPoint(i, 0));
    for (const int32_t i : {3, 2})
        eN = std::max(eN, blend(i, alphaN) - x.getPoint(i, 0));
    full = eP > in.tol || eN > in.tol;
    if (full) {
        // blend reads row 1 of x and row 0 of y, which this loop leaves alone, so the order of
        // writing does not matter. Both patches get the same side, as the steps below read it from
        // either.
        for (const int32_t i : {0, 1, 3, 2}) {
            x.setPoint(i, 0, blend(i, i < 2 ? alphaP : alphaN));
            y.setPoint(i, 1, x.getPoint(i, 0));
        }
    }
    strip.assignElevated(x);

    // The side's cubic has points 0 and 1 from the corner at p, 2 and 3 from the one at n, as
    // the group patch reads each corner from its own blossom: each end's two points take that
    // end's ratio, and the cubic raised to the strip's degree blends them. Points crossed over
    // to the other end's ratio left the grips' sums off on an uneven face.
    double side[7];
    // With equal neighbour widths the side stays and row 1 moves: the neighbour's step across the
    // side is scaled by h / d. A step of 0.2 with h = 3 and d = 1.5 becomes 0.4. Points 0, 1, 5
    // and 6 keep the group's own values in both branches.
    if (nearlyEqual(e.dP, e.dN, in.tol)) {
        const double rP = finiteRatio(e.hP, e.dP);
        const double rN = finiteRatio(e.hN, e.dN);
        for (int32_t k = 0; k < 4; ++k)
            side[k] = (y.getPoint(k, 1) - y.getPoint(k, 0)) * (k < 2 ? rP : rN);
        elevateDegree(3, 6, side, 1, 7, 1);
        for (int32_t i = 2; i <= 4; ++i)
            strip.setPoint(i, 1, strip.getPoint(i, 0) + side[i]);
    } else {
        // With unequal neighbour widths the middle of the side moves instead and row 1 stays. The
        // weights are those of blend, with beta standing for 1 - alpha.
        const double betaP = finiteRatio(e.dP, e.dP + e.hP);
        const double betaN = finiteRatio(e.dN, e.dN + e.hN);
        for (int32_t k = 0; k < 4; ++k) {
            const double beta = k < 2 ? betaP : betaN;
            side[k] = (1 - beta) * y.getPoint(k, 0) + beta * x.getPoint(k, 1);
        }
        elevateDegree(3, 6, side, 1, 7, 1);
        for (int32_t i = 2; i <= 4; ++i)
            strip.setPoint(i, 0, side[i]);
    }
    for (int32_t i = 0; i < 7; ++i)
        for (int32_t r = 0; r < 2; ++r)
            strip.setPoint(i, r, finiteOrZero(strip.getPoint(i, r)));
}

// Builds the strip for the group side that contains the given step. On false the strip is
// untouched and full is false: the step starts off the grid, the line is a grid border with no
// neighbour across it, or the widths need no strip.
bool buildSideStrip(const GridStep& side, const GroupPatchInput& in, BezierPatchFixed<7, 2, double>& strip, bool& full)
{
    full = false;
    const ParamGrid& grid = in.grid;
    const int32_t d = ((side.direction % 4) + 4) % 4;
    const GridNodeRef c0 = side.node();
    if (!onGrid(grid, c0))
        return false;
    if (isRowLine(d) ? (c0.row == 0 || c0.row == static_cast<int64_t>(grid.mCountT) - 1)
                     : (c0.column == 0 || c0.column == static_cast<int64_t>(grid.mCountS) - 1))
        return false;

    const GridNodeRef e = GridStep::unit(d);
    const int32_t g = leftGroup(grid, c0, d);
    GridNodeRef p0 = c0;
    for (int64_t i = 0; i < walkBoundOf(grid); ++i) {
        const GridNodeRef back = plus(p0, e, -1);
        if (back.column < 0 || back.row < 0 || leftGroup(grid, back, d) != g)
            break;
        p0 = back;
    }
    // c0's own left cell defines g, so the walk starts one node on. Direction d + 3 turns left
    // along the group's end to far; d + 1 turns right into the neighbour, so depth follows the
    // neighbour's group.
    const GridNodeRef n0 = walkWhileInGroup(grid, plus(c0, e), d, g);
    const GridNodeRef far = walkWhileInGroup(grid, n0, d + 3, g);
    const GridNodeRef depth = walkWhileInGroup(grid, c0, d + 1, leftGroup(grid, c0, d + 1));

    const double tol = in.tol;
    const Extents ext = extentsAt(grid, d, p0, n0, far, depth);
    // The proportion test is multiplied out, so a zero width needs no division. Widths h = 1 and 2
    // with d = 0.5 and 1 give 1 on both sides and no strip; with d = 1 at both ends it is 1
    // against 2 and a strip is built.
    if (nearlyEqual(ext.hP, ext.hN, tol) || nearlyEqual(ext.dN * ext.hP, ext.dP * ext.hN, tol))
        return false;

    // The stretch of grid line the strip spans: the whole face edge the side lies on (up to a
    // knot line across), or the run of a knot line between the same two faces.
    GridNodeRef p = p0;
    GridNodeRef n = n0;
    const GridNodeRef zc = GridStep{c0.column, c0.row, d}.leftCell();
    const GridNode& z = clampedGridNode(grid, zc.column, zc.row);
    const CorvexSurface* surface = grid.ownerSurface();
    bool onEdge = false;
    if (surface != nullptr && isLiveFace(*surface, z.mFace)) {
        ParamBox rect(ST_PARAMETER, std::min(z.mFaceLo[0], z.mFaceHi[0]), std::max(z.mFaceLo[0], z.mFaceHi[0]),
                      std::min(z.mFaceLo[1], z.mFaceHi[1]), std::max(z.mFaceLo[1], z.mFaceHi[1]));
        const int32_t turns = cellQuarterTurns(z.mFaceLo, z.mFaceHi);
        const auto m = cellSideBox(rect, turns, sideOfWalk(d)).getCenter();
        static constexpr int32_t kSideOfWalk[4] = {1, 0, 3, 2}; // by d
        const int32_t k = (kSideOfWalk[d] + turns) % 4;
        IFacePos pos(surface, z.mFace);
        double a = 0.0;
        if (pos.seekBoundaryPoint(m.x, m.y, tol, k, &a)) {
            onEdge = true;
            const double ki = linkKnotInterval(surface, pos.getLinkIndex());
            const GridNodeRef c1 = plus(c0, e);
            const double gAlong = isRowLine(d) ? (sAt(grid, c0.column, c0.row) + sAt(grid, c1.column, c1.row)) / 2
                                               : (tAt(grid, c0.column, c0.row) + tAt(grid, c1.column, c1.row)) / 2;
            const double sign = isRowLine(d) ? static_cast<double>(e.column) : static_cast<double>(e.row);
            // a is measured from the edge's start to the side's midpoint. At midpoint 2.5 with a =
            // 0.5 and ki = 2, the edge runs from 2 to 4, or from 3 to 1 when the walk goes down.
            const double e0 = gAlong - a * sign;
            const double e1 = gAlong + (ki - a) * sign;
            const auto along = [&](GridNodeRef q) {
                return isRowLine(d) ? sAt(grid, q.column, q.row) : tAt(grid, q.column, q.row);
            };
            for (int64_t i = 0; i < walkBoundOf(grid) && std::abs(e0 - along(p)) > tol &&
                                !isKnotLineAcross(GridStep{p.column, p.row, d}, in) && onGrid(grid, plus(p, e, -1));
                 ++i)
                p = plus(p, e, -1);
            for (int64_t i = 0; i < walkBoundOf(grid) && std::abs(e1 - along(n)) > tol &&
                                !isKnotLineAcross(GridStep{n.column, n.row, d}, in) && onGrid(grid, plus(n, e));
                 ++i)
                n = plus(n, e);
        }
    }
    if (!onEdge && isKnotLineAlong(GridStep{c0.column, c0.row, d}, in)) {
        const int32_t fl = leftFace(grid, c0, d);
        const int32_t fr = leftFace(grid, c0, d + 1);
        const auto sameFaces = [&](GridNodeRef q) { return leftFace(grid, q, d) == fl && leftFace(grid, q, d + 1) == fr; };
        // sameFaces looks at the step that starts at its node, so n stops at the end of the last
        // matching step.
        for (int64_t i = 0; i < walkBoundOf(grid) && sameFaces(n) && onGrid(grid, plus(n, e)); ++i)
            n = plus(n, e);
        bool moved = false;
        for (int64_t i = 0; i < walkBoundOf(grid) && sameFaces(p) && onGrid(grid, plus(p, e, -1)); ++i) {
            p = plus(p, e, -1);
            moved = true;
        }
        // The backward loop tests p before moving it, so p can land one node too far. If the grid
        // border ended the loop, p still matches and stays.
        if (moved && !sameFaces(p))
            p = plus(p, e);
    }

    buildStripPatch(GridStep{p.column, p.row, d}, n, far, depth, in, strip, full);
    if (p == p0 && n == n0)
        return true;
    full = true;
    const auto index = [&](GridNodeRef q) { return static_cast<double>(isRowLine(d) ? q.column : q.row); };
    // The cut goes by node index: p = 2, n = 6, p0 = 3 and n0 = 5 keep 0.25 to 0.75. On a downward
    // walk the span and both differences are negative, so the ratios stay the same.
    const double span = index(n) - index(p);
    const double r0 = finiteRatio(index(p0) - index(p), span);
    const double r1 = finiteRatio(index(n0) - index(p), span);
    strip.restrict(ParamBox(ST_PARAMETER, r0, r1, 0.0, 1.0));
    for (int32_t i = 0; i < 7; ++i)
        for (int32_t r = 0; r < 2; ++r)
            strip.setPoint(i, r, finiteOrZero(strip.getPoint(i, r)));
    return true;
}

} // namespace cx4
