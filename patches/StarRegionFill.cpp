// Mapping a chosen face piece into a cell of a quadrant grid: the grid or the piece is cut so
// that both agree, and the cell records the face, how it lies in the plane and its far node.
#include "foundation/Exception.h"
#include "navigation/IFacePos.h"
#include "patches/ParamGrid.h"
#include "patches/StarRegion.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>

namespace cx4 {

namespace {

ParamBox flatBox(double s0, double s1, double t0, double t1)
{
    return ParamBox(3, s0, s1, t0, t1);
}

// The piece's corner at the cell and the opposite one, per turn code.
std::array<std::array<double, 2>, 2> pieceCorners(const ParamBox& b, int32_t turn)
{
    switch (turn) {
    case 0: return {{{b.sMin, b.tMin}, {b.sMax, b.tMax}}};
    case 1: return {{{b.sMax, b.tMin}, {b.sMin, b.tMax}}};
    case 3: return {{{b.sMin, b.tMax}, {b.sMax, b.tMin}}};
    default: return {{{b.sMax, b.tMax}, {b.sMin, b.tMin}}};
    }
}

double ratio(double a, double b)
{
    const double r = a / b;
    return std::isfinite(r) && r > 0.0 ? r : 1.0;
}

double edgeSideLength(const FacePiece& p, const EdgeHandle& edge, double tol)
{
    const IsoSegment on = cellSideOnEdge(FaceSide{p.mFace, p.mBox}, edge, tol);
    return std::fabs(on.mHi - on.mLo);
}

} // namespace

Point<2, double, 1> scaleToSideLengths(const FaceHandle& face, Point<2, double, 1> p)
{
    if (face.surface() == nullptr || face.index() == -1)
        return p;
    IFacePos it(face);
    if (!it.hasCachedSideLengths())
        return p;
    const ParamBox b = it.getParamBox();
    const double h = (p.x - b.sMin) / (b.sMax - b.sMin);
    const double l = (p.y - b.tMin) / (b.tMax - b.tMin);
    if (!std::isfinite(h) || !std::isfinite(l))
        return p;
    const double side[4] = {it.sideLength(0), it.sideLength(1), it.sideLength(2), it.sideLength(3)};
    return {h * ((1.0 - l) * side[0] + l * side[2]), l * ((1.0 - h) * side[3] + h * side[1]), 1.0};
}

bool StarRegion::fillCell(const GridCellRef& c, uint32_t& i, const IsoSegment& sT, const IsoSegment& sS, ParamGrid& q)
{
    if (i >= mPieces.size())
        throw cxex("Face piece " + std::to_string(i) + " does not exist, so it cannot fill a cell", cxex::InvalidIndex);
    const double tol = tolerance();
    const double sx = q.mSignS;
    const double sy = q.mSignT;
    const uint32_t u = c.mColumn;
    const uint32_t o = c.mRow;
    c.setQuarterTurns(0); // sorted per axis

    const FaceHandle face = mPieces[i].mFace;
    auto cellPiece = [&](uint32_t column, uint32_t row) {
        const GridCellRef n = q.clampedCell(column, row);
        return FacePiece{{n.node().mFace, mRegionSurface}, n.getFaceBox(true)};
    };
    const FacePiece left = u > 0 ? cellPiece(u - 1, o) : pieceOfSpoke(face, sT);
    const FacePiece below = o > 0 ? cellPiece(u, o - 1) : pieceOfSpoke(face, sS);

    // How the piece lies: which of its sides border the left and lower borders.
    int32_t turn = 2;
    bool aligned = false;
    {
        const ParamBox& b = mPieces[i].mBox;
        const FacePiece right{face, flatBox(b.sMax, b.sMax, b.tMin, b.tMax)};
        const FacePiece leftSide{face, flatBox(b.sMin, b.sMin, b.tMin, b.tMax)};
        const FacePiece bottom{face, flatBox(b.sMin, b.sMax, b.tMin, b.tMin)};
        const FacePiece top{face, flatBox(b.sMin, b.sMax, b.tMax, b.tMax)};
        const bool rl = right.borders(left, tol), rk = right.borders(below, tol);
        const bool ll = leftSide.borders(left, tol), lk = leftSide.borders(below, tol);
        const bool bl = bottom.borders(left, tol), bk = bottom.borders(below, tol);
        const bool tl = top.borders(left, tol), tk = top.borders(below, tol);
        if ((ll && bk) || (lk && bl))
            turn = 0;
        else if ((rl && bk) || (rk && bl))
            turn = 1;
        else if ((ll && tk) || (lk && tl))
            turn = 3;
        aligned = bk || tk;
    }

    // The segments of the spokes that bound the piece, in quadrant coordinates. On the first
    // row and column only those along the axis count.
    auto spokeHits = [&](int32_t axis) {
        std::vector<ParamBox> out;
        const int32_t hits = segsMeetingBox(static_cast<uint32_t>(face.index()), mPieces[i].mBox);
        for (int32_t h = 0; h < hits; ++h) {
            // A spoke carried past a star of valence 3 runs along a side of the faces in the
            // other quadrants at the star: it bounds only its own side's.
            if (!servesQuadrant(mHits[static_cast<uint32_t>(h)].seg, q.mSignS, q.mSignT))
                continue;
            const ParamBox r = hitRegionBox(h);
            ParamBox qb = flatBox(std::min(sx * r.sMin, sx * r.sMax), std::max(sx * r.sMin, sx * r.sMax),
                                  std::min(sy * r.tMin, sy * r.tMax), std::max(sy * r.tMin, sy * r.tMax));
            const bool onS = std::fabs(qb.tMin) <= tol && std::fabs(qb.tMax) <= tol;
            const bool onT = std::fabs(qb.sMin) <= tol && std::fabs(qb.sMax) <= tol;
            if (axis == 0 || (axis == 1 && onS) || (axis == 2 && onT))
                out.push_back(qb);
        }
        return out;
    };

    // Cuts the grid (ratio below 1) or the piece (above 1) so that the piece spans the cell
    // along the border it shares with its neighbour; dir is the grid line the cut inserts.
    auto fit = [&](const FacePiece& border, int32_t dir) {
        const FacePiece& p = mPieces[i];
        const IsoSegment g = sharedBoundary(border, p, tol);
        double scale = 1.0;
        if (g.mKind == IsoSegment::kConstantS && g.mElement != -1)
            scale = ratio(p.mBox.tMax - p.mBox.tMin, border.mBox.tMax - border.mBox.tMin);
        else if (g.mKind == IsoSegment::kOnEdge && g.mElement != -1) {
            const EdgeHandle edge(g.mElement, g.mSurface);
            scale = ratio(edgeSideLength(p, edge, tol), edgeSideLength(border, edge, tol));
        } else
            scale = ratio(p.mBox.sMax - p.mBox.sMin, border.mBox.sMax - border.mBox.sMin);
        const uint32_t lo = dir == 1 ? u : o;
        const uint32_t count = dir == 1 ? q.mCountS : q.mCountT;
        if (scale < 1.0 - tol) {
            if (lo + 1 < count)
                q.insertKnot(dir, (1.0 - scale) * q.knot(dir, lo) + scale * q.knot(dir, lo + 1), tol);
            return;
        }
        if (!(scale > 1.0 + tol))
            return;
        // Along the cell's height (left fit) or width (bottom fit) in the face.
        const bool alongT = (dir == 2) == aligned;
        const ParamBox& b = p.mBox;
        double a = 0.0, z = 0.0;
        if (alongT) {
            const bool fromMin = turn == 0 || turn == 1;
            a = fromMin ? b.tMin : b.tMax;
            z = fromMin ? b.tMax : b.tMin;
        } else {
            const bool fromMin = turn == 0 || turn == 3;
            a = fromMin ? b.sMin : b.sMax;
            z = fromMin ? b.sMax : b.sMin;
        }
        const double x = (1.0 - 1.0 / scale) * a + (1.0 / scale) * z;
        const uint32_t split = splitPiece(i, alongT ? 2 : 1, x);
        if (a > z)
            i = split;
    };

    // A cell of the first row or column takes its extent from the spoke: without one no
    // line can close it, so nothing is touched.
    if ((u == 0 || o == 0) && spokeHits(u == 0 && o == 0 ? 0 : (o == 0 ? 1 : 2)).empty())
        return false;
    if (u == 0 && o == 0) {
        const std::vector<ParamBox> hits = spokeHits(0);
        if (hits.empty())
            return false;
        double d = -DBL_MAX, e = -DBL_MAX;
        for (const ParamBox& h : hits) {
            d = std::max(d, h.sMax);
            e = std::max(e, h.tMax);
        }
        if (!(d > tol) || !(e > tol))
            return false;
        q.insertKnot(1, d, tol);
        q.insertKnot(2, e, tol);
        q.setNodePos(0, 0, {0.0, 0.0});
        q.setNodePos(1, 0, {d, 0.0});
        q.setNodePos(0, 1, {0.0, e});
    } else if (u == 0) {
        // The first hit that reaches past the cell's start: a spoke segment ending at the
        // piece's corner meets its box too.
        const std::vector<ParamBox> hits = spokeHits(2);
        const auto hit = std::find_if(hits.begin(), hits.end(),
                                      [&](const ParamBox& h) { return h.tMax > q.knot(2, o) + tol; });
        if (hit == hits.end())
            return false;
        const double r = hit->tMax;
        q.insertKnot(2, r, tol);
        q.setNodePos(0, o + 1, {0.0, r});
    } else {
        fit(left, 2);
    }
    if (o > 0)
        fit(below, 1);
    if (u > 0 && o == 0) {
        const std::vector<ParamBox> hits = spokeHits(1);
        const auto hit = std::find_if(hits.begin(), hits.end(),
                                      [&](const ParamBox& h) { return h.sMax > q.knot(1, u) + tol; });
        if (hit == hits.end())
            return false;
        const double r = hit->sMax;
        q.insertKnot(1, r, tol);
        q.setNodePos(u + 1, 0, {r, 0.0});
    }
    if (u + 1 >= q.mCountS || o + 1 >= q.mCountT)
        return false;

    const FacePiece& p = mPieces[i];
    GridNode& n = q.node(u, o);
    const auto corners = pieceCorners(p.mBox, turn);
    n.mTurn = turn;
    n.mFace = p.mFace.index();
    n.mAligned = aligned;
    n.mFaceLo = corners[0];
    n.mFaceHi = corners[1];
    const std::array<double, 2>& lo = corners[0];
    const std::array<double, 2>& hi = corners[1];
    const Point<2, double, 1> far = scaleToSideLengths(p.mFace, {hi[0], hi[1], 1.0});
    const Point<2, double, 1> alongS = scaleToSideLengths(p.mFace, {lo[0], hi[1], 1.0});
    const Point<2, double, 1> alongT = scaleToSideLengths(p.mFace, {hi[0], lo[1], 1.0});
    // Each side's own length: on a non-uniform face the far sides are slanted in the face's
    // domain, and only their run along the side counts.
    const double ls = std::fabs(far.x - alongS.x);
    const double lt = std::fabs(far.y - alongT.y);
    double dS = aligned ? ls : lt;
    double dT = aligned ? lt : ls;
    // A quadrant grown beside a spoke that ends at a star reaches an uneven face at the star
    // along the spoke continued past it; its slant would shorten the interval past the star on
    // this side of the spoke alone (the other side reads the same face slanted across its rows),
    // and the grip parted across the spoke (0.0013 at its vertex). The star steps lay that face;
    // the net reads the knot lines there.
    if (mQuadrantAtStar && faceTouchesIrregularVertex(p.mFace) && IFacePos(p.mFace).hasCachedSideLengths()) {
        dS = q.knot(1, u + 1) - q.knot(1, u);
        dT = q.knot(2, o + 1) - q.knot(2, o);
    }
    q.setNodePos(u + 1, o + 1, {q.node(u, o + 1).mS + dS, q.node(u + 1, o).mT + dT});
    return true;
}

} // namespace cx4
