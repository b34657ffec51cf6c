// Face pieces of a star region and the adjacency tests that place them next to spokes and
// filled cells.
#include "cx4/KnotVector"
#include "foundation/Exception.h"
#include "navigation/EdgeLinkIterator.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "patches/ParamGrid.h"
#include "patches/StarRegion.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <string>

namespace cx4 {

namespace {

ParamBox pieceBox(double s0, double s1, double t0, double t1)
{
    return ParamBox(3, s0, s1, t0, t1);
}

// Whether the face is one of those along the edge: a short ring, much cheaper than seeking
// the edge round the face.
bool edgeHasFace(const CorvexSurface* surface, int32_t edge, int32_t face)
{
    for (EdgeLinkIterator it(surface, edge); !it.isDone(); ++it)
        if (it.getFaceIndex() == face)
            return true;
    return false;
}

// The link of the face whose edge is e, as the iteration start; false when none is.
bool seekFaceEdge(IFacePos& it, int32_t edge)
{
    // A face with no links is turned away before the seek. On success the iterator has been moved
    // to the edge, so callers read that side's box straight from it.
    return it.getLinkCount() > 0 && it.seekEdge(edge);
}

// The piece's range along the edge, from the edge's start, in the edge's knot parameter: a
// non-uniform face's box runs along a side at its own scale, so the two faces at an edge agree
// only once each is scaled by its side's extent.
bool rangeAlongEdge(const FacePiece& p, const EdgeHandle& edge, double& lo, double& hi)
{
    const IndexFrame f = getEdgeFrameOnFace(p.mFace, edge);
    if (!f.isValid())
        return false;
    IFacePos it(p.mFace);
    if (!seekFaceEdge(it, edge.index()))
        return false;
    const double extent = it.getSegmentBox(true).getMaxExtent();
    // The negated comparison refuses a NaN extent along with zero and negative ones; the extent is
    // the divisor of the scale below.
    if (!(extent > 0.0))
        return false;
    const ParamBox& b = p.mBox;
    // The frame's quarter turns tell which box axis runs along the edge: s for 0 and 2, t for 1
    // and 3. In cases 1 and 2 the box parameter runs against the edge, so the ends come out
    // reversed and the swap below orders them: with f.y() at 1, t from 0.25 to 0.5 gives 0.75 and
    // 0.5, then the range 0.5 to 0.75.
    switch (f.turns()) {
    case 0: lo = b.sMin - f.x(); hi = b.sMax - f.x(); break;
    case 1: lo = f.y() - b.tMin; hi = f.y() - b.tMax; break;
    case 2: lo = f.x() - b.sMin; hi = f.x() - b.sMax; break;
    default: lo = b.tMin - f.y(); hi = b.tMax - f.y(); break;
    }
    if (hi < lo)
        std::swap(lo, hi);
    // With a knot interval of 2 on a side of extent 1, the range 0.5 to 0.75 becomes 1 to 1.5.
    // Ranges from two faces may be compared only after this step.
    const double scale = edge.knotInterval() / extent;
    lo *= scale;
    hi *= scale;
    return true;
}

} // namespace

bool FacePiece::overlapsAlongEdge(const FacePiece& other, const EdgeHandle& edge, double tol) const
{
    double aLo = 0.0, aHi = 0.0, bLo = 0.0, bHi = 0.0;
    if (!rangeAlongEdge(*this, edge, aLo, aHi) || !rangeAlongEdge(other, edge, bLo, bHi))
        return false;
    // The common length, not just open ends: a side that meets the edge at its end point has
    // no length along it, yet lies inside the range of a non-uniform face that reads the edge
    // longer than it is.
    return std::min(aHi, bHi) - std::max(aLo, bLo) > tol;
}

// Pieces of one face are compared box against box, since they share its parameters. Pieces of
// different faces have no common parameters, so they touch only across a common edge, where each
// must reach its own side and both must share a length of the edge.
bool FacePiece::touches(const FacePiece& other, double tol) const
{
    if (mFace.index() == -1 || other.mFace.index() == -1)
        return false;
    if (mFace.surface() != other.mFace.surface())
        return false;
    if (mFace.index() == other.mFace.index())
        return mBox.overlaps(other.mBox, true, tol);
    IFacePos a(mFace);
    IFacePos b(other.mFace);
    // Walking the face with fewer sides keeps the loop short; the result doesn't depend on which
    // is walked, because a common edge lies on both.
    IFacePos outer = b.getSideCount() < a.getSideCount() ? b : a;
    const int32_t links = outer.getLinkCount();
    // Each seek searches the whole face: one walker per face serves every link.
    IFacePos onA(mFace);
    IFacePos onB(other.mFace);
    const int32_t inner = outer.getFaceIndex() == mFace.index() ? other.mFace.index() : mFace.index();
    for (int32_t k = 0; k < links; ++k, ++outer) {
        const int32_t edge = outer.getEdgeIndex();
        // The cheap ring test comes first, so that the two seeks are made only for edges that the
        // other face lies on.
        if (!edgeHasFace(mFace.surface(), edge, inner) || !seekFaceEdge(onA, edge) || !seekFaceEdge(onB, edge))
            continue;
        // A failed edge doesn't end the search: two faces may have several edges in common, and
        // the pieces may meet at a later one.
        if (onA.getSegmentBox(true).overlaps(mBox, true, tol) &&
            onB.getSegmentBox(true).overlaps(other.mBox, true, tol) &&
            overlapsAlongEdge(other, EdgeHandle(edge, mFace.surface()), tol))
            return true;
    }
    return false;
}

// Stricter than touches: contact at a mere corner doesn't count. For different faces touches has
// already asked for a common length along the edge, so only pieces of one face need the measure
// below.
bool FacePiece::borders(const FacePiece& other, double tol) const
{
    if (!touches(other, tol))
        return false;
    if (mFace.index() != other.mFace.index())
        return true;
    // The boxes [0,1]x[0,1] and [1,2]x[0,1] give s = 0 and t = 1 and so border; [0,1]x[0,1] and
    // [1,2]x[1,2] give 0 and 0 and do not.
    const double s = std::min(mBox.sMax, other.mBox.sMax) - std::max(mBox.sMin, other.mBox.sMin);
    const double t = std::min(mBox.tMax, other.mBox.tMax) - std::max(mBox.tMin, other.mBox.tMin);
    return std::max(s, t) > tol;
}

bool GridCellRef::touchesPiece(const FacePiece& piece, double tol) const
{
    // The cell is wrapped as a temporary piece so that the same adjacency rules apply to it; a
    // cell whose node has face -1 touches nothing.
    const FacePiece cell{{node().mFace, mGrid->ownerSurface()}, getFaceBox(true)};
    return cell.touches(piece, tol);
}

bool segmentBordersPiece(const IsoSegment& x, const FacePiece& piece, double tol)
{
    if (!segmentTouchesPiece(x, piece, tol))
        return false;
    // A segment inside the face needs no more than the touch. One on an edge is turned into a flat
    // piece on the same face, so that borders takes its one-face branch and demands a common
    // length, not just a common end.
    return x.mKind != IsoSegment::kOnEdge || pieceOfSpoke(piece.mFace, x).borders(piece, tol);
}

bool segmentTouchesPiece(const IsoSegment& x, const FacePiece& piece, double tol)
{
    if (x.mElement == -1)
        return false;
    // For the constant kinds mElement is a face index, for the edge kind below an edge index, so
    // the kind must be tested before the element is compared with anything.
    if (x.mKind == IsoSegment::kConstantS || x.mKind == IsoSegment::kConstantT) {
        if (x.mSurface != piece.mFace.surface() || x.mElement != piece.mFace.index())
            return false;
        return x.overlapsBox(piece.mBox);
    }
    if (piece.mFace.index() == -1 || piece.mFace.surface() == nullptr)
        return false;
    IFacePos it(piece.mFace);
    if (!seekFaceEdge(it, x.mElement))
        return false;
    return it.getSegmentBox(true).overlaps(piece.mBox, true, tol);
}

// Cuts the face into boxes at the s and t values of its corners and of the region's segments that
// cross it, then drops the boxes that lie outside the face. The pieces are appended to mPieces;
// those of other faces stay as they are.
void StarRegion::addFacePieces(const FaceHandle& face)
{
    const double tol = tolerance();
    IFacePos it(face);
    const int32_t links = it.getLinkCount();
    // Irregular faces read every corner at (0, 0): their box comes from the segments alone.
    const int32_t oddities =
        (it.hasCachedSideLengths() ? 1 : 0) + (it.hasReflexCorner() ? 1 : 0) + (it.getSideCount() != 4 ? 1 : 0);
    std::vector<double> ls;
    std::vector<double> lt;
    for (int32_t k = 0; k < links; ++k, ++it) {
        const Point<2, double, 1> p = oddities <= 1 ? it.getPosAt(0) : Point<2, double, 1>{0.0, 0.0, 1.0};
        insertSortedUnique(ls, p.x, tol);
        insertSortedUnique(lt, p.y, tol);
    }
    const ParamBox box = it.getParamBox();
    // The query leaves its results in mHits, and the returned count bounds the entries read below.
    const int32_t hits = segsTouchingBox(static_cast<uint32_t>(face.index()), box);
    for (int32_t h = 0; h < hits; ++h) {
        const uint32_t seg = mHits[static_cast<uint32_t>(h)].seg;
        if ((seg & 1u) == 0)
            continue;
        const IsoSegment iso = getIsoSeg(seg);
        if (iso.mElement != face.index() || iso.mSurface != face.surface())
            continue;
        const double c = iso.mValue;
        // The strict bounds leave out segments on the box's rim, which would cut nothing off.
        if (iso.mKind == IsoSegment::kConstantS && box.sMin < c && c < box.sMax)
            insertSortedUnique(ls, c, 0.0);
        else if (iso.mKind == IsoSegment::kConstantT && box.tMin < c && c < box.tMax)
            insertSortedUnique(lt, c, 0.0);
    }
    const std::size_t first = mPieces.size();
    // Neighbouring values bound one box, so an axis with a single value yields no piece. An
    // L-shaped face with corners at 0, 1 and 2 on both axes yields four boxes, one of them in its
    // notch.
    for (std::size_t j = 0; j + 1 < ls.size(); ++j)
        for (std::size_t k = 0; k + 1 < lt.size(); ++k)
            mPieces.push_back({face, pieceBox(ls[j], ls[j + 1], lt[k], lt[k + 1])});
    for (std::size_t i = first; i < mPieces.size();) {
        const ParamBox& b = mPieces[i].mBox;
        const double middle = (b.tMin + b.tMax) * 0.5;
        ParamBox line = pieceBox(b.sMin, b.sMax, middle, middle);
        // The line at half height across the box's whole s range decides whether the box belongs
        // to the face; the box in an L's notch fails here.
        if (it.containsBox(line)) {
            ++i;
            continue;
        }
        // The last piece fills the gap and i stays put, because the piece moved in has not been
        // tested yet. The order of the new pieces is therefore not kept.
        mPieces[i] = mPieces.back();
        mPieces.pop_back();
    }
}

uint32_t StarRegion::splitPiece(uint32_t i, int32_t dir, double x)
{
    if (i >= mPieces.size())
        throw cxex("Face piece " + std::to_string(i) + " does not exist, so it cannot be split", cxex::InvalidIndex);
    FacePiece copy = mPieces[i];
    if (dir == 1) {
        copy.mBox.sMin = x;
        mPieces[i].mBox.sMax = x;
    } else {
        copy.mBox.tMin = x;
        mPieces[i].mBox.tMax = x;
    }
    mPieces.push_back(copy);
    return static_cast<uint32_t>(mPieces.size() - 1);
}

IndexFrame StarRegion::findSegmentFrame(const IsoSegment& x) const
{
    for (auto at = begin(); at != end(); ++at) {
        const IsoSegment s = getIsoSeg(at.index());
        // The values are compared exactly, without a tolerance, so x must carry the very numbers
        // that the region's own segment has.
        if (s.mSurface == x.mSurface && s.mElement == x.mElement && s.mLo == x.mLo && s.mHi == x.mHi &&
            s.mValue == x.mValue && s.mKind == x.mKind)
            return getFrame(at.index());
    }
    return IndexFrame::invalid();
}

// Finds which face at the edge lies in the quadrant given by the signs sx and sy, by testing a
// point on either side of the segment's middle. The segment must be one of this region and lie on
// an edge, as its element is taken for an edge index.
FaceHandle StarRegion::faceAcrossEdgeSegment(const IsoSegment& x, int32_t sx, int32_t sy) const
{
    const IndexFrame frame = findSegmentFrame(x);
    if (frame.turns() < 0 || x.mSurface == nullptr)
        return {-1, nullptr};
    const double tol = tolerance();
    const EdgeHandle edge(x.mElement, x.mSurface);
    const double m = (x.mLo + x.mHi) * 0.5;
    const Point<2, double, 1> p0 = frame.relativePoint({m, 2.0 * tol, 1.0});
    const Point<2, double, 1> p1 = frame.relativePoint({m, -2.0 * tol, 1.0});
    // If p0 lands at (0.5, 2 tol), signs 1 and 1 choose face 0; if it lands at (0.5, -2 tol), p1
    // is at (0.5, 2 tol) and face 1 is chosen. A product of zero passes too, and face 0 wins when
    // both points do.
    if (sx * p0.x >= 0.0 && sy * p0.y >= 0.0)
        return edge.face(0);
    if (sx * p1.x >= 0.0 && sy * p1.y >= 0.0)
        return edge.face(1);
    return {-1, nullptr};
}

std::vector<FaceHandle> StarRegion::facesBeyondCell(const GridCellRef& cell) const
{
    std::vector<FaceHandle> out;
    const GridNode& n = cell.node();
    if (n.mFace == -1 || mRegionSurface == nullptr)
        return out;
    const double tol = tolerance();
    const ParamBox rect = cell.getFaceBox(true);
    // Right and top are meant in the region's directions, so the node's turn is needed to find the
    // matching sides of the box in the face's own parameters.
    const ParamBox right = cellSideBox(rect, n.mTurn, CellSide::Right);
    const ParamBox top = cellSideBox(rect, n.mTurn, CellSide::Top);
    IFacePos it(mRegionSurface, n.mFace);
    const int32_t links = it.getLinkCount();
    for (int32_t k = 0; k < links && out.size() < 4; ++k, ++it) {
        const int32_t edgeIndex = it.getEdgeIndex();
        const ParamBox side = it.getSegmentBox(true);
        if (!side.overlaps(right, true, tol) && !side.overlaps(top, true, tol))
            continue;
        const EdgeHandle edge(edgeIndex, mRegionSurface);
        const FaceHandle f0 = edge.face(0);
        // The cell's face may be on either side of the edge, so the other side is taken; -1 there,
        // with no face beyond, is left out. A face met across two links is listed twice.
        const FaceHandle beyond = f0.index() == n.mFace ? edge.face(1) : f0;
        if (beyond.index() != -1)
            out.push_back(beyond);
    }
    return out;
}

} // namespace cx4

namespace cx4 {

FacePiece pieceOfSpoke(const FaceHandle& face, const IsoSegment& spoke)
{
    FacePiece out{face, ParamBox(3)};
    if (spoke.mElement == -1)
        return out;
    if (spoke.mKind == IsoSegment::kConstantS) {
        // The box has no width across the spoke, and min and max order its ends because a spoke
        // may run from high to low. If the element is -1 or the edge isn't found on the face, the
        // box stays as constructed.
        out.mBox = pieceBox(spoke.mValue, spoke.mValue, std::min(spoke.mLo, spoke.mHi), std::max(spoke.mLo, spoke.mHi));
    } else if (spoke.mKind == IsoSegment::kConstantT) {
        out.mBox = pieceBox(std::min(spoke.mLo, spoke.mHi), std::max(spoke.mLo, spoke.mHi), spoke.mValue, spoke.mValue);
    } else if (face.surface() != nullptr && face.index() != -1) {
        IFacePos it(face);
        if (seekFaceEdge(it, spoke.mElement))
            out.mBox = it.getSegmentBox(true);
    }
    return out;
}

IsoSegment sharedEdgeRange(const FacePiece& a, const FacePiece& b, const EdgeHandle& edge)
{
    double ranges[2][2] = {};
    const FacePiece* pieces[2] = {&a, &b};
    for (int k = 0; k < 2; ++k)
        if (!rangeAlongEdge(*pieces[k], edge, ranges[k][0], ranges[k][1]))
            return {};
    const double lo = std::max(ranges[0][0], ranges[1][0]);
    const double hi = std::min(ranges[0][1], ranges[1][1]);
    // Ranges of 0 to 0.6 and 0.4 to 1 share 0.4 to 0.6. Ranges that merely meet at a point give
    // the default segment, as does a NaN bound.
    if (!(lo < hi))
        return {};
    return {lo, hi, 0.0, IsoSegment::kOnEdge, edge.surface(), edge.index()};
}

// Expects pieces that already border each other: within one face the boxes are intersected without
// checking for contact, so pieces that lie apart would give a segment with reversed ends.
IsoSegment sharedBoundary(const FacePiece& a, const FacePiece& b, double tol)
{
    if (a.mFace.index() == -1 || b.mFace.index() == -1 || a.mFace.surface() == nullptr)
        return {};
    if (a.mFace.surface() == b.mFace.surface() && a.mFace.index() == b.mFace.index()) {
        const double s0 = std::max(a.mBox.sMin, b.mBox.sMin);
        const double s1 = std::min(a.mBox.sMax, b.mBox.sMax);
        const double t0 = std::max(a.mBox.tMin, b.mBox.tMin);
        const double t1 = std::min(a.mBox.tMax, b.mBox.tMax);
        // Equality is exact, which suits neighbours cut at the same stored value. [0,1]x[0,1] and
        // [1,2]x[0,1] give s0 = s1 = 1, hence the line s = 1 with t from 0 to 1; stacked boxes
        // differ in s and give a line of constant t.
        if (s0 != s1)
            return {s0, s1, t0, IsoSegment::kConstantT, a.mFace.surface(), a.mFace.index()};
        return {t0, t1, s0, IsoSegment::kConstantS, a.mFace.surface(), a.mFace.index()};
    }
    if (a.mFace.surface() != b.mFace.surface())
        return {};
    IFacePos onA(a.mFace);
    const int32_t links = onA.getLinkCount();
    // The seeks move their iterators, so they get walkers of their own and leave the loop's
    // position on onA alone.
    IFacePos sideA(a.mFace);
    IFacePos sideB(b.mFace);
    for (int32_t k = 0; k < links; ++k, ++onA) {
        const int32_t edge = onA.getEdgeIndex();
        if (!edgeHasFace(a.mFace.surface(), edge, b.mFace.index()) || !seekFaceEdge(sideA, edge) ||
            !seekFaceEdge(sideB, edge))
            continue;
        const EdgeHandle handle(edge, a.mFace.surface());
        if (sideA.getSegmentBox(true).overlaps(a.mBox, true, tol) &&
            sideB.getSegmentBox(true).overlaps(b.mBox, true, tol) && a.overlapsAlongEdge(b, handle, tol))
            return sharedEdgeRange(a, b, handle);
    }
    return {};
}

} // namespace cx4
