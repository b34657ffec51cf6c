/*
 * Turns a boundary link into straight runs in the face's own grid, then reads off where patch
 * corners fall on those runs. linkRuns gives one run for a four-sided face and up to two for an
 * n-gon, each with the part of the link it covers. appendRunCorners takes one such run with the
 * face's grid and looks at the single lane of cells beside it, so a link with two runs needs one
 * call per run into the same list.
 */
#include "nurbs/LinkCorners.h"

#include "navigation/IFacePos.h"
#include "patches/ExPatch.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

bool near(double a, double b, double tol) { return a == b || std::abs(a - b) <= tol; }

// The knots of one direction of a grid: S (along) or T.
struct KnotLine {
    const GridEntry& grid;
    bool alongS;

    int32_t count() const { return alongS ? grid.sKnotCount() : grid.tKnotCount(); }
    double operator[](int32_t i) const { return alongS ? grid.sKnot(i) : grid.tKnot(i); }
    // The first knot not below x.
    int32_t firstNotBelow(double x) const
    {
        // Binary search, so the knots must ascend; count() comes back when all of them lie below
        // x.
        int32_t lo = 0, hi = count();
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if ((*this)[mid] < x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
};

} // namespace

TessParam LinkRun::at(double f) const
{
    // A run that covers no fraction range gives its start point instead of dividing by zero.
    const double q = end != start ? (f - start) / (end - start) : 0.0;
    return {from.u + q * (to.u - from.u), from.v + q * (to.v - from.v)};
}

LinkRuns linkRuns(IFacePos& face, double tol)
{
    LinkRuns out;
    if (face.getLinkCount() == 0 || face.isUnmapped())
        return out;
    const ParamBox box = face.getSegmentBox(false);
    const TessParam p0{box.sMin, box.tMin};
    const TessParam p1{box.sMax, box.tMax};
    if (p0 == p1)
        return out;
    if (face.isFourSided()) {
        out.runs[0] = {p0, p1, 0.0, 1.0};
        out.count = 1;
        return out;
    }
    // Along the boundary of an n-gon: the first half of side m is the bottom of corner m's sector,
    // the second half the left side of corner m + 1's sector, walked downwards.
    const double len = face.getSideLength(0);
    const int32_t n = face.getSideCount();
    if (!(len > 0.0) || n < 1)
        return out;
    const double x0 = p0.u, x1 = p1.u;
    // The side is picked by the link's midpoint, since an end on a side's border could round into
    // the neighbouring side.
    const int32_t m = std::clamp(static_cast<int32_t>(std::floor(0.5 * (x0 + x1) / len)), 0, n - 1);
    const double half = m * len + 0.5 * len;
    // The modulo leads the last side into sector 0. With len 2 and n 5, a link from 2 to 4 is side
    // 1: it runs (2,0) to (3,0), then (4,1) to (4,0), changing at f = 0.5.
    const double next = ((m + 1) % n) * len;
    auto secondHalf = [&](double x) -> TessParam { return {next, len - (x - m * len)}; };
    if (x0 < half - tol && x1 > half + tol) {
        const double f = (half - x0) / (x1 - x0);
        out.runs[0] = {{x0, 0.0}, {half, 0.0}, 0.0, f};
        out.runs[1] = {{next, 0.5 * len}, secondHalf(x1), f, 1.0};
        out.count = 2;
        return out;
    }
    if (x1 <= half + tol)
        out.runs[0] = {{x0, 0.0}, {x1, 0.0}, 0.0, 1.0};
    else
        out.runs[0] = {secondHalf(x0), secondHalf(x1), 0.0, 1.0};
    out.count = 1;
    return out;
}

void appendRunCorners(const GridEntry& grid, const LinkRun& run, double tol, LinkFractions& out)
{
    out.push_back(run.start);
    out.push_back(run.end);
    if (!grid.hasCells())
        return;
    const bool alongS = near(run.from.v, run.to.v, tol);
    const double a = alongS ? run.from.u : run.from.v;
    const double b = alongS ? run.to.u : run.to.v;
    const double y = alongS ? run.from.v : run.from.u;
    const bool forward = b > a;
    const KnotLine along{grid, alongS};
    const KnotLine across{grid, !alongS};
    // The lane of cells inside the face: on the left of the walk.
    const int32_t line = across.firstNotBelow(y - tol);
    if (line >= across.count() || !near(across[line], y, tol))
        return;
    // Left of a walk towards higher s is higher t, but left of a walk towards higher t is lower s,
    // hence the comparison of the two flags.
    const bool insideHigh = alongS == forward;
    const int32_t lane = insideHigh ? line : line - 1;
    if (lane < 0 || lane >= across.count() - 1)
        return;
    auto cellOf = [&](int32_t i) { return alongS ? grid.cellAt(i, lane) : grid.cellAt(lane, i); };
    const double lo = std::min(a, b), hi = std::max(a, b);
    // Both ends are already in the list, so the scan keeps clear of them by tol; a knot inside one
    // patch is no corner.
    for (int32_t i = along.firstNotBelow(lo + tol); i < along.count() - 1 && along[i] < hi - tol; ++i) {
        if (i == 0 || cellOf(i - 1) == cellOf(i))
            continue;
        // The signed length makes backward runs work: from 4 to 0, knot 1 gives 0.75, which on a
        // run covering 0.5 to 1 is fraction 0.875.
        const double f = (along[i] - a) / (b - a);
        out.push_back(run.start + f * (run.end - run.start));
    }
}

} // namespace cx4
