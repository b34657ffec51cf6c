// Grouping the cells of a star region's grid into rectangles that each become one patch.
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "patches/ParamGrid.h"
#include "patches/StarRegion.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cx4 {

namespace {

// First index at or above value; the list's end counts as +infinity.
int64_t firstNotBelow(const std::vector<double>& knots, double value)
{
    return std::lower_bound(knots.begin(), knots.end(), value) - knots.begin();
}

// An index off either end reads as +infinity, so an empty knot list needs no case of its own in
// canJoin.
double knotOrInfinity(const std::vector<double>& knots, int64_t i)
{
    return i >= 0 && i < static_cast<int64_t>(knots.size()) ? knots[static_cast<std::size_t>(i)]
                                                            : std::numeric_limits<double>::infinity();
}

} // namespace

IsoSegment cellSideOnEdge(const FaceSide& side, const EdgeHandle& edge, double x)
{
    const CorvexSurface* surface = side.mFace.surface();
    if (surface == nullptr)
        return {};
    IFacePos it(surface, side.mFace.index());
    if (it.getLinkCount() == 0 || !it.seekEdge(edge.index()))
        return {};
    const IndexFrame frame = getEdgeFrameOnFace(surface, side.mFace.index(), edge.index());
    if (!frame.isValid())
        return {};
    const double x0 = frame.x();
    const double y0 = frame.y();
    auto toEdge = [&](double s, double t) -> std::pair<double, double> { // (along, perp)
        // These turns run the other way from cellQuarterTurns: 1 puts the edge along -t and 3
        // along +t. A frame at (1, 0) with 3 turns maps the point (1, 0.5) to 0.5 along and 0
        // across.
        switch (frame.turns()) {
        case 1: return {y0 - t, s - x0};
        case 2: return {x0 - s, y0 - t};
        case 3: return {t - y0, x0 - s};
        default: return {s - x0, t - y0};
        }
    };
    const auto [alongMin, perpMin] = toEdge(side.mBox.sMin, side.mBox.tMin);
    const auto [alongMax, perpMax] = toEdge(side.mBox.sMax, side.mBox.tMax);
    // One end near the line is enough here. A side that meets the edge at a right angle passes,
    // but its range along the edge has no length and is dropped below.
    if (!(std::fabs(perpMin) <= x) && !(std::fabs(perpMax) <= x))
        return {};
    const double interval = EdgeHandle(edge.index(), surface).knotInterval();
    const double extent = it.getSegmentBox(true).getMaxExtent();
    if (!(extent > 0.0))
        return {};
    // Turns face lengths into the edge's knot parameter. With interval 1 and extent 2, a side from
    // 1 to 3 becomes 0.5..1.5 and is clipped to 0.5..1; one wholly past the end leaves hi below
    // lo.
    const double k = interval / extent;
    const double lo = std::max(0.0, std::min(alongMin, alongMax) * k);
    const double hi = std::min(std::max(alongMin, alongMax) * k, interval);
    if (!(hi > lo))
        return {};
    return {lo, hi, 0.0, IsoSegment::kOnEdge, surface, edge.index()};
}

const CorvexSurface* ParamGrid::ownerSurface() const
{
    return mOwner != nullptr ? mOwner->regionSurface() : nullptr;
}

double ParamGrid::tolerance() const
{
    const CorvexSurface* surface = ownerSurface();
    return surface != nullptr ? surface->tolerance() : 0.0;
}

bool ParamGrid::canJoinColumnsUp(uint32_t c, uint32_t r) const
{
    return canJoin(true, c, r, true);
}

bool ParamGrid::canJoinColumnsDown(uint32_t c, uint32_t r) const
{
    return canJoin(true, c, r, false);
}

bool ParamGrid::canJoinRowsRight(uint32_t c, uint32_t r) const
{
    return canJoin(false, c, r, true);
}

bool ParamGrid::canJoinRowsLeft(uint32_t c, uint32_t r) const
{
    return canJoin(false, c, r, false);
}

// columns: cells (c, i) and (c + 1, i) over rows i from r; otherwise cells (a, r + 1) and
// (a, r) over columns a from c. Forward scans up (right), backward down (left) to 0.
bool ParamGrid::canJoin(bool columns, uint32_t c, uint32_t r, bool forward) const
{
    const uint32_t pairLine = columns ? c : r;
    const uint32_t pairCount = columns ? mCountS : mCountT;
    const uint32_t scanCount = columns ? mCountT : mCountS;
    // Two lines of cells need three knot lines; a smaller grid has nothing to join.
    if (pairLine + 2 >= pairCount)
        return false;
    // With fewer than two knot lines across there are no cells to scan, so nothing speaks against
    // the join.
    if (scanCount < 2)
        return true;
    const double x = tolerance();
    static const std::vector<double> kNoKnots;
    const std::vector<double>& knots =
        mOwner == nullptr ? kNoKnots : (columns ? mOwner->mKnotsS : mOwner->mKnotsT);
    const double f = knot(columns ? 1 : 2, pairLine);
    const double g = columns ? node(c + 2, mOriginT).mS : node(mOriginS, r + 2).mT;
    // ia and ib end up equal when no region knot lies inside the pair by more than x. With region
    // knots 0, 2, 4, cells over 0..2 give 0 and 0, cells over 1..3 give 0 and 1. Without an owner
    // both become -1.
    int64_t ia = firstNotBelow(knots, f - x);
    if (knotOrInfinity(knots, ia) > f + x)
        --ia;
    int64_t ib = firstNotBelow(knots, g - x);
    if (!(g - x > knotOrInfinity(knots, ib)))
        --ib;

    const uint32_t start = std::min(columns ? r : c, scanCount - 2);
    int32_t crossings = 0;
    // The index is signed so that the backward scan can step below 0 and stop.
    for (int64_t i = start; forward ? i + 1 < scanCount : i >= 0; i += forward ? 1 : -1) {
        const uint32_t at = static_cast<uint32_t>(i);
        const GridCellRef a = columns ? GridCellRef(c, at, const_cast<ParamGrid*>(this))
                                      : GridCellRef(at, r + 1, const_cast<ParamGrid*>(this));
        const GridCellRef b = columns ? GridCellRef(c + 1, at, const_cast<ParamGrid*>(this))
                                      : GridCellRef(at, r, const_cast<ParamGrid*>(this));
        const int32_t face = a.node().mFace;
        // Blank cells join only blank ones: a group that ran from a face into a blank cell
        // would build its patch over cells of no face.
        if (face == -1 || b.node().mFace == -1)
            return !(i == static_cast<int64_t>(start) && (face == -1) != (b.node().mFace == -1));
        // Tested after the blank case, so two blank cells join even across a region knot line.
        if (face != b.node().mFace || ia != ib)
            return false;
        // The side each cell turns towards the next step of the scan, in the cell's local frame.
        auto side = [&](const GridCellRef& cell) {
            if (columns)
                return forward ? cell.topSide() : cell.bottomSide();
            return forward ? cell.rightSide() : cell.leftSide();
        };
        const FaceSide sideA{{face, ownerSurface()}, side(a)};
        const FaceSide sideB{{face, ownerSurface()}, side(b)};
        IFacePos walk(ownerSurface(), face);
        for (int32_t link = 0; link < walk.getLinkCount(); ++link, ++walk) {
            const EdgeHandle edge(walk.getEdgeIndex(), ownerSurface());
            const IsoSegment segA = cellSideOnEdge(sideA, edge, x);
            const IsoSegment segB = cellSideOnEdge(sideB, edge, x);
            if (segA.mElement == -1 && segB.mElement == -1)
                continue;
            ++crossings;
            auto key = [](const IsoSegment& s) {
                return s.mKind == IsoSegment::kOnEdge && s.mElement != -1 ? std::pair(s.mSurface, s.mElement)
                                                                           : std::pair<const CorvexSurface*, int32_t>(nullptr, -1);
            };
            // Both sides were tried against the same edge, so the keys differ only when just one
            // of them lies on it.
            if (key(segA) != key(segB))
                return false;
            break;
        }
        // Two steps whose far sides both lie on a face edge settle the answer; cells beyond them
        // are not looked at.
        if (crossings >= 2)
            return true;
    }
    return true;
}

void ParamGrid::groupCells()
{
    if (mCountS < 2 || mCountT < 2)
        return;
    // Each cell starts as a group of its own, so blank and unjoinable cells have a number too.
    for (uint32_t j = 0; j + 1 < mCountT; ++j)
        for (uint32_t i = 0; i + 1 < mCountS; ++i)
            node(i, j).mGroup = static_cast<int32_t>(i + j * mCountS);
    // Rows ascend, so a number travels up from the lowest cell: if rows 0 and 1 join and rows 1
    // and 2 join, all three carry row 0's.
    for (uint32_t i = 0; i + 1 < mCountS; ++i)
        for (uint32_t j = 0; j + 2 < mCountT; ++j)
            if (canJoinRowsLeft(i, j) && canJoinRowsRight(i, j))
                node(i, j + 1).mGroup = node(i, j).mGroup;
    // Runs after the upward pass because it hands on the left cell's group, which must be settled
    // within its column by then. Here i is the row and j the column.
    for (uint32_t i = 0; i + 1 < mCountT; ++i)
        for (uint32_t j = 0; j + 2 < mCountS; ++j)
            if (canJoinColumnsDown(j, i) && canJoinColumnsUp(j, i))
                node(j + 1, i).mGroup = node(j, i).mGroup;
}

} // namespace cx4
