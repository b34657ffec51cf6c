/*
 * Stores a knot lattice row by row and keeps node positions, knot lines and face rectangles in
 * step as lines are added. A node also describes the cell that has it as low corner, and the order
 * of the cell's two face corners encodes its quarter turns, so code that rewrites a rectangle must
 * restore that order. To merge, a quadrant grid first exchanges knot lines with the merged grid
 * through insertKnot, which cuts the cells already there, and then its cells are copied by their
 * distance from the origin line.
 */
#include "patches/ParamGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cx4 {

namespace {

// The remainder keeps the sign of v, so 4 is added before the second one: -1 becomes 3.
int32_t mod4(int32_t v)
{
    return ((v % 4) + 4) % 4;
}

// Sorting wipes out the turns that cellQuarterTurns reads, so callers read the code first or apply
// a new one afterwards.
void sortCorners(GridNode& n)
{
    for (int a = 0; a < 2; ++a) {
        if (n.mFaceHi[a] < n.mFaceLo[a]) {
            std::swap(n.mFaceLo[a], n.mFaceHi[a]);
        }
    }
}

// Reorders sorted corners so that they read the quarter-turn code.
void orderCorners(GridNode& n, int32_t code)
{
    // The inverse of cellQuarterTurns: s descends for codes 1 and 2, t for 2 and 3. The corners
    // must come in sorted for the swaps to give that order.
    if (code == 1 || code == 2) {
        std::swap(n.mFaceLo[0], n.mFaceHi[0]);
    }
    if (code == 2 || code == 3) {
        std::swap(n.mFaceLo[1], n.mFaceHi[1]);
    }
}

ParamBox sideBox(double s0, double s1, double t0, double t1)
{
    return ParamBox(3, s0, s1, t0, t1);
}

} // namespace

GridNode GridNode::inserted()
{
    GridNode n;
    // Only the high face corner is raised along with the position, so the placeholder still reads
    // as 0 quarter turns.
    n.mS = DBL_MAX;
    n.mT = DBL_MAX;
    n.mFaceHi = {DBL_MAX, DBL_MAX};
    return n;
}

int32_t cellQuarterTurns(const std::array<double, 2>& lo, const std::array<double, 2>& hi)
{
    // A zero width blurs the turn: lo (1, 2) with hi (1, 0) reads 2, even if it was ordered for
    // code 3.
    if (hi[1] < lo[1]) {
        return lo[0] < hi[0] ? 3 : 2;
    }
    return hi[0] < lo[0] ? 1 : 0;
}

// ---- GridCellRef

GridNode& GridCellRef::node() const
{
    return mGrid->node(mColumn, mRow);
}

void GridCellRef::setFaceBox(double sMin, double sMax, double tMin, double tMax) const
{
    GridNode& n = node();
    // Taken before the corners are overwritten. A cell with lo (1, 0) and hi (0, 1) reads 1, so
    // storing 2..3 by 5..6 gives lo (3, 5) and hi (2, 6).
    const int32_t code = cellQuarterTurns(n.mFaceLo, n.mFaceHi);
    n.mFaceLo = {sMin, tMin};
    n.mFaceHi = {sMax, tMax};
    sortCorners(n);
    orderCorners(n, code);
}

int32_t GridCellRef::quarterTurns() const
{
    const GridNode& n = node();
    return cellQuarterTurns(n.mFaceLo, n.mFaceHi);
}

void GridCellRef::setQuarterTurns(int32_t code) const
{
    GridNode& n = node();
    sortCorners(n);
    orderCorners(n, mod4(code));
}

FaceHandle GridCellRef::getFace() const
{
    return {node().mFace, mGrid->ownerSurface()};
}

ParamBox GridCellRef::getFaceBox(bool sorted) const
{
    const GridNode& n = node();
    ParamBox box(3, n.mFaceLo[0], n.mFaceHi[0], n.mFaceLo[1], n.mFaceHi[1]);
    if (sorted) {
        if (box.sMax < box.sMin) {
            std::swap(box.sMin, box.sMax);
        }
        if (box.tMax < box.tMin) {
            std::swap(box.tMin, box.tMax);
        }
    }
    return box;
}

std::pair<double, double> GridCellRef::getNodePosAt(uint32_t i, uint32_t j) const
{
    return mGrid->getNodePos(mColumn + i, mRow + j);
}

void GridCellRef::setNodePosAt(uint32_t i, uint32_t j, std::pair<double, double> pos) const
{
    mGrid->setNodePos(mColumn + i, mRow + j, pos);
}

// One range collapses onto the side's constant coordinate, the other keeps the full width. With
// one quarter turn u runs along +t and v along -s, so the top lies at sMin and the right side at
// tMax.
ParamBox cellSideBox(const ParamBox& b, int32_t turns, CellSide side)
{
    // Per turn code: the local top, bottom, right and left sides.
    switch (turns) {
    case 0:
        switch (side) {
        case CellSide::Top: return sideBox(b.sMin, b.sMax, b.tMax, b.tMax);
        case CellSide::Bottom: return sideBox(b.sMin, b.sMax, b.tMin, b.tMin);
        case CellSide::Right: return sideBox(b.sMax, b.sMax, b.tMin, b.tMax);
        default: return sideBox(b.sMin, b.sMin, b.tMin, b.tMax);
        }
    case 1:
        switch (side) {
        case CellSide::Top: return sideBox(b.sMin, b.sMin, b.tMin, b.tMax);
        case CellSide::Bottom: return sideBox(b.sMax, b.sMax, b.tMin, b.tMax);
        case CellSide::Right: return sideBox(b.sMin, b.sMax, b.tMax, b.tMax);
        default: return sideBox(b.sMin, b.sMax, b.tMin, b.tMin);
        }
    case 2:
        switch (side) {
        case CellSide::Top: return sideBox(b.sMin, b.sMax, b.tMin, b.tMin);
        case CellSide::Bottom: return sideBox(b.sMin, b.sMax, b.tMax, b.tMax);
        case CellSide::Right: return sideBox(b.sMin, b.sMin, b.tMin, b.tMax);
        default: return sideBox(b.sMax, b.sMax, b.tMin, b.tMax);
        }
    default:
        switch (side) {
        case CellSide::Top: return sideBox(b.sMax, b.sMax, b.tMin, b.tMax);
        case CellSide::Bottom: return sideBox(b.sMin, b.sMin, b.tMin, b.tMax);
        case CellSide::Right: return sideBox(b.sMin, b.sMax, b.tMin, b.tMin);
        default: return sideBox(b.sMin, b.sMax, b.tMax, b.tMax);
        }
    }
}

ParamBox GridCellRef::topSide() const
{
    return cellSideBox(getFaceBox(true), quarterTurns(), CellSide::Top);
}

ParamBox GridCellRef::bottomSide() const
{
    return cellSideBox(getFaceBox(true), quarterTurns(), CellSide::Bottom);
}

ParamBox GridCellRef::rightSide() const
{
    return cellSideBox(getFaceBox(true), quarterTurns(), CellSide::Right);
}

ParamBox GridCellRef::leftSide() const
{
    return cellSideBox(getFaceBox(true), quarterTurns(), CellSide::Left);
}

// ---- ParamGrid

ParamGrid::ParamGrid(const StarRegion* owner) : mOwner(owner)
{
    mNodes.reserve(9);
    mNodes.emplace_back();
}

// Both counts drop to 0 with the nodes, so the find functions return 0 at once; knot() needs a
// node and must not be called in this state.
void ParamGrid::initEmpty()
{
    mSignS = 1;
    mSignT = 1;
    mCountS = 0;
    mCountT = 0;
    mOriginS = 0;
    mOriginT = 0;
    mNodes.clear();
    mOwner = nullptr;
}

GridCellRef ParamGrid::clampedCell(int64_t column, int64_t row)
{
    // The indices are signed so that a negative one is caught before the cast. One bad index
    // replaces both: on a 3 by 3 grid (-1, 1) gives (2, 2).
    if (column < 0 || row < 0 || column >= mCountS || row >= mCountT)
        return {mCountS - 1, mCountT - 1, this};
    return {static_cast<uint32_t>(column), static_cast<uint32_t>(row), this};
}

GripNetPlane ParamGrid::netPlane() const
{
    GripNetPlane plane;
    plane.mCountS = static_cast<int32_t>(mCountS);
    plane.mCountT = static_cast<int32_t>(mCountT);
    plane.mOriginS = static_cast<int32_t>(mOriginS);
    plane.mOriginT = static_cast<int32_t>(mOriginT);
    plane.mNodeS.reserve(mNodes.size());
    plane.mNodeT.reserve(mNodes.size());
    for (const GridNode& n : mNodes) {
        plane.mNodeS.push_back(n.mS);
        plane.mNodeT.push_back(n.mT);
    }
    return plane;
}

double ParamGrid::knot(int32_t dir, uint32_t i) const
{
    // Only nodes on the origin row and column define knots, so moving any other node with
    // setNodePos leaves the knot lines where they are.
    return dir == 1 ? node(i, mOriginT).mS : node(mOriginS, i).mT;
}

std::pair<double, double> ParamGrid::knotPoint(uint32_t i, uint32_t j) const
{
    return {knot(1, i), knot(2, j)};
}

uint32_t ParamGrid::findColumnS(double s, double tol) const
{
    // The origin test keeps knot() from reading a row the grid does not have. With knots 0, 1, 2
    // and tol 0.01, s = 1.005 finds column 1 and s = 1.5 column 2.
    for (uint32_t c = 0; c < mCountS && mOriginT < mCountT; ++c) {
        if (!(knot(1, c) < s - tol)) {
            return c;
        }
    }
    return mCountS;
}

uint32_t ParamGrid::findRowT(double t, double tol) const
{
    for (uint32_t r = 0; r < mCountT && mOriginS < mCountS; ++r) {
        if (!(knot(2, r) < t - tol)) {
            return r;
        }
    }
    return mCountT;
}

std::pair<double, double> ParamGrid::getNodePos(uint32_t column, uint32_t row) const
{
    const GridNode& n = node(column, row);
    return {n.mS, n.mT};
}

void ParamGrid::setNodePos(uint32_t column, uint32_t row, std::pair<double, double> pos)
{
    GridNode& n = node(column, row);
    n.mS = pos.first;
    n.mT = pos.second;
}

uint32_t ParamGrid::insertKnot(int32_t dir, double value, double tol)
{
    const bool columns = dir == 1;
    const uint32_t n = columns ? mCountS : mCountT;
    uint32_t i = n;
    for (uint32_t k = 0; k < n; ++k) {
        const double existing = knot(dir, k);
        if (existing == value || (value - tol <= existing && existing <= value + tol)) {
            return k;
        }
        if (value < existing) {
            i = k;
            break;
        }
    }
    uint32_t& origin = columns ? mOriginS : mOriginT;
    // The origin index moves with its line. With knots -1, 0, 1 and origin 1, inserting -0.5 takes
    // index 1 and the origin becomes 2.
    if (origin >= i) {
        ++origin;
    }

    // Rebuild the node array with line i inserted, a copy of line i - 1 (or fresh when first).
    const uint32_t oldS = mCountS;
    (columns ? mCountS : mCountT) += 1;
    std::vector<GridNode> moved(static_cast<std::size_t>(mCountS) * mCountT, GridNode::inserted());
    for (uint32_t r = 0; r < mCountT; ++r) {
        for (uint32_t c = 0; c < mCountS; ++c) {
            const uint32_t line = columns ? c : r;
            if (line == 0 && i == 0) {
                continue;
            }
            // Line i copies line i - 1, so both halves of a cut cell start with the same face,
            // turn and alignment.
            const uint32_t from = line < i ? line : line - 1;
            const uint32_t oc = columns ? from : c;
            const uint32_t orow = columns ? r : from;
            moved[c + r * mCountS] = mNodes[oc + orow * oldS];
        }
    }
    mNodes.swap(moved);

    auto lineNode = [&](uint32_t line, uint32_t along) -> GridNode& {
        return columns ? node(line, along) : node(along, line);
    };
    const uint32_t originAcross = columns ? mOriginT : mOriginS;
    const uint32_t along = columns ? mCountT : mCountS;

    // Only a line between two others cuts cells. One added at either end keeps copied or DBL_MAX
    // positions off the origin line until they are set.
    if (i != 0 && i != n) {
        const double kb = knot(dir, i - 1);
        const double ka = knot(dir, i + 1);
        const double span = ka - kb;
        // With neighbours at 0 and 4, value 1 gives f = 0.25. Neighbours at the same knot would
        // divide by zero, so f is 0 then.
        const double f = span != 0.0 ? (value - kb) / span : 0.0;
        for (uint32_t p = along; p-- > 0;) {
            GridNode& b = lineNode(i - 1, p);
            const GridNode& a = lineNode(i + 1, p);
            GridNode& mid = lineNode(i, p);
            mid.mS = (1.0 - f) * b.mS + f * a.mS;
            mid.mT = (1.0 - f) * b.mT + f * a.mT;
            if (b.mFace != -1) {
                // The face coordinate that runs across the new line: s for a column in an aligned
                // cell or a row in an unaligned one, else t.
                const int c = (columns == b.mAligned) ? 0 : 1;
                // mid still holds b's old high corner. Cutting from lo towards hi, whichever is
                // larger, keeps the turn: lo 1, hi 0 and f = 0.25 split into 1..0.75 and 0.75..0.
                const double x = (1.0 - f) * b.mFaceLo[c] + f * mid.mFaceHi[c];
                mid.mFaceLo[c] = x;
                b.mFaceHi[c] = x;
            }
        }
    }
    // Written last and without interpolation, so knot() returns value exactly, even for a line
    // added at an end.
    GridNode& onOrigin = lineNode(i, originAcross);
    onOrigin.mS = columns ? value : 0.0;
    onOrigin.mT = columns ? 0.0 : value;
    return i;
}

void ParamGrid::shareKnots(int32_t dir, int32_t sign, double tol, ParamGrid& a, ParamGrid& b)
{
    const bool columns = dir == 1;
    const uint32_t aCount = columns ? a.mCountS : a.mCountT;
    for (uint32_t j = 1; j < aCount; ++j) {
        b.insertKnot(dir, sign * a.knot(dir, j), tol);
    }
    // Read only now, because the insertions above may have moved b's origin line.
    const int64_t origin = columns ? b.mOriginS : b.mOriginT;
    const int64_t bCount = columns ? b.mCountS : b.mCountT;
    const int64_t count = sign > 0 ? bCount - origin : origin;
    // Read by knot value: inserting into a never moves b's lines.
    for (int64_t j = 0; j < count; ++j) {
        const int64_t line = j * sign + origin;
        a.insertKnot(dir, sign * b.knot(dir, static_cast<uint32_t>(line)), tol);
    }
}

void ParamGrid::mergeQuadrantGrids(std::array<ParamGrid*, 4> quadrants, ParamGrid& merged, double tol)
{
    for (ParamGrid* q : quadrants) {
        if (q == nullptr || q->mCountS < 2 || q->mCountT < 2) {
            continue;
        }
        // Both directions come before the copy, since copyQuadrantCell finds its target by
        // counting lines from the origin, not by knot value.
        shareKnots(1, q->mSignS, tol, *q, merged);
        shareKnots(2, q->mSignT, tol, *q, merged);
        for (uint32_t j = 0; j + 1 < q->mCountT; ++j) {
            for (uint32_t k = 0; k + 1 < q->mCountS; ++k) {
                copyQuadrantCell(k, j, *q, merged);
            }
        }
    }
}

void copyQuadrantCell(uint32_t k, uint32_t j, const ParamGrid& q, ParamGrid& g)
{
    const int64_t sx = q.mSignS;
    const int64_t sy = q.mSignT;
    // A cell is stored at its low corner. Mirrored, cell k lies between lines -(k + 1) and -k, so
    // the index shifts by one: origin 3, sign -1 and k = 0 give column 2.
    const int64_t fS = sx <= 0 ? 1 : 0;
    const int64_t fT = sy <= 0 ? 1 : 0;
    const int64_t column = (static_cast<int64_t>(k) + fS) * sx + g.mOriginS;
    const int64_t row = (static_cast<int64_t>(j) + fT) * sy + g.mOriginT;

    const bool sourceInside = k < q.mCountS && j < q.mCountT;
    const GridNode& source = sourceInside ? q.node(k, j) : q.mNodes.back();
    const bool targetInside = column >= 0 && row >= 0 && column < g.mCountS && row < g.mCountT;
    const GridCellRef target = targetInside
        ? GridCellRef(static_cast<uint32_t>(column), static_cast<uint32_t>(row), &g)
        : GridCellRef(g.mCountS - 1, g.mCountT - 1, &g);

    GridNode& t = target.node();
    t.mFace = source.mFace;
    target.setFaceBox(std::min(source.mFaceLo[0], source.mFaceHi[0]), std::max(source.mFaceLo[0], source.mFaceHi[0]),
                      std::min(source.mFaceLo[1], source.mFaceHi[1]), std::max(source.mFaceLo[1], source.mFaceHi[1]));
    // Counts the quadrants counter-clockwise from (1, 1). A source turn of 0 in quadrant (-1, 1)
    // becomes mod4(-1) = 3 in the merged grid.
    const int32_t quadrant = sx > 0 ? (sy > 0 ? 0 : 3) : (sy > 0 ? 1 : 2);
    // setFaceBox ordered the corners by the target's former turn, so they are sorted again before
    // the new one is applied.
    sortCorners(t);
    orderCorners(t, mod4(source.mTurn - quadrant));
    t.mTurn = source.mTurn;
    t.mAligned = source.mAligned;

    auto place = [&](uint32_t a, uint32_t b) {
        if (a >= q.mCountS || b >= q.mCountT) {
            return;
        }
        // Mirrors index and position together: with origin 3 and sign -1, a = 2 goes to column 1
        // and its S is negated.
        const int64_t c = g.mOriginS + sx * a;
        const int64_t r = g.mOriginT + sy * b;
        if (c < 0 || r < 0 || c >= g.mCountS || r >= g.mCountT) {
            return;
        }
        const GridNode& from = q.node(a, b);
        g.setNodePos(static_cast<uint32_t>(c), static_cast<uint32_t>(r),
                     {static_cast<double>(sx) * from.mS, static_cast<double>(sy) * from.mT});
    };
    place(k + 1, j + 1);
    if (k == 0 && j == 0 && sx > 0 && sy > 0) {
        place(k, j);
    }
    if (j == 0 && sx > 0) {
        place(k, j + 1);
    }
    if (k == 0 && sy > 0) {
        place(k + 1, j);
    }
}

double sideDistance(const ParamBox& box, int32_t direction)
{
    // The box -2..3 by -1..4 gives 4, 3, 1 and 2 for directions 0 to 3.
    switch (direction) {
    case 0: return box.tMax;
    case 1: return box.sMax;
    case 2: return std::fabs(box.tMin);
    case 3: return std::fabs(box.sMin);
    default: return 0.0;
    }
}

} // namespace cx4
