#include "repair/TopologyRepair.h"

#include "navigation/LinkFans.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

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

    // Growth along the boundary loops and over edges with several boundary links.
    for (uint64_t steps = 0; !stack.empty() && steps <= 4 * s.links().size() + 4; ++steps) {
        const int32_t k = stack.back();
        stack.pop_back();
        if (!liveLink(s, k))
            continue;
        for (const int32_t n : {s.links()[k].Next, s.links()[k].Prev}) {
            if (liveLink(s, n) && liveEdge(s, s.links()[n].Edge) && boundary.insert(n).second)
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
        // An odd count leaves the last edge without a partner here.
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            pairAt(v, list[i], list[i + 1]);
            pairAt(v, list[i + 1], list[i]);
        }
    }
    auto neighbour = [](const std::map<int32_t, int32_t>& m, int32_t e) {
        const auto it = m.find(e);
        return it == m.end() ? -1 : it->second;
    };
    auto linkOf = [&](int32_t e) {
        const auto it = waiting.find(e);
        return it == waiting.end() ? -1 : it->second;
    };

    std::set<int32_t> handled;
    std::set<int32_t> reset;
    while (handled.size() < waiting.size()) {
        int32_t start = -1;
        for (const auto& entry : waiting) {
            if (handled.count(entry.first) != 0)
                continue;
            if (start == -1) {
                start = entry.first;
            } else if (ringOf(s, entry.first).size() == 1) {
                start = entry.first;
                break;
            }
        }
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
            if (v == start || v == -1 || handled.count(v) != 0)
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
