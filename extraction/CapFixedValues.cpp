// The cap weights fixed before the solve: along border edges from the vertex's cubic B-spline
// along the border, along reach edges from the weights the face across already has (C0, and C1
// where the zero steps allow), at concave corners from the C1 continuations across both edges,
// and 0 round the vertices far from the builder's vertex.
#include "extraction/CapBuilder.h"

#include "extraction/PatchAssembler.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"
#include "legacy/MeshWalker.h"

#include <cmath>

namespace cx {
namespace {

// A value that is not finite also leaves an earlier fixed value in place.
void set(CapBuilder::FixedValues& fixed, uint32_t id, double value)
{
    if (std::isfinite(value))
        fixed[id] = value;
}

// The value in force comes back, either the one already fixed or the new 0, so a caller can pin a
// point and read it in one step.
double pin(CapBuilder::FixedValues& fixed, uint32_t id) { return fixed.try_emplace(id, 0.0).first->second; }

// The four Bezier values of [0, 1] restricted to [u0, u1] by blossoming.
std::array<double, 4> restrictTo(const std::array<double, 4>& b, double u0, double u1)
{
    // For one u this gives the blossom values at (u, u, 0) and (u, u, 1); blending them with the
    // other end yields the mixed points. The values 0, 1, 2, 3 restricted to [0.5, 1] become 1.5,
    // 2, 2.5, 3.
    const auto half = [&](double u, double& x, double& y) {
        const double w = 1 - u;
        x = b[0] * w * w + 2 * b[1] * u * w + b[2] * u * u;
        y = b[1] * w * w + 2 * b[2] * u * w + b[3] * u * u;
    };
    double x0, y0, x1, y1;
    half(u0, x0, y0);
    half(u1, x1, y1);
    return {x0 * (1 - u0) + y0 * u0, x0 * (1 - u1) + y0 * u1, x1 * (1 - u0) + y1 * u0, x1 * (1 - u1) + y1 * u1};
}

// The knot length of the walker's step towards slot (2 behind, 0 ahead); -1 when none.
double stepBehindOrAhead(MeshWalker& walker, uint32_t slot)
{
    return walker.valid() && walker.onVertex() ? walker.stepLength(slot) : -1.0;
}

int prevSide(int d) { return (d + 3) % 4; }
int nextSide(int d) { return (d + 1) % 4; }

// The cell number at position i along side d of an A x B grid of cells.
uint32_t cellAlongSide(uint32_t a, uint32_t b, int d, uint32_t i)
{
    // The sides run round the grid, so 2 and 3 count backwards. On 3 x 2 cells side 1 gives 2, 5,
    // side 2 gives 5, 4, 3 and side 3 gives 3, 0.
    switch (d) {
    case 0:
        return i;
    case 1:
        return i * a + (a - 1);
    case 2:
        return (b - 1) * a + (a - 1 - i);
    default:
        return (b - 1 - i) * a;
    }
}

} // namespace

std::pair<double, double> CapBuilder::cornerIntervals(uint32_t face, int p, int q) const
{
    // Swapping the sides leaves one case to work out, p along t and q along s. The two must be
    // adjacent: with two even sides the call would recurse without end.
    if (p == 0 || p == 2) {
        const auto swapped = cornerIntervals(face, q, p);
        return {swapped.second, swapped.first};
    }
    const FaceMap& map = mAssembler->faceMapOf(face);
    const KnotSet& s = map.mSKnotLines;
    const KnotSet& t = map.mTKnotLines;
    // No interval exists here, and the zeros make fixConcaveCorner leave out a neighbour whose
    // crossing length is read from this result.
    if (s.size() < 2 || t.size() < 2)
        return {0.0, 0.0};
    // The interval touching the corner is the first or the last one, depending on the other side:
    // t knots 0, 1, 3 give 1 at side 0 and 2 at side 2.
    const double alongP = q == 0 ? t[1] - t[0] : t[t.size() - 1] - t[t.size() - 2];
    const double alongQ = p == 3 ? s[1] - s[0] : s[s.size() - 1] - s[s.size() - 2];
    return {alongP, alongQ};
}

// Walks the cells along one side and fixes the edge row from the given profile. With inner the
// next row in is fixed as well; otherwise that row stays with the solve and gets C1 equality rows
// at the knots instead.
void CapBuilder::fixEdge(uint32_t face, uint32_t edge, bool inner, FixedValues& fixed,
                         const std::function<EdgeValues(double, double, double)>& values)
{
    const int b = mMesh->face(face).edgeSide(edge);
    if (b > 3)
        return;
    const FaceMap& map = mAssembler->faceMapOf(face);
    const CapFaceGrid& grid = mAssembler->gridOf(face);
    const uint32_t cellsS = FaceMap::intervalCount(map.mSKnotLines);
    const uint32_t cellsT = FaceMap::intervalCount(map.mTKnotLines);
    const uint32_t count = b % 2 == 0 ? cellsS : cellsT;
    // Distance is measured from the side's start in the side's own direction, so on sides 2 and 3
    // it grows against the parameter.
    double from = 0.0;
    std::vector<double> extents;
    for (uint32_t i = 0; i < count; ++i) {
        const ParamBox box = map.cellBox(cellAlongSide(cellsS, cellsT, b, i));
        const double along = b % 2 == 0 ? box.s1 - box.s0 : box.t1 - box.t0;
        const double cross = b % 2 == 0 ? box.t1 - box.t0 : box.s1 - box.s0;
        const EdgeValues pairs = values(from, from + along, cross);
        // Neighbouring cells share a point: step 3 of one is step 0 of the next. A finite value
        // from the later cell therefore replaces the earlier one.
        for (int32_t j = 0; j < 4; ++j) {
            if (inner)
                set(fixed, uint32_t(grid.idAtFromSide(int32_t(i), 0, j, 1, b)), pairs[j][0]);
            set(fixed, uint32_t(grid.idAtFromSide(int32_t(i), 0, j, 0, b)), pairs[j][1]);
        }
        extents.push_back(along);
        from += along;
    }
    // With both rows fixed there is nothing left to tie together across the knots.
    if (inner)
        return;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        // The C1 condition says that the shared point divides its two neighbours in the ratio of
        // the interval lengths. Lengths 1 and 3 give v = 0.25 and the row -0.75, 1, -0.25, which
        // sums to 0. Two empty intervals would give 0 / 0, so they take the middle.
        const double v = extents[i] + extents[i + 1] == 0.0 ? 0.5 : extents[i] / (extents[i] + extents[i + 1]);
        addConstraintTerm(uint32_t(grid.idAtFromSide(int32_t(i), 0, 2, 1, b)), v - 1);
        addConstraintTerm(uint32_t(grid.idAtFromSide(int32_t(i), 0, 3, 1, b)), 1.0);
        addConstraintTerm(uint32_t(grid.idAtFromSide(int32_t(i + 1), 0, 1, 1, b)), -v);
        ++mConstraintRows;
    }
}

void CapBuilder::fixBorderEdge(uint32_t face, uint32_t edge, FixedValues& fixed)
{
    const Edge& record = mMesh->edge(edge);
    // The second row is taken from the border cubic only between two vertices of valence 4; with a
    // star at either end it is left to the solve.
    const bool inner = mAssembler->valenceOf(record.mVertex[0]) == 4 && mAssembler->valenceOf(record.mVertex[1]) == 4;
    fixEdge(face, edge, inner, fixed,
            [&](double from, double to, double) { return borderEdgeProfile(face, edge, from, to); });
}

void CapBuilder::fixReachEdge(uint32_t face, uint32_t edge, uint32_t across, FixedValues& fixed)
{
    const uint32_t partner = mAssembler->partner(edge);
    // The profile is read in the frame of the face across, hence the partner edge. With two or
    // more zero runs only the edge row is taken over, so the join is C0 there.
    fixEdge(face, edge, mAssembler->zeroRuns(edge) < 2, fixed, [&](double from, double to, double cross) {
        return neighbourEdgeValues(across, partner, from, to, cross);
    });
}

// Evaluates the vertex's cubic along two mesh rows and cuts out the stretch from..to. The row
// through the edge itself supplies the inner values, and the row one step across supplies the edge
// values.
CapBuilder::EdgeValues CapBuilder::borderEdgeProfile(uint32_t face, uint32_t edge, double from, double to) const
{
    const Corvex& mesh = *mMesh;
    EdgeValues out{};
    AroundFaceIterator it(face, mesh);
    while (!it.done() && it.nextEdge() != edge)
        it.advance();
    const uint32_t v0 = it.vertex();
    uint32_t v1 = NO_VERTEX, l1 = NO_EDGE;
    if (isRealVertex(v0) && mesh.isVertexValid(v0)) {
        MeshWalker across(mesh, v0, edge, 3, 0);
        across.advance();
        if (across.valid()) {
            v1 = across.currentVertex();
            l1 = across.compassEdge(3);
        }
    }
    const std::pair<uint32_t, uint32_t> rows[2] = {{v0, edge}, {v1, l1}};
    for (int r = 0; r < 2; ++r) {
        const auto [vertex, rowEdge] = rows[r];
        if (!isRealVertex(vertex) || !mesh.isVertexValid(vertex) || rowEdge == NO_EDGE)
            continue; // no row: its values stay 0
        // The walk goes back one vertex and turns round, so the four vertices read are the one
        // before the edge, its two ends and the one after it. d[k] is the knot length behind
        // vertex k, which makes d[2] the length of the edge.
        MeshWalker start(mesh, vertex, rowEdge, 2, 1);
        start.advance();
        MeshWalker w = start.turned(2);
        repointWalker(w);
        double d[5];
        double c[4];
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            d[k] = stepBehindOrAhead(w, 2);
            c[k] = w.valid() && w.currentVertex() == mVertex ? 1.0 : 0.0;
            any = any || c[k] != 0.0;
            if (k < 3)
                w.advance();
        }
        d[4] = stepBehindOrAhead(w, 0);
        // The builder's vertex is none of the four, so its weight along this row is 0.
        if (!any)
            continue;
        // Knot insertion turns the B-spline coefficients into Bezier values. With equal lengths
        // and the vertex at c[1] the results are p0 = 2/3, p1 = 2/3, p2 = 1/3 and p3 = 1/6. q and
        // rr are the inner points of the neighbouring spans, needed just for the two end values.
        const double p1 = (c[1] * (d[2] + d[3]) + c[2] * d[1]) / (d[1] + d[2] + d[3]);
        const double p2 = (c[1] * d[3] + c[2] * (d[1] + d[2])) / (d[1] + d[2] + d[3]);
        const double q = (c[1] * (d[0] + d[1]) + c[0] * d[2]) / (d[0] + d[1] + d[2]);
        const double p0 = (d[1] * p1 + d[2] * q) / (d[1] + d[2]);
        const double rr = (c[2] * (d[3] + d[4]) + c[3] * d[2]) / (d[2] + d[3] + d[4]);
        const double p3 = (d[3] * p2 + d[2] * rr) / (d[2] + d[3]);
        // The profile covers the whole edge while a cell may cover part of it: from 1 to 2 on an
        // edge of length 4 is the stretch [0.25, 0.5].
        const std::array<double, 4> restricted = restrictTo({p0, p1, p2, p3}, from / d[2], to / d[2]);
        for (int j = 0; j < 4; ++j)
            out[j][r] = restricted[j];
    }
    return out;
}

// Reads the vertex's weights from the cells across the edge and continues them into this face: the
// edge row is copied for C0, and the inner row is extrapolated for C1. The results run in this
// face's direction along the edge.
CapBuilder::EdgeValues CapBuilder::neighbourEdgeValues(uint32_t across, uint32_t edge, double from, double to,
                                                       double cross) const
{
    EdgeValues out{};
    const Face& face = mMesh->face(across);
    const int so = face.edgeSide(edge);
    const safe_ptr<KnotGrid>& handle = face.knotGridHandle();
    // Without a matching side or cells the profile is all zeros, and fixEdge fixes those zeros
    // like other values.
    if (so > 3 || handle.isNull() || handle->mCellCount <= 0)
        return out;
    const KnotGrid& grid = *handle;
    const KnotSet& along = so % 2 == 0 ? grid.mSKnots : grid.mTKnots;
    const KnotSet& acrossKnots = so % 2 == 0 ? grid.mTKnots : grid.mSKnots;
    const uint32_t intervals = FaceMap::intervalCount(along);
    const double last = along[along.size() - 1];
    // The two faces run along the shared edge in opposite directions. Sides 0 and 1 follow the
    // parameter, so there the distance counts from the far end: from 1 to 2 of 4 becomes [2, 3].
    // Sides 2 and 3 already run against it and need no change.
    const double lo = so <= 1 ? last - to : from;
    const double hi = so <= 1 ? last - from : to;
    uint32_t i0 = intervals - 1, i1 = intervals - 1;
    double k0 = 0.0, k1 = last;
    for (uint32_t i = 0; i < intervals; ++i) {
        // Empty intervals are skipped. A start lying on a knot belongs to the interval after it,
        // an end on a knot to the one before it: with knots 0, 1, 1, 3 a start at 1 gives interval
        // 2 and an end at 1 gives interval 0.
        if (along[i + 1] - along[i] > 1e-10 && along[i] <= lo + 1e-10 && lo + 1e-10 < along[i + 1]) {
            i0 = i;
            k0 = along[i];
            break;
        }
    }
    for (uint32_t i = 0; i < intervals; ++i) {
        if (along[i + 1] - along[i] > 1e-10 && along[i] < hi - 1e-10 && hi - 1e-10 <= along[i + 1]) {
            i1 = i;
            k1 = along[i + 1];
            break;
        }
    }
    const double span = k1 - k0;
    const uint32_t acrossCount = FaceMap::intervalCount(acrossKnots);
    // The cells touching the edge are in the first row or column for sides 0 and 3, and in the
    // last for sides 1 and 2.
    const uint32_t acrossIndex = (so == 0 || so == 3) ? 0 : acrossCount - 1;
    const double ho = acrossKnots[acrossIndex + 1] - acrossKnots[acrossIndex];
    const uint32_t columns = FaceMap::intervalCount(grid.mSKnots);
    const auto cellOf = [&](uint32_t i) { return so % 2 == 0 ? acrossIndex * columns + i : i * columns + acrossIndex; };
    const auto lengthOf = [&](uint32_t i) { return along[i + 1] - along[i]; };
    // A cell that is not there leaves its block at zero.
    BezierGrid4::Grid es{}, ee{};
    if (const BezierFace* cell = grid.patch(cellOf(i0)))
        cell->coefficientsOf(mVertex, es);
    if (const BezierFace* cell = grid.patch(cellOf(i1)))
        cell->coefficientsOf(mVertex, ee);
    // Per side: P0, H0, Q0, R0 from one end cell, P3, H3, Q3, R3 from the other.
    static constexpr int kPick[4][8] = {{3, 2, 7, 6, 0, 1, 4, 5},
                                        {15, 11, 14, 10, 3, 7, 2, 6},
                                        {12, 13, 8, 9, 15, 14, 11, 10},
                                        {0, 4, 1, 5, 12, 8, 13, 9}};
    // On sides 2 and 3 this face's direction agrees with the parameter, so the low cell supplies
    // the first end; on sides 0 and 1 the high cell does.
    const bool startFirst = so >= 2;
    const BezierGrid4::Grid& first = startFirst ? es : ee;
    const BezierGrid4::Grid& second = startFirst ? ee : es;
    const double len0 = lengthOf(startFirst ? i0 : i1);
    const double len3 = lengthOf(startFirst ? i1 : i0);
    const int* pick = kPick[so];
    const double p0 = first[pick[0]], h0 = first[pick[1]], q0 = first[pick[2]], r0 = first[pick[3]];
    const double p3 = second[pick[4]], h3 = second[pick[5]], q3 = second[pick[6]], r3 = second[pick[7]];
    // One cubic is laid over the whole span. An end difference belongs to a cell of length len0 or
    // len3 and is stretched to the span to keep the same derivative: half the span doubles it.
    std::array<double, 4> e = {p0, p0 + (h0 - p0) * span / len0, p3 + (h3 - p3) * span / len3, p3};
    const double s = cross / ho;
    // The inner row mirrors the neighbour's inner row through the edge, scaled by the ratio of
    // depths. An edge weight of 0.5, an inner one of 0.3, depth 1 here and 2 there give 0.5 + 0.2
    // * 0.5 = 0.6.
    std::array<double, 4> m = {e[0] + (e[0] - q0) * s, e[1] + (e[1] - (q0 + (r0 - q0) * span / len0)) * s,
                               e[2] + (e[2] - (q3 + (r3 - q3) * span / len3)) * s, e[3] + (e[3] - q3) * s};
    // An exact fit skips the restriction and so its rounding.
    if (!(lo == k0 && hi == k1)) {
        const double u0 = (lo - k0) / span, u1 = (hi - k0) / span;
        if (so >= 2) {
            e = restrictTo(e, u0, u1);
            m = restrictTo(m, u0, u1);
        } else {
            // These values run against the parameter that u0 and u1 refer to, so they are turned
            // round for the cut and back afterwards.
            const auto reversed = [&](const std::array<double, 4>& b) {
                const std::array<double, 4> r = restrictTo({b[3], b[2], b[1], b[0]}, u0, u1);
                return std::array<double, 4>{r[3], r[2], r[1], r[0]};
            };
            e = reversed(e);
            m = reversed(m);
        }
    }
    for (int j = 0; j < 4; ++j)
        out[j] = {m[j], e[j]};
    return out;
}

// Fixes the point one step in from both edges at a corner where c and w lie in the region but the
// face opposite does not. The weights of c continued across e0 and those of w across e1 each
// predict it, and with both at hand the mean is taken.
void CapBuilder::fixConcaveCorner(uint32_t f, uint32_t c, uint32_t w, uint32_t e0, uint32_t e1, FixedValues& fixed)
{
    const int sF = mMesh->face(f).edgeSide(e0);
    const int sC = mMesh->face(c).edgeSide(e0);
    const int sW = mMesh->face(w).edgeSide(e1);
    if (sF > 3 || sC > 3 || sW > 3)
        return;
    const double h0 = cornerIntervals(f, sF, prevSide(sF)).first;
    const double hC = cornerIntervals(c, sC, nextSide(sC)).second;
    const auto [hW, h1] = cornerIntervals(w, prevSide(sW), sW);
    // The continuation divides by the neighbour's depth, so a neighbour of practically no depth is
    // left out.
    const bool useC = hC > 1e-10 || hC < -1e-10;
    const bool useW = hW > 1e-10 || hW < -1e-10;
    if (!useC && !useW)
        return;
    const auto point = [&](uint32_t face, int side, int32_t a, int32_t k) {
        return uint32_t(mAssembler->gridOf(face).idAtFromSide(0, 0, a, k, side));
    };
    const uint32_t p = point(f, sF, 1, 1);
    double value = 0.0;
    if (useC) {
        // The corner starts side sF in f but ends side sC in c, so c is addressed from its next
        // side. Points not fixed yet are pinned to 0 here, which fixes them for the solve as well.
        const double c11 = pin(fixed, point(c, nextSide(sC), 1, 1));
        const double f10 = pin(fixed, point(f, sF, 1, 0));
        // This is f10 + (f10 - c11) * h1 / hC: with h1 = 1, hC = 2, f10 = 0.4 and c11 = 0.2 it
        // gives 0.5. The factor 2 halves it when w contributes the other half.
        value += ((h1 + hC) * f10 - h1 * c11) / (useW ? 2 * hC : hC);
    }
    if (useW) {
        const double f01 = pin(fixed, point(f, sF, 0, 1));
        const double w11 = pin(fixed, point(w, sW, 1, 1));
        value += ((hW + h0) * f01 - h0 * w11) / (useC ? 2 * hW : hW);
    }
    // Unlike set, a result that is not finite also removes an earlier value, so the point is free
    // for the solve.
    if (std::isfinite(value))
        fixed[p] = value;
    else
        fixed.erase(p);
}

void CapBuilder::pinFarCorner(uint32_t face, uint32_t vertex, FixedValues& fixed)
{
    AroundFaceIterator it(face, *mMesh);
    while (!it.done() && it.vertex() != vertex)
        it.advance();
    if (it.done())
        return;
    const int d = it.isTJunction() ? it.sideDirection() : (it.sideDirection() + 1) % 4;
    const CapFaceGrid& grid = mAssembler->gridOf(face);
    // The corner point, its neighbour along either side and the diagonal one are pinned; values
    // fixed before stay.
    for (const auto& [a, k] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
        pin(fixed, uint32_t(grid.idAtFromSide(0, 0, a, k, d)));
}

// The order matters: edges are fixed first, then the concave corners, which read edge values
// through pin, and the far corners last, where pins can fill only what is still open.
void CapBuilder::collectFixedValues(FixedValues& fixed)
{
    const Corvex& mesh = *mMesh;
    // A face across that has no cells (a virtual face, never extracted) is no face.
    const auto faceAcross = [&](uint32_t f, uint32_t e) {
        const uint32_t o = mAssembler->faceAcrossPartner(f, e);
        // A face of the region is returned without a look at its grid, since cells are asked only
        // of faces outside it.
        if (o == NO_FACE || mFaces.count(o) != 0)
            return o;
        const safe_ptr<KnotGrid>& grid = mesh.face(o).knotGridHandle();
        return grid.isNull() || grid->mCellCount <= 0 ? NO_FACE : o;
    };
    for (const uint32_t f : mFaces) {
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            // An edge to the virtual ring lies inside the surface (the ring stands for the
            // border reflected): no border cubic holds there, and the ring is never extracted,
            // so the edge stays free and the default patch's reflections lead the fit.
            const uint32_t beyond = mesh.edge(it.nextEdge()).otherFace(f);
            if (mesh.isFaceValid(beyond) && mesh.face(beyond).isVirtual())
                continue;
            // Nor across a face of zero width (a row or column of zero width at the border): the
            // region's walks step over it to the ring and find no face, but the surface goes on
            // there through the border rows on both sides of the strip, not the one row a border
            // cubic reads (the caps missed by up to 1/2); the fit leads the edge, as at the ring.
            const bool strip = mesh.isFaceValid(beyond) && mesh.face(beyond).isDegenerate(mesh);
            if (faceAcross(f, it.nextEdge()) == NO_FACE && !strip)
                fixBorderEdge(f, it.nextEdge(), fixed);
        }
        // Reach edges follow the border edges of the same face, so at a point they share the
        // finite weight from the face across wins.
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t o = faceAcross(f, it.nextEdge());
            if (o != NO_FACE && mFaces.count(o) == 0)
                fixReachEdge(f, it.nextEdge(), o, fixed);
        }
    }
    for (const uint32_t f : mFaces) {
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t d = it.vertex();
            if (!isRealVertex(d) || !mesh.isVertexValid(d) || mAssembler->valenceOf(d) != 4)
                continue;
            // With the ring begun at f, edges 0 and 1 bound f at this corner: c lies across edge
            // 0, w across edge 1, and b is opposite.
            const AroundVertexIterator ring(d, mesh, f);
            if (!ring.valid() || ring.valence() == 0)
                continue;
            const uint32_t w = ring.faceAt(1), b = ring.faceAt(2), c = ring.faceAt(3);
            // A face of the virtual ring beyond the corner continues the surface: the corner is
            // no concave one, and pinning its neighbours would pull the caps to 0 there.
            const bool ringBeyond = mesh.isFaceValid(b) && mesh.face(b).isVirtual();
            if (mFaces.count(b) == 0 && !ringBeyond && mFaces.count(c) != 0 && mFaces.count(w) != 0)
                fixConcaveCorner(f, c, w, ring.edgeAt(0), ring.edgeAt(1), fixed);
        }
    }
    if (!mPinFarCorners)
        return;
    // Near vertices are those on the faces round the builder's vertex. Region faces outside that
    // ring get a pin at their other vertices, so a face sharing one full edge with the ring keeps
    // its weights free at the two shared vertices.
    std::set<uint32_t> nearFaces, nearVertices;
    if (isRealVertex(mVertex) && mesh.isVertexValid(mVertex)) {
        const AroundVertexIterator ring(mVertex, mesh);
        for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
            if (ring.faceAt(int32_t(k)) != NO_FACE)
                nearFaces.insert(ring.faceAt(int32_t(k)));
        }
    }
    for (const uint32_t f : nearFaces) {
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance())
            nearVertices.insert(it.vertex());
    }
    for (const uint32_t c : mFaces) {
        if (nearFaces.count(c) != 0)
            continue;
        for (AroundFaceIterator it(c, mesh); !it.done(); it.advance()) {
            if (nearVertices.count(it.vertex()) == 0)
                pinFarCorner(c, it.vertex(), fixed);
        }
    }
}

} // namespace cx
