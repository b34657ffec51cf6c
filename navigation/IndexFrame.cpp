/*
 * Maps points between index spaces by quarter turns and translations: a point is turned by mTurns,
 * then moved by (mX, mY). transformPoint leads out of the frame's local space,
 * inverseTransformPoint leads back, and compose chains two frames. The free functions build frames
 * from an IFacePos walk: at a link of a face, along an edge, or from a neighbour's space into that
 * of the iterated face. An invalid frame reports that no mapping could be built, and compose and
 * invert pass it on.
 */
#include "navigation/IndexFrame.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <utility>

namespace cx4 {

namespace {

constexpr int32_t kInverseTurns[4] = {0, 3, 2, 1};
// The turns that bring side 0 of a face's space to a side, and their half turns.
constexpr int32_t kSideTurns[4] = {1, 0, 3, 2};
constexpr int32_t kOppositeTurns[4] = {2, 3, 0, 1};

// The turns go clockwise: one takes (1, 0) to (0, -1). The w of the result is a filler that
// callers replace or ignore.
Point<2, double, 1> rotated(int32_t turns, double s, double t)
{
    switch (turns) {
    case 1: return {t, -s, 0.0};
    case 2: return {-s, -t, 0.0};
    case 3: return {-t, s, 0.0};
    default: return {s, t, 0.0};
    }
}

// x / w and y / w, except that w 0 or 1 leaves them as they are.
Point<2, double, 1> affine(Point<2, double, 1> p)
{
    if (p.w != 0.0 && p.w != 1.0) {
        p.x /= p.w;
        p.y /= p.w;
    }
    return p;
}

// Whether the ring of links along the edge holds a link of the face; bounded by the link
// count.
bool edgeRingHasFace(const CorvexSurface* surface, int32_t edge, int32_t face)
{
    if (surface == nullptr)
        return false;
    const int32_t first = edgeOrNone(*surface, edge).Link;
    int32_t link = first;
    // Following Opp until it comes back to the first link also covers edges with more than two
    // links. A link that is not live, or the walk bound, ends the search otherwise.
    for (int64_t steps = 0; isLiveLink(*surface, link) && steps <= walkBound(*surface); ++steps) {
        if (surface->links()[static_cast<uint32_t>(link)].Face == face)
            return true;
        link = surface->links()[static_cast<uint32_t>(link)].Opp;
        if (link == first)
            return false;
    }
    return false;
}

} // namespace

IndexFrame::IndexFrame(int32_t a, int32_t b, const Point<2, double, 1>& p)
    : IndexFrame(a, b, p.x, p.y)
{
}

IndexFrame::IndexFrame(int32_t a, int32_t b, double s, double t) : mTurns(wrapIndex(a - b, 4))
{
    const Point<2, double, 1> r = rotated(mTurns, s, t);
    // The offset is chosen so that (s, t) lands on the origin: with one turn (2, 3) becomes (3,
    // -2), and the offset (-3, 2) cancels it.
    mX = -r.x;
    mY = -r.y;
}

int32_t IndexFrame::checkedTurns(const char* function) const
{
    if (isValid())
        return mTurns;
    assertFailed("Transform through an invalid index frame", __FILE__, __LINE__, function,
                 "mTurns in 0..3");
    return 0;
}

double IndexFrame::transformPoint(const Point<2, double, 1>& in, Point<2, double, 1>& out) const
{
    const Point<2, double, 1> r = rotated(checkedTurns("cx4::IndexFrame::transformPoint"), in.x, in.y);
    out = {r.x + mX, r.y + mY, in.w};
    return out.x;
}

void IndexFrame::inverseTransformPoint(const Point<2, double, 1>& in,
                                       Point<2, double, 1>& out) const
{
    const int32_t turns = checkedTurns("cx4::IndexFrame::inverseTransformPoint");
    const Point<2, double, 1> r = rotated(kInverseTurns[turns], in.x - mX, in.y - mY);
    out = {r.x, r.y, in.w};
}

// Unlike inverseTransformPoint this honours w: an offset fits affine coordinates only, so x and y
// are divided by w, moved back and turned, then multiplied by w again. An invalid frame counts as
// zero turns here, without an assertion.
Point<2, double, 1> IndexFrame::relativePoint(const Point<2, double, 1>& p) const
{
    const bool homogeneous = p.w != 0.0 && p.w != 1.0;
    const Point<2, double, 1> a = affine(p);
    const int32_t turns = isValid() ? mTurns : 0;
    Point<2, double, 1> r = rotated(kInverseTurns[turns], a.x - mX, a.y - mY);
    if (homogeneous) {
        r.x *= p.w;
        r.y *= p.w;
    }
    r.w = p.w;
    return r;
}

IndexFrame& IndexFrame::compose(const IndexFrame& g)
{
    if (!isValid() || !g.isValid())
        return *this = invalid();
    // The result applies g first and this frame second, so g's offset is turned by the old mTurns,
    // before that is updated.
    const Point<2, double, 1> r = rotated(mTurns, g.mX, g.mY);
    mX += r.x;
    mY += r.y;
    mTurns = (mTurns + g.mTurns) % 4;
    return *this;
}

IndexFrame& IndexFrame::invert()
{
    if (!isValid())
        return *this;
    const int32_t inverse = kInverseTurns[mTurns];
    const Point<2, double, 1> r = rotated(inverse, mX, mY);
    mX = -r.x;
    mY = -r.y;
    mTurns = inverse;
    return *this;
}

void IndexFrame::transformSegment(double sMin, double sMax, double tMin, double tMax,
                                  ParamBox& out) const
{
    Point<2, double, 1> a, b;
    transformPoint({sMin, tMin, 1.0}, a);
    transformPoint({sMax, tMax, 1.0}, b);
    // Quarter turns keep a box parallel to the axes, so two opposite corners determine it, but a
    // turn may swap which is smaller. out.mAxes stays as the caller set it.
    out.sMin = std::min(a.x, b.x);
    out.sMax = std::max(a.x, b.x);
    out.tMin = std::min(a.y, b.y);
    out.tMax = std::max(a.y, b.y);
}

void IndexFrame::inverseTransformBox(const ParamBox& in, ParamBox& out, bool sorted) const
{
    Point<2, double, 1> a, b;
    inverseTransformPoint({in.sMin, in.tMin, 1.0}, a);
    inverseTransformPoint({in.sMax, in.tMax, 1.0}, b);
    if (sorted) {
        out.sMin = std::min(a.x, b.x);
        out.sMax = std::max(a.x, b.x);
        out.tMin = std::min(a.y, b.y);
        out.tMax = std::max(a.y, b.y);
    } else {
        out.sMin = a.x;
        out.sMax = b.x;
        out.tMin = a.y;
        out.tMax = b.y;
    }
    out.mAxes = ST_PARAMETER;
}

IndexFrame getFrameAtIteration(IFacePos& it, int32_t k)
{
    // An unmapped face has the zero point, read as the origin.
    const Point<2, double, 1> p = affine(it.getPosAt(0));
    // With k = 0 the local t axis runs along the link: on side 0 one turn sends (0, 1) to (1, 0),
    // which is +S. Raising k by one turns to the next side.
    return {p.x, p.y, kSideTurns[wrapIndex(k + it.getSide(0), 4)]};
}

IndexFrame getFaceFrameAtLink(const CorvexSurface* surface, int32_t face, int32_t link, int32_t k)
{
    IFacePos it(surface, face, 0);
    it.seekLink(link);
    return getFrameAtIteration(it, k);
}

IndexFrame getFaceFrameAtLinkInverse(const CorvexSurface* surface, int32_t link, int32_t face,
                                     int32_t k)
{
    return getFaceFrameAtLink(surface, face, link, k).invert();
}

IndexFrame getFaceFrameAtLink(const FaceHandle& face, int32_t link, int32_t k)
{
    return getFaceFrameAtLink(face.surface(), face.index(), link, k);
}

IndexFrame getFaceFrameAtLinkInverse(const LinkHandle& link, int32_t face, int32_t k)
{
    return getFaceFrameAtLinkInverse(link.surface(), link.index(), face, k);
}

IndexFrame getNeighborFrameAtIteration(IFacePos& it)
{
    const CorvexSurface* surface = it.surface();
    const int32_t own = it.getLinkIndex(0);
    const LinkData& across = linkOrNone(surface, linkOrNone(surface, own).Opp);
    if (across.Face == -1)
        return IndexFrame::invalid();

    // The neighbour's link that starts where the iteration link starts.
    IFacePos neighbour(surface, across.Face, 0);
    if (!neighbour.seekLink(across.Next)) {
        assertFailed("The link across the edge is not on its face", __FILE__, __LINE__,
                     "cx4::getNeighborFrameAtIteration", "seekLink(Next(Opp(link)))");
        return IndexFrame::invalid();
    }
    const Point<2, double, 1> q = affine(neighbour.cursorPosition());
    int32_t turns = kSideTurns[wrapIndex(it.getSide(0), 4)];
    int32_t neighbourTurns;
    // In the second case the neighbour's side is that of the link before across.Next, which runs
    // against the iteration link, so a half turn is added. When across.Next lies on the same edge,
    // its own side is used as it stands.
    if (linkOrNone(surface, across.Next).Edge == linkOrNone(surface, own).Edge)
        neighbourTurns = kSideTurns[wrapIndex(neighbour.getSide(0), 4)];
    else
        neighbourTurns = kOppositeTurns[kSideTurns[wrapIndex(neighbour.getSide(-1), 4)]];

    // Passing the side's turns as k cancels the rotation: side plus kSideTurns[side] is 1 modulo 4
    // for each side, and kSideTurns[1] is 0.
    IndexFrame frame = getFrameAtIteration(it, turns); // a translation to the shared vertex
    turns = wrapIndex(turns - neighbourTurns, 4);
    // This offset brings the neighbour's q to the origin, and the translation then moves it to the
    // shared vertex. If the iteration link starts side 1 at (2, 0) and the neighbour meets it with
    // side 3, which ends at the neighbour's origin, no turn remains and its (0, 0) lands on (2,
    // 0).
    const Point<2, double, 1> r = rotated(turns, -q.x, -q.y);
    return frame.compose(IndexFrame(r.x, r.y, turns));
}

IndexFrame getNeighborFrame(IFacePos& it, int32_t& face)
{
    const CorvexSurface* surface = it.surface();
    // With -1 the face across the edge is looked up and handed back through face. The edge's first
    // link may belong to the iterated face itself, and then its Opp is asked.
    if (face == -1) {
        const int32_t first = edgeOrNone(surface, it.getEdgeIndex(0)).Link;
        face = linkOrNone(surface, first).Face;
        if (face == it.getFaceIndex())
            face = linkOrNone(surface, linkOrNone(surface, first).Opp).Face;
        return getNeighborFrameAtIteration(it);
    }
    if (edgeRingHasFace(surface, it.getEdgeIndex(0), face))
        return getNeighborFrameAtIteration(it);
    // The search starts over at the iteration position and stops at the first link whose edge also
    // bounds face, leaving the iteration there for the caller.
    it.restartAt(0);
    do {
        if (edgeRingHasFace(surface, it.getEdgeIndex(0), face))
            return getNeighborFrameAtIteration(it);
        ++it;
    } while (!it.isWrapped());
    return getNeighborFrameAtIteration(it);
}

IndexFrame getEdgeFrameOnFace(const CorvexSurface* surface, int32_t face, int32_t edge)
{
    const double tol = surface ? surface->tolerance() : 0.0;
    IFacePos it(surface, face, 0);
    if (it.isUnmapped())
        return IndexFrame::invalid();
    it.seekEdge(edge, 0);
    const int32_t faceLinkVert = it.getVertIndex(0);
    const ParamBox segment = it.getSegmentBox(false);
    double s0 = segment.sMin, t0 = segment.tMin, s1 = segment.sMax, t1 = segment.tMax;
    // The frame is to start where the edge's first link starts, so the ends are swapped when the
    // face's link begins at the other vertex.
    if (linkOrNone(surface, edgeOrNone(surface, edge).Link).Vert != faceLinkVert) {
        std::swap(s0, s1);
        std::swap(t0, t1);
    }
    int32_t direction;
    if (isNearlyEqual(s0, s1, tol))
        direction = t0 < t1 - tol ? 0 : 2;
    else
        direction = s0 < s1 - tol ? 1 : 3;
    // Here the local s axis runs along the edge, not t as in getFrameAtIteration. From (2, 0) to
    // (2, 3) the direction is 0 and the turns are 3, so local (1, 0) goes to (2, 1).
    return {s0, t0, wrapIndex(direction - 1, 4)};
}

IndexFrame getEdgeFrameOnFace(const FaceHandle& face, const EdgeHandle& edge)
{
    return getEdgeFrameOnFace(face.surface(), face.index(), edge.index());
}

} // namespace cx4
