/*
 * Maps between parameter values, knot intervals and numbered cells of a grid spanned by two knot
 * sets. Cells are numbered row by row with s running fastest, and the patch list is indexed by the
 * same number. Lookups, sample points and the cells along a side all rest on that numbering.
 */
#include "legacy/KnotGrid.h"

#include "legacy/ParamPointSet.h"

namespace cx {

KnotGrid::KnotGrid(const std::vector<double>& sKnots, const std::vector<double>& tKnots, safe_ptr<Patches> patches)
    : mCellPatches(std::move(patches))
    , mSKnots(sKnots)
    , mTKnots(tKnots)
{
    // An axis has one interval fewer than knots: four s knots and three t knots give 3 columns and
    // 6 cells. An empty set is caught first, as its size minus one would wrap.
    mColumns = mSKnots.empty() ? 0 : static_cast<int32_t>(mSKnots.size() - 1);
    mCellCount = mSKnots.empty() || mTKnots.empty() ? 0 : mColumns * static_cast<int32_t>(mTKnots.size() - 1);
}

ParamBox KnotGrid::cell(uint32_t n) const
{
    if (mColumns <= 0 || n >= static_cast<uint32_t>(mCellCount))
        return ParamBox(0.0, 0.0, 0.0, 0.0);
    // In a grid of 3 columns, cell 4 is column 1 of row 1.
    const uint32_t i = n % static_cast<uint32_t>(mColumns);
    const uint32_t j = n / static_cast<uint32_t>(mColumns);
    return ParamBox(mSKnots[i], mSKnots[i + 1], mTKnots[j], mTKnots[j + 1]);
}

namespace {

// The interval of a knot set holding x: the first knot clearly above x, moved to the second
// knot when it is the first and to the last when there is none, minus one.
uint32_t intervalOf(const KnotSet& knots, double x)
{
    // With knots 0, 1, 2, 3 the value 1 falls in interval 1, the one that starts there, while 3
    // falls in interval 2 and -1 in interval 0. At least two knots are needed, or the result would
    // wrap.
    size_t above = knots.upperBound(x);
    if (above == 0)
        above = 1;
    if (above >= knots.size())
        above = knots.size() - 1;
    return static_cast<uint32_t>(above - 1);
}

} // namespace

// The inverse of cell. Values outside the grid go to the nearest border cell, and an empty grid
// also answers 0.
uint32_t KnotGrid::cellAt(double s, double t) const
{
    if (mCellCount <= 0)
        return 0;
    return intervalOf(mTKnots, t) * static_cast<uint32_t>(mColumns) + intervalOf(mSKnots, s);
}

const BezierFace* KnotGrid::patch(uint32_t n) const
{
    // The pointer leads into the shared list and holds only while that list is unchanged.
    if (mCellPatches.isNull() || n >= mCellPatches->size())
        return nullptr;
    return &(*mCellPatches)[n];
}

void KnotGrid::collectVertices(std::set<uint32_t>& vertices) const
{
    if (mCellPatches.isNull())
        return;
    for (const BezierFace& face : *mCellPatches) {
        for (const CellTerm& term : face)
            vertices.insert(term.vertex);
    }
}

namespace {

// The sample values of one axis: thirds over chosen intervals, the knots elsewhere, each
// interior knot once.
std::vector<double> samplesOf(const KnotSet& knots, const std::set<uint32_t>& chosen)
{
    std::vector<double> values;
    for (uint32_t i = 0; i + 1 < knots.size(); ++i) {
        const double a = knots[i];
        const double width = knots[i + 1] - a;
        const int steps = chosen.count(i) != 0 ? 3 : 1;
        // Later intervals skip their first knot, which the one before has already added. Knots 0,
        // 3, 6 with interval 0 chosen give 0, 1, 2, 3, 6.
        for (int k = i == 0 ? 0 : 1; k <= steps; ++k)
            values.push_back(a + width * k / steps);
    }
    return values;
}

} // namespace

void KnotGrid::collectSamples(uint32_t f, const std::set<uint32_t>& sIntervals, const std::set<uint32_t>& tIntervals,
                              ParamPointSet& points, int choice) const
{
    if (mSKnots.empty() || mTKnots.empty())
        return;
    const std::vector<double> s = samplesOf(mSKnots, sIntervals);
    const std::vector<double> t = samplesOf(mTKnots, tIntervals);
    for (const double tv : t) {
        for (const double sv : s) {
            points.addPoint({sv, tv, f, 0}, choice);
        }
    }
}

void KnotGrid::cellsAlongSide(std::vector<uint32_t>& cells, std::vector<double>& knots, int side, double from,
                              double to) const
{
    // Both lists are emptied first, so each early return leaves them empty. Otherwise knots gets
    // one entry more than the range has intervals.
    cells.clear();
    knots.clear();
    if (approxEqual(from, to) || mCellCount <= 0 || side < 0 || side > 3)
        return;
    const bool alongS = side == 0 || side == 2;
    const KnotSet& line = alongS ? mSKnots : mTKnots;
    const size_t a = line.find(from);
    const size_t b = line.find(to);
    if (a >= line.size() || b >= line.size() || b < a)
        return;
    knots.assign(line.begin() + static_cast<std::ptrdiff_t>(a), line.begin() + static_cast<std::ptrdiff_t>(b) + 1);
    const auto columns = static_cast<uint32_t>(mColumns);
    // Sides 0 and 2 are the first and last row, sides 3 and 1 the first and last column. With 3
    // columns and 2 rows, the whole of side 2 starts at (3 - 2) * 3 and gives cells 3, 4, 5, while
    // side 1 starts at 2 and steps by 3 to give 2, 5.
    uint32_t first = 0;
    uint32_t step = 1;
    switch (side) {
    case 0: first = static_cast<uint32_t>(a); break;
    case 2: first = static_cast<uint32_t>(a + (mTKnots.size() - 2) * columns); break;
    case 3: first = static_cast<uint32_t>(a * columns), step = columns; break;
    default: first = static_cast<uint32_t>(a * columns + (mSKnots.size() - 2)), step = columns; break;
    }
    for (size_t k = 0; k < b - a; ++k) {
        const uint64_t cell = first + uint64_t{step} * k;
        if (cell >= static_cast<uint64_t>(mCellCount))
            break;
        cells.push_back(static_cast<uint32_t>(cell));
    }
}

void KnotGrid::swapKnots(KnotSet& sKnots, KnotSet& tKnots)
{
    // The caller's sets receive the old knots. The column and cell counts are not touched, so cell
    // numbers go on assuming the same numbers of knots.
    mSKnots.swap(sKnots);
    mTKnots.swap(tKnots);
}

void KnotGrid::clear()
{
    mSKnots.clear();
    mTKnots.clear();
    mCellPatches.release();
}

} // namespace cx
