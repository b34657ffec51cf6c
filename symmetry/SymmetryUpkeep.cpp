// Brings the partners of every symmetry up to date after a topology edit, inside the edit's
// transaction, and gives up a symmetry the edited mesh no longer has; also isolates faces
// from a symmetry and tells isolated vertices.
#include "symmetry/FnSymmetry.h"

#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/SymmetryBase.h"
#include "symmetry/SymmetryManips.h"
#include "symmetry/SymmetryUpkeepBatch.h"

#include <cmath>
#include <deque>
#include <map>
#include <set>

namespace cx4 {

namespace {

// The batch open on this thread, at most one: its surface and whether an update is due.
struct OpenBatch {
    // A null surface means that no batch is open on this thread; the batch's constructor and
    // holdUpdate both go by that.
    const Geometry* surface = nullptr;
    bool due = false;
};
thread_local OpenBatch openBatch;

// The links round a face from its origin link; empty when the cycle does not close.
std::vector<int32_t> faceLinks(const CorvexSurface& surface, int32_t face)
{
    std::vector<int32_t> links;
    const int32_t origin = faceOrNone(surface, face).OriginLink;
    int32_t link = origin;
    // The bound ends a walk whose Next links run into a cycle that never meets the origin again.
    // That case and a dead link both give an empty list, so callers never get part of a face.
    for (int64_t steps = 0; isLiveLink(surface, link); ++steps) {
        if (steps > walkBound(surface))
            return {};
        links.push_back(link);
        link = linkOrNone(surface, link).Next;
        if (link == origin)
            return links;
    }
    return {};
}

// Corners of valence offset 0 count one, those of offset 2 count minus one, and the others
// nothing. Five corners of offset 0 and one of offset 2 give 5 - 1 = 4, the same as a face with
// four corners of offset 0.
int32_t sideCount(const CorvexSurface& surface, const std::vector<int32_t>& links)
{
    int32_t sides = 0;
    for (const int32_t link : links) {
        const int32_t kind = valenceOffset(linkOrNone(surface, link));
        sides += kind == 0 ? 1 : kind == 2 ? -1 : 0;
    }
    return sides;
}

// Follows Opp from the edge's first link until it comes round. An edge without a live first link
// gives 0, one whose only link has no live Opp gives 1, and one between two faces gives 2. If the
// ring never closes, the bound ends the count.
int32_t edgeLinkCount(const CorvexSurface& surface, int32_t edge)
{
    const int32_t start = edgeOrNone(surface, edge).Link;
    int32_t link = start;
    int32_t count = 0;
    for (int64_t steps = 0; isLiveLink(surface, link) && steps <= walkBound(surface); ++steps) {
        ++count;
        link = linkOrNone(surface, link).Opp;
        if (link == start)
            break;
    }
    return count;
}

// The face on the other side of a two-sided edge, seen from face; -1 otherwise.
int32_t faceAcross(const CorvexSurface& surface, int32_t edge, int32_t face)
{
    if (edgeLinkCount(surface, edge) != 2)
        return -1;
    const LinkData& link = linkOrNone(surface, edgeOrNone(surface, edge).Link);
    // When both links of the edge lie on the same face, the result is that face itself, not -1.
    return link.Face != face ? link.Face : linkOrNone(surface, link.Opp).Face;
}

// One copy of the face being walked: its links and where and which way the walk goes.
struct CopyWalk {
    // Must not be empty when at() is called. rebuildReflections sees to it by passing over a face
    // without links before it fills the copies.
    std::vector<int32_t> links;
    int32_t start = 0;
    bool forwards = true;

    int32_t size() const { return static_cast<int32_t>(links.size()); }
    int32_t at(int32_t k) const { return links[static_cast<size_t>(wrapIndex(k, size()))]; }
    // Step c leads away from start in either direction, and edgeLink(c) lies between corner(c) and
    // corner(c + 1) both ways. With 4 links, start 2 and a backwards walk, step 0 is corner 2 with
    // the edge of link 1, and step 1 is corner 1 with the edge of link 0.
    int32_t corner(int32_t c) const { return at(forwards ? start + c : start - c); }
    // The edge of step c: the corner's own edge forwards, the one arriving backwards.
    int32_t edgeLink(int32_t c) const { return at(forwards ? start + c : start - c - 1); }
};

// The first corner from `from` (one circuit) whose vertex is vert; -1 when none.
int32_t cornerWithVert(const CorvexSurface& surface, const std::vector<int32_t>& links,
                       int32_t vert, int32_t from)
{
    const int32_t n = static_cast<int32_t>(links.size());
    for (int32_t k = 0; k < n; ++k) {
        // The search may begin past the last corner, as it does when a caller passes c + 1. A
        // vertex that the face meets only once is then found again at its old corner, so -1 means
        // that it is not on the face at all.
        const int32_t c = wrapIndex(from + k, n);
        if (linkOrNone(surface, links[static_cast<size_t>(c)]).Vert == vert)
            return c;
    }
    return -1;
}

} // namespace

// Looks for a face round the vertex that is not isolated. Links without a face do not count
// against it, so a live vertex with no faces round it is isolated too.
bool FnSymmetry::isVertIsolated(int32_t vert, int32_t i) const
{
    const CorvexSurface* surface = mesh();
    if (vert == -1 || !isSymmetryActive(i) || !surface || !isLiveVert(*surface, vert))
        return false;
    const SymmetryBase* symmetry = getSymmetry(i);
    const VertStar star(surface, vert);
    for (int32_t k = 0; k < star.size(); ++k) {
        const int32_t face = linkOrNone(*surface, star.linkAt(k)).Face;
        if (face != -1 && !symmetry->isFaceIsolated(face))
            return false;
    }
    return true;
}

void FnSymmetry::removeSymmetryExtension(TopologyManip& manip)
{
    if (mSurface->findExtension(105))
        manip.deleteExtension(105);
}

// The first batch on the thread becomes the outer one, whatever its surface. A batch opened inside
// it on another surface leaves openBatch alone, so holdUpdate turns that surface down and its
// updates run at once.
SymmetryUpkeepBatch::SymmetryUpkeepBatch(Geometry& surface)
    : mSurface(&surface), mOuter(openBatch.surface == nullptr)
{
    if (mOuter)
        openBatch = {mSurface, false};
}

SymmetryUpkeepBatch::~SymmetryUpkeepBatch()
{
    // If mOpen is still set, finish() did not run. Clearing the state lets the next batch on this
    // thread become an outer one.
    if (mOuter && mOpen)
        openBatch = {};
}

void SymmetryUpkeepBatch::finish(TopologyManip& manip)
{
    if (!mOpen)
        return;
    mOpen = false;
    if (!mOuter)
        return;
    const bool due = openBatch.due;
    // The batch is closed before the update runs. updateSymmetries asks holdUpdate first, and with
    // the batch still open it would only note another update and return.
    openBatch = {};
    if (due)
        FnSymmetry(*mSurface).updateSymmetries(manip);
}

bool SymmetryUpkeepBatch::holdUpdate(const Geometry& surface)
{
    if (openBatch.surface != &surface)
        return false;
    openBatch.due = true;
    return true;
}

void FnSymmetry::updateSymmetries(TopologyManip& manip)
{
    if (!isSymmetryActive(0) || SymmetryUpkeepBatch::holdUpdate(*mSurface))
        return;
    // The order runs from the last symmetry to the first because upkeepMark for symmetry i reads
    // the orbits of symmetry i + 1, which must be up to date by then. With three symmetries it is
    // 2, 1, 0; if 1 fails, 0 is not rebuilt.
    for (int32_t k = getSymmetryCount() - 1; k >= 0; --k) {
        if (!rebuildSymmetry(manip, k)) {
            removeLeadingSymmetries(manip, k);
            return;
        }
    }
}

// Spreads partners from the marked faces that still have them to those that lost theirs. False
// means that the mesh does not carry the symmetry any more; edit records added up to then stay in
// manip.
bool FnSymmetry::rebuildSymmetry(TopologyManip& manip, int32_t i)
{
    const CorvexSurface* surface = mesh();
    if (!isSymmetryActive(i) || !surface)
        return false;
    const auto& faces = surface->faces();
    const uint32_t slots = static_cast<uint32_t>(faces.size());
    int64_t marked = 0;
    const std::vector<bool> mark = upkeepMark(i, marked);

    // A pass runs again while it fails somewhere new; there cannot be more new failures
    // than marked faces, so running out of passes counts as a loss.
    std::set<int32_t> previousFailed;
    bool newFailure = true;
    for (int64_t pass = 0; newFailure; ++pass) {
        // Passes count from 0: with 3 marked faces, passes 0 to 3 may run, and a need for a fifth
        // is a loss.
        if (pass > marked)
            return false;
        newFailure = false;
        std::set<int32_t> failed;
        for (uint32_t f = 0; f < slots; ++f) {
            const auto face = static_cast<int32_t>(f);
            // A pass starts only from faces that have both a partner and a seed. The other marked
            // faces are reached from such a neighbour or caught by the last check.
            if (!mark[f] || !faces.isLive(f) || !hasFaceReflection(face, i))
                continue;
            int32_t seedEdge = -1;
            int32_t seedVert = -1;
            if (!findSeed(face, seedEdge, seedVert, i))
                continue;
            if (!rebuildReflections(manip, face, mark, i)) {
                failed.insert(face);
                // A failure repeated from the pass before asks for no further pass. If face 5
                // fails in pass 0, pass 1 runs; if it alone fails again, the loop ends with 5 in
                // previousFailed and the symmetry is lost. Had pass 1 gone through, the set would
                // be empty.
                newFailure = newFailure || previousFailed.count(face) == 0;
            }
        }
        previousFailed = std::move(failed);
    }
    if (!previousFailed.empty())
        return false;

    // Passes without failures can still leave faces untouched, since rebuildReflections passes
    // over a face whose orbits are incomplete. By now a marked face must be isolated or have a
    // partner.
    for (uint32_t f = 0; f < slots; ++f) {
        const auto face = static_cast<int32_t>(f);
        if (mark[f] && faces.isLive(f) && !isFaceIsolated(face, i) && !hasFaceReflection(face, i))
            return false;
    }
    return true;
}

// Chooses the faces that symmetry i has to cover, indexed by face slot. For the last symmetry
// these are the live faces; for an earlier one, a live face must also have a full orbit in
// symmetry i + 1 and not be isolated from it. mesh() is not tested here, so callers test it first.
std::vector<bool> FnSymmetry::upkeepMark(int32_t i, int64_t& marked) const
{
    const auto& faces = mesh()->faces();
    const uint32_t slots = static_cast<uint32_t>(faces.size());
    std::vector<bool> mark(slots, false);
    const bool last = i == getSymmetryCount() - 1;
    marked = 0;
    for (uint32_t f = 0; f < slots; ++f) {
        const auto face = static_cast<int32_t>(f);
        if (faces.isLive(f) &&
            (last || (!isFaceIsolated(face, i + 1) && hasFullFaceOrbit(face, i + 1)))) {
            mark[f] = true;
            ++marked;
        }
    }
    return mark;
}

void FnSymmetry::updateSymmetriesNear(TopologyManip& manip, const std::set<int32_t>& verts)
{
    const CorvexSurface* surface = mesh();
    if (!surface || !isSymmetryActive(0))
        return;
    // Without an open batch the full update runs here and nothing else is needed. With one open,
    // holdUpdate has just noted the full update for finish(), and the code below repairs the
    // neighbourhood at once, so the next small edit of the batch can find partners there.
    if (!SymmetryUpkeepBatch::holdUpdate(*mSurface)) {
        updateSymmetries(manip);
        return;
    }
    // The faces round the vertices and those one edge further: a face whose partners went
    // is reached from a neighbour that kept its own.
    std::set<int32_t> corners;
    for (const int32_t vert : verts) {
        if (!isLiveVert(*surface, vert))
            continue;
        const VertStar star(surface, vert);
        for (int32_t k = 0; k < star.size(); ++k)
            if (const int32_t face = linkOrNone(*surface, star.linkAt(k)).Face; face != -1)
                for (const int32_t link : faceLinks(*surface, face))
                    corners.insert(linkOrNone(*surface, link).Vert);
    }
    // Inside a regular grid of four-sided faces, one vertex gives 4 faces, these have 9 corners,
    // and round those lie 16 start faces.
    std::set<int32_t> starts;
    for (const int32_t vert : corners) {
        const VertStar star(surface, vert);
        for (int32_t k = 0; k < star.size(); ++k)
            if (const int32_t face = linkOrNone(*surface, star.linkAt(k)).Face; face != -1)
                starts.insert(face);
    }
    for (int32_t i = getSymmetryCount() - 1; i >= 0; --i) {
        if (!isSymmetryActive(i))
            continue;
        int64_t marked = 0;
        const std::vector<bool> mark = upkeepMark(i, marked);
        // The result of each rebuild is ignored: a failure here does not give up the symmetry,
        // which is left to the full update. The test for a live face comes first because it keeps
        // the index into mark within range.
        for (const int32_t face : starts) {
            int32_t seedEdge = -1;
            int32_t seedVert = -1;
            if (isLiveFace(*surface, face) && mark[static_cast<size_t>(face)] && hasFaceReflection(face, i) &&
                findSeed(face, seedEdge, seedVert, i))
                rebuildReflections(manip, face, mark, i);
        }
    }
}

// Spreads partners outwards from start, crossing edges to faces that have none. For each face
// taken it lines up the n copies corner by corner and reads off which vertices, edges and faces
// across belong together as cycles. False means that copies disagree or the bound was passed; a
// face that cannot be lined up is passed over. Only faces set in mark are spread to.
bool FnSymmetry::rebuildReflections(TopologyManip& manip, int32_t start,
                                    const std::vector<bool>& mark, int32_t i)
{
    const CorvexSurface* surface = mesh();
    if (start == -1 || !isSymmetryActive(i) || !surface)
        return true;
    const CorvexSurface& s = *surface;
    const int64_t n = getSymmetry(i)->copyCount();
    // Entry 1 of the orbits and cycles is read below as the next copy, so there must be at least
    // two.
    if (n < 2)
        return true;
    const double tol = s.tolerance();
    const auto isMarked = [&](int32_t face) {
        return face >= 0 && static_cast<size_t>(face) < mark.size() && mark[static_cast<size_t>(face)];
    };

    std::deque<int32_t> queue{start};
    // Faces are queued only while they have no partner, and gain one before they are taken:
    // a face is rarely taken twice. The bound keeps a mesh that defeats this finite.
    const int64_t maxTaken = 4 * (static_cast<int64_t>(s.faces().size()) + 1);
    for (int64_t taken = 0; !queue.empty(); ++taken) {
        if (taken > maxTaken)
            return false;
        const int32_t face = queue.front();
        queue.pop_front();

        std::vector<int32_t> faceOrbit;
        collectFaceOrbit(face, faceOrbit, i);
        const std::vector<int32_t> ownLinks = faceLinks(s, face);
        const int32_t linkCount = static_cast<int32_t>(ownLinks.size());
        const int32_t sides = sideCount(s, ownLinks);
        bool unreflected = false;
        for (const int32_t member : faceOrbit) {
            // The copies are compared in link and side count even when no corner lacks a partner,
            // so a face that is already complete can still fail the rebuild.
            if (!unreflected)
                unreflected = hasUnreflectedCorner(member, i);
            const std::vector<int32_t> links = faceLinks(s, member);
            if (static_cast<int32_t>(links.size()) != linkCount || sideCount(s, links) != sides)
                return false;
        }
        if (!unreflected)
            continue;
        int32_t seedEdge = -1;
        int32_t seedVert = -1;
        if (!findSeed(face, seedEdge, seedVert, i))
            continue;
        std::vector<int32_t> edgeOrbit;
        std::vector<int32_t> vertOrbit;
        collectEdgeOrbit(seedEdge, edgeOrbit, i);
        collectVertOrbit(seedVert, vertOrbit, i);
        // Copies can be lined up only from full orbits: with n = 3, a vertex orbit of 2 leaves the
        // third copy without a start. This is no failure here; the last check of rebuildSymmetry
        // judges the faces that stay without a partner.
        if (static_cast<int64_t>(faceOrbit.size()) != n || static_cast<int64_t>(edgeOrbit.size()) != n ||
            static_cast<int64_t>(vertOrbit.size()) != n || linkCount == 0)
            continue;

        // Where and which way each copy is walked.
        std::vector<CopyWalk> copies(static_cast<size_t>(n));
        for (size_t k = 0; k < copies.size(); ++k) {
            CopyWalk& walk = copies[k];
            walk.links = faceLinks(s, faceOrbit[k]);
            // The copy of the seed vertex gives the start, the copy of the seed edge the
            // direction: found on the link of that corner it means forwards, on the link before it
            // backwards. A face can meet the vertex at two corners, so when neither edge fits, the
            // next such corner is tried.
            int32_t c = cornerWithVert(s, walk.links, vertOrbit[k], 0);
            if (c == -1)
                c = 0;
            walk.start = c;
            if (linkOrNone(s, walk.at(c)).Edge == edgeOrbit[k]) {
                walk.forwards = true;
            } else if (linkOrNone(s, walk.at(c - 1)).Edge == edgeOrbit[k]) {
                walk.forwards = false;
            } else {
                const int32_t further = cornerWithVert(s, walk.links, vertOrbit[k], c + 1);
                walk.start = further == -1 ? c : further;
                walk.forwards = linkOrNone(s, walk.at(walk.start)).Edge == edgeOrbit[k];
            }
        }

        // The cycles are collected for all corners before one is recorded. The partner tests in
        // the loop thus see the state before this face, and a corner that disagrees returns before
        // a cycle of this face is written. Keys are the elements of the first copy; one met at two
        // corners keeps the later cycle.
        std::map<int32_t, std::vector<int32_t>> vertMap;
        std::map<int32_t, std::vector<int32_t>> edgeMap;
        std::map<int32_t, std::vector<int32_t>> faceMap;
        for (int32_t c = 0; c < linkCount; ++c) {
            std::vector<int32_t> verts;
            std::vector<int32_t> edges;
            std::vector<int32_t> across;
            bool open = false;
            bool acrossHasPartner = false;
            int32_t referenceKind = 0;
            double referenceInterval = 0;
            for (size_t k = 0; k < copies.size(); ++k) {
                const LinkData& corner = linkOrNone(s, copies[k].corner(c));
                const int32_t edge = linkOrNone(s, copies[k].edgeLink(c)).Edge;
                const int32_t kind = valenceOffset(corner);
                const double interval = edgeOrNone(s, edge).KnotInterval;
                if (k == 0) {
                    referenceKind = kind;
                    referenceInterval = interval;
                }
                // The first copy is the reference. Knot intervals 1 and 1.5 at a tolerance of
                // 0.001 differ by 0.5, so the rebuild fails.
                if (kind != referenceKind || std::fabs(interval - referenceInterval) > tol)
                    return false;
                const int32_t other = faceAcross(s, edge, faceOrbit[k]);
                open = open || edgeLinkCount(s, edge) != 2;
                acrossHasPartner = acrossHasPartner || hasFaceReflection(other, i);
                verts.push_back(corner.Vert);
                edges.push_back(edge);
                across.push_back(other);
            }
            vertMap[verts[0]] = verts;
            edgeMap[edges[0]] = edges;
            const int32_t next = across[0];
            // An edge is crossed only if it is two-sided in each copy and the faces across have no
            // partners yet. When the edge is its own partner, both copies must also see the same
            // face across, which then maps onto itself. An edge lying in the plane fails that:
            // each side sees the other.
            if (!open && !acrossHasPartner && next != -1 && !hasEdgeReflection(edges[0], i) &&
                (edges[0] != edges[1] || across[0] == across[1]) && isMarked(next) &&
                !isFaceIsolated(next, i)) {
                faceMap[next] = across;
                queue.push_back(next);
            }
        }

        // The copies are different faces, so the collected cycles are all recorded at once, and
        // the queued faces have their partners before they are taken.
        if (faceOrbit[1] != face) {
            for (const auto& [key, cycle] : faceMap)
                setFaceReflectionCycle(manip, cycle, i);
            for (const auto& [key, cycle] : edgeMap)
                setEdgeReflectionCycle(manip, cycle, i);
            for (const auto& [key, cycle] : vertMap)
                setVertReflectionCycle(manip, cycle, i);
            continue;
        }

        // A face the symmetry maps onto itself: its corners pair up within it, from the seed
        // to the plane on either side.
        const std::vector<int32_t>& links = ownLinks;
        const auto vertAt = [&](int32_t c) { return linkOrNone(s, links[static_cast<size_t>(wrapIndex(c, linkCount))]).Vert; };
        const auto edgeAt = [&](int32_t c) { return linkOrNone(s, links[static_cast<size_t>(wrapIndex(c, linkCount))]).Edge; };
        int32_t seed = cornerWithVert(s, links, seedVert, 0);
        if (seed == -1)
            continue;
        if (edgeAt(seed) != seedEdge && edgeAt(seed - 1) != seedEdge) {
            const int32_t further = cornerWithVert(s, links, seedVert, seed + 1);
            if (further != -1)
                seed = further;
        }
        const bool seedSelf = getEdgeReflection(seedEdge, true, i) == seedEdge;
        // Records the cycle of a vertex; true when the walk stops there.
        const auto visitVert = [&](int32_t vert) {
            if (!hasVertReflection(vert, i)) {
                const auto entry = vertMap.find(vert);
                if (entry == vertMap.end())
                    return false;
                setVertReflectionCycle(manip, entry->second, i);
                return entry->second[0] == entry->second[1];
            }
            return getVertReflection(vert, true, i) == vert;
        };
        // Does the same for an edge. The faces across get their cycle along with the edge, because
        // they are already queued and need partners when they are taken.
        const auto visitEdge = [&](int32_t edge) {
            if (!hasEdgeReflection(edge, i)) {
                const auto entry = edgeMap.find(edge);
                if (entry == edgeMap.end())
                    return false;
                setEdgeReflectionCycle(manip, entry->second, i);
                if (edgeLinkCount(s, edge) == 2) {
                    const auto faceEntry = faceMap.find(faceAcross(s, edge, face));
                    if (faceEntry != faceMap.end())
                        setFaceReflectionCycle(manip, faceEntry->second, i);
                }
                return entry->second[0] == entry->second[1];
            }
            return getEdgeReflection(edge, true, i) == edge;
        };
        // Both walks leave the seed and stop at the first vertex or edge that is its own partner.
        // Take corners v0 to v3, edge e0 from v0 to v1, and a mirror that swaps v0 with v1, seeded
        // by v0 and e0. This walk starts at v0 and stops at e0. The walk back pairs e3 with e1,
        // then v3 with v2, and stops at e2. A seed edge with another edge as partner is stepped
        // over instead.
        int32_t c = edgeAt(seed) == seedEdge && !seedSelf ? seed + 1 : seed;
        for (int32_t steps = 0; steps < linkCount; ++steps) {
            if (visitVert(vertAt(c)) || visitEdge(edgeAt(c)))
                break;
            ++c;
            if (wrapIndex(c, linkCount) == seed)
                break;
        }
        c = edgeAt(seed - 1) == seedEdge && !seedSelf ? seed - 1 : seed;
        for (int32_t steps = 0; steps < linkCount; ++steps) {
            if (visitVert(vertAt(c)) || visitEdge(edgeAt(c - 1)))
                break;
            --c;
            if (wrapIndex(c, linkCount) == seed)
                break;
        }
    }
    return true;
}

void FnSymmetry::isolateFaces(TopologyManip& manip, const std::set<int32_t>& faces, int32_t i)
{
    if (!isSymmetryActive(i))
        return;
    // The whole set is gathered before a partner is cleared, since the orbits are found by
    // following the partners.
    std::set<int32_t> all(faces);
    for (const int32_t face : faces) {
        if (face == -1 || isFaceIsolated(face, i))
            continue;
        const int32_t root = getFaceChainEnd(face, false, i);
        if (root == -1)
            continue;
        std::vector<int32_t> orbit;
        collectFaceOrbit(root, orbit, i);
        all.insert(orbit.begin(), orbit.end());
        // The partner after the last member of the orbit is isolated too. Where the orbit closes
        // on itself, that face is already in the set and adds nothing.
        const int32_t beyond = orbit.empty() ? -1 : getFaceReflection(orbit.back(), true, i);
        if (beyond != -1)
            all.insert(beyond);
    }
    const CorvexSurface* surface = mesh();
    for (const int32_t face : all) {
        if (face == -1 || !isSymmetryActive(i))
            continue;
        // Read before the record is added, so the record carries the earlier state. A face already
        // isolated also gets a record, from true to true, but its edges and vertices are left
        // alone.
        const bool was = getSymmetry(i)->isFaceIsolated(face);
        setFaceReflection(manip, face, -1, false, i);
        setFaceReflection(manip, face, -1, true, i);
        manip.addManip(std::make_unique<SetFaceIsolatedManip>(face, was, true, i));
        if (was || !surface)
            continue;
        // This must follow the face's own record, because a vertex loses its partners only once no
        // face round it is left unisolated. If four faces of the set meet at a vertex, the first
        // three leave it as it is and the fourth clears it.
        for (const int32_t link : faceLinks(*surface, face)) {
            const LinkData& corner = linkOrNone(*surface, link);
            if (isEdgeIsolated(corner.Edge, i)) {
                setEdgeReflection(manip, corner.Edge, -1, false, i);
                setEdgeReflection(manip, corner.Edge, -1, true, i);
            }
            if (isVertIsolated(corner.Vert, i)) {
                setVertReflection(manip, corner.Vert, -1, false, i);
                setVertReflection(manip, corner.Vert, -1, true, i);
            }
        }
    }
}

} // namespace cx4
