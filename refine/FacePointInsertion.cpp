// TopologyEditor::insertFacePoint: a new vertex at a point of a four-sided face, joined to the
// sides along the straight lines through it.
#include "refine/TopologyEditor.h"

#include "refine/EditorMeshReads.h"

#include "cx4/mini_vector"
#include "grips/FnGrip.h"
#include "grips/GripCombBuilder.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertStar.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace cx4 {

namespace {

constexpr int32_t kOppositeSide[4] = {2, 3, 0, 1};

struct Candidate {
    int32_t vert = -1;
    double distance = std::numeric_limits<double>::max();
    int32_t kind = 0;
};

struct XY {
    double x = 0.0;
    double y = 0.0;
};

// The position of the vertex in the face's index space as the iterator reports it.
Point<2, double, 1> vertPosInFace(const CorvexSurface& s, int32_t face, int32_t vert)
{
    IFacePos walk(&s, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k)
        if (walk.getVertIndex(k) == vert)
            return walk.getPosAt(k);
    return Point<2, double, 1>::kZero;
}

// The links that leave the vertex.
std::vector<int32_t> linksAt(const CorvexSurface& s, int32_t vert)
{
    std::vector<int32_t> links;
    VertStar(&s, vert).appendLinks(links);
    return links;
}

} // namespace

VertHandle TopologyEditor::insertFacePoint(TopologyManip& manip, int32_t face, double x, double y, int32_t direction)
{
    CorvexSurface& s = *mSurface;
    if (!isLiveFace(s, face))
        return none();
    const double t = s.tolerance();
    const bool apply = mApplyEdits;
    IFacePos walk(&s, face);

    std::optional<ChangeScope> scope;
    if (apply) {
        manip.beginChange(kEdgeSplitAt);
        scope.emplace(manip);
        manip.logInt(face);
        manip.logDouble(x);
        manip.logDouble(y);
        manip.notifyChange();
    }
    if (walk.getSideCount() != 4)
        return none();
    direction = wrapIndex(direction, 4);

    FnGrip grips(s);
    const bool hasGrips = grips.hasGrips();
    const Comb centre = hasGrips ? GripCombBuilder(s).faceCenterComb(face) : Comb();

    Candidate candidates[4];
    const auto equal = [t](double a, double b) { return a == b || std::abs(a - b) <= t; };
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        const int32_t kind = walk.getLinkKind(k);
        if (kind == 0)
            continue;
        const Point<2, double, 1> p = walk.getPosAt(k);
        const double m = p.x, o = p.y;
        const int32_t vert = walk.getVertIndex(k);
        const int32_t ownSide = walk.getSide(k);
        for (const int32_t offset : {0, -1}) {
            const int32_t side = walk.getSide(k + offset);
            const int32_t tested = walk.getVertIndex(k + offset);
            const auto reach = [&](int32_t heading) {
                MeshWalker walker(VertHandle(tested, &s), FaceHandle(face, &s), heading);
                if (walker.isValid())
                    walker.step();
                return walker.isValid() ? walker.getStepLength() : -1.0;
            };
            const auto take = [&](int32_t forSide, double distance) {
                candidates[forSide] = {vert, distance, kind == 2 ? (ownSide == forSide ? 1 : 2) : 0};
            };
            if (equal(m, x)) {
                if (side == 0 && y - o >= 0.0 && y - o < candidates[0].distance) {
                    const double step = reach(2);
                    if (step >= 0.0 && y <= o + step)
                        take(0, y - o);
                } else if (side == 2 && o - y >= 0.0 && o - y < candidates[2].distance) {
                    const double step = reach(0);
                    if (step >= 0.0 && y >= o - step)
                        take(2, o - y);
                }
            }
            if (equal(o, y)) {
                if (side == 3 && x - m >= 0.0 && x - m < candidates[3].distance) {
                    const double step = reach(1);
                    if (step >= 0.0 && x <= m + step)
                        take(3, x - m);
                } else if (side == 1 && m - x >= 0.0 && m - x < candidates[1].distance) {
                    const double step = reach(3);
                    if (step >= 0.0 && x >= m - step)
                        take(1, m - x);
                }
            }
        }
    }

    mini_vector<int32_t, 4> joinVerts;
    mini_vector<double, 4> joinDistances;
    mini_vector<int32_t, 4> joinKinds;
    const auto join = [&](const Candidate& c) {
        joinVerts.push_back(c.vert);
        joinDistances.push_back(c.distance);
        joinKinds.push_back(c.kind);
    };
    const auto splitSide = [&](int32_t side) -> std::optional<int32_t> {
        const SideEdge found = findSideEdge(face, x, y, side, t);
        // No side edge covers the point (it lies outside the face): nothing to split, in
        // either mode; the scope closes on the way out.
        if (found.edge == -1)
            return std::nullopt;
        if (!apply) {
            mSplitRequests.push_back({found.edge, found.parameter});
            return -1;
        }
        const int32_t v = splitEdge(manip, found.edge, found.parameter, -1.0).index();
        const Point<2, double, 1> p = vertPosInFace(s, face, v);
        const double distance = side == 1 || side == 3 ? std::abs(p.x - x) : std::abs(p.y - y);
        candidates[side] = {v, distance, 0};
        return v;
    };
    const auto held = [&](int32_t side) { return candidates[side].vert != -1; };
    if (isScaledFace(s, face)) {
        // On a non-uniform face the first cut runs straight across, from side `direction` to its
        // opposite, or between the other two sides when both already hold a vertex on the
        // point's lines and these do not; the vertices left join the point. Two vertices on
        // sides that meet, cut as one line, left a two-edge corner inside the face, whose
        // five-sided pieces of uneven sides no later step could serve. Plain faces keep the
        // joined cut: cut straight, they refine otherwise away from an edit, and a local update
        // must refine as the whole pass did.
        int32_t across = direction;
        if (!(held(direction) && held(kOppositeSide[direction])) && held(wrapIndex(direction + 1, 4)) &&
            held(wrapIndex(direction + 3, 4)))
            across = wrapIndex(direction + 1, 4);
        // The cut starts at a vertex already there (the lower side when both are), else at side
        // `direction`; the other two sides follow in order.
        int32_t order[4] = {across, kOppositeSide[across], -1, -1};
        if (held(order[1]) && (!held(order[0]) || order[1] < order[0]))
            std::swap(order[0], order[1]);
        order[2] = std::min(wrapIndex(across + 1, 4), wrapIndex(across + 3, 4));
        order[3] = std::max(wrapIndex(across + 1, 4), wrapIndex(across + 3, 4));
        for (const int32_t side : {across, kOppositeSide[across]})
            if (!held(side) && !splitSide(side))
                return none();
        if (!apply)
            return none();
        for (const int32_t side : order)
            if (held(side))
                join(candidates[side]);
    } else {
        for (const Candidate& c : candidates)
            if (c.vert != -1)
                join(c);
        // At most the direction's side and its opposite are tried.
        for (int32_t side = direction, tries = 0; joinVerts.size() < 2 && tries < 4;
             side = kOppositeSide[side], ++tries) {
            if (held(side))
                continue;
            const std::optional<int32_t> v = splitSide(side);
            if (!v)
                return none();
            if (*v == -1)
                joinVerts.push_back(-1);
            else
                join(candidates[side]);
        }
        if (!apply)
            return none();
    }
    if (joinVerts.size() < 2)
        return none();

    std::map<int32_t, XY> positions;
    {
        IFacePos after(&s, face);
        for (int32_t k = 0; k < after.getLinkCount(); ++k) {
            Point<2, double, 1> p = after.getPosAt(k);
            if (p.w != 0.0 && p.w != 1.0) {
                p.x /= p.w;
                p.y /= p.w;
            }
            positions[after.getVertIndex(k)] = {p.x, p.y};
        }
    }

    int32_t first = joinVerts[0], second = joinVerts[1];
    const EdgeHandle cut = connectVerts(manip, first, second, face, joinDistances[0] + joinDistances[1]);
    if (cut.index() == -1)
        return none();
    // A point on the face's side at one of the two ends is that vertex: the cut alone puts the
    // knot line through it, where a split at the cut's end would leave an edge of interval 0.
    if (joinVerts.size() == 2 && (joinDistances[0] <= t || joinDistances[1] <= t)) {
        const int32_t at = joinDistances[0] <= t ? first : second;
        logVertChange(s, manip, first);
        logVertChange(s, manip, second);
        return {at, &s};
    }
    const int32_t p = splitEdge(manip, cut.index(), joinDistances[0], -1.0).index();
    positions[p] = {x, y};

    for (size_t k = 2; k < joinVerts.size(); ++k) {
        int32_t through = -1;
        for (const int32_t l : linksAt(s, p)) {
            const int32_t f = s.links()[l].Face;
            if (isLiveFace(s, f) && IFace(&s, f).containsVert(joinVerts[k])) {
                through = f;
                break;
            }
        }
        if (through == -1)
            continue;
        int32_t a = p, b = joinVerts[k];
        connectVerts(manip, a, b, through, joinDistances[k]);
    }

    const auto setKind = [&](int32_t link, int32_t kind) {
        if (link != -1)
            manip.setLinkFlags(link, (s.links()[link].Flags & ~kValenceOffsetMask) | static_cast<uint32_t>(kind));
    };
    for (size_t k = 0; k < joinVerts.size(); ++k) {
        if (joinKinds[k] != 1 && joinKinds[k] != 2)
            continue;
        for (const int32_t l : linksAt(s, p)) {
            if (EdgeHandle(s.links()[l].Edge, &s).otherVert(p).index() != joinVerts[k])
                continue;
            const int32_t before = s.links()[s.links()[l].Opp].Next;
            const int32_t a = linkOfVertInFace(s, joinVerts[k], s.links()[before].Face);
            const int32_t b = linkOfVertInFace(s, joinVerts[k], s.links()[l].Face);
            setKind(a, joinKinds[k] == 1 ? 1 : 0);
            setKind(b, joinKinds[k] == 1 ? 0 : 1);
            break;
        }
    }

    const std::vector<int32_t> around = linksAt(s, p);
    for (const int32_t l : around) {
        const int32_t far = EdgeHandle(s.links()[l].Edge, &s).otherVert(p).index();
        int32_t n = -1;
        for (int32_t side = 0; side < 4; ++side)
            if (candidates[side].vert == far)
                n = side;
        const int32_t kind = candidates[wrapIndex(n + 1, 4)].vert != -1   ? 0
                             : candidates[wrapIndex(n + 2, 4)].vert != -1 ? 1
                                                                          : 2;
        const int32_t k = s.links()[l].Face;
        if (isLiveFace(s, k) && s.faces()[k].OriginLink == l) {
            IFace cornerWalk(&s, k);
            for (int32_t i = 0; i < cornerWalk.getLinkCount(); ++i)
                if (cornerWalk.isCorner(i) && cornerWalk.getVertIndex(i) != p) {
                    manip.setFaceOrigin(k, cornerWalk.getLinkIndex(i));
                    break;
                }
        }
        setKind(l, kind);
    }

    for (const int32_t l : around) {
        const int32_t k = s.links()[l].Face;
        if (!isLiveFace(s, k))
            continue;
        IFace faceWalk(&s, k);
        int32_t best = -1;
        XY bestPos{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        for (int32_t i = 0; i < faceWalk.getLinkCount(); ++i) {
            const auto found = positions.find(faceWalk.getVertIndex(i));
            if (found == positions.end())
                continue;
            const XY q = found->second;
            if (best == -1 || q.y < bestPos.y - t || (equal(q.y, bestPos.y) && q.x < bestPos.x - t)) {
                best = faceWalk.getLinkIndex(i);
                bestPos = q;
            }
        }
        if (best == -1 || (k == face && bestPos.x == 0.0 && bestPos.y == 0.0))
            continue;
        manip.setFaceOrigin(k, best);
        manip.beginChange(kFacePlaced);
        manip.logInt(face);
        manip.logInt(k);
        manip.logInt(4);
        manip.logDouble(bestPos.x);
        manip.logDouble(bestPos.y);
        manip.notifyChange();
    }

    logVertChange(s, manip, p);
    for (const int32_t l : linksAt(s, p))
        logVertChange(s, manip, EdgeHandle(s.links()[l].Edge, &s).otherVert(p).index());
    if (hasGrips)
        grips.setGripToComb(manip, grips.getVertGrip(p), centre);
    return {p, &s};
}

} // namespace cx4
