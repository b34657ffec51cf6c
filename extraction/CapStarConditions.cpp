// The cap rows round stars (G1 across each spoke at its star end, C1 and C2 along it over two
// cells, a quadratic second piece) and the least-squares rows that keep the shape of a face's
// previous weights.
#include "extraction/CapBuilder.h"

#include "extraction/PatchAssembler.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"

#include <cmath>
#include <numbers>

namespace cx {

// Writes two kinds of rows for the cap solve, with the control point numbers of the faces' grids
// as unknowns, so the grids must be numbered first. The star rows are constraints tying the two
// faces beside a spoke near its star end; the reference rows are weighted objective terms that
// hold differences between neighbouring points close to those of the face's present knot grid. In
// each star row the coefficients sum to zero, so a constant function meets them all.
void CapBuilder::addStarConditions(const std::vector<uint32_t>& interiorEdges)
{
    const Corvex& mesh = *mMesh;
    for (const uint32_t l : interiorEdges) {
        uint32_t t = NO_FACE, u = NO_FACE;
        facesBeside(l, t, u);
        if (mAssembler->zeroRuns(l) > 1 || mFaces.count(t) == 0 || mFaces.count(u) == 0)
            continue;
        // The face across may know the spoke by its partner edge and the star by another vertex,
        // so the star end is matched by root. If none matches, zU stays NO_VERTEX and the walk
        // round u finds no corner.
        const uint32_t o = mAssembler->partner(l);
        for (const uint32_t z : mesh.edge(l).mVertex) {
            const int32_t n = mAssembler->valenceOf(z);
            if (n == 4 || !isRealVertex(z) || !mesh.isVertexValid(z))
                continue;
            const uint32_t r = mAssembler->mVertexRoot[z];
            uint32_t zU = NO_VERTEX;
            for (const uint32_t end : mesh.edge(o).mVertex) {
                if (isRealVertex(end) && end < mAssembler->mVertexRoot.size() && mAssembler->mVertexRoot[end] == r) {
                    zU = end;
                    break;
                }
            }
            // The sides at the corner: the one the walk arrives on, and the next one.
            const auto sidesAt = [&](uint32_t face, uint32_t vertex, int& cur, int& next, uint32_t& arriving) {
                AroundFaceIterator it(face, mesh);
                while (!it.done() && it.vertex() != vertex)
                    it.advance();
                cur = it.sideDirection();
                next = it.done() || it.isTJunction() ? cur : (cur + 1) % 4;
                arriving = it.done() ? NO_EDGE : it.edge();
                return !it.done();
            };
            int curT = 0, nextT = 0, curU = 0, nextU = 0;
            uint32_t arrivingT = NO_EDGE, arrivingU = NO_EDGE;
            if (!sidesAt(t, z, curT, nextT, arrivingT) || !sidesAt(u, zU, curU, nextU, arrivingU))
                continue; // a star end not on its face: no rows to tie
            // The face whose walk arrives along l becomes f1, and the other, which leaves the star
            // along the spoke, becomes f2. This fixes the orientation, so the rows below need only
            // one form.
            const bool intoT = arrivingT == l;
            const uint32_t f1 = intoT ? t : u, f2 = intoT ? u : t;
            const int p1 = intoT ? nextT : nextU, q1 = intoT ? curT : curU;
            const int p2 = intoT ? nextU : nextT, q2 = intoT ? curU : curT;
            const double a = cornerIntervals(f1, p1, q1).first;
            const auto [b, c] = cornerIntervals(f2, p2, q2);
            // Dividing by the smallest interval makes the rows independent of the parameter scale:
            // 0.5, 0.25 and 0.5 become 2, 1 and 2.
            double m = (a <= c || std::isnan(a) || std::isnan(c)) ? a : c;
            if (m > b)
                m = b;
            // A corner cell of no size gives no tangent to tie: no rows rather than NaN ones.
            if (!(m != 0.0) || !std::isfinite(m))
                continue;
            const double an = a / m, bn = b / m, cn = c / m;
            // With equal intervals, valence 3 gives omega = 1 and valence 5 about -0.618. The
            // ring's valence is used here, which for joined stars differs from the vertex's own.
            const double omega =
                -2.0 * std::cos(2.0 * std::numbers::pi / double(mAssembler->tangentValence(z))) * an * cn / bn;
            const double pi3 = omega / 3.0;
            const CapFaceGrid& g1 = mAssembler->gridOf(f1);
            const CapFaceGrid& g2 = mAssembler->gridOf(f2);
            // Index i counts points outward from the star: e lies on the spoke, rr one row inside
            // f2 and ll one row inside f1. Points 0 to 3 form the first cell and 3 to 6 the
            // second.
            const auto e = [&](int32_t i) { return uint32_t(g2.idAtFromSide(0, 0, i, 0, p2)); };
            const auto rr = [&](int32_t i) { return uint32_t(g2.idAtFromSide(0, 0, i, 1, p2)); };
            const auto ll = [&](int32_t i) { return uint32_t(g1.idAtFromSide(0, 0, 1, i, p1)); };
            const auto row = [&](std::initializer_list<std::pair<uint32_t, double>> terms) {
                for (const auto& [id, value] : terms)
                    addConstraintTerm(id, value);
                ++mConstraintRows;
            };
            // For valence 3 and equal intervals this reads ll(0) - 3 e(0) + e(1) + rr(0) = 0,
            // which puts the star point at the mean of its three neighbours.
            row({{ll(0), cn}, {e(0), -(cn + omega + an)}, {e(1), omega}, {rr(0), an}});
            // The factor on the spoke's derivative falls linearly from omega at the star to omega
            // / 3 at the end of the first cell, then quadratically to zero over the second. Point
            // 3 therefore gets two rows, one from each cell.
            row({{ll(1), 3 * cn}, {e(1), pi3 - 3 * cn - 2 * omega - 3 * an}, {e(2), 2 * omega}, {e(0), -pi3}, {rr(1), 3 * an}});
            row({{ll(2), 3 * cn}, {e(2), 2 * pi3 - 3 * cn - omega - 3 * an}, {e(3), omega}, {e(1), -2 * pi3}, {rr(2), 3 * an}});
            row({{ll(3), cn}, {e(3), pi3 - cn - an}, {e(2), -pi3}, {rr(3), an}});
            row({{ll(3), cn}, {e(3), -(cn + pi3 + an)}, {e(4), pi3}, {rr(3), an}});
            row({{ll(4), 3 * cn}, {e(4), -(3 * cn + 3 * an)}, {e(5), -pi3}, {e(6), pi3}, {rr(4), 3 * an}});
            row({{ll(5), cn}, {e(5), -(cn + an)}, {rr(5), an}});
            row({{ll(6), cn}, {e(6), -(cn + an)}, {rr(6), an}});
            // These three rows make point 3 the midpoint of points 2 and 4, which is C1 for two
            // cells of equal length.
            row({{ll(2), bn}, {ll(3), -2 * bn}, {ll(4), bn}});
            row({{rr(2), bn}, {rr(3), -2 * bn}, {rr(4), bn}});
            row({{e(2), bn}, {e(3), -2 * bn}, {e(4), bn}});
            // Equal second differences on both sides of point 3, in which e(3) itself cancels.
            row({{e(1), bn * bn}, {e(2), -2 * bn * bn}, {e(4), 2 * bn * bn}, {e(5), -bn * bn}});
            // A zero third difference makes the second piece quadratic. The row for ll(4) and
            // rr(4) relies on this, as it takes the derivative at the cell's far end from e(6) -
            // e(5) alone.
            row({{e(3), 1.0}, {e(4), -3.0}, {e(5), 3.0}, {e(6), -1.0}});
        }
    }
}

void CapBuilder::addReferenceTerms(double weight)
{
    if (weight == 0.0)
        return;
    for (const uint32_t f : mFaces) {
        const CapFaceGrid& points = mAssembler->gridOf(f);
        const KnotGrid& grid = mMesh->face(f).knotGrid();
        const int32_t columns = points.mCellsS;
        for (int32_t t = 0; t < grid.mCellCount && columns > 0; ++t) {
            // Stays all zero where the cell has no patch or no term for mVertex, so the rows then
            // ask for equal neighbouring points.
            BezierGrid4::Grid reference{};
            if (const BezierFace* cell = grid.patch(uint32_t(t))) {
                if (const CellTerm* term = cell->findTerm(mVertex))
                    reference = term->grid;
            }
            // Cell t of the knot grid is matched to cell t of the point grid by number alone, so
            // both must divide the face alike.
            const int32_t first = points.firstPoint(uint32_t(t)) + points.mCellCorner[0];
            const auto id = [&](int32_t r, int32_t c) {
                return uint32_t(points.mIds[size_t(first + r * points.mSideStep[1] + c * points.mSideStep[0])]);
            };
            // Only the difference is fixed, which leaves a common offset free. With weight 2 and
            // reference values 0.2 and 0.5, the row asks for 2 later - 2 earlier = 0.6.
            const auto row = [&](uint32_t later, uint32_t earlier, double rhs) {
                mObjective.push_back({mObjectiveRows, column(later), weight});
                mObjective.push_back({mObjectiveRows, column(earlier), -weight});
                mObjectiveRhs.push_back({mObjectiveRows, 0, weight * rhs});
                ++mObjectiveRows;
            };
            // Twelve differences between rows here and twelve between columns below give 24
            // objective rows per cell; those along an edge shared by two cells are added by each.
            for (int32_t r = 0; r < 3; ++r) {
                for (int32_t c = 0; c < 4; ++c)
                    row(id(r + 1, c), id(r, c), reference[size_t(4 * (r + 1) + c)] - reference[size_t(4 * r + c)]);
            }
            for (int32_t r = 0; r < 4; ++r) {
                for (int32_t c = 0; c < 3; ++c)
                    row(id(r, c + 1), id(r, c), reference[size_t(4 * r + c + 1)] - reference[size_t(4 * r + c)]);
            }
        }
    }
}

} // namespace cx
