#include "repair/SurfaceCheck.h"

#include "foundation/Enums.h"
#include "foundation/LimitedReport.h"
#include "foundation/Logging.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "grips/GripListChecks.h"
#include "grips/OddGripMap.h"
#include "repair/BoundaryGaps.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/Extension.h"
#include "surface/ListChecks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

namespace cx4 {

namespace {

// Indices print as unsigned 32-bit numbers, except -1.
struct Index {
    int32_t value;
};

std::ostream& operator<<(std::ostream& out, Index i)
{
    if (i.value == -1)
        return out << "-1";
    return out << static_cast<uint32_t>(i.value);
}

template <typename T>
bool isLive(const ElementList<T>& list, int32_t index)
{
    return index >= 0 && list.isLive(static_cast<uint32_t>(index));
}

// Counts every sentence written, so that a step can tell whether it has been silent; the
// sentences go through a LimitedReport, which bounds how many are written.
class Report {
public:
    explicit Report(LimitedReport& out) : mOut(out) {}
    std::ostream& start()
    {
        ++mCount;
        return mOut;
    }
    bool silent() const { return mCount == 0; }
    // Whether the last sentence was cut: more of its kind would be cut too.
    bool cut() const { return mOut.lastLineCut(); }
    // Sentences of the last one's kind that are counted without being written.
    void countMore(uint64_t sentences)
    {
        mCount += sentences;
        mOut.countMore(sentences);
    }

private:
    LimitedReport& mOut;
    uint64_t mCount = 0;
};

// Runs a step on a LimitedReport: out itself when it is one, else one over out that is
// finished when the step ends.
template <typename Step>
bool limited(std::ostream& out, Step step)
{
    if (auto* report = dynamic_cast<LimitedReport*>(&out))
        return step(*report);
    LimitedReport report(out);
    const bool passed = step(report);
    report.finish();
    return passed;
}

const LinkData& link(const CorvexSurface& s, int32_t l) { return s.links()[static_cast<uint32_t>(l)]; }

// What following Opp from each live link meets: the links met, itself first, until the walk
// comes back to one met already or leaves the live links; how many of them have no face; and
// whether the walk comes back to the link itself (the link lies on an Opp cycle). Every link
// is walked once, whatever the records say, so the whole costs one pass over the links.
struct OppWalks {
    std::vector<int32_t> linkCount;
    std::vector<int32_t> boundaryCount;
    std::vector<uint8_t> onCycle;

    explicit OppWalks(const CorvexSurface& s)
    {
        const auto& links = s.links();
        const uint32_t count = static_cast<uint32_t>(links.size());
        linkCount.assign(count, 0);
        boundaryCount.assign(count, 0);
        onCycle.assign(count, 0);
        enum : uint8_t { kUnseen, kOnPath, kDone };
        std::vector<uint8_t> state(count, kUnseen);
        std::vector<int32_t> path;
        for (uint32_t i = 0; i < count; ++i) {
            if (!links.isLive(i) || state[i] != kUnseen)
                continue;
            path.clear();
            int32_t l = static_cast<int32_t>(i);
            while (isLive(links, l) && state[static_cast<uint32_t>(l)] == kUnseen) {
                state[static_cast<uint32_t>(l)] = kOnPath;
                path.push_back(l);
                l = link(s, l).Opp;
            }
            if (isLive(links, l) && state[static_cast<uint32_t>(l)] == kOnPath) {
                // The path has run into itself: from l on it is a cycle.
                int32_t length = 0;
                int32_t border = 0;
                int32_t at = l;
                do {
                    ++length;
                    border += link(s, at).Face == -1;
                    at = link(s, at).Opp;
                } while (at != l);
                do {
                    const uint32_t a = static_cast<uint32_t>(at);
                    linkCount[a] = length;
                    boundaryCount[a] = border;
                    onCycle[a] = 1;
                    state[a] = kDone;
                    at = link(s, at).Opp;
                } while (at != l);
            }
            // The links before the cycle (or before a link walked earlier, or a dead end)
            // reach themselves and all that their Opp reaches.
            for (auto p = path.rbegin(); p != path.rend(); ++p) {
                const uint32_t a = static_cast<uint32_t>(*p);
                if (state[a] == kDone)
                    continue;
                const int32_t opp = links[a].Opp;
                const bool onward = isLive(links, opp);
                linkCount[a] = 1 + (onward ? linkCount[static_cast<uint32_t>(opp)] : 0);
                boundaryCount[a] = (links[a].Face == -1) + (onward ? boundaryCount[static_cast<uint32_t>(opp)] : 0);
                state[a] = kDone;
            }
        }
    }
};

// The ring of links along each edge, walked from the edge's link: its length and how many of
// its links have no face. An edge whose link is not live has no ring.
struct EdgeRings {
    std::vector<int32_t> linkCount;
    std::vector<int32_t> boundaryCount;

    EdgeRings(const CorvexSurface& s, const OppWalks& walks)
    {
        const uint32_t edges = static_cast<uint32_t>(s.edges().size());
        linkCount.assign(edges, 0);
        boundaryCount.assign(edges, 0);
        for (uint32_t e = 0; e < edges; ++e) {
            const int32_t first = s.edges()[e].Link;
            if (!s.edges().isLive(e) || !isLive(s.links(), first))
                continue;
            linkCount[e] = walks.linkCount[static_cast<uint32_t>(first)];
            boundaryCount[e] = walks.boundaryCount[static_cast<uint32_t>(first)];
        }
    }
    int32_t links(int32_t edge) const
    {
        return edge >= 0 && static_cast<size_t>(edge) < linkCount.size() ? linkCount[edge] : 0;
    }
    bool isBoundary(int32_t edge) const
    {
        return edge >= 0 && static_cast<size_t>(edge) < boundaryCount.size() && boundaryCount[edge] > 0;
    }
};

// The walk round a face from its origin through Next: calls visit on each link until the walk
// is back at the origin, stops at a link that is not live or after every link slot.
template <typename Visit>
void walkFace(const CorvexSurface& s, int32_t origin, Visit visit)
{
    const uint64_t bound = s.links().size();
    int32_t l = origin;
    for (uint64_t steps = 0; steps < bound && isLive(s.links(), l); ++steps) {
        visit(l);
        l = link(s, l).Next;
        if (l == origin)
            break;
    }
}

int32_t cornerCount(const CorvexSurface& s, int32_t origin)
{
    int32_t corners = 0;
    walkFace(s, origin, [&](int32_t l) {
        switch (valenceOffset(link(s, l))) {
        case 0: ++corners; break;
        case 2: --corners; break;
        default: break;
        }
    });
    return corners;
}

bool checkLinksIn(const CorvexSurface& s, LimitedReport& out, const OppWalks& walks)
{
    Report report(out);
    const auto& links = s.links();
    const uint32_t count = static_cast<uint32_t>(links.size());
    for (uint32_t i = 0; i < count; ++i) {
        if (!links.isLive(i))
            continue;
        const int32_t L = static_cast<int32_t>(i);
        const LinkData& l = links[i];
        if (!isLive(links, l.Next))
            report.start() << "L" << Index{L} << " has an invalid next field (next=L" << Index{l.Next} << ")" << std::endl;
        if (!isLive(links, l.Prev))
            report.start() << "L" << Index{L} << " has an invalid prev field (prev=L" << Index{l.Prev} << ")" << std::endl;
        const bool oppLive = isLive(links, l.Opp);
        if (!oppLive)
            report.start() << "L" << Index{L} << " has an invalid opp field (opp=L" << Index{l.Opp} << ")" << std::endl;
        if (l.Face != -1 && !isLive(s.faces(), l.Face))
            report.start() << "L" << Index{L} << " has a non-existent face (face=F" << Index{l.Face} << ")" << std::endl;
        if (!isLive(s.verts(), l.Vert))
            report.start() << "L" << Index{L} << " has a non-existent vert (vert=V" << Index{l.Vert} << ")" << std::endl;
        if (!isLive(s.edges(), l.Edge))
            report.start() << "L" << Index{L} << " has an invalid edge (edge=E" << Index{l.Edge} << ")" << std::endl;
        if (oppLive && !walks.onCycle[i])
            report.start() << "L" << Index{L} << " did not cycle to itself when following neighbor pointers" << std::endl;
        if (l.Opp == L)
            report.start() << "L" << Index{L} << " has itself as its neighbor (all links must have at least one neighbor)." << std::endl;
        // Next and Prev are known live only while nothing has been reported.
        if (l.Opp != L && report.silent()) {
            const int32_t nextPrev = link(s, l.Next).Prev;
            if (nextPrev != L) {
                report.start() << "L" << Index{L} << "'s next's previous link is not itself (l.next.prev=L" << Index{nextPrev} << ")" << std::endl;
            } else {
                const int32_t prevNext = link(s, l.Prev).Next;
                if (prevNext != L)
                    report.start() << "L" << Index{L} << "'s previous next link is not itself (l.prev.next=L" << Index{prevNext} << ")" << std::endl;
            }
        }
    }
    if (!report.silent())
        return false;

    // Every reference is live and Next and Prev are inverse: Next splits the links into
    // cycles, and each face walks the cycle of its origin, numbering it on the way.
    const auto& faces = s.faces();
    std::vector<uint32_t> cycleOf(count, 0);   // 0: not numbered yet
    std::vector<uint32_t> cycleLength(1, 0);   // by number
    std::vector<uint8_t> cycleWalked(1, 0);    // by a face
    std::vector<uint32_t> claimsOnOriginCycle; // by face, made when first needed
    const auto numberCycle = [&](int32_t from) {
        const uint32_t cycle = static_cast<uint32_t>(cycleLength.size());
        uint32_t length = 0;
        walkFace(s, from, [&](int32_t l) {
            cycleOf[static_cast<uint32_t>(l)] = cycle;
            ++length;
        });
        cycleLength.push_back(length);
        cycleWalked.push_back(0);
    };
    // A face whose origin lies on a cycle that an earlier face walked would walk all of it
    // again. How many of the cycle's links claim the face tells how many sentences that walk
    // writes, so that it can stop once the report cuts them: every cycle is numbered, and the
    // links of each face on its origin's cycle counted, once.
    const auto countClaims = [&] {
        for (uint32_t i = 0; i < count; ++i)
            if (links.isLive(i) && cycleOf[i] == 0)
                numberCycle(static_cast<int32_t>(i));
        claimsOnOriginCycle.assign(faces.size(), 0);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t face = links.isLive(i) ? links[i].Face : -1;
            if (face == -1)
                continue;
            const int32_t origin = faces[static_cast<uint32_t>(face)].OriginLink;
            if (isLive(links, origin) && cycleOf[static_cast<uint32_t>(origin)] == cycleOf[i])
                ++claimsOnOriginCycle[static_cast<uint32_t>(face)];
        }
    };
    for (uint32_t f = 0; f < faces.size(); ++f) {
        if (!faces.isLive(f))
            continue;
        const int32_t F = static_cast<int32_t>(f);
        const int32_t origin = faces[f].OriginLink;
        if (!isLive(links, origin)) {
            report.start() << "F" << Index{F} << " has L" << Index{origin} << " as origin, but that link doesn't exist." << std::endl;
            continue;
        }
        if (cycleOf[static_cast<uint32_t>(origin)] == 0)
            numberCycle(origin);
        const uint32_t cycle = cycleOf[static_cast<uint32_t>(origin)];
        if (!cycleWalked[cycle]) {
            cycleWalked[cycle] = 1;
            walkFace(s, origin, [&](int32_t l) {
                if (link(s, l).Face != F)
                    report.start() << "L" << Index{l} << " claims to be belong to F" << Index{link(s, l).Face} << ", but found on F" << Index{F} << std::endl;
            });
            continue;
        }
        if (claimsOnOriginCycle.empty())
            countClaims();
        uint64_t left = cycleLength[cycle] - claimsOnOriginCycle[f];
        for (int32_t l = origin; left > 0; l = link(s, l).Next) {
            if (link(s, l).Face == F)
                continue;
            report.start() << "L" << Index{l} << " claims to be belong to F" << Index{link(s, l).Face} << ", but found on F" << Index{F} << std::endl;
            if (--left > 0 && report.cut()) {
                report.countMore(left);
                break;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const bool visited = cycleWalked[cycleOf[i]] != 0;
        if (links.isLive(i) && links[i].Face != -1 && !visited)
            report.start() << "L" << Index{static_cast<int32_t>(i)} << " claims to belong to F" << Index{links[i].Face} << ", but it does not occur on that face (should be deleted?)." << std::endl;
    }
    if (!report.silent())
        return false;

    for (uint32_t i = 0; i < count; ++i) {
        if (!links.isLive(i))
            continue;
        const int32_t L = static_cast<int32_t>(i);
        const LinkData& l = links[i];
        if (s.verts()[static_cast<uint32_t>(l.Vert)].OrientDirection == INVALID_DIRECTION)
            continue;
        const int32_t oppNextVert = link(s, link(s, l.Opp).Next).Vert;
        if (oppNextVert != l.Vert)
            report.start() << "L" << Index{L} << " has a base vertex of V" << Index{l.Vert} << ", but l.opp.next has V" << Index{oppNextVert} << std::endl;
        const int32_t prevOppVert = link(s, link(s, l.Prev).Opp).Vert;
        if (prevOppVert != l.Vert)
            report.start() << "L" << Index{L} << " has a base vertex of V" << Index{l.Vert} << ", but l.prev.opp has V" << Index{prevOppVert} << std::endl;
        if (!(l.Opp != L && link(s, l.Opp).Opp == L))
            report.start() << "L" << Index{L} << " has a base vertex V" << Index{l.Vert} << " which claims to be manifold, but the number of links on the edge isn't 2." << std::endl;
    }
    return report.silent();
}

bool checkFacesIn(const CorvexSurface& s, LimitedReport& out)
{
    Report report(out);
    const auto& faces = s.faces();
    for (uint32_t f = 0; f < faces.size(); ++f) {
        if (!faces.isLive(f))
            continue;
        const int32_t F = static_cast<int32_t>(f);
        const int32_t origin = faces[f].OriginLink;
        if (!isLive(s.links(), origin)) {
            // No walk from a link that is not there: the corner count is not asked.
            report.start() << "F" << Index{F} << " has an invalid origin link (originLink=L" << Index{origin} << ")" << std::endl;
            continue;
        }
        const int32_t kind = valenceOffset(link(s, origin));
        if (kind != 0)
            report.start() << "F" << Index{F} << " has an origin which is not a corner (originLink=L" << Index{origin} << ", valenceOffset=" << kind << ")" << std::endl;
        const int32_t corners = cornerCount(s, origin);
        if (corners < 3)
            report.start() << "F" << Index{F} << " needs at least 3 corners, but has " << corners << "." << std::endl;
    }
    return report.silent();
}

// The vertex pair an edge's link joins, ordered as unsigned numbers; none without a live link
// and a live Next.
bool laminaKey(const CorvexSurface& s, uint32_t e, std::pair<uint32_t, uint32_t>& key)
{
    const int32_t first = s.edges()[e].Link;
    if (!isLive(s.links(), first) || !isLive(s.links(), link(s, first).Next))
        return false;
    const uint32_t a = static_cast<uint32_t>(link(s, first).Vert);
    const uint32_t b = static_cast<uint32_t>(link(s, link(s, first).Next).Vert);
    key = {std::min(a, b), std::max(a, b)};
    return true;
}

bool checkEdgesWith(const CorvexSurface& s, LimitedReport& out, const EdgeRings& rings)
{
    Report report(out);
    const auto& edges = s.edges();
    const uint32_t count = static_cast<uint32_t>(edges.size());
    // Each edge's lamina partner is the last earlier edge on the same vertex pair: sorting the
    // (key, edge) pairs once finds them all without a map.
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>> keys;
    keys.reserve(count);
    for (uint32_t e = 0; e < count; ++e) {
        std::pair<uint32_t, uint32_t> key;
        if (edges.isLive(e) && laminaKey(s, e, key))
            keys.push_back({key, e});
    }
    std::sort(keys.begin(), keys.end());
    std::vector<int32_t> partner;
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if (keys[k].first != keys[k - 1].first)
            continue;
        if (partner.empty())
            partner.assign(count, -1);
        partner[keys[k].second] = static_cast<int32_t>(keys[k - 1].second);
    }
    for (uint32_t e = 0; e < count; ++e) {
        if (!edges.isLive(e))
            continue;
        const int32_t E = static_cast<int32_t>(e);
        const int32_t n = rings.links(E);
        if (n == 0)
            report.start() << "E" << Index{E} << " has no links." << std::endl;
        if (n % 2 != 0)
            report.start() << "E" << Index{E} << " has " << n << " link(s) (should be an even, non-zero number)" << std::endl;
        if (rings.boundaryCount[e] > 1)
            report.start() << "E" << Index{E} << " has more than one border link." << std::endl;
        const double interval = edges[e].KnotInterval;
        if (interval < 0.0)
            report.start() << "E" << Index{E} << " has a negative knot interval: " << interval << std::endl;
        // Not a number (as the reader leaves an interval it cannot read) or infinite: no
        // evaluation could use it.
        else if (!std::isfinite(interval))
            report.start() << "E" << Index{E} << " has a knot interval that is not a finite number: " << interval << std::endl;
        if (!partner.empty() && partner[e] != -1) {
            const int32_t first = edges[e].Link;
            const int32_t a = link(s, first).Vert;
            const int32_t b = link(s, link(s, first).Next).Vert;
            report.start() << "E" << Index{E} << " and E" << Index{partner[e]} << " are lamina edges; they both touch V" << Index{a} << " and V" << Index{b} << "." << std::endl;
        }
    }
    return report.silent();
}


bool checkVertsWith(const CorvexSurface& s, LimitedReport& out, const EdgeRings& rings)
{
    Report report(out);
    const auto& verts = s.verts();
    const auto& links = s.links();
    const uint32_t vertCount = static_cast<uint32_t>(verts.size());
    // Links rooted at each vertex are counted here; only poke points need them listed, below.
    std::vector<int32_t> rooted(vertCount, 0);
    std::vector<bool> manifold(vertCount, true);
    std::vector<int32_t> boundaryLinks(vertCount, 0);
    for (uint32_t i = 0; i < links.size(); ++i) {
        if (!links.isLive(i))
            continue;
        const LinkData& l = links[i];
        if (!isLive(verts, l.Vert))
            continue;
        const uint32_t v = static_cast<uint32_t>(l.Vert);
        ++rooted[v];
        const int32_t oppVert = isLive(links, l.Opp) ? link(s, l.Opp).Vert : -1;
        if (rings.links(l.Edge) != 2 || oppVert == l.Vert || s.hasPokePoint(l.Vert))
            manifold[v] = false;
        if (rings.isBoundary(l.Edge) && ++boundaryLinks[v] > 2)
            manifold[v] = false;
    }

    for (uint32_t i = 0; i < vertCount; ++i) {
        if (!verts.isLive(i))
            continue;
        const int32_t V = static_cast<int32_t>(i);
        const int32_t direction = verts[i].OrientDirection;
        const bool invalid = direction == INVALID_DIRECTION;
        if (!(direction >= 0 && direction <= 3) && !invalid)
            report.start() << "V" << Index{V} << " has a garbage value for its direction (" << static_cast<Direction>(direction) << ")" << std::endl;
        if (!manifold[i] && !invalid)
            report.start() << "V" << Index{V} << " is marked manifold, but it is non-manifold." << std::endl;
        if (manifold[i] && invalid)
            report.start() << "V" << Index{V} << " is marked non-manifold, but it is manifold." << std::endl;
        const int32_t orient = verts[i].OrientLink;
        if (orient != -1 && !isLive(links, orient)) {
            report.start() << "V" << Index{V} << " has L" << Index{orient} << " as origin, but that link doesn't exist." << std::endl;
            continue;
        }
        if (!report.silent())
            continue;
        if (orient != -1 && link(s, orient).Vert != V) {
            report.start() << "V" << Index{V} << " has L" << Index{orient} << " as origin, but that link is rooted in V" << Index{link(s, orient).Vert} << "." << std::endl;
            continue;
        }
        const VertHandle handle(V, &s);
        const int32_t valence = handle.valence();
        if (valence != rooted[i])
            report.start() << "V" << Index{V} << " claims to have a valence of " << valence << ", but counted valence was " << rooted[i] << " (should be flagged non-manifold or poke point?)." << std::endl;
    }
    if (!report.silent())
        return false;

    // The poke points' gathered links, in increasing order.
    std::map<uint32_t, std::set<int32_t>> pokeLinks;
    for (const auto& [vert, stored] : s.pokePoints())
        if (verts.isLive(vert) && verts[vert].OrientLink == -1)
            pokeLinks[vert];
    if (!pokeLinks.empty()) {
        for (uint32_t i = 0; i < links.size(); ++i) {
            if (!links.isLive(i) || links[i].Vert < 0)
                continue;
            const auto found = pokeLinks.find(static_cast<uint32_t>(links[i].Vert));
            if (found != pokeLinks.end())
                found->second.insert(static_cast<int32_t>(i));
        }
    }
    for (uint32_t i = 0; i < vertCount; ++i) {
        if (!verts.isLive(i))
            continue;
        const int32_t V = static_cast<int32_t>(i);
        const auto entry = s.pokePoints().find(i);
        if (verts[i].OrientLink != -1) {
            if (entry != s.pokePoints().end())
                report.start() << "V" << Index{V} << " is not flagged as a poke point, but the mesh has a table of links for it as if it were." << std::endl;
            continue;
        }
        // An unlinked vertex without a table entry has nothing to compare.
        if (entry == s.pokePoints().end())
            continue;
        const std::set<int32_t>& gathered = pokeLinks[i];
        if (entry->second == gathered)
            continue;
        std::ostream& line = report.start();
        line << "V" << Index{V} << " (a poke point) is actually next to";
        for (const int32_t l : gathered)
            line << " L" << Index{l};
        line << " but the stored links are";
        for (const int32_t l : entry->second)
            line << " L" << Index{l};
        line << std::endl;
    }
    return report.silent();
}


bool checkCompoundGripsIn(const CorvexSurface& s, LimitedReport& out)
{
    const FnGrip grips(s);
    if (!grips.hasGrips())
        return true;
    Report report(out);
    const int32_t gripCount = grips.getGripCount();
    std::vector<bool> used(static_cast<size_t>(gripCount), false);
    const OddGripMap* map = grips.getExtension()->oddGripMap();
    const auto& gripList = grips.getExtension()->grips();
    const auto& verts = s.verts();
    for (uint32_t i = 0; i < verts.size(); ++i) {
        if (!verts.isLive(i))
            continue;
        const int32_t V = static_cast<int32_t>(i);
        const bool compoundHere = map != nullptr && map->compoundGrip(V).Valence != 0;
        if (compoundHere && hasSpokesOffEdge(s, V))
            report.start() << "V" << Index{V} << " has compound grip spokes hanging off the edge of the surface." << std::endl;
        const auto useGrip = [&](int32_t G) {
            const bool inList = G >= 0 && G < gripCount;
            if (inList && used[static_cast<size_t>(G)])
                report.start() << "G" << Index{G} << " marked as being used by V" << Index{V} << " and at least one other vert." << std::endl;
            if (!isLive(gripList, G))
                report.start() << "G" << Index{G} << " on V" << Index{V} << " doesn't exist." << std::endl;
            if (inList)
                used[static_cast<size_t>(G)] = true;
        };
        if (compoundHere) {
            for (VertGripIterator it(&s, V); !it.atEnd(); ++it)
                useGrip(it.grip());
        } else {
            // A plain vertex has one slot, its primary grip (the vertex itself without a map).
            const int32_t G = map != nullptr ? map->vertPrimaryGrip(V) : V;
            if (G != -1)
                useGrip(G);
        }
        if (map == nullptr)
            continue;
        const CompoundGrip& compound = map->compoundGrip(V);
        if (compound.Valence == 0)
            continue;
        if (verts[i].OrientDirection == INVALID_DIRECTION)
            report.start() << "V" << Index{V} << " is compound, but seems to be non-manifold (invalid orient direction)" << std::endl;
        const VertHandle handle(V, &s);
        const int32_t functional = handle.compassCount();
        if (functional != compound.Valence)
            report.start() << "V" << Index{V} << " has a functional valence of " << functional << ", but its compound grip has a valence of " << compound.Valence << "." << std::endl;
        // Entries are read only inside the record, whatever its layout claims.
        const int32_t valence = compound.Valence;
        const int64_t dataSize = static_cast<int64_t>(compound.Data.size());
        if (dataSize < 2 * int64_t{valence})
            continue;
        int32_t concave = 0;
        for (int32_t w = 0; w < valence; ++w) {
            const int32_t along = compound.spokeLength(w);
            if (along <= 0)
                continue;
            const int32_t rows = compound.spokeLength((w + 1) % valence);
            int32_t valid = 0;
            int32_t invalid = 0;
            for (int32_t j = 1; j <= rows; ++j) {
                for (int32_t k = 0; k < along; ++k) {
                    const int64_t at = 2 * int64_t{valence} + compound.entryIndex(w, k, j);
                    if (at < 2 * int64_t{valence} || at >= dataSize)
                        continue;
                    if (compound.Data[static_cast<size_t>(at)] == -1)
                        ++invalid;
                    else
                        ++valid;
                }
            }
            if (valid > 0 && invalid > 0)
                report.start() << "V" << Index{V} << " has a compound grip on which wedge " << w << " has " << valid << " grips and " << invalid << " invalid grips. One or the other must be 0." << std::endl;
            if (invalid > 0)
                ++concave;
        }
        if (concave >= 2)
            report.start() << "V" << Index{V} << " has a compound grip with " << concave << " concave corners, which would imply a poke point; compound pokes points are illegal." << std::endl;
    }
    for (GripIterator it(const_cast<CorvexSurface*>(&s)); !it.atEnd(); ++it) {
        const int32_t G = it.grip();
        if (!used[static_cast<size_t>(G)])
            report.start() << "G" << Index{G} << " is not used by any vertex." << std::endl;
        const double w = gripList[static_cast<uint32_t>(G)].w;
        // A weight that is not a number is no more usable than 0.
        if (!(w > 0.0))
            report.start() << "G" << Index{G} << " has a weight of " << w << "; it should be w > 0." << std::endl;
    }
    if (map != nullptr) {
        for (size_t k = 0; k < map->CompoundGrips.size(); ++k) {
            if (map->CompoundGrips[k].Valence != 0 && !verts.isLive(static_cast<uint32_t>(k)))
                report.start() << "Stale compound grip data for Vertex " << k << std::endl;
        }
    }
    if (!report.silent())
        return false;
    return checkGripListMarks(out, s);
}

bool checkEndConditionsWith(const CorvexSurface& s, LimitedReport& out, const EdgeRings& rings)
{
    Report report(out);
    const bool odd = s.degree() % 2 != 0;
    const auto& edges = s.edges();
    auto condition = s.endConditions().begin();
    for (uint32_t e = 0; e < edges.size(); ++e) {
        if (!edges.isLive(e))
            continue;
        const int32_t E = static_cast<int32_t>(e);
        const bool needs = rings.isBoundary(E) && rings.links(E) == 2 && odd;
        // The map is ordered by edge: one pass beside the edges instead of a search each.
        while (condition != s.endConditions().end() && condition->first < e)
            ++condition;
        const bool has = condition != s.endConditions().end() && condition->first == e;
        if (has && !needs)
            report.start() << "E" << Index{E} << " has an end-condition attached, but it shouldn't." << std::endl;
        if (needs && !has)
            report.start() << "E" << Index{E} << " should have an end-condition attached, but it doesn't." << std::endl;
    }
    return report.silent();
}

bool checkSurfaceIn(const CorvexSurface& s, LimitedReport& out)
{
    if (s.degree() != 3) {
        out << "Surface has degree of " << s.degree() << ", which is not presently legal." << std::endl;
        return false;
    }
    if (!checkSurfaceListMarks(out, s))
        return false;
    // The walks along Opp, made once for the links and the rings along the edges that three
    // steps read.
    const OppWalks walks(s);
    if (!checkLinksIn(s, out, walks) || !checkFacesIn(s, out))
        return false;
    const EdgeRings rings(s, walks);
    if (!checkEdgesWith(s, out, rings) || !checkVertsWith(s, out, rings) ||
        !checkCompoundGripsIn(s, out) || !checkEndConditionsWith(s, out, rings))
        return false;
    for (const auto& [type, extension] : s.extensions()) {
        if (extension && !extension->checkValid(out))
            return false;
    }
    return true;
}

} // namespace

bool checkSurface(const CorvexSurface& s, std::ostream& out)
{
    return limited(out, [&](LimitedReport& report) { return checkSurfaceIn(s, report); });
}

bool isValidSurface(const CorvexSurface* surface)
{
    return surface != nullptr && checkSurface(*surface, noneStream);
}

bool checkLinks(const CorvexSurface& s, std::ostream& out)
{
    return limited(out, [&](LimitedReport& report) { return checkLinksIn(s, report, OppWalks(s)); });
}

bool checkFaces(const CorvexSurface& s, std::ostream& out)
{
    return limited(out, [&](LimitedReport& report) { return checkFacesIn(s, report); });
}

bool checkEdges(const CorvexSurface& s, std::ostream& out)
{
    return limited(out, [&](LimitedReport& report) { return checkEdgesWith(s, report, EdgeRings(s, OppWalks(s))); });
}

bool checkVerts(const CorvexSurface& s, std::ostream& out)
{
    return limited(out, [&](LimitedReport& report) { return checkVertsWith(s, report, EdgeRings(s, OppWalks(s))); });
}

bool checkCompoundGrips(const CorvexSurface& s, std::ostream& out)
{
    return limited(out, [&](LimitedReport& report) { return checkCompoundGripsIn(s, report); });
}

bool checkEndConditions(const CorvexSurface& s, std::ostream& out)
{
    return limited(out, [&](LimitedReport& report) { return checkEndConditionsWith(s, report, EdgeRings(s, OppWalks(s))); });
}

} // namespace cx4
