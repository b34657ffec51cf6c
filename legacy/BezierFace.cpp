/*
 * Stores a Bezier cell as terms, each a mesh vertex with 16 coefficients, and edits and evaluates
 * it in that form. A control point is the sum of the vertices' points weighted by their
 * coefficients, so splitting and rotating work on the coefficients alone and the mesh is needed
 * only for actual points. Room has to be made with reserveTerms or growBy before appendTerm can
 * add a term. Splitting may leave zero terms, which compact drops while it merges terms of the
 * same vertex.
 */
#include "legacy/BezierFace.h"

#include "foundation/Exception.h"
#include "legacy/Corvex.h"

#include <algorithm>
#include <set>

namespace cx {

namespace {

bool atZero(double x) { return isZeroKnot(x); }
bool atOne(double x) { return x == 1.0 || (x >= 0.9999999999 && x <= 1.0000000001); }

void addScaled(Vertex::Point& sum, double w, const Vertex::Point& p)
{
    sum.x += w * p.x;
    sum.y += w * p.y;
    sum.z += w * p.z;
    sum.w += w * p.w;
}

// The cubic Bernstein values at u, or the end basis beyond the cell.
std::array<double, 4> bernsteinOrEnd(double u)
{
    if (u > 1.0000000001)
        return {0.0, 0.0, 0.0, 1.0};
    if (u < -KNOT_TOLERANCE)
        return {1.0, 0.0, 0.0, 0.0};
    const double a = 1.0 - u;
    // At u = 0.5 these are 0.125, 0.375, 0.375 and 0.125; inside the cell the four sum to one.
    return {a * a * a, 3.0 * a * a * u, 3.0 * a * u * u, u * u * u};
}

} // namespace

// All four coordinates are blended alike and w is not divided out, so the result is still in the
// form of the control points.
Vertex::Point bezierCurvePoint(const Vertex::Point& p0, const Vertex::Point& p1, const Vertex::Point& p2,
                               const Vertex::Point& p3, double t)
{
    if (t == 1.0)
        return p3;
    const double a = 1.0 - t;
    const double b0 = a * a * a, b1 = 3.0 * a * a * t, b2 = 3.0 * a * t * t, b3 = t * t * t;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
            b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z, b0 * p0.w + b1 * p1.w + b2 * p2.w + b3 * p3.w};
}

BezierFace::BezierFace(const BezierFace& other)
    : reserved(other.reserved)
    , count(other.count)
    , capacity(other.capacity)
{
    // The copy gets the full capacity, not just the count, so it has the same room left for
    // appendTerm.
    if (capacity > 0) {
        mTerms = std::make_unique<CellTerm[]>(capacity);
        std::copy(other.begin(), other.end(), mTerms.get());
    }
}

BezierFace& BezierFace::operator=(const BezierFace& other)
{
    // A copy first: assigning a cell to itself keeps its terms.
    if (this != &other)
        *this = BezierFace(other);
    return *this;
}

// Discards the terms already held, even when the capacity stays the same; growBy is the way to
// keep them.
void BezierFace::reserveTerms(uint32_t capacityIn)
{
    // The limit is tested before the narrowing to 8 bits below, where 256 would turn into 0.
    if (capacityIn > MAX_TERMS)
        throw cxex("A Bezier cell holds at most 255 terms, " + std::to_string(capacityIn) + " were asked for.",
                   cxex::InvalidOperation);
    mTerms = capacityIn > 0 ? std::make_unique<CellTerm[]>(capacityIn) : nullptr;
    capacity = static_cast<uint8_t>(capacityIn);
    count = 0;
}

void BezierFace::growBy(uint32_t extra)
{
    if (extra == 0)
        return;
    BezierFace grown;
    // Room is counted from the terms in use: 3 terms and 2 extra give capacity 5. The sum is
    // 32-bit, so 250 + 10 is refused as 260 instead of wrapping to 4, and a refusal leaves this
    // cell untouched.
    grown.reserveTerms(uint32_t{count} + extra);
    std::copy(begin(), end(), grown.mTerms.get());
    grown.count = count;
    grown.reserved = reserved;
    *this = std::move(grown);
}

void BezierFace::appendTerm(uint32_t vertex, const BezierGrid4::Grid& coefficients)
{
    if (count >= capacity)
        throw cxex("A Bezier cell is full (" + std::to_string(capacity) + " terms); vertex " + std::to_string(vertex) +
                       " has no room.",
                   cxex::InvalidOperation);
    // No search for an existing term is made, so a vertex may have several; control points add
    // them up and compact merges them.
    mTerms[count] = CellTerm(vertex, coefficients);
    ++count;
}

const CellTerm* BezierFace::findTerm(uint32_t vertex) const
{
    const CellTerm* found = std::find_if(begin(), end(), [vertex](const CellTerm& t) { return t.vertex == vertex; });
    return found == end() ? nullptr : found;
}

void BezierFace::coefficientsOf(uint32_t vertex, BezierGrid4::Grid& out) const
{
    // A vertex without a term simply has zero influence, so the result is all zeros rather than an
    // error.
    out.fill(0.0);
    for (const CellTerm& term : *this) {
        if (term.vertex == vertex)
            out = term.grid;
    }
}

void BezierFace::remapVertices(const std::map<uint32_t, uint32_t>& map)
{
    // The map must hold each vertex of the cell: at throws std::out_of_range for a missing one,
    // with the earlier terms already renumbered.
    for (uint32_t i = 0; i < count; ++i)
        mTerms[i].vertex = map.at(mTerms[i].vertex);
}

void BezierFace::renumberVertices(const std::vector<uint32_t>& table)
{
    for (uint32_t i = 0; i < count; ++i)
        mTerms[i].vertex = table.at(mTerms[i].vertex);
}

void BezierFace::rotate(int code)
{
    for (uint32_t i = 0; i < count; ++i)
        mTerms[i].rotate(code);
}

void splitBlock(BezierGrid4& block, int direction, double x, int side)
{
    // The part asked for has no width, so nothing of the block remains. In the opposite case, such
    // as side 1 of a cut at 0, the part is the whole cell and the coefficients stay as they are.
    if ((atZero(x) && side == 0) || (atOne(x) && side == 1)) {
        block.grid.fill(0.0);
        return;
    }
    if (atZero(x) || atOne(x))
        return;
    const double a = 1.0 - x;
    // De Casteljau subdivision in matrix form, side 0 being the part below x and side 1 the part
    // above. At x = 0.5 the last row for side 0 is 0.125, 0.375, 0.375, 0.125, and the first row
    // for side 1 is the same, so both parts meet in one point.
    const BezierGrid4::Matrix m = side == 0 ? BezierGrid4::Matrix{1, 0, 0, 0, a, x, 0, 0, a * a, 2 * a * x, x * x, 0,
                                                                  a * a * a, 3 * a * a * x, 3 * a * x * x, x * x * x}
                                            : BezierGrid4::Matrix{a * a * a, 3 * a * a * x, 3 * a * x * x, x * x * x,
                                                                  0, a * a, 2 * a * x, x * x, 0, 0, a, x, 0, 0, 0, 1};
    // Along u the lines are the rows 4j..4j + 3, which applyMatrix's mode 1 mixes.
    block.applyMatrix(direction == 0 ? 1 : 0, m);
}

// The cut is linear in the coefficients, so cutting each term by itself cuts the whole surface.
void BezierFace::split(int direction, double x, int side)
{
    for (uint32_t i = 0; i < count; ++i)
        splitBlock(mTerms[i], direction, x, side);
}

bool BezierFace::compact()
{
    std::set<uint32_t> vertices;
    uint32_t live = 0;
    for (const CellTerm& term : *this) {
        if (!term.isZero()) {
            vertices.insert(term.vertex);
            ++live;
        }
    }
    // Both counts are needed: a zero term lowers the two of them, while a repeated vertex lowers
    // only the set. Four nonzero terms over three vertices give 4 and 3, so the list is rebuilt.
    if (live == count && vertices.size() == count)
        return false;
    auto merged = vertices.empty() ? nullptr : std::make_unique<CellTerm[]>(vertices.size());
    uint32_t n = 0;
    // The set runs in ascending order, so a rebuilt cell has its terms sorted by vertex; a cell
    // that needed no work keeps its order.
    for (const uint32_t v : vertices) {
        CellTerm& sum = merged[n++];
        sum.vertex = v;
        sum.grid.fill(0.0);
        for (const CellTerm& term : *this) {
            if (term.vertex == v) {
                for (int k = 0; k < 16; ++k)
                    sum.grid[k] += term.grid[k];
            }
        }
    }
    mTerms = std::move(merged);
    // No spare room is left, so another appendTerm needs growBy first.
    count = capacity = static_cast<uint8_t>(n);
    return true;
}

void BezierFace::controlPoints(const Corvex& mesh, std::array<Vertex::Point, 16>& out) const
{
    out.fill(Vertex::Point{0.0, 0.0, 0.0, 0.0});
    for (const CellTerm& term : *this)
        accumulateVertexPoints(term, out, mesh);
}

Vertex::Point BezierFace::controlPoint(const Corvex& mesh, uint32_t k) const
{
    Vertex::Point sum{0.0, 0.0, 0.0, 0.0};
    for (const CellTerm& term : *this) {
        // A deleted vertex contributes nothing, and a cell without terms gives zero in all four
        // coordinates.
        if (!mesh.isVertexDeleted(term.vertex))
            addScaled(sum, term.grid[k], mesh.vertex(term.vertex).mPoint);
    }
    return sum;
}

// Rows 0 and 1 are the sides u = 0 and u = 1, rows 2 and 3 the sides v = 0 and v = 1.
void BezierFace::boundaryCurve(const Corvex& mesh, uint32_t row, std::array<Vertex::Point, 4>& out) const
{
    for (uint32_t m = 0; m < 4; ++m)
        out[m] = controlPoint(mesh, kBoundaryIndices[row][m]);
}

Vertex::Point BezierFace::evaluate(const Corvex& mesh, double u, double v) const
{
    const int uEnd = atZero(u) ? 0 : atOne(u) ? 1 : -1;
    const int vEnd = atZero(v) ? 0 : atOne(v) ? 1 : -1;
    // The net runs along u in groups of four, so the corners are 0, 3, 12 and 15; u = 1 and v = 0
    // give 3.
    if (uEnd >= 0 && vEnd >= 0)
        return controlPoint(mesh, 3 * uEnd + 12 * vEnd);
    std::array<Vertex::Point, 4> side;
    if (uEnd >= 0 || vEnd >= 0) {
        // On a side only its own four control points count, so the inner ones are not computed.
        // For v = 1 this is row 3, evaluated along u.
        boundaryCurve(mesh, uEnd >= 0 ? uEnd : 2 + vEnd, side);
        return bezierCurvePoint(side[0], side[1], side[2], side[3], uEnd >= 0 ? v : u);
    }
    std::array<Vertex::Point, 16> net;
    controlPoints(mesh, net);
    // Each group of four collapses along u to one point, and the four results form the curve that
    // is evaluated along v.
    for (int j = 0; j < 4; ++j)
        side[j] = bezierCurvePoint(net[4 * j], net[4 * j + 1], net[4 * j + 2], net[4 * j + 3], u);
    return bezierCurvePoint(side[0], side[1], side[2], side[3], v);
}

void BezierFace::weightsAt(double u, double v, std::vector<VertexWeight>& out) const
{
    const std::array<double, 4> bu = bernsteinOrEnd(u);
    const std::array<double, 4> bv = bernsteinOrEnd(v);
    // Results are appended to what out already holds, one per term, so a vertex with two terms
    // appears twice and its weights have to be added.
    for (const CellTerm& term : *this)
        out.push_back({term.vertex, evaluateTensorBlock(term, bu, bv)});
}

Combination BezierFace::controlCombination(uint32_t k) const
{
    Combination combination;
    // Keeps vertices and coefficients apart where controlPoint sums them into a point; without a
    // mesh, deleted vertices are not filtered out.
    for (const CellTerm& term : *this)
        combination.addTerm(term.vertex, term.grid[k]);
    return combination;
}

void BezierFace::boundaryCombinations(uint32_t row, std::array<Combination, 4>& out) const
{
    for (uint32_t m = 0; m < 4; ++m)
        out[m] = controlCombination(kBoundaryIndices[row][m]);
}

} // namespace cx
