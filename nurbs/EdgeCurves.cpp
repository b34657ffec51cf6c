/*
 * Turns a mesh edge into a curve on the surface. getEdgeNurbsCurve calls walkEdgeCurve, which
 * steps a PatchWalker along the edge and has extractEdgeCurve fetch the Bezier points beside each
 * step; that takes a full patch curve from extractBezierRow and cuts it to the step. The pieces
 * travel as one point array with shared joints, plus parallel counts and lengths that are needed
 * to split it again. Failure shows as nothing appended or as zero pieces.
 */
#include "nurbs/EdgeCurves.h"

#include "geometry/BezierCurve.h"
#include "navigation/MeshAccess.h"
#include "nurbs/PatchWalker.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cfloat>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;

// de Casteljau on `order` points a stride apart.
HPoint deCasteljau(const PatchHandle& patch, int32_t first, int32_t stride, int32_t order, double x)
{
    HPoint work[32];
    const int32_t n = std::min(order, 32);
    const int32_t orderS = patch.firstOrder();
    for (int32_t k = 0; k < n; ++k) {
        // Control points are numbered with S running fastest: with S order 4, first 1 and stride 4
        // give 1, 5 and 9, which is column 1 in rows 0, 1 and 2.
        const int32_t at = first + k * stride;
        work[k] = patch.controlPoint(static_cast<uint16_t>(at % orderS), static_cast<uint16_t>(at / orderS));
    }
    // Each level blends neighbours until one point is left; two points at x = 0.25 give p0 + (p1 -
    // p0) * 0.25.
    for (int32_t level = n - 1; level > 0; --level)
        for (int32_t k = 0; k < level; ++k)
            work[k] = work[k] + (work[k + 1] - work[k]) * x;
    return work[0];
}

// Raises a Bezier piece of `from` points to `to` points in place.
void raisePiece(std::vector<HPoint>& piece, int32_t to)
{
    const int32_t from = static_cast<int32_t>(piece.size());
    if (to <= from || from < 1)
        return;
    // The array is enlarged first because the elevation writes its result over its input: 3 points
    // raised to 4 go from degree 2 to 3.
    piece.resize(static_cast<std::size_t>(to));
    elevateBezierDegree(from - 1, to - 1, piece.data(), 1, to, 1);
}

} // namespace

void extractBezierRow(const PatchHandle& patch, int32_t direction, double x, std::vector<HPoint>& points)
{
    if (patch.index() == -1 || !patch.isValid() || patch.valueCount() != 4)
        return;
    const int32_t oS = patch.firstOrder();
    const int32_t oT = patch.getOrderT();
    // For a curve along S each column is evaluated in T at x, leaving one point per column; the
    // other direction evaluates each row in S.
    if (direction == 2) {
        for (int32_t i = 0; i < oS; ++i)
            points.push_back(deCasteljau(patch, i, oS, oT, x));
    } else {
        for (int32_t j = 0; j < oT; ++j)
            points.push_back(deCasteljau(patch, j * oS, 1, oS, x));
    }
}

void extractEdgeCurve(PatchWalker& walker, std::vector<HPoint>& points)
{
    if (walker.StepLength == 0.0)
        return;
    PatchWalker::Param start{0.0, 0.0}, end{0.0, 0.0};
    TopoI ref{-1, -1};
    walker.bestStepSideSegment(start, end, ref);
    if (ref.index == -1 || ref.type != 5 || !walker.Grid.geometry())
        return;
    const PatchHandle patch(walker.Grid.geometry(), ref.index);
    if (!patch.isValid())
        return;
    const auto [s0, t0] = patch.lowerCorner();
    const double eS = patch.paramWidth();
    const double eT = patch.paramHeight();
    // The negated comparisons turn away a NaN size as well as zero and negative ones before the
    // divisions below.
    if (!(eS > 0.0) || !(eT > 0.0))
        return;
    const std::size_t first = points.size();
    // A piece along S is the row at the start's t, one along T the column at its s.
    const bool alongS = start.first != end.first;
    // x is the fixed local coordinate, a and b are the local ends of the step. With s0 = 2 and
    // width 4, a step from s = 3 to 5 gives a = 0.25 and b = 0.75; the opposite step gives b below
    // a.
    const double x = alongS ? (start.second - t0) / eT : (start.first - s0) / eS;
    const double a = alongS ? (start.first - s0) / eS : (start.second - t0) / eT;
    const double b = a + (alongS ? (end.first - start.first) / eS : (end.second - start.second) / eT);
    extractBezierRow(patch, alongS ? 2 : 1, x, points);
    // points may already hold other pieces, so only what was appended from first on is restricted.
    const int32_t n = static_cast<int32_t>(points.size() - first);
    if (n > 0)
        restrictBezierPoints(a, b, n - 1, points.data() + first, 1, n, 1);
}

int32_t walkEdgeCurve(Geometry& surface, int32_t edge, std::vector<HPoint>& points,
                      std::vector<uint32_t>& counts, std::vector<double>* lengths)
{
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!mesh || !isLiveEdge(*mesh, edge))
        return 0;
    const int32_t link = edgeOrNone(*mesh, edge).Link;
    const int32_t first = linkOrNone(*mesh, link).Vert;
    const int32_t second = linkOrNone(*mesh, linkOrNone(*mesh, link).Next).Vert;
    PatchWalker walker(VertHandle(first, mesh), edge);
    int32_t pieces = 0;
    std::vector<HPoint> scratch;
    // Every step reaches a patch boundary, and the edge crosses no more boundaries than the
    // patches of the faces along it; a walk that loses its way ends when the walker does.
    for (int32_t guard = 0; walker.Valid && guard < 4096; ++guard) {
        // Arrival is tested before stepping, so the walk does not run on past the second vertex.
        int32_t side = 4;
        if (walker.onFaceBoundary(&side) && side != 4) {
            const MeshWalker at = walker.toMeshWalker(side);
            if (at.isValid() && at.isOnVert() && at.getVert().index() == second)
                break;
        }
        walker.step(DBL_MAX);
        if (!walker.Valid || walker.StepLength == 0.0)
            break;
        scratch.clear();
        extractEdgeCurve(walker, scratch);
        // A step without a curve adds neither count nor length, which keeps both arrays parallel
        // to the pieces.
        if (scratch.empty())
            continue;
        // Two pieces of 4 points leave 7 points here but counts of 4 and 4.
        points.insert(points.end(), scratch.begin() + (pieces == 0 ? 0 : 1), scratch.end());
        counts.push_back(static_cast<uint32_t>(scratch.size()));
        if (lengths)
            lengths->push_back(walker.StepLength);
        ++pieces;
    }
    return pieces;
}

NurbsCurve<HPoint> getEdgeNurbsCurve(Geometry& surface, int32_t edge)
{
    std::vector<HPoint> points;
    std::vector<uint32_t> counts;
    std::vector<double> lengths;
    NurbsCurve<HPoint> curve;
    const int32_t pieces = walkEdgeCurve(surface, edge, points, counts, &lengths);
    if (pieces == 0)
        return curve;
    const uint32_t order = *std::max_element(counts.begin(), counts.end());
    if (order < 2)
        return curve;
    curve.mOrder[0] = static_cast<int32_t>(order);
    curve.mPeriodic[0] = false;
    std::vector<double>& knots = curve.mKnots[0].mVec;
    // The start and each piece's end carry order - 1 equal knots. Order 4 with lengths 1 and 2
    // gives 0, 0, 0, 1, 1, 1, 3, 3, 3: nine knots for seven control points.
    knots.assign(order - 1, 0.0);
    double at = 0.0;
    std::size_t next = 0;
    std::vector<HPoint> piece;
    for (int32_t i = 0; i < pieces; ++i) {
        const std::size_t n = counts[static_cast<std::size_t>(i)];
        piece.clear();
        if (i == 0) {
            piece.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n));
            // next is the first point not yet read. For counts 4 and 3 the first piece leaves it
            // at 4; the second takes points 3 to 5 and leaves it at 6.
            next = n;
        } else {
            // The shared first point is the last point of the previous piece as given.
            piece.push_back(points[next - 1]);
            piece.insert(piece.end(), points.begin() + static_cast<std::ptrdiff_t>(next),
                         points.begin() + static_cast<std::ptrdiff_t>(next + n - 1));
            next += n - 1;
        }
        // The knots give each piece the same order, so a shorter piece has to be raised before it
        // is joined.
        raisePiece(piece, static_cast<int32_t>(order));
        curve.mControlPoints.insert(curve.mControlPoints.end(), piece.begin() + (i == 0 ? 0 : 1), piece.end());
        at += lengths[static_cast<std::size_t>(i)];
        knots.insert(knots.end(), order - 1, at);
    }
    return curve;
}

} // namespace cx4
