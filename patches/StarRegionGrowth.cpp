// Growing a star region's cells: each quadrant of the plane is swept cell by cell from the
// origin, right along its rows and up its columns, every cell taking one face piece that
// borders it below and on the left; the quadrant grids are then merged into the region's.
#include "foundation/Assert.h"
#include "navigation/EdgeLinkIterator.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "patches/ParamGrid.h"
#include "patches/StarRegion.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace cx4 {

namespace {

using Point2 = Point<2, double, 1>;

// Lines of the grid in direction dir whose knot lies below v (no tolerance).
uint32_t linesBelow(const ParamGrid& q, int32_t dir, double v)
{
    const uint32_t count = dir == 1 ? q.mCountS : q.mCountT;
    uint32_t n = 0;
    for (uint32_t k = 0; k < count; ++k)
        n += q.knot(dir, k) < v ? 1u : 0u;
    return n;
}

// The spoke segment across whose constant coordinate p lies and whose range covers p (in
// quadrant coordinates); alongS picks the S spoke.
IsoSegment findSpoke(const StarRegion& region, bool alongS, int32_t sx, int32_t sy, Point2 p, double tol)
{
    const double across = alongS ? p.y : p.x;
    const double along = alongS ? p.x : p.y;
    for (auto at = region.begin(); at != region.end(); ++at) {
        if (!region.servesQuadrant(at.index(), sx, sy))
            continue;
        const IsoSegment iso = region.getIsoSeg(at.index());
        const IndexFrame frame = region.getFrame(at.index());
        const Point2 r0 = segmentRegionPoint(iso, frame, iso.mLo);
        const Point2 r1 = segmentRegionPoint(iso, frame, iso.mHi);
        const Point2 q0{sx * r0.x, sy * r0.y, 1.0};
        const Point2 q1{sx * r1.x, sy * r1.y, 1.0};
        const double c0 = alongS ? q0.y : q0.x;
        const double c1 = alongS ? q1.y : q1.x;
        if (!((c0 == across || std::fabs(c0 - across) <= tol) && (c1 == across || std::fabs(c1 - across) <= tol)))
            continue;
        const double a0 = alongS ? q0.x : q0.y;
        const double a1 = alongS ? q1.x : q1.y;
        const double lo = std::min(a0, a1);
        const double hi = std::max(a0, a1);
        if (!(lo <= along + tol && along + tol < hi))
            continue;
        if (!(lo < along - tol))
            return iso;
        // Cut to start at p, keeping the segment's own value order.
        const IndexFrame f = frame.isValid() ? frame : IndexFrame(frame.x(), frame.y(), 0);
        Point2 e;
        f.transformPoint({sx * p.x, sy * p.y, 1.0}, e);
        const double scaled = iso.mKind == IsoSegment::kConstantS && iso.mElement != -1 ? e.y : e.x;
        const double scale = segmentKnotScale(iso);
        const double w = scale == 1.0 ? scaled : iso.mLo + (scaled - iso.mLo) / scale;
        IsoSegment cut = iso;
        if (std::fabs(a0 - lo) <= tol)
            cut.mLo = w;
        else
            cut.mHi = w;
        return cut;
    }
    return {};
}

bool isFaceSegment(const IsoSegment& s)
{
    return s.mElement != -1 && (s.mKind == IsoSegment::kConstantS || s.mKind == IsoSegment::kConstantT);
}

// The local top (or right) side of a filled cell in its face: through its far corner, along
// the face axis that runs with the grid's S (top) or T (right).
FacePiece farSide(const GridCellRef& cell, bool top)
{
    const GridNode& n = cell.node();
    const std::array<double, 2>& lo = n.mFaceLo;
    const std::array<double, 2>& hi = n.mFaceHi;
    const FaceHandle face{n.mFace, cell.mGrid->ownerSurface()};
    if (top == n.mAligned)
        return {face, ParamBox(3, std::min(lo[0], hi[0]), std::max(lo[0], hi[0]), hi[1], hi[1])};
    return {face, ParamBox(3, hi[0], hi[0], std::min(lo[1], hi[1]), std::max(lo[1], hi[1]))};
}

// Whether a corner of the face next to vert along one of the face's sides is a star vertex.
bool hasStarAlongSide(const FaceHandle& face, int32_t vert)
{
    const CorvexSurface* surface = face.surface();
    if (surface == nullptr || vert < 0 || !isLiveFace(*surface, face.index()))
        return false;
    IFacePos it(face);
    if (it.getLinkCount() == 0 || !it.seekVert(vert))
        return false;
    for (const int32_t k : {1, -1}) {
        const VertHandle v(it.getVertIndex(k), surface);
        v.updateValence();
        if (v.isValid() && v.compassCount() != 4)
            return true;
    }
    return false;
}

} // namespace

FaceHandle quadrantStartFace(const IsoSegment& a, const IsoSegment& b)
{
    if (isFaceSegment(a))
        return {a.mElement, a.mSurface};
    if (isFaceSegment(b))
        return {b.mElement, b.mSurface};
    if (!a.isOnEdge() || !b.isOnEdge() || a.mSurface == nullptr || a.mSurface != b.mSurface)
        return {-1, nullptr};
    for (EdgeLinkIterator ia(a.mSurface, a.mElement); !ia.isDone(); ++ia) {
        const int32_t face = ia.getFaceIndex();
        if (face == -1)
            continue;
        for (EdgeLinkIterator ib(b.mSurface, b.mElement); !ib.isDone(); ++ib)
            if (ib.getFaceIndex() == face)
                return ia.getFace();
    }
    return {-1, nullptr};
}

bool faceTouchesIrregularVertex(const FaceHandle& face)
{
    const CorvexSurface* surface = face.surface();
    if (surface == nullptr || !isLiveFace(*surface, face.index()))
        return false;
    IFacePos it(face);
    const int32_t links = it.getLinkCount();
    for (int32_t k = 0; k < links; ++k, ++it) {
        const VertHandle v = it.getVert();
        v.updateValence();
        if (v.compassCount() != 4)
            return true;
    }
    return false;
}

bool StarRegion::containsFacePiece(const FaceHandle& face) const
{
    return std::any_of(mPieces.begin(), mPieces.end(), [&](const FacePiece& p) {
        return p.mFace.index() == face.index() && p.mFace.surface() == face.surface();
    });
}

IsoSegment StarRegion::findSpokeS(int32_t sx, int32_t sy, Point2 p, double tol) const
{
    return findSpoke(*this, true, sx, sy, p, tol);
}

IsoSegment StarRegion::findSpokeT(int32_t sx, int32_t sy, Point2 p, double tol) const
{
    return findSpoke(*this, false, sx, sy, p, tol);
}

bool StarRegion::isColumnEnd(const ParamGrid& q, Point2 p) const
{
    const double tol = tolerance();
    if (!(p.x > 0.0))
        return false;
    if (p.y == 0.0 || std::fabs(p.y) <= tol)
        return findSpokeS(q.mSignS, q.mSignT, p, tol).mElement == -1;
    return linesBelow(q, 1, p.x) + 1 == q.mCountS;
}

bool StarRegion::isRowEnd(const ParamGrid& q, Point2 p) const
{
    const double tol = tolerance();
    if (!(p.y > 0.0))
        return false;
    if (p.x == 0.0 || std::fabs(p.x) <= tol)
        return findSpokeT(q.mSignS, q.mSignT, p, tol).mElement == -1;
    return linesBelow(q, 2, p.y) + 1 == q.mCountT;
}

StarRegion::CellFill StarRegion::processCell(ParamGrid& q, const IsoSegment& sS, const IsoSegment& sT,
                                             const GridCellRef* below, const GridCellRef* left, const GridCellRef& c)
{
    // A cell that a knot line cut out of a filled one is filled already.
    if (c.node().mFace != -1)
        return CellFill::Filled;
    const double tol = tolerance();
    // Each round adds only faces without pending pieces, out of a fixed set of neighbours.
    for (int32_t round = 0; round < 4; ++round) {
        for (uint32_t k = 0; k < mPieces.size(); ++k) {
            // The piece must lie on the far sides of the cells below and to the left, over a
            // length: a face beside the lower cell touches it too, and a piece meeting a
            // spoke at a corner lies in another quadrant.
            const bool lower = below != nullptr ? farSide(*below, true).borders(mPieces[k], tol)
                                                : segmentBordersPiece(sS, mPieces[k], tol);
            const bool leftSide = left != nullptr ? farSide(*left, false).borders(mPieces[k], tol)
                                                  : segmentBordersPiece(sT, mPieces[k], tol);
            if (!lower || !leftSide)
                continue;
            uint32_t i = k;
            if (!fillCell(c, i, sT, sS, q))
                return CellFill::Stopped;
            mPieces[i] = mPieces.back();
            mPieces.pop_back();
            return CellFill::Filled;
        }
        bool added = false;
        auto add = [&](const FaceHandle& f) {
            if (f.index() == -1 || f.surface() == nullptr || containsFacePiece(f))
                return;
            const std::size_t before = mPieces.size();
            addFacePieces(f);
            added = added || mPieces.size() > before;
        };
        for (const IsoSegment* s : {&sS, &sT}) {
            if (s->mElement == -1)
                continue;
            if (s->mKind == IsoSegment::kOnEdge)
                add(faceAcrossEdgeSegment(*s, q.mSignS, q.mSignT));
            else
                add({s->mElement, s->mSurface});
        }
        for (const GridCellRef* cell : {below, left})
            if (cell != nullptr)
                for (const FaceHandle& f : facesBeyondCell(*cell))
                    add(f);
        if (!added)
            return CellFill::NoPiece;
    }
    return CellFill::NoPiece;
}

void StarRegion::sweepCells(ParamGrid& q, Point2 a, Point2 b)
{
    const double tol = tolerance();
    // Cells may be reached from the left and from below; a bad mesh must not sweep forever.
    const uint64_t cap = 8u * static_cast<uint64_t>(q.mCountS) * q.mCountT + 64u;
    if (++mSweepVisits > cap) {
        assertFailed("The sweep of a star-region quadrant visited more cells than its grid has.",
                     "patches/StarRegionGrowth.cpp", __LINE__, "cx4::StarRegion::sweepCells", "visits <= cap");
        return;
    }
    const int32_t sx = q.mSignS;
    const int32_t sy = q.mSignT;
    const uint32_t e = linesBelow(q, 1, a.x);
    const uint32_t g = linesBelow(q, 2, a.y);
    const uint32_t l = linesBelow(q, 1, b.x);
    const uint32_t o = linesBelow(q, 2, b.y);
    const GridCellRef cell = q.clampedCell(e, g);
    auto S = [&](uint32_t k) { return q.knot(1, k); };
    auto T = [&](uint32_t k) { return q.knot(2, k); };

    if (e == l && g == o) {
        CellFill fill = CellFill::NoPiece;
        if (e == 0 && g == 0) {
            fill = processCell(q, findSpokeS(sx, sy, {0.0, 0.0, 1.0}, tol), findSpokeT(sx, sy, {0.0, 0.0, 1.0}, tol),
                               nullptr, nullptr, cell);
        } else {
            const GridCellRef under = q.clampedCell(e, static_cast<int64_t>(g) - 1);
            fill = processCell(q, {}, findSpokeT(sx, sy, a, tol), &under, nullptr, cell);
        }
        if (fill == CellFill::Stopped)
            return;
        if (e + 1 < q.mCountS && g + 1 < q.mCountT) {
            const Point2 p{S(e + 1), T(g), 1.0};
            if (!isColumnEnd(q, p))
                sweepCells(q, p, {S(e + 1), T(g + 1), 1.0});
        }
        if (g + 1 < q.mCountT && e < q.mCountS) {
            const Point2 p{S(e), T(g + 1), 1.0};
            if (!isRowEnd(q, p))
                sweepCells(q, p, p);
        }
        return;
    }

    const GridCellRef toLeft = q.clampedCell(static_cast<int64_t>(e) - 1, g);
    CellFill fill = CellFill::NoPiece;
    if (g == 0) {
        fill = processCell(q, findSpokeS(sx, sy, a, tol), {}, nullptr, &toLeft, cell);
    } else {
        const GridCellRef under = q.clampedCell(e, static_cast<int64_t>(g) - 1);
        fill = processCell(q, {}, {}, &under, &toLeft, cell);
    }
    if (fill == CellFill::Stopped)
        return;
    if (e + 1 < q.mCountS && g + 1 < q.mCountT) {
        const Point2 p{S(e + 1), T(g), 1.0};
        if (!isColumnEnd(q, p))
            sweepCells(q, p, {S(e + 1), T(g + 1), 1.0});
    }
    if (g + 1 < q.mCountT && e < q.mCountS && b.y > T(g + 1) + tol)
        sweepCells(q, {S(e), T(g + 1), 1.0}, b);
}

void StarRegion::growQuadrants()
{
    const double tol = tolerance();
    mGrid = ParamGrid(this);
    mStarFaces.clear();
    mGrown = {};
    static constexpr int32_t kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    std::array<ParamGrid, 4> quadrants{ParamGrid(this), ParamGrid(this), ParamGrid(this), ParamGrid(this)};
    std::array<bool, 4> swept{};
    for (int32_t k = 0; k < 4; ++k) {
        // A sector's region grows the sectors beside it too, for the lines they carry into its
        // own; behind the star there is no plane.
        if (mSectorOnly && k == 2)
            continue;
        ParamGrid& q = quadrants[static_cast<std::size_t>(k)];
        q.mSignS = kSigns[k][0];
        q.mSignT = kSigns[k][1];
        const IsoSegment a = findSpokeS(q.mSignS, q.mSignT, {0.0, 0.0, 1.0}, tol);
        const IsoSegment b = findSpokeT(q.mSignS, q.mSignT, {0.0, 0.0, 1.0}, tol);
        if (a.mElement == -1 || b.mElement == -1)
            continue;
        const FaceHandle start = quadrantStartFace(a, b);
        if (start.index() == -1)
            continue;
        // A non-uniform face at a star grows like any other: the star steps would read it as a
        // unit box where its side lengths put its far corner elsewhere. A plain one is the star
        // steps', but where the star ends a side at the grip the quadrant still grows beside
        // that spoke down to the star: the walk would read the grip's own knots on the faces
        // beyond, where the region reads the columns a non-uniform face slants.
        bool atStar = false;
        if (!mSectorOnly && faceTouchesIrregularVertex(start) && !IFacePos(start).hasCachedSideLengths()) {
            mStarFaces.insert(static_cast<uint32_t>(start.index()));
            if (!hasStarAlongSide(start, mVert))
                continue;
            atStar = true;
        }
        addFacePieces(start);
        mSweepVisits = 0;
        mQuadrantAtStar = atStar;
        sweepCells(q, {0.0, 0.0, 1.0}, {0.0, 0.0, 1.0});
        mQuadrantAtStar = false;
        mPieces.clear();
        mGrown[static_cast<std::size_t>(k)] = !atStar;
        swept[static_cast<std::size_t>(k)] = true;
    }
    ParamGrid::mergeQuadrantGrids({&quadrants[0], &quadrants[1], &quadrants[2], &quadrants[3]}, mGrid, tol);
    // The lines a swept quadrant adds run on through the quadrant beside it, whose nodes copy
    // the spoke's there; a quadrant never swept has no plane, and its nodes must read so: the
    // grip's net took those copies for knots, repeated on the spoke, and flattened the grip's
    // function along the rows past it (1/48 off beside an uneven face with a star diagonally
    // across the grip's face).
    for (int32_t k = 0; k < 4; ++k) {
        if (swept[static_cast<std::size_t>(k)])
            continue;
        for (uint32_t r = 0; r < mGrid.mCountT; ++r)
            for (uint32_t c = 0; c < mGrid.mCountS; ++c) {
                const int64_t dc = static_cast<int64_t>(c) - mGrid.mOriginS;
                const int64_t dr = static_cast<int64_t>(r) - mGrid.mOriginT;
                if (dc * kSigns[k][0] > 0 && dr * kSigns[k][1] > 0) {
                    GridNode& n = mGrid.node(c, r);
                    n.mS = DBL_MAX;
                    n.mT = DBL_MAX;
                }
            }
    }
}

} // namespace cx4
