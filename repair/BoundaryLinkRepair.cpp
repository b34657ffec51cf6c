#include "repair/TopologyRepair.h"

#include "navigation/LinkFans.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace cx4 {

namespace {

bool liveLink(const CorvexSurface& s, int32_t link) { return s.links().isLive(static_cast<uint32_t>(link)); }
bool liveEdge(const CorvexSurface& s, int32_t edge) { return s.edges().isLive(static_cast<uint32_t>(edge)); }
bool liveVert(const CorvexSurface& s, int32_t vert) { return s.verts().isLive(static_cast<uint32_t>(vert)); }

// The ring of an edge, each link once; a ring that does not come back stops at its first
// dead link or after every link there is.
std::vector<int32_t> ringOf(const CorvexSurface& s, int32_t edge)
{
    std::vector<int32_t> ring;
    if (!liveEdge(s, edge))
        return ring;
    const int32_t first = s.edges()[edge].Link;
    int32_t link = first;
    for (uint64_t n = 0; n < s.links().size() && liveLink(s, link); ++n) {
        ring.push_back(link);
        link = s.links()[link].Opp;
        if (link == first)
            break;
    }
    return ring;
}

// The two ends of an edge: where its Link starts and where that link ends; -1 where unknown.
std::pair<int32_t, int32_t> endsOf(const CorvexSurface& s, int32_t edge)
{
    if (!liveEdge(s, edge))
        return {-1, -1};
    const int32_t link = s.edges()[edge].Link;
    if (!liveLink(s, link))
        return {-1, -1};
    const int32_t next = s.links()[link].Next;
    return {s.links()[link].Vert, liveLink(s, next) ? s.links()[next].Vert : -1};
}

// Adds to boundary what the stack's links reach along their loops and over edges with several
// boundary links. With ends given a loop is followed only through the vertices of ends, and on
// over edges without an end condition: threading the whole loop would give them one.
void growBoundary(const CorvexSurface& s, std::set<int32_t>& boundary, std::vector<int32_t>& stack,
                  const std::set<int32_t>* ends)
{
    for (uint64_t steps = 0; !stack.empty() && steps <= 4 * s.links().size() + 4; ++steps) {
        const int32_t k = stack.back();
        stack.pop_back();
        if (!liveLink(s, k))
            continue;
        for (const int32_t n : {s.links()[k].Next, s.links()[k].Prev}) {
            if (!liveLink(s, n) || !liveEdge(s, s.links()[n].Edge))
                continue;
            // Next starts where k ends; Prev ends where k starts.
            const int32_t through = n == s.links()[k].Next ? s.links()[n].Vert : s.links()[k].Vert;
            if (ends && ends->count(through) == 0 && s.hasEndCondition(s.links()[n].Edge))
                continue;
            if (boundary.insert(n).second)
                stack.push_back(n);
        }
        const int32_t e = s.links()[k].Edge;
        if (!liveEdge(s, e))
            continue;
        const std::vector<int32_t> ring = ringOf(s, e);
        int32_t faceless = 0;
        for (const int32_t link : ring)
            faceless += s.links()[link].Face == -1;
        if (faceless > 1)
            for (const int32_t link : ring)
                if (s.links()[link].Face == -1 && boundary.insert(link).second)
                    stack.push_back(link);
    }
}

// The face links on an edge's ring: how many, and the first.
std::pair<int32_t, int32_t> faceLinks(const CorvexSurface& s, int32_t edge)
{
    std::pair<int32_t, int32_t> found{0, -1};
    for (const int32_t link : ringOf(s, edge)) {
        if (s.links()[link].Face == -1)
            continue;
        if (found.first++ == 0)
            found.second = link;
    }
    return found;
}

// Whether threading only the boundary links grown through ends gives what threading their
// whole loops would: every edge has one face (or none or two, and its boundary links go, with
// both its ends in ends), as many links leave as arrive at each vertex of ends, and every other
// end of a grown edge (the frontier) has one fan, whose two boundary edges were either both
// grown and run one way, or the link beyond the grown one runs on the same way, points back
// and lies on an edge with its end condition (one without would get it from the whole loop).
// anchors gets, per frontier edge, that link beyond.
bool findAnchors(const CorvexSurface& s, const std::set<int32_t>& boundary, const std::set<int32_t>& ends,
                 std::map<int32_t, int32_t>& anchors)
{
    // Per edge the vertex its boundary link will start at (where the face link ends) and
    // the one it will end at; the lowest boundary link on it is the one thinning keeps.
    std::map<int32_t, std::pair<int32_t, int32_t>> runs;
    std::map<int32_t, int32_t> kept;
    std::set<int32_t> closed;
    for (const int32_t k : boundary) {
        if (!liveLink(s, k) || !liveEdge(s, s.links()[k].Edge))
            continue;
        const int32_t e = s.links()[k].Edge;
        if (runs.count(e) != 0 || closed.count(e) != 0)
            continue;
        const auto [faces, face] = faceLinks(s, e);
        if (faces == 2 || faces == 0) {
            // Thinning takes every boundary link off (a faceless edge loses them all with the
            // face a removal took): the loops round both ends are threaded anew.
            const auto [first, second] = endsOf(s, e);
            if (ends.count(first) == 0 || ends.count(second) == 0)
                return false;
            closed.insert(e);
            continue;
        }
        if (faces != 1 || !liveLink(s, s.links()[face].Next))
            return false;
        runs[e] = {s.links()[s.links()[face].Next].Vert, s.links()[face].Vert};
        kept[e] = k;
    }
    std::map<int32_t, std::vector<int32_t>> edgesAt;
    for (const auto& [e, run] : runs)
        for (const int32_t v : {run.first, run.second})
            edgesAt[v].push_back(e);
    for (const auto& [vert, list] : edgesAt) {
        const int32_t v = vert;
        if (v == -1)
            return false;
        if (ends.count(v) != 0) {
            // As many links leave as arrive: they pair one way.
            const auto leaving = std::count_if(list.begin(), list.end(), [&](int32_t e) { return runs[e].first == v; });
            if (2 * static_cast<size_t>(leaving) != list.size()
                || std::any_of(list.begin(), list.end(), [&](int32_t e) { return runs[e].first == runs[e].second; }))
                return false;
            continue;
        }
        if (list.size() > 2 || s.hasPokePoint(v))
            return false;
        // One fan has two boundary edges: when both were grown, they pair with each other.
        if (list.size() == 2) {
            if ((runs[list[0]].first == v) == (runs[list[1]].first == v))
                return false;
            continue;
        }
        const int32_t e = list.front();
        const int32_t k = kept[e];
        const bool startsHere = runs[e].first == v;
        // The pointer across v, by where k runs now; it must be the link beyond, pointing back.
        const int32_t beyond = s.links()[k].Vert == v ? s.links()[k].Prev : s.links()[k].Next;
        if (!liveLink(s, beyond) || boundary.count(beyond) != 0 || s.links()[beyond].Face != -1
            || !liveEdge(s, s.links()[beyond].Edge) || runs.count(s.links()[beyond].Edge) != 0
            || !s.hasEndCondition(s.links()[beyond].Edge))
            return false;
        if (startsHere ? s.links()[beyond].Vert == v || s.links()[beyond].Next != k
                       : s.links()[beyond].Vert != v || s.links()[beyond].Prev != k)
            return false;
        anchors[e] = beyond;
    }
    return true;
}

} // namespace

void TopologyRepair::repairEdges(TopologyManip& manip, const std::set<int32_t>& edges)
{
    CorvexSurface& s = *mSurface;
    std::set<int32_t> boundary; // B
    std::vector<int32_t> stack;

    // Seeds: the boundary links on the edges, and a new one where an odd ring has none.
    for (const int32_t e : edges) {
        if (!liveEdge(s, e))
            continue;
        const std::vector<int32_t> ring = ringOf(s, e);
        bool allFaces = true;
        for (const int32_t link : ring) {
            if (s.links()[link].Face != -1)
                continue;
            allFaces = false;
            if (boundary.insert(link).second)
                stack.push_back(link);
        }
        if (ring.size() % 2 == 1 && allFaces) {
            const int32_t link = manip.createLink();
            boundary.insert(link);
            manip.attachLinkToEdge(e, link);
        }
    }

    // Growth over edges with several boundary links, and along the boundary loops: through
    // every vertex for whole loops, else only through the ends of the given edges. The local
    // growth ends at a frontier of vertices whose single boundary fan stays as it is; where
    // that cannot be told, the loops are grown whole.
    std::set<int32_t> ends;
    if (!mWholeLoops)
        for (const int32_t e : edges) {
            const auto [first, second] = endsOf(s, e);
            ends.insert(first);
            ends.insert(second);
        }
    ends.erase(-1);
    const std::set<int32_t> seeds = boundary;
    const std::vector<int32_t> seedStack = stack;
    growBoundary(s, boundary, stack, mWholeLoops ? nullptr : &ends);
    std::map<int32_t, int32_t> anchors; // frontier edge -> the link beyond its frontier vertex
    if (!mWholeLoops && !findAnchors(s, boundary, ends, anchors)) {
        anchors.clear();
        boundary = seeds;
        stack = seedStack;
        growBoundary(s, boundary, stack, nullptr);
    }

    // The edges and the links round their ends before anything changes.
    std::set<int32_t> region; // E
    for (const int32_t k : boundary)
        if (liveLink(s, k) && liveEdge(s, s.links()[k].Edge))
            region.insert(s.links()[k].Edge);
    std::map<int32_t, std::set<int32_t>> stars;
    for (const int32_t e : region) {
        const auto [first, second] = endsOf(s, e);
        for (const int32_t v : {first, second}) {
            if (v == -1 || !liveVert(s, v) || stars.count(v) != 0)
                continue;
            if (s.hasPokePoint(v)) {
                s.addPokePointLinks(v, stars[v]);
            } else if (liveLink(s, s.verts()[v].OrientLink)) {
                collectLinkFan(s, s.verts()[v].OrientLink, stars[v]);
            }
        }
    }

    // Thinning: an even ring with at most one boundary link on every edge.
    std::map<int32_t, int32_t> savedOffsets;
    for (auto it = region.begin(); it != region.end();) {
        const int32_t e = *it;
        for (uint64_t steps = 0; steps <= s.links().size(); ++steps) {
            const std::vector<int32_t> ring = ringOf(s, e);
            int32_t highest = -1, faceless = 0;
            for (const int32_t link : ring) {
                if (s.links()[link].Face == -1) {
                    ++faceless;
                    highest = std::max(highest, link);
                }
            }
            if ((ring.size() % 2 == 0 && faceless < 2) || highest == -1)
                break;
            boundary.erase(highest);
            manip.detachLinkFromEdge(highest);
            if (s.links()[highest].Vert != -1)
                savedOffsets[s.links()[highest].Vert] = -1;
            manip.deleteLink(highest);
        }
        bool anyFaceless = false;
        for (const int32_t link : ringOf(s, e))
            anyFaceless = anyFaceless || s.links()[link].Face == -1;
        if (anyFaceless) {
            ++it;
            continue;
        }
        if (s.hasEndCondition(e))
            manip.setEndCondition(e, -1.0);
        it = region.erase(it);
    }

    // Detaching: each remaining boundary link waits beside its edge.
    std::map<int32_t, int32_t> waiting; // Z: edge -> its boundary link
    for (const int32_t k : boundary) {
        if (!liveLink(s, k) || !liveEdge(s, s.links()[k].Edge))
            continue;
        waiting[s.links()[k].Edge] = k;
        manip.detachLinkFromEdge(k);
    }
    for (const auto& [e, k] : waiting) {
        const int32_t v = s.links()[k].Vert;
        if (v == -1)
            continue;
        const auto saved = savedOffsets.find(v);
        if (saved != savedOffsets.end())
            saved->second = -1;
        else
            savedOffsets[v] = valenceOffset(s.links()[k]);
    }
    if (waiting.empty())
        return;

    // Threading: pair the edges at every vertex, then walk each loop against the faces.
    std::map<int32_t, std::vector<int32_t>> edgesAt;
    for (const auto& entry : waiting) {
        const auto [first, second] = endsOf(s, entry.first);
        for (const int32_t v : {first, second})
            if (v != -1)
                edgesAt[v].push_back(entry.first);
    }
    std::map<int32_t, int32_t> startNeighbour, endNeighbour;
    auto pairAt = [&](int32_t v, int32_t a, int32_t b) {
        (endsOf(s, a).first == v ? startNeighbour : endNeighbour)[a] = b;
    };
    for (const auto& [v, list] : edgesAt) {
        // Each edge whose link arrives here goes with one whose link leaves, in edge order, so
        // that no loop runs with its faces; where the counts differ, the edges pair in edge
        // order and an odd count leaves the last without a partner here.
        std::vector<int32_t> leaving, arriving;
        for (const int32_t e : list)
            (endsOf(s, e).second == v ? leaving : arriving).push_back(e);
        if (leaving.size() != arriving.size()) {
            leaving.clear();
            arriving.clear();
            for (size_t i = 0; i + 1 < list.size(); i += 2) {
                leaving.push_back(list[i]);
                arriving.push_back(list[i + 1]);
            }
        }
        for (size_t i = 0; i < leaving.size(); ++i) {
            pairAt(v, leaving[i], arriving[i]);
            pairAt(v, arriving[i], leaving[i]);
        }
    }
    // A frontier edge's partner at its frontier vertex is the edge of the link beyond, which
    // stays threaded as it is.
    std::map<int32_t, int32_t> beyondOn; // edge beyond -> its link
    for (const auto& [e, beyond] : anchors) {
        const int32_t far = s.links()[beyond].Edge;
        beyondOn[far] = beyond;
        const auto [first, second] = endsOf(s, e);
        (ends.count(first) == 0 ? startNeighbour : endNeighbour)[e] = far;
    }
    auto neighbour = [](const std::map<int32_t, int32_t>& m, int32_t e) {
        const auto it = m.find(e);
        return it == m.end() ? -1 : it->second;
    };
    auto linkOf = [&](int32_t e) {
        const auto it = waiting.find(e);
        if (it != waiting.end())
            return it->second;
        const auto beyond = beyondOn.find(e);
        return beyond == beyondOn.end() ? -1 : beyond->second;
    };

    // Each walk starts at the first edge not yet threaded, or at the first edge after it
    // with no other link on its ring (rings change only as their edge is threaded, so both
    // searches only move forward).
    std::vector<int32_t> order;
    std::vector<char> alone;
    for (const auto& entry : waiting) {
        order.push_back(entry.first);
        alone.push_back(ringOf(s, entry.first).size() == 1);
    }
    size_t first = 0, second = 0;
    std::set<int32_t> handled;
    std::set<int32_t> reset;
    while (handled.size() < waiting.size()) {
        while (first < order.size() && handled.count(order[first]) != 0)
            ++first;
        second = std::max(second, first + 1);
        while (second < order.size() && (handled.count(order[second]) != 0 || !alone[second]))
            ++second;
        const int32_t start = second < order.size() ? order[second] : order[first];
        int32_t q = endsOf(s, start).second;
        int32_t r = start;
        for (size_t steps = 0; steps <= waiting.size(); ++steps) {
            const auto [first, second] = endsOf(s, r);
            const bool startsAtQ = first == q;
            const int32_t v = startsAtQ ? neighbour(endNeighbour, r) : neighbour(startNeighbour, r);
            const int32_t w = startsAtQ ? neighbour(startNeighbour, r) : neighbour(endNeighbour, r);
            const int32_t k = waiting[r];
            manip.setPrevLink(k, linkOf(w));
            manip.setNextLink(k, linkOf(v));
            if (const auto beyond = beyondOn.find(w); beyond != beyondOn.end() && s.links()[beyond->second].Next != k)
                manip.setNextLink(beyond->second, k);
            if (const auto beyond = beyondOn.find(v); beyond != beyondOn.end() && s.links()[beyond->second].Prev != k)
                manip.setPrevLink(beyond->second, k);
            manip.attachLinkToEdge(r, k);
            const auto saved = savedOffsets.find(q);
            int32_t offset = 0;
            if (q != -1 && saved != savedOffsets.end() && saved->second != -1)
                offset = saved->second;
            else
                reset.insert(k);
            manip.setLinkFlags(k, (s.links()[k].Flags & ~kValenceOffsetMask) | (static_cast<uint32_t>(offset) & 3u));
            manip.setLinkFace(k, -1);
            manip.setLinkVert(k, q);
            if (q != -1)
                mTouchedVerts.insert(q);
            handled.insert(r);
            q = startsAtQ ? second : first;
            // A walk that meets an unpaired end or an edge already threaded ends here.
            if (v == start || v == -1 || handled.count(v) != 0 || waiting.count(v) == 0)
                break;
            r = v;
        }
    }

    for (const auto& entry : waiting) {
        const int32_t e = entry.first;
        const std::vector<int32_t> ring = ringOf(s, e);
        bool faceless = false;
        for (const int32_t link : ring)
            faceless = faceless || s.links()[link].Face == -1;
        if (!faceless || ring.size() != 2 || s.hasEndCondition(e))
            continue;
        manip.setEndCondition(e, 0.0);
        const auto [first, second] = endsOf(s, e);
        for (const int32_t v : {first, second})
            if (v != -1)
                mTouchedVerts.insert(v);
    }

    repairVertOrientations(manip, stars);

    for (const int32_t k : reset) {
        const int32_t v = s.links()[k].Vert;
        if (!liveVert(s, v))
            continue;
        VertHandle handle(v, &s);
        handle.updateValence();
        const int32_t c = handle.compassCount();
        if (c < 1 || c > 3)
            continue;
        manip.setLinkFlags(k, (s.links()[k].Flags & ~kValenceOffsetMask) | static_cast<uint32_t>(4 - c));
        mTouchedVerts.insert(v);
    }
}

} // namespace cx4
