// Elements and flags placed in the copies of a symmetry, the weld tests that keep the
// symmetries, and the grips that move together with a dragged grip.
#include "symmetry/FnSymmetry.h"

#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/SymmetricImages.h"
#include "symmetry/SymmetryBase.h"

#include <map>
#include <set>

namespace cx4 {

namespace {

// A copy index of -1 turns into 4294967295 here and so ranks above every real copy.
bool lessUnsigned(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }

// A vertex is on an open boundary when some link of its star has no face. A missing surface or a
// dead vertex counts as not on one.
bool onOpenBoundary(const CorvexSurface* surface, int32_t vert)
{
    if (!surface || !isLiveVert(*surface, vert))
        return false;
    const VertStar star(surface, vert);
    for (int32_t k = 0; k < star.size(); ++k) {
        if (linkOrNone(*surface, star.linkAt(k)).Face == -1)
            return true;
    }
    return false;
}

} // namespace

// Follows the partners in one direction to the last one that exists. A vertex without a partner on
// that side, or one that is its own partner, is its own end; -1 means no vertex, an inactive
// symmetry or an isolated vertex.
int32_t FnSymmetry::getVertChainEnd(int32_t vert, bool forward, int32_t i) const
{
    if (vert == -1 || !isSymmetryActive(i) || isVertIsolated(vert, i))
        return -1;
    const uint32_t n = getSymmetry(i)->copyCount();
    int32_t c = getVertReflection(vert, forward, i);
    if (c == vert)
        return vert;
    int32_t end = vert;
    // The step limit is for closed cycles: with four copies linked in a ring, the fourth step
    // arrives back at vert and the walk stops there.
    for (uint32_t steps = 0; c != -1 && steps < n; ++steps) {
        end = c;
        c = getVertReflection(c, forward, i);
    }
    return end;
}

// The index is the number of backward steps to the start of the chain. For a vertex in copy 2 of
// 3, c is first the partner in copy 1, then the one in copy 0 (steps 1), then -1 (steps 2), so 2
// is returned. The limit keeps the result below the copy count.
int32_t FnSymmetry::getVertCopyIndex(int32_t vert, int32_t i) const
{
    if (!isSymmetryActive(i) || isVertIsolated(vert, i))
        return -1;
    const int64_t n = getSymmetry(i)->copyCount();
    int32_t c = getVertReflection(vert, false, i);
    if (c != -1) {
        int32_t steps = 0;
        while (c != vert && steps + 1 < n) {
            c = getVertReflection(c, false, i);
            ++steps;
            if (c == -1)
                break;
        }
        if (steps != 0)
            return steps;
    }
    // No backward steps were counted: the vertex is in copy 0 if it has a forward partner, and
    // otherwise it has no copy at all.
    return getVertReflection(vert, true, i) == -1 ? -1 : 0;
}

bool FnSymmetry::isVertOnSymmetryPlane(int32_t vert) const
{
    if (vert == -1 || !isSymmetryActive(0))
        return false;
    const VertHandle handle(vert, mesh());
    for (int32_t i = getSymmetryCount() - 1; i >= 0; --i) {
        if (getSymmetry(i)->isVertSelfSymmetric(handle))
            return true;
        // A symmetry is looked at only while the vertex has a full orbit in every later one; the
        // first gap ends the search.
        if (!hasFullVertOrbit(vert, i))
            break;
    }
    return false;
}

// The vertex decides unless the symmetry maps it to itself, since such a vertex belongs to more
// than one copy. Then the edge decides, and if that is self-symmetric too, the face. For a mirror,
// a flag whose vertex and edge lie on the plane gets its copy from the side its face is on.
int32_t FnSymmetry::getFlagCopyIndex(int32_t vert, int32_t edge, int32_t face, int32_t i) const
{
    if (vert == -1 || !isSymmetryActive(i) || isVertIsolated(vert, i))
        return -1;
    if (edge == -1 || isEdgeIsolated(edge, i))
        return getVertCopyIndex(vert, i);
    const SymmetryBase* symmetry = getSymmetry(i);
    if (!symmetry->isVertSelfSymmetric(VertHandle(vert, mesh())))
        return getVertCopyIndex(vert, i);
    if (!symmetry->isEdgeSelfSymmetric(EdgeHandle(edge, mesh())))
        return getEdgeCopyIndex(edge, i);
    if (face != -1 && !isFaceIsolated(face, i))
        return getFaceCopyIndex(face, i);
    return getEdgeCopyIndex(edge, i);
}

void FnSymmetry::reflectFlag(int32_t vert, int32_t edge, int32_t face, int32_t& outVert,
                             int32_t& outEdge, int32_t& outFace, bool forward, int32_t i) const
{
    outVert = outEdge = outFace = -1;
    if (vert == -1 || !isSymmetryActive(i))
        return;
    const int32_t g = getFlagCopyIndex(vert, edge, face, i);
    const int32_t cv = getVertCopyIndex(vert, i);
    const int32_t ce = getEdgeCopyIndex(edge, i);
    const int32_t cf = getFaceCopyIndex(face, i);
    const uint32_t n = getSymmetry(i)->copyCount();
    // No image beyond the first or the last copy.
    if ((g == 0 && !forward) || (static_cast<uint32_t>(g) + 1 == n && forward))
        return;
    outVert = getVertReflection(vert, forward, i);
    outEdge = getEdgeReflection(edge, forward, i);
    outFace = getFaceReflection(face, forward, i);
    // An element that stays behind (its chain is shorter than the flag's) is its own chain's
    // end on the side the flag comes from.
    const auto stayBehind = [&](int32_t copy) {
        return forward ? lessUnsigned(g, copy) : lessUnsigned(copy, g);
    };
    if (outVert == -1 && cv != -1 && stayBehind(cv))
        outVert = getVertChainEnd(vert, !forward, i);
    if (outEdge == -1 && ce != -1 && stayBehind(ce))
        outEdge = getEdgeChainEnd(edge, !forward, i);
    if (outFace == -1 && cf != -1 && stayBehind(cf))
        outFace = getFaceChainEnd(face, !forward, i);
}

// Brings a flag back to the first copy by repeated backward reflection. Without a usable edge only
// the vertex is followed, and edge and face stay -1.
void FnSymmetry::getFlagImage(int32_t vert, int32_t edge, int32_t face, int32_t& outVert,
                              int32_t& outEdge, int32_t& outFace, int32_t i) const
{
    outVert = outEdge = outFace = -1;
    if (vert == -1 || !isSymmetryActive(i) || isVertIsolated(vert, i))
        return;
    if (edge == -1 || isEdgeIsolated(edge, i)) {
        outVert = getVertChainEnd(vert, false, i);
        return;
    }
    const bool facePresent = face != -1 && !isFaceIsolated(face, i);
    outVert = vert;
    outEdge = edge;
    outFace = face;
    const uint32_t n = getSymmetry(i)->copyCount();
    for (uint32_t k = 0; k < n; ++k) {
        int32_t v = -1;
        int32_t e = -1;
        int32_t f = -1;
        reflectFlag(outVert, outEdge, outFace, v, e, f, false, i);
        // A step that would lose the vertex, the edge or a face that took part is not taken, so
        // the outputs hold the last whole flag. A flag already in copy 0 stops here at once and
        // comes back unchanged.
        if (v == -1 || e == -1 || (f == -1 && facePresent))
            break;
        outVert = v;
        outEdge = e;
        outFace = f;
    }
}

// Goes from the last symmetry to the first and, before moving on, usually takes both vertices back
// towards copy 0, so that the earlier symmetries are tested on the vertices there. One symmetry
// that can't allow the weld makes the answer false.
bool FnSymmetry::canWeldSymmetrically(int32_t a, int32_t b) const
{
    for (int32_t i = getSymmetryCount() - 1; i >= 0; --i) {
        const SymmetryBase* symmetry = getSymmetry(i);
        if (!symmetry)
            continue;
        const int64_t n = symmetry->copyCount();
        int32_t ga = getVertCopyIndex(a, i);
        int32_t gb = getVertCopyIndex(b, i);
        if (ga == gb) {
            if (ga != 0) {
                a = getVertChainEnd(a, false, i);
                b = getVertChainEnd(b, false, i);
            }
            continue;
        }
        const int64_t d = ga > gb ? int64_t{ga} - gb : int64_t{gb} - ga;
        // The second test joins the first and last copy round a rotation: with six copies, indices
        // 0 and 5 differ by 5, and 5 + 1 == 6.
        const bool adjacent = d == 1 || d + 1 == n;
        if (adjacent && (symmetry->isVertSelfSymmetric(VertHandle(a, mesh())) ||
                         symmetry->isVertSelfSymmetric(VertHandle(b, mesh())))) {
            // Back to the first copy together; at most one step per copy.
            for (int64_t steps = 0; ga != 0 && gb != 0 && steps < n; ++steps) {
                a = getVertReflection(a, false, i);
                b = getVertReflection(b, false, i);
                ga = getVertCopyIndex(a, i);
                gb = getVertCopyIndex(b, i);
            }
            continue;
        }
        const auto ownPartner = [&](int32_t v) {
            return getVertReflection(v, true, i) == v || getVertReflection(v, false, i) == v;
        };
        // In copies that aren't joined this way, at least one vertex must be its own partner, as a
        // vertex on a rotation axis is. It fits every copy, so only the other vertex is taken to
        // its first copy.
        if (!ownPartner(a)) {
            if (!ownPartner(b))
                return false;
            if (ga != 0)
                a = getVertChainEnd(a, false, i);
        } else if (gb != 0) {
            b = getVertChainEnd(b, false, i);
        }
    }
    return true;
}

// Tells whether the weld would join neighbouring copies, which calls for both vertices to be
// self-symmetric or on an open boundary. The first symmetry, counted from the last, that has them
// in neighbouring copies settles the answer; if none does, it is false.
bool FnSymmetry::canWeldAcrossCopies(int32_t a, int32_t b) const
{
    for (int32_t i = getSymmetryCount() - 1; i >= 0; --i) {
        const SymmetryBase* symmetry = getSymmetry(i);
        if (!symmetry)
            continue;
        const int64_t n = symmetry->copyCount();
        const int32_t ga = getVertCopyIndex(a, i);
        const int32_t gb = getVertCopyIndex(b, i);
        if (ga != gb) {
            const int64_t d = ga > gb ? int64_t{ga} - gb : int64_t{gb} - ga;
            if (d == 1 || n == d + 1) {
                const auto joins = [&](int32_t v) {
                    return symmetry->isVertSelfSymmetric(VertHandle(v, mesh())) ||
                           onOpenBoundary(mesh(), v);
                };
                return joins(a) && joins(b);
            }
            continue;
        }
        // In the same copy here, so this symmetry says nothing; the test goes on with their
        // first-copy partners.
        if (ga != 0) {
            a = getVertChainEnd(a, false, i);
            b = getVertChainEnd(b, false, i);
        }
    }
    return false;
}

namespace {

// The flag a grip's images are built from and the kind of element it anchors to; false
// when the grip has none.
bool gripFlag(const CorvexSurface& surface, const FnGrip& grips, int32_t grip, TopoFlag& flag,
              int32_t& kind)
{
    const int32_t vert = grips.getGripVert(grip);
    if (!isLiveVert(surface, vert))
        return false;
    const GripPos pos = grips.getGripPos(grip);
    // Offset 0, 0 is the vertex's own grip. Any face round the vertex will do for the flag, but
    // one is needed, so a vertex with no face in its star gives no flag.
    if (pos.I == 0 && pos.J == 0) {
        const VertStar star(&surface, vert);
        for (int32_t k = 0; k < star.size(); ++k) {
            const LinkData& link = linkOrNone(surface, star.linkAt(k));
            if (link.Face != -1) {
                flag = {vert, link.Edge, link.Face};
                kind = 3;
                return true;
            }
        }
        return false;
    }
    const VertData& data = vertOrNone(surface, vert);
    // The compass counts sectors from the vertex's orientation, so a direction outside 0 to 3 or a
    // dead link is refused before it is used.
    if (data.OrientDirection < 0 || data.OrientDirection > 3 || !isLiveLink(surface, data.OrientLink))
        return false;
    // The compass search goes round once.
    VertCompass compass(&surface, vert);
    if (!compass.isValid())
        return false;
    compass.seekCompass(wrapIndex(pos.Sector, compass.getCompassSize()));
    const LinkData& link = linkOrNone(surface, compass.getLinkIndex());
    // Off the spoke the grip belongs to a sector, and the flag takes the face of the compass link
    // as it is, even if that is -1.
    if (pos.J != 0 || pos.Sector != compass.getCompass()) {
        flag = {vert, link.Edge, link.Face};
        kind = 1;
        return true;
    }
    // The grip lies on the edge's spoke.
    const int32_t start = edgeOrNone(surface, link.Edge).Link;
    // Goes round the edge's links through Opp for the first one with a face. It ends back at the
    // start or at a dead link, and walkBound stops a ring that doesn't close.
    int32_t ringLink = start;
    for (int64_t steps = 0; isLiveLink(surface, ringLink) && steps <= walkBound(surface); ++steps) {
        const int32_t face = linkOrNone(surface, ringLink).Face;
        if (face != -1) {
            flag = {vert, link.Edge, face};
            kind = 0;
            return true;
        }
        ringLink = linkOrNone(surface, ringLink).Opp;
        if (ringLink == start)
            break;
    }
    return false;
}

} // namespace

// Maps the grip and its target through every image of the grip's flag and appends one move per
// grip reached, in ascending order. If the grip has no flag nothing is appended, not even a move
// for the grip itself.
void FnSymmetry::getSymmetricGripMoves(int32_t grip, const Point<3, double, 1>& target,
                                       std::vector<GripMove>& out) const
{
    auto* surface = const_cast<CorvexSurface*>(mesh());
    if (!surface)
        return;
    const FnGrip grips(static_cast<const Geometry&>(*surface));
    TopoFlag flag;
    int32_t kind = -1;
    if (!gripFlag(*surface, grips, grip, flag, kind))
        return;
    struct Sum {
        int32_t count = 0;
        Point<3, double, 1> point{0, 0, 0, 0};
    };
    std::map<int32_t, Sum> sums;
    for (SymmetricImages images(surface, flag.vert, flag.edge, flag.face, kind); !images.mDone;
         images.next()) {
        const int32_t mapped = images.mapGrip(grip);
        if (mapped == -1)
            continue;
        const Point<3, double, 1> p = images.transformPoint(target);
        // Several images can map the grip to the same one, so their targets are averaged. For a
        // mirror across x = 0, a grip on the plane reached by both images and dragged to x = 2
        // gets 2 and -2, and so stays at x = 0.
        Sum& sum = sums[mapped];
        ++sum.count;
        sum.point += p;
    }
    for (const auto& [mapped, sum] : sums) {
        // The count is at least 1, because an entry is created only together with its first
        // target.
        const double count = sum.count;
        out.push_back({mapped, {sum.point.x / count, sum.point.y / count, sum.point.z / count,
                                sum.point.w / count}});
    }
}

void FnSymmetry::appendSymmetricGripMoves(int32_t grip, std::vector<int32_t>& out) const
{
    std::vector<GripMove> moves;
    // Which grips move doesn't depend on the target, so any point serves here and the computed
    // positions are dropped.
    getSymmetricGripMoves(grip, {0, 0, 0, 1}, moves);
    for (const GripMove& move : moves)
        out.push_back(move.grip);
}

void FnSymmetry::collectSymmetricGripSet(int32_t grip, std::set<int32_t>& out) const
{
    std::vector<int32_t> grips;
    appendSymmetricGripMoves(grip, grips);
    out.insert(grips.begin(), grips.end());
}

namespace {

void symmetricGripMoves(Geometry& geometry, int32_t grip, const Point<3, double, 1>& target,
                        std::vector<GripMove>& moves)
{
    FnSymmetry(geometry).getSymmetricGripMoves(grip, target, moves);
}

// Grip edits on symmetric surfaces move every image of a grip.
struct InstallSymmetricGripMoves {
    // Runs while static objects are initialized, so a grip edit made from another file's static
    // initializer can't count on it being in place.
    InstallSymmetricGripMoves() { installSymmetricGripMoves(&symmetricGripMoves); }
} installSymmetricGripMovesOnce;

} // namespace

} // namespace cx4
