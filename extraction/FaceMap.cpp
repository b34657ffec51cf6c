/*
 * Holds the functions on one face as a grid of Bezier cells between s and t knot lines, each cell
 * listing terms of sixteen ordinates by vertex. Cells are numbered row by row with s running
 * fastest, and their number has to match the lines, so insertKnotLine splits cells as it adds a
 * line. Contributions enter through addBlendingFunction and addPiece, which make the cells on
 * first use; turning, scaling and renumbering then act on the whole map. A map without extent in s
 * or t takes no terms from them and just records the vertices in mVertices.
 */
#include "extraction/FaceMap.h"

#include "foundation/Exception.h"
#include "legacy/Corvex.h"

#include <algorithm>
#include <sstream>

namespace cx {

namespace {


// The blossom of l1(x) l2(x) l3(x), each l(x) = p + q x, at (x1, x2, x3): the mean over the
// orderings of the arguments.
double blossom3(const double (&l)[3][2], double x1, double x2, double x3)
{
    // Averaging makes the result independent of the order of the arguments; with three equal ones
    // it is the plain product.
    const double x[3] = {x1, x2, x3};
    static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    double sum = 0.0;
    for (const auto& o : kOrders)
        sum += (l[0][0] + l[0][1] * x[o[0]]) * (l[1][0] + l[1][1] * x[o[1]]) * (l[2][0] + l[2][1] * x[o[2]]);
    return sum / 6.0;
}

// The polar form, at (x1, x2, x3), of the basis function's piece on the third span [k2, k3]
// (a sum of three products of linear factors).
double thirdSpanBlossom(const double (&k)[5], double x1, double x2, double x3)
{
    // The span needs length, since d divides all three terms. For knots 0, 1, 2, 3, 4 and all
    // arguments 2 the products are 2, 2 and 0, each scale is 1/6, and the sum is 2/3, the peak of
    // the uniform cubic.
    const double d = k[3] - k[2];
    const double c0 = 1.0 / ((k[3] - k[0]) * (k[3] - k[1]) * d);
    const double c1 = 1.0 / ((k[3] - k[1]) * (k[4] - k[1]) * d);
    const double c2 = 1.0 / ((k[4] - k[1]) * (k[4] - k[2]) * d);
    const double a[3][2] = {{-k[0], 1.0}, {k[3], -1.0}, {k[3], -1.0}};
    const double b[3][2] = {{-k[1], 1.0}, {k[3], -1.0}, {k[4], -1.0}};
    const double c[3][2] = {{-k[2], 1.0}, {k[4], -1.0}, {k[4], -1.0}};
    return c0 * blossom3(a, x1, x2, x3) + c1 * blossom3(b, x1, x2, x3) + c2 * blossom3(c, x1, x2, x3);
}

std::string boxText(double s0, double s1, double t0, double t1)
{
    std::ostringstream text;
    text << "[" << s0 << ", " << s1 << "] x [" << t0 << ", " << t1 << "]";
    return text.str();
}

} // namespace

// Writes the four Bezier ordinates over [a, b] of the cubic basis function on the ascending knots
// k. No knot may lie strictly inside [a, b], because one polynomial piece is chosen for the whole
// interval; addBlendingFunction puts the knots in as lines first for that reason.
void blendingOrdinates(const double (&k)[5], double a, double b, double (&out)[4])
{
    // Coming first, this also guards the divisions below. With repeated end knots such as 0, 0, 1,
    // 2, 3 the test for the first span cannot pass after it, so k[1] - d is not zero there.
    if (b <= k[0] + KNOT_TOLERANCE || a >= k[4] - KNOT_TOLERANCE) {
        std::fill(out, out + 4, 0.0);
        return;
    }
    const bool first = b <= k[1] + KNOT_TOLERANCE;
    const bool last = !first && a >= k[3] - KNOT_TOLERANCE;
    // On an end span the function is a single scaled cube about the outer knot d. Knots 0 to 4
    // give 0, 0, 0, 1/6 over [0, 1]; over [3, 4] d is 4, scale is -1/6, and the ordinates are 1/6,
    // 0, 0, 0.
    if (first || last) {
        const double d = first ? k[0] : k[4];
        const double scale = 1.0 / ((k[1] - d) * (k[2] - d) * (k[3] - d));
        const double A = a - d, B = b - d;
        out[0] = A * A * A * scale;
        out[1] = A * A * B * scale;
        out[2] = A * B * B * scale;
        out[3] = B * B * B * scale;
    } else if (b <= k[2] + KNOT_TOLERANCE) {
        // The second span is the third of the mirrored knots, read at mirrored arguments.
        const double m[5] = {-k[4], -k[3], -k[2], -k[1], -k[0]};
        out[0] = thirdSpanBlossom(m, -a, -a, -a);
        out[1] = thirdSpanBlossom(m, -a, -a, -b);
        out[2] = thirdSpanBlossom(m, -a, -b, -b);
        out[3] = thirdSpanBlossom(m, -b, -b, -b);
    } else {
        // The ordinates are the polar form with a replaced by b one argument at a time. Knots 0 to
        // 4 over [2, 3] give 2/3, 2/3, 1/3, 1/6.
        out[0] = thirdSpanBlossom(k, a, a, a);
        out[1] = thirdSpanBlossom(k, a, a, b);
        out[2] = thirdSpanBlossom(k, a, b, b);
        out[3] = thirdSpanBlossom(k, b, b, b);
    }
    // Rounding residue becomes an exact zero, which exact comparisons with 0.0, as in
    // copyCornerFrom, depend on.
    for (double& o : out) {
        if (isZeroKnot(o))
            o = 0.0;
    }
}

FaceMap::FaceMap(uint32_t face, const Corvex& mesh)
    : mFace(face)
{
    // An invalid face leaves both line sets empty, so the map counts as degenerate.
    if (!mesh.isFaceValid(face))
        return;
    const ParamBox range = mesh.face(face).parameterRange(mesh);
    mSKnotLines.insert(0.0);
    mSKnotLines.insert(range.s1);
    mTKnotLines.insert(0.0);
    mTKnotLines.insert(range.t1);
}

FaceMap::FaceMap(const KnotGrid& grid)
    : mSKnotLines(grid.mSKnots)
    , mTKnotLines(grid.mTKnots)
{
    auto cells = std::make_shared<Cells>();
    if (!grid.mCellPatches.isNull())
        cells->assign(grid.mCellPatches->begin(), grid.mCellPatches->begin() + std::min<ptrdiff_t>(
                                                      grid.mCellCount, ptrdiff_t(grid.mCellPatches->size())));
    // A patch list shorter than the cell count is filled up with empty cells.
    cells->resize(static_cast<size_t>(std::max(grid.mCellCount, 0)));
    mCells = safe_ptr<Cells>(std::move(cells));
    // The vertex set is read back from the terms, so a vertex without a term is not in it.
    for (const BezierFace& cell : *mCells) {
        for (const CellTerm& term : cell)
            mVertices.insert(term.vertex);
    }
}

safe_ptr<FaceMap::Cells> FaceMap::resetToFace(const Corvex& mesh, uint32_t face)
{
    const ParamBox range = mesh.face(face).parameterRange(mesh);
    mSKnotLines = KnotSet(std::vector<double>{0.0, range.s1});
    mTKnotLines = KnotSet(std::vector<double>{0.0, range.t1});
    mCells = safe_ptr<Cells>(std::make_shared<Cells>(1));
    return mCells;
}

uint32_t FaceMap::cellCount() const { return intervalCount(mSKnotLines) * intervalCount(mTKnotLines); }

ParamBox FaceMap::cellBox(uint32_t n) const
{
    const uint32_t columns = intervalCount(mSKnotLines);
    if (columns == 0 || mTKnotLines.empty())
        return ParamBox(0.0, 0.0, 0.0, 0.0);
    // With 3 columns, cell 5 is column 2 of row 1. n must be below cellCount, or line j + 1 does
    // not exist.
    const uint32_t i = n % columns, j = n / columns;
    return ParamBox(mSKnotLines[i], mSKnotLines[i + 1], mTKnotLines[j], mTKnotLines[j + 1]);
}

ParamBox FaceMap::parameterRange() const
{
    if (mSKnotLines.size() < 2 || mTKnotLines.size() < 2)
        throw cxex("Face map has no parameter range, cannot retrieve it.", cxex::InvalidOperation);
    return ParamBox(mSKnotLines.front(), mSKnotLines.back(), mTKnotLines.front(), mTKnotLines.back());
}

bool FaceMap::isDegenerate() const
{
    const auto flat = [](const KnotSet& k) { return k.size() < 2 || approxEqual(k.front(), k.back()); };
    return flat(mSKnotLines) || flat(mTKnotLines);
}

// Touches the line set only and splits no cells, so it belongs before the cells are allocated, as
// does insertKnotValues. insertKnotLine serves a map that has cells.
bool FaceMap::insertKnot(int direction, double x) { return knots(direction).insertInside(x); }

void FaceMap::insertKnotValues(const std::vector<double>& sValues, const std::vector<double>& tValues)
{
    for (const double s : sValues)
        mSKnotLines.insertInside(s);
    for (const double t : tValues)
        mTKnotLines.insertInside(t);
}

// Does nothing once cells exist, so the first call settles the reserved capacity. The lines have
// to be in place by then, as they give the number of cells.
void FaceMap::allocateCells(uint32_t capacity)
{
    if (!mCells.isNull())
        return;
    if (capacity > BezierFace::MAX_TERMS)
        throw cxex("Face " + std::to_string(mFace) + " receives " + std::to_string(capacity) +
                       " contributions; a Bezier cell holds at most 255.",
                   cxex::InvalidOperation);
    auto cells = std::make_shared<Cells>(cellCount());
    for (BezierFace& cell : *cells)
        cell.reserveTerms(capacity);
    mCells = safe_ptr<Cells>(std::move(cells));
}

// Answers false, with nothing changed, for an x outside the range or already on a line.
bool FaceMap::insertKnotLine(double x, int direction)
{
    KnotSet& line = knots(direction);
    if (line.size() < 2 || x < line.front() || x > line.back() || line.find(x) < line.size())
        return false;
    if (mCells.isNull()) // no cells to split yet
        return line.insert(x).second;
    const uint32_t k = static_cast<uint32_t>(line.upperBound(x) - 1); // the crossed column or row
    const double a = line[k], b = line[k + 1];
    // The place of x within the crossed cell: x = 1 in [0, 4] gives 0.25, and both halves are cut
    // there.
    const double o = (x - a) / (b - a);
    const uint32_t columns = intervalCount(mSKnotLines), rows = intervalCount(mTKnotLines);
    const uint32_t newColumns = columns + (direction == 0 ? 1 : 0);
    auto cells = std::make_shared<Cells>(size_t{newColumns} * (rows + (direction == 0 ? 0 : 1)));
    {
        for (uint32_t j = 0; j < rows; ++j) {
            for (uint32_t i = 0; i < columns; ++i) {
                const BezierFace& old = (*mCells)[j * columns + i];
                const uint32_t at = direction == 0 ? i : j; // index along the direction
                // Cells past the new line move up by one. With 3 columns and 2 rows, a line
                // through column 1 makes 4 columns, and old cell 5 (row 1, column 2) lands at 1 *
                // 4 + 3 = 7.
                const auto place = [&](uint32_t shifted) {
                    return direction == 0 ? j * newColumns + shifted : shifted * newColumns + i;
                };
                if (at < k) {
                    (*cells)[place(at)] = old;
                } else if (at > k) {
                    (*cells)[place(at + 1)] = old;
                } else {
                    BezierFace before = old, after = old;
                    before.split(direction, o, 0);
                    after.split(direction, o, 1);
                    (*cells)[place(k)] = std::move(before);
                    (*cells)[place(k + 1)] = std::move(after);
                }
            }
        }
    }
    // Done last, since the bounds and counts above are read from the old lines.
    line.insert(x);
    mCells = safe_ptr<Cells>(std::move(cells));
    return true;
}

void FaceMap::addBlendingFunction(uint32_t vertex, const double (&sKnots)[5], const double (&tKnots)[5], double weight)
{
    // Knot lines first; a scan restarts after each insertion and ends when one adds nothing
    // (each insertion adds a line, and at most ten can go in).
    const auto inside = [](const KnotSet& k, double x) {
        return k.size() >= 2 && x > k.front() + KNOT_TOLERANCE && x < k.back() - KNOT_TOLERANCE && k.find(x) == k.size();
    };
    // Uses insertKnotLine so that cells holding earlier terms are split along with the lines.
    // Knots on a border or an existing line, within the tolerance, add nothing.
    for (bool inserted = true; inserted;) {
        inserted = false;
        for (int i = 0; i < 5 && !inserted; ++i) {
            if (inside(mSKnotLines, sKnots[i]))
                inserted = insertKnotLine(sKnots[i], 0);
            else if (inside(mTKnotLines, tKnots[i]))
                inserted = insertKnotLine(tKnots[i], 1);
        }
    }
    // Recorded before the degenerate case returns: such a map gets no term here, and
    // collectVertices answers from this set instead.
    mVertices.insert(vertex);
    if (isDegenerate())
        return;
    allocateCells(1);
    uint32_t j = 0;
    for (uint32_t row = 0; row + 1 < mTKnotLines.size(); ++row) {
        double T[4];
        blendingOrdinates(tKnots, mTKnotLines[row], mTKnotLines[row + 1], T);
        for (uint32_t column = 0; column + 1 < mSKnotLines.size(); ++column, ++j) {
            double S[4];
            blendingOrdinates(sKnots, mSKnotLines[column], mSKnotLines[column + 1], S);
            // c runs along s and r along t. Cells outside the function's support still get a term,
            // made of the zeros blendingOrdinates writes there.
            BezierGrid4::Grid block;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c)
                    block[4 * r + c] = S[c] * T[r] * weight;
            }
            (*mCells)[j].appendTerm(vertex, block);
        }
    }
}

void FaceMap::addPiece(uint32_t vertex, double s0, double s1, double t0, double t1, const BezierGrid4::Grid& piece)
{
    mVertices.insert(vertex);
    if (isDegenerate())
        return;
    // A value on no line is found at size(), which the test below turns into the exception. The
    // piece's ends must be lines; further lines between them are allowed and cut it up.
    const size_t n = mSKnotLines.find(s0), nEnd = mSKnotLines.find(s1);
    const size_t m = mTKnotLines.find(t0), mEnd = mTKnotLines.find(t1);
    if (n >= nEnd || nEnd >= mSKnotLines.size() || m >= mEnd || mEnd >= mTKnotLines.size())
        throw cxex("Face " + std::to_string(mFace) + ": the piece over " + boxText(s0, s1, t0, t1) +
                       " does not lie on its knot lines.",
                   cxex::InvalidOperation);
    allocateCells(1);
    const uint32_t columns = intervalCount(mSKnotLines);
    BezierGrid4 restS(vertex, piece);
    for (size_t i = n; i < nEnd; ++i) {
        BezierGrid4 column = restS;
        if (i + 1 < nEnd) {
            const double a = mSKnotLines[i];
            const double o = (mSKnotLines[i + 1] - a) / (s1 - a);
            splitBlock(column, 0, o, 0);
            splitBlock(restS, 0, o, 1);
        }
        // The same cutting in t, begun afresh for each column.
        BezierGrid4 restT = column;
        for (size_t j = m; j < mEnd; ++j) {
            BezierGrid4 block = restT;
            if (j + 1 < mEnd) {
                const double a = mTKnotLines[j];
                const double o = (mTKnotLines[j + 1] - a) / (t1 - a);
                splitBlock(block, 1, o, 0);
                splitBlock(restT, 1, o, 1);
            }
            (*mCells)[j * columns + i].appendTerm(vertex, block.grid);
        }
    }
}

void FaceMap::copyTo(FaceMap& other) const
{
    other.mSKnotLines = mSKnotLines;
    other.mTKnotLines = mTKnotLines;
    // The copy gets a cell vector of its own, sized by the lines. When this map has no cells yet,
    // the copy's are empty but no longer null, so a later allocateCells on it does nothing.
    auto cells = std::make_shared<Cells>(cellCount());
    if (!mCells.isNull())
        std::copy_n(mCells->begin(), std::min(cells->size(), mCells->size()), cells->begin());
    other.mCells = safe_ptr<Cells>(std::move(cells));
    if (&other != this)
        other.mVertices = mVertices;
}

// Code 1 is the half turn; 2 and 3 are the quarter turns, which exchange rows and columns. Without
// cells nothing happens, not even to the lines.
void FaceMap::turn(int code)
{
    if (code < 1 || code > 3 || mCells.isNull())
        return;
    const uint32_t cS = intervalCount(mSKnotLines), cT = intervalCount(mTKnotLines);
    const uint32_t rows = code == 1 ? cT : cS, columns = code == 1 ? cS : cT;
    auto cells = std::make_shared<Cells>(size_t{rows} * columns);
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < columns; ++j) {
            // For code 2 the new s is the old t run backwards and the new t is the old s: with 3
            // old columns and 2 rows, new cell 0 comes from (2 - 1 - 0) * 3 + 0 = 3. Code 3 runs
            // the old s backwards instead. The lines are mirrored and exchanged below to match.
            const uint32_t from = code == 1   ? (cT - 1 - i) * cS + (cS - 1 - j)
                                  : code == 2 ? (cT - 1 - j) * cS + i
                                              : j * cS + (cS - 1 - i);
            BezierFace& cell = (*cells)[i * columns + j];
            cell = (*mCells)[from];
            cell.rotate(code);
        }
    }
    mCells = safe_ptr<Cells>(std::move(cells));
    if (code == 1) {
        mSKnotLines.mirror();
        mTKnotLines.mirror();
    } else {
        mSKnotLines.swap(mTKnotLines);
        (code == 2 ? mSKnotLines : mTKnotLines).mirror();
    }
}

// Stretches the lines about 0 so that the last ones fall on a and b: 0, 1, 4 scaled to 2 become 0,
// 0.5, 2. The cells stay as they are, because Bezier ordinates depend on the place within a cell
// and each cell stretches as a whole. A last line at 0 allows no factor, so that set is left
// alone.
void FaceMap::scaleTo(double a, double b)
{
    const auto scale = [](KnotSet& knots, double to) {
        if (knots.empty() || knots.back() == to || knots.back() == 0.0)
            return;
        const double factor = to / knots.back();
        KnotSet scaled;
        for (const double v : knots)
            scaled.insert(factor * v);
        knots = scaled;
    };
    scale(mSKnotLines, a);
    scale(mTKnotLines, b);
}

// The map needs an entry for each vertex in mVertices, or at throws. The new numbers go into a
// second set so that each is changed once: 1 to 2 and 2 to 3 turn {1, 2} into {2, 3}.
void FaceMap::renumberVertices(const std::map<uint32_t, uint32_t>& map)
{
    if (!mCells.isNull()) {
        for (BezierFace& cell : *mCells)
            cell.remapVertices(map);
    }
    std::set<uint32_t> renamed;
    for (const uint32_t v : mVertices)
        renamed.insert(map.at(v));
    mVertices.swap(renamed);
}

// The table is indexed by the old number, so it must reach past the largest one in mVertices.
void FaceMap::renumberVertices(const std::vector<uint32_t>& table)
{
    if (!mCells.isNull()) {
        for (BezierFace& cell : *mCells)
            cell.renumberVertices(table);
    }
    std::set<uint32_t> renamed;
    for (const uint32_t v : mVertices)
        renamed.insert(table.at(v));
    mVertices.swap(renamed);
}

bool FaceMap::compactCells()
{
    bool changed = false;
    if (!mCells.isNull()) {
        // compact stands left of the || so that it still runs on the remaining cells after one has
        // changed.
        for (auto cell = mCells->rbegin(); cell != mCells->rend(); ++cell)
            changed = cell->compact() || changed;
    }
    return changed;
}

bool FaceMap::cornerTermIndex(const Corvex& mesh, uint32_t face, uint32_t cells, uint32_t columns, uint32_t vertex,
                              uint32_t& cell, uint32_t& coefficient)
{
    std::vector<uint32_t> corners;
    mesh.face(face).cornerVertices(corners, mesh);
    const auto at = std::find(corners.begin(), corners.end(), vertex);
    if (at == corners.end() || at - corners.begin() > 3 || cells == 0 || columns == 0)
        return false;
    // Ordinates are numbered 4 * row + column, so 0, 3, 15 and 12 are the corners of a block,
    // taken round the face. With 6 cells in 3 columns, the corners lie in cells 0, 2, 5 and 3.
    switch (at - corners.begin()) {
    case 0: cell = 0, coefficient = 0; break;
    case 1: cell = columns - 1, coefficient = 3; break;
    case 2: cell = cells - 1, coefficient = 15; break;
    default: cell = cells - columns, coefficient = 12; break;
    }
    return true;
}

// Carries the other face's values at a shared corner into this map. Only the ordinate at that
// corner is overwritten; the other fifteen of each term stay.
void FaceMap::copyCornerFrom(Corvex& mesh, uint32_t vertex, uint32_t otherFace, uint32_t thisFace)
{
    const KnotGrid& grid = mesh.face(otherFace).knotGrid();
    uint32_t b = 0, e = 0, l = 0, d = 0;
    if (!cornerTermIndex(mesh, otherFace, uint32_t(std::max(grid.mCellCount, 0)), uint32_t(std::max(grid.mColumns, 0)),
                         vertex, b, e) ||
        !cornerTermIndex(mesh, thisFace, cellCount(), intervalCount(mSKnotLines), vertex, l, d) || mCells.isNull())
        throw cxex("Vertex " + std::to_string(vertex) + " is no corner of both faces " + std::to_string(otherFace) +
                       " and " + std::to_string(thisFace) + ".",
                   cxex::InvalidOperation);
    const BezierFace* source = grid.patch(b);
    if (source == nullptr)
        return;
    BezierFace& target = (*mCells)[l];
    std::vector<uint32_t> missing;
    // A vertex needs a new term only if it has a value at the corner and the target lacks it.
    for (const CellTerm& term : *source) {
        if (term.grid[e] != 0.0 && !target.hasVertex(term.vertex) &&
            std::find(missing.begin(), missing.end(), term.vertex) == missing.end())
            missing.push_back(term.vertex);
    }
    // Room is made first, and only for the shortfall: 5 terms, 3 missing and a capacity of 6 ask
    // for 2 more. The added terms start at zero.
    target.growBy(static_cast<uint32_t>(std::max<int>(0, int(target.count) + int(missing.size()) - int(target.capacity))));
    for (const uint32_t v : missing)
        target.appendTerm(v, BezierGrid4::Grid{});
    // The source may hold several terms for one vertex, so they are summed. A target vertex that
    // the source lacks gets 0.
    for (CellTerm& mine : target) {
        double sum = 0.0;
        for (const CellTerm& term : *source) {
            if (term.vertex == mine.vertex)
                sum += term.grid[e];
        }
        mine.grid[d] = sum;
    }
}

void FaceMap::collectVertices(std::set<uint32_t>& out) const
{
    // With no extent there are no cells to read from, so the recorded vertices replace whatever
    // out held. Otherwise the vertices of the terms are added to out.
    if (isDegenerate()) {
        out = mVertices;
        return;
    }
    if (mCells.isNull())
        return;
    for (const BezierFace& cell : *mCells) {
        for (const CellTerm& term : cell)
            out.insert(term.vertex);
    }
}

KnotGrid makeKnotGrid(const FaceMap& map)
{
    return KnotGrid(std::vector<double>(map.mSKnotLines.begin(), map.mSKnotLines.end()),
                    std::vector<double>(map.mTKnotLines.begin(), map.mTKnotLines.end()), map.getDataRef());
}

} // namespace cx
