/*
 * Brings the links, face windings and vertex orientations of a control mesh back into agreement
 * after edits, writing every change through the caller's TopologyManip. repairFace ties the steps
 * together: it floods out from a face across shared edges, marks in one set the links that have to
 * turn, and only when the region admits a winding does it reverse the marked loops, derive the
 * orientations of their vertices again and carry the compound grips along. A reversal gathers the
 * links round its vertices beforehand, as seeds for the orientation repair, because turning a loop
 * rewrites the links such a walk follows.
 */
#include "repair/TopologyRepair.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/IdSet.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/LinkFans.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "repair/BoundaryGaps.h"
#include "repair/FaceDisparity.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <vector>

namespace cx4 {

namespace {

bool liveLink(const CorvexSurface& s, int32_t link) { return s.links().isLive(static_cast<uint32_t>(link)); }
bool liveEdge(const CorvexSurface& s, int32_t edge) { return s.edges().isLive(static_cast<uint32_t>(edge)); }
bool liveFace(const CorvexSurface& s, int32_t face) { return s.faces().isLive(static_cast<uint32_t>(face)); }
bool liveVert(const CorvexSurface& s, int32_t vert) { return s.verts().isLive(static_cast<uint32_t>(vert)); }

// Two links on the edge, leaving different vertices.
bool isConsistent(const CorvexSurface& s, int32_t edge)
{
    if (!liveEdge(s, edge))
        return false;
    const int32_t p = s.edges()[edge].Link;
    if (!liveLink(s, p))
        return false;
    const int32_t o = s.links()[p].Opp;
    // An edge with one link has that link as its own Opp and fails the first test; a ring of three
    // or more fails the third, because the Opp of o is then not p. Two links leaving the same
    // vertex run the same way along the edge, so the faces beside it wind against each other.
    return o != p && liveLink(s, o) && s.links()[o].Opp == p && s.links()[o].Vert != s.links()[p].Vert;
}

// Whether the face's links close round it and every edge on them is consistent, read link by
// link: nearly every face is, and a face walk for each costs several times as much. Anything
// else answers false and is left to the walk.
bool linksConsistent(const CorvexSurface& s, int32_t face)
{
    const int32_t origin = s.faces()[static_cast<uint32_t>(face)].OriginLink;
    if (!liveLink(s, origin))
        return false;
    // A damaged Next chain can run into a cycle that misses the origin. The bound ends that walk,
    // and the face counts as not consistent.
    const int64_t bound = walkBound(s);
    int32_t link = origin;
    for (int64_t c = 0; c < bound; ++c) {
        const LinkData& l = s.links()[static_cast<uint32_t>(link)];
        if (l.Face != face || !isConsistent(s, l.Edge))
            return false;
        link = l.Next;
        if (!liveLink(s, link))
            return false;
        if (link == origin)
            return true;
    }
    return false;
}

// Links on the edge's ring; a ring that does not come back counts past every link there is.
uint64_t ringSize(const CorvexSurface& s, int32_t edge)
{
    // Also the answer for a dead edge or a dead link on the ring, so repairFace's test for more
    // than two links turns these away together with edges shared by three faces.
    const uint64_t limit = s.links().size() + 1;
    if (!liveEdge(s, edge))
        return limit;
    const int32_t first = s.edges()[edge].Link;
    int32_t link = first;
    for (uint64_t n = 1; n <= limit; ++n) {
        if (!liveLink(s, link))
            return limit;
        link = s.links()[link].Opp;
        if (link == first)
            return n;
    }
    return limit;
}

void starLinks(const CorvexSurface& s, int32_t vert, std::set<int32_t>& out)
{
    VertStar star(&s, vert);
    star.collectLinks(out);
}

} // namespace

// The fans reached from the seeds decide the case. Several fans make the vertex a poke point
// without orientation. A single closed fan keeps the old direction, or gets NORTH if there was
// none; a single open fan keeps a link but no direction; with no fan both are cleared.
void TopologyRepair::repairVertOrientation(TopologyManip& manip, int32_t vert, const std::set<int32_t>& seeds)
{
    CorvexSurface& s = *mSurface;
    if (!liveVert(s, vert))
        return;
    const int32_t d = s.verts()[vert].OrientDirection;
    std::set<int32_t> start = seeds;
    if (start.empty()) {
        s.addPokePointLinks(vert, start);
        if (s.verts()[vert].OrientLink != -1)
            start.insert(s.verts()[vert].OrientLink);
    }
    std::set<int32_t> fans;
    bool closed = false, several = false;
    collectLinkFans(s, vert, start, fans, &closed, &several);
    int32_t wanted = d;
    if (several) {
        manip.setPokePoint(vert, fans);
        manip.setVertOrient(vert, -1, INVALID_DIRECTION);
    } else {
        wanted = d == INVALID_DIRECTION ? NORTH : d;
        const int32_t direction = closed ? wanted : INVALID_DIRECTION;
        const int32_t current = s.verts()[vert].OrientLink;
        // An OrientLink still among the fans is kept, so a vertex already in order does not move
        // to another link.
        if (fans.count(current) != 0)
            manip.setVertOrient(vert, current, direction);
        else if (!fans.empty())
            manip.setVertOrient(vert, *fans.begin(), direction);
        else
            manip.setVertOrient(vert, -1, INVALID_DIRECTION);
    }
    // The compound grip goes when the vertex ends without the wanted direction. An open fan ends
    // at INVALID_DIRECTION while wanted is NORTH or the old direction, so it loses the grip. With
    // several fans wanted is still d, so the grip goes only if the vertex had a direction before.
    if (s.verts()[vert].OrientDirection != wanted)
        FnGrip(s).removeCompoundGrip(manip, vert);
}

void TopologyRepair::repairVertOrientations(TopologyManip& manip, const std::map<int32_t, std::set<int32_t>>& seeds)
{
    for (const auto& [vert, links] : seeds)
        if (liveVert(*mSurface, vert))
            repairVertOrientation(manip, vert, links);
}

// Collects the whole loop and its edges first and edits afterwards, since the edits overwrite the
// Next and Edge values the walk reads. A loop that meets a dead link or never returns to start is
// left before anything is changed.
void TopologyRepair::reverseLinkLoop(TopologyManip& manip, int32_t start, bool repairVerts)
{
    CorvexSurface& s = *mSurface;
    std::vector<int32_t> loop, edges;
    int32_t link = start;
    // One full turn at most; a loop that does not close is left as it is.
    for (uint64_t n = 0; n <= s.links().size(); ++n) {
        if (!liveLink(s, link)) {
            assertFailed("A link loop does not close", __FILE__, __LINE__, "cx4::TopologyRepair::reverseLinkLoop",
                         "liveLink(s, link)");
            return;
        }
        loop.push_back(link);
        edges.push_back(s.links()[link].Edge);
        link = s.links()[link].Next;
        if (link == start)
            break;
    }
    if (link != start)
        return;
    const size_t n = loop.size();

    std::map<int32_t, std::set<int32_t>> stars;
    if (repairVerts)
        for (const int32_t l : loop)
            if (stars.count(s.links()[l].Vert) == 0 && liveVert(s, s.links()[l].Vert))
                starLinks(s, s.links()[l].Vert, stars[s.links()[l].Vert]);

    manip.beginChange(kLinkLoopRepaired);
    ChangeScope scope(manip);
    for (size_t i = 0; i < n; ++i) {
        const int32_t l = loop[i];
        manip.logInt(l);
        // Each link keeps its vertex and takes the edge that led to it. With edges e0, e1, e2 on
        // links 0, 1, 2, link 0 takes e2, link 1 takes e0 and link 2 takes e1, and the order 0, 1,
        // 2 becomes 0, 2, 1. Adding n before the subtraction keeps the unsigned index from
        // wrapping at i = 0.
        const int32_t edge = edges[(i + n - 1) % n];
        if (liveEdge(s, edge))
            manip.attachLinkToEdge(edge, l);
        const int32_t oldNext = s.links()[l].Next;
        const int32_t oldPrev = s.links()[l].Prev;
        // In a loop of two links Next and Prev are the same link, so there is nothing to swap.
        if (oldNext != oldPrev)
            manip.setNextLink(l, oldPrev);
        if (oldNext != s.links()[l].Prev)
            manip.setPrevLink(l, oldNext);
    }
    manip.notifyChange();
    if (repairVerts) {
        repairVertOrientations(manip, stars);
        for (const auto& entry : stars)
            logVertChange(s, manip, entry.first);
    }
    scope.end(false);
}

// Next is taken as right and Prev is rewritten to match it. A dead link ends the walk, but the
// links collected before it are still mended.
void TopologyRepair::repairLinkLoop(TopologyManip& manip, int32_t start, bool withStars)
{
    CorvexSurface& s = *mSurface;
    std::vector<int32_t> loop;
    int32_t link = start;
    for (uint64_t n = 0; n <= s.links().size() && liveLink(s, link); ++n) {
        loop.push_back(link);
        link = s.links()[link].Next;
        if (link == start)
            break;
    }
    for (const int32_t l : loop) {
        const int32_t next = s.links()[l].Next;
        if (liveLink(s, next) && s.links()[next].Prev != l)
            manip.setPrevLink(next, l);
    }
    // The stars are read once the loop is sound again: a broken Prev breaks the walk round a
    // vertex.
    if (!withStars)
        return;
    std::map<int32_t, std::set<int32_t>> stars;
    for (const int32_t l : loop)
        if (liveVert(s, s.links()[l].Vert) && stars.count(s.links()[l].Vert) == 0)
            starLinks(s, s.links()[l].Vert, stars[s.links()[l].Vert]);
    repairVertOrientations(manip, stars);
}

// Turns this face alone. Its neighbours stay as they are, whereas repairFace with flipStart
// carries the turn on through the region.
void TopologyRepair::reverseFace(TopologyManip& manip, int32_t face)
{
    if (liveFace(*mSurface, face))
        reverseLinkLoop(manip, mSurface->faces()[face].OriginLink, true);
}

bool TopologyRepair::repairFace(TopologyManip& manip, int32_t face, bool flipStart)
{
    CorvexSurface& s = *mSurface;
    if (!liveFace(s, face))
        return false;
    // A forced flip skips both early exits: the start face has to turn even when all its edges
    // already agree.
    if (!flipStart) {
        if (linksConsistent(s, face))
            return true;
        IFace walk(&s, face);
        // A face whose walk finds no links is not passed as consistent. It goes on to the flood,
        // which fails on it.
        bool allConsistent = walk.getLinkCount() > 0;
        for (int32_t k = 0; k < walk.getLinkCount() && allConsistent; ++k)
            allConsistent = isConsistent(s, walk.getEdgeIndex(k));
        if (allConsistent)
            return true;
    }

    const TopologyManip::Mark mark = manip.mark();
    manip.beginChange(kFaceRepaired);
    ChangeScope scope(manip);
    manip.logInt(face);
    manip.logInt(flipStart ? 1 : 0);
    manip.notifyChange();

    // The links that are to turn. No link of the mesh is edited while the flood runs, so
    // isConsistent keeps telling the present state and membership here tells the planned one.
    IdSet reversed;
    std::vector<char> visited(static_cast<size_t>(s.faces().size()), 0);
    std::vector<int32_t> stack{face};
    visited[static_cast<size_t>(face)] = 1;
    if (flipStart)
        insertFaceLinks(reversed, s, face);
    // The test for a negative link comes first because the cast would make -1 the largest id.
    auto in = [&](int32_t link) { return link >= 0 && reversed.contains(static_cast<uint32_t>(link)); };
    auto visit = [&](int32_t f, bool flip) {
        if (flip)
            insertFaceLinks(reversed, s, f);
        stack.push_back(f);
        visited[static_cast<size_t>(f)] = 1;
    };

    bool failed = false;
    while (!stack.empty() && !failed) {
        const int32_t q = stack.back();
        stack.pop_back();
        IFace walk(&s, q);
        if (walk.getLinkCount() == 0)
            failed = true;
        for (int32_t k = 0; k < walk.getLinkCount() && !failed; ++k) {
            const int32_t c = walk.getLinkIndex(k);
            const int32_t e = s.links()[c].Edge;
            const uint64_t ring = ringSize(s, e);
            if (ring > 2) {
                failed = true;
                break;
            }
            const int32_t p = s.edges()[e].Link;
            const int32_t pOpp = s.links()[p].Opp;
            // The edge may name either of its two links, so the face beyond, g, and its link o are
            // taken from whichever side is not q's.
            const int32_t g = s.links()[p].Face == q ? s.links()[pOpp].Face : s.links()[p].Face;
            const int32_t o = s.links()[p].Face == q ? pOpp : p;
            // Turning one of an edge's two links changes whether they agree, and turning both
            // changes nothing. For a consistent edge with c marked and o not, true != true gives
            // false, and false != false gives false: the face beyond has to turn too. Once o is
            // marked as well the result is true.
            const bool agree = (isConsistent(s, e) != in(c)) != in(o);
            if (g != -1 && !liveFace(s, g)) {
                failed = true;
                break;
            }
            if (agree) {
                if (g != -1 && !visited[static_cast<size_t>(g)])
                    visit(g, false);
            } else if (g != -1) {
                // The winding of the face beyond is already decided and this edge contradicts it,
                // so no winding fits the region. An edge with one link also ends here, since g is
                // then q itself.
                if (visited[static_cast<size_t>(g)])
                    failed = true;
                else
                    visit(g, true);
            } else {
                // o is a boundary link: its loop turns with the faces beyond it.
                int32_t l = o;
                // Runs until it meets a marked link, which is o again once the loop has come
                // round. Each link is marked before its edge is judged, so ok tells whether the
                // face beyond fits the turned loop as it stands. If not, that face turns as well,
                // and one already visited makes the repair fail.
                for (uint64_t steps = 0; !in(l) && !failed && steps <= s.links().size(); ++steps) {
                    if (!liveLink(s, l)) {
                        failed = true;
                        break;
                    }
                    reversed.insert(static_cast<uint32_t>(l));
                    const int32_t u = s.links()[l].Opp;
                    const int32_t h = liveLink(s, u) ? s.links()[u].Face : -1;
                    const bool ok = (isConsistent(s, s.links()[l].Edge) != in(l)) != in(u);
                    if (h != -1 && !liveFace(s, h)) {
                        failed = true;
                    } else if (h != -1 && visited[static_cast<size_t>(h)]) {
                        failed = !ok;
                    } else if (h != -1) {
                        visit(h, !ok);
                    }
                    l = s.links()[l].Next;
                }
            }
        }
    }
    if (failed) {
        scope.end(false);
        manip.rollbackTo(mark);
        return false;
    }

    FnGrip grips(s);
    // The edge is kept instead of the link because a reversed link moves to its predecessor's
    // edge; the old OrientLink would then point along another spoke.
    std::map<int32_t, std::pair<int32_t, int32_t>> oldOrient; // vertex -> {edge, direction}
    std::map<int32_t, std::set<int32_t>> stars;
    std::set<int32_t> compoundVerts;
    for (const uint32_t link : reversed) {
        const int32_t v = s.links()[link].Vert;
        if (!liveVert(s, v) || oldOrient.count(v) != 0)
            continue;
        const VertData& data = s.verts()[v];
        if (data.OrientDirection != INVALID_DIRECTION)
            oldOrient[v] = {liveLink(s, data.OrientLink) ? s.links()[data.OrientLink].Edge : -1, data.OrientDirection};
        // Reached only by a vertex without a direction, at its second marked link: a vertex with a
        // direction is in oldOrient after its first and is skipped above.
        if (stars.count(v) != 0) {
            grips.removeCompoundGrip(manip, v);
        } else {
            starLinks(s, v, stars[v]);
            if (grips.hasCompoundGrip(v))
                compoundVerts.insert(v);
        }
    }

    // One loop per turn. Its links are struck off before it is reversed, while Next still runs the
    // old way, and vertex repair is left out because the stars gathered above serve all the loops
    // together.
    while (!reversed.empty()) {
        const int32_t first = static_cast<int32_t>(reversed.first());
        int32_t l = first;
        for (uint64_t steps = 0; steps <= s.links().size(); ++steps) {
            reversed.erase(static_cast<uint32_t>(l));
            if (!liveLink(s, l))
                break;
            l = s.links()[l].Next;
            if (l == first)
                break;
        }
        reverseLinkLoop(manip, first, false);
    }
    repairVertOrientations(manip, stars);

    // repairVertOrientation keeps the direction's value but may settle on another link. For
    // vertices with a compound grip the orientation is therefore worked out again from the old
    // edge, now that the links round the vertex run the other way.
    for (const auto& [v, before] : oldOrient) {
        if (compoundVerts.count(v) == 0)
            continue;
        if (s.verts()[v].OrientDirection == INVALID_DIRECTION) {
            grips.removeCompoundGrip(manip, v);
            continue;
        }
        VertCompass compass(&s, v);
        if (!compass.isValid())
            continue;
        compass.seekEdge(before.first);
        const int32_t startLink = compass.getLinkIndex();
        int32_t u = kCompassOfDirection[before.second & 3];
        // Each spoke passed uses up its valence offset plus one, until u is zero or below; what
        // was overstepped then picks the direction. From u = 3 with offsets 1 and 1, u goes to 1
        // and then to -1, so entry 1 is taken at the second spoke reached. With u = 0 at the start
        // the old edge itself is used.
        for (int32_t steps = 0; u > 0 && steps < compass.getLinkCount(); ++steps) {
            u -= compass.getValenceOffset() + 1;
            ++compass;
            if (compass.getLinkIndex() == startLink)
                break;
        }
        // Coming back round before U reaches zero leaves the orientation as it is.
        if (u > 0 || u < -3)
            continue;
        const int32_t edge = compass.getEdgeIndex();
        const int32_t direction = kCompassOfDirection[-u];
        const int32_t current = s.verts()[v].OrientLink;
        const int32_t currentEdge = liveLink(s, current) ? s.links()[current].Edge : -1;
        if (edge == currentEdge && direction == s.verts()[v].OrientDirection)
            continue;
        // OrientLink has to leave v, so the edge's ring is searched for the link that does. If
        // there is none, orient stays -1.
        int32_t orient = -1;
        const int32_t first = s.edges()[edge].Link;
        int32_t l = first;
        for (uint64_t steps = 0; steps <= s.links().size() && liveLink(s, l); ++steps) {
            if (s.links()[l].Vert == v) {
                orient = l;
                break;
            }
            l = s.links()[l].Opp;
            if (l == first)
                break;
        }
        manip.setVertOrient(v, orient, direction);
    }
    for (const int32_t v : compoundVerts)
        grips.mirrorVertCompoundGrip(manip, v);
    for (const auto& entry : stars)
        logVertChange(s, manip, entry.first);
    scope.end(false);
    return true;
}

// repairFace undoes only its own region on failure, so the mark taken here is what takes back the
// regions repaired before it. Faces reached by an earlier flood normally pass by the early exit.
bool TopologyRepair::repairAllFaces(TopologyManip& manip)
{
    const TopologyManip::Mark mark = manip.mark();
    for (uint32_t face = 0; face < mSurface->faces().size(); ++face) {
        if (!mSurface->faces().isLive(face))
            continue;
        if (!repairFace(manip, static_cast<int32_t>(face), false)) {
            manip.rollbackTo(mark);
            return false;
        }
    }
    return true;
}

// The namespace is spelled out because the member of the same name hides the free function inside
// the class.
bool TopologyRepair::hasSpokesOffEdge(int32_t vert) const { return cx4::hasSpokesOffEdge(*mSurface, vert); }

void TopologyRepair::regularizeBoundaryOffsets(TopologyManip& manip) { cx4::regularizeBoundaryOffsets(manip); }

} // namespace cx4
