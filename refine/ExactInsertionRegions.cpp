// Face sets the engine refines: their closure over star regions and enclosed neighbours, and
// the facts the planner needs about a region (components, corner quads, run lengths beside it).
#include "refine/ExactInsertion.h"

#include "bfun/StarQueries.h"
#include "foundation/Logging.h"
#include "foundation/ScratchVector.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"

#include <ostream>
#include <vector>

namespace cx4 {

namespace {

// The links round a face from its origin link, in place of what out held; empty when the
// cycle does not close within the link count. The regions are walked face by face at every
// step of the refinement: callers pass lists the thread lends.
void faceLinks(const CorvexSurface& surface, int32_t face, std::vector<int32_t>& out)
{
    out.clear();
    const int32_t origin = FaceHandle(face, &surface).originLink().index();
    if (origin < 0)
        return;
    const std::size_t bound = surface.links().size() + 1;
    int32_t link = origin;
    do {
        out.push_back(link);
        link = LinkHandle(link, &surface).next().index();
        if (link < 0 || out.size() > bound) {
            out.clear();
            return;
        }
    } while (link != origin);
}

int32_t sideCount(const CorvexSurface& surface, int32_t face)
{
    int32_t count = 0;
    ScratchVector<int32_t> links;
    faceLinks(surface, face, *links);
    for (const int32_t link : *links) {
        const int32_t offset = LinkHandle(link, &surface).valenceOffset();
        count += offset == 0 ? 1 : offset == 2 ? -1 : 0;
    }
    return count;
}

// Side of every link of a four-sided face, counted from its origin link: a corner link opens
// the next side, and the sides wrap round, so a T-junction origin lies on the side of the
// corner before it.
void quadSides(const CorvexSurface& surface, const std::vector<int32_t>& links, std::vector<int32_t>& sides)
{
    sides.assign(links.size(), 0);
    int32_t side = 0;
    for (std::size_t k = 1; k < links.size(); ++k) {
        const int32_t offset = LinkHandle(links[k], &surface).valenceOffset();
        side += offset == 0 ? 1 : offset == 2 ? -1 : 0;
        sides[k] = ((side % 4) + 4) % 4;
    }
}

// The face on the other side of the link's edge from the face.
int32_t faceAcross(const CorvexSurface& surface, int32_t link, int32_t face)
{
    return linkEdge(surface, link).otherFace(face).index();
}

int32_t linkFace(const CorvexSurface& surface, int32_t link)
{
    return LinkHandle(link, &surface).face().index();
}

// The face the walker heads into; -1 where it has no forward orientation.
int32_t faceAhead(const MeshWalker& walker)
{
    if (!walker.isValid() || !walker.hasForwardOrientation())
        return -1;
    const LinkHandle current = walker.getCurrentLink();
    if (walker.getLinkDirection() == 1)
        return current.face().index();
    if (walker.getLinkDirection() == 3)
        return current.opp().face().index();
    return -1;
}

// The link of the face lying on the edge; -1 when none.
int32_t findLinkOfEdge(const std::vector<int32_t>& links, const CorvexSurface& surface, int32_t edge)
{
    if (edge < 0)
        return -1;
    for (std::size_t k = 0; k < links.size(); ++k)
        if (LinkHandle(links[k], &surface).edge().index() == edge)
            return static_cast<int32_t>(k);
    return -1;
}

int32_t at(const std::vector<int32_t>& links, int32_t k)
{
    const auto n = static_cast<int32_t>(links.size());
    return links[static_cast<std::size_t>(((k % n) + n) % n)];
}

} // namespace

void ExactInsertion::noteRegionOverflow(const char* walk)
{
    mRegionOverflow = true;
    debugStream << "Exact insertion: " << walk << " ran past the element count; nothing planned." << std::endl;
}

void ExactInsertion::expandPendingFaces(const std::set<int32_t>& input, std::set<int32_t>& out)
{
    if (&input != &out)
        out.insert(input.begin(), input.end());
    out.erase(-1);
    const CorvexSurface& surface = *mSurface;
    // The rules only ever add faces, so each face is looked at once, when it joins, and a
    // face outside is judged again only when a neighbour joins: on a mesh where every vertex
    // is a star, walking all of them at every step made this quadratic.
    std::vector<int32_t> fresh(out.begin(), out.end());
    std::vector<int32_t> joined;
    std::set<uint32_t> starsDone; // stars whose faces are in out
    std::set<uint32_t> found;
    std::set<int32_t> starFaces;
    ScratchVector<int32_t> ownLinks, linksAcross, sidesAcross;
    auto addFacesOfStarsAlong = [&](int32_t f) {
        found.clear();
        faceLinks(surface, f, *ownLinks);
        for (const int32_t link : *ownLinks)
            gatherStarEntriesAlongEdge(*mSurface, static_cast<uint32_t>(linkEdge(surface, link).index()), found);
        for (const uint32_t v : found) {
            if (!starsDone.insert(v).second)
                continue;
            starFaces.clear();
            VertStar(&surface, static_cast<int32_t>(v)).collectFaces(starFaces);
            for (const int32_t g : starFaces)
                if (g >= 0 && out.insert(g).second)
                    joined.push_back(g);
        }
    };
    // Each pass that goes on adds a face, so there are at most as many passes as faces.
    const std::size_t bound = surface.faces().size() + 2;
    for (std::size_t pass = 0; !fresh.empty(); ++pass) {
        if (pass > bound) {
            noteRegionOverflow("closing the pending faces");
            return;
        }
        joined.clear();
        for (const int32_t f : fresh)
            addFacesOfStarsAlong(f);
        // The faces just joined by their stars are judged with the rest.
        fresh.insert(fresh.end(), joined.begin(), joined.end());

        std::set<int32_t> opposite;
        std::set<int32_t> adjacent;
        for (const int32_t f : fresh) {
            faceLinks(surface, f, *ownLinks);
            for (const int32_t link : *ownLinks) {
                const int32_t g = faceAcross(surface, link, f);
                if (g < 0 || out.count(g))
                    continue;
                if (sideCount(surface, g) != 4) {
                    opposite.insert(g);
                    continue;
                }
                std::vector<int32_t>& links = *linksAcross;
                std::vector<int32_t>& sides = *sidesAcross;
                faceLinks(surface, g, links);
                quadSides(surface, links, sides);
                std::size_t first = 0;
                while (first < links.size() &&
                       !(LinkHandle(links[first], &surface).valenceOffset() == 0 && sides[first] == 0))
                    ++first;
                if (first == links.size())
                    continue;
                bool b[4];
                for (int32_t j = 0; j < 4; ++j) {
                    const int32_t l = at(links, static_cast<int32_t>(first) + j);
                    b[j] = out.count(linkFace(surface, LinkHandle(l, &surface).opp().index())) != 0;
                }
                int32_t touching = 0;
                for (const bool x : b)
                    touching += x ? 1 : 0;
                if ((b[0] && b[2]) || (b[1] && b[3]))
                    opposite.insert(g);
                else if (touching >= 2)
                    adjacent.insert(g);
            }
        }
        joined.clear();
        for (const int32_t g : adjacent)
            addFacesOfStarsAlong(g);
        for (const int32_t g : opposite)
            if (out.insert(g).second)
                joined.push_back(g);
        fresh.swap(joined);
    }
}

void ExactInsertion::collectStarFaces(int32_t edge, std::set<int32_t>& out)
{
    std::set<uint32_t> stars;
    if (edge >= 0)
        gatherStarEntriesAlongEdge(*mSurface, static_cast<uint32_t>(edge), stars);
    for (const uint32_t v : stars)
        VertStar(mSurface, static_cast<int32_t>(v)).collectFaces(out);
    out.erase(-1);
    expandPendingFaces(out, out);
}

bool ExactInsertion::ringAroundFace(int32_t face, std::vector<int32_t>& ring) const
{
    ring.clear();
    const CorvexSurface& surface = *mSurface;
    const int64_t bound = 2 * static_cast<int64_t>(surface.links().size()) + 4;
    auto borders = [&](int32_t link) { return linkEdge(surface, link).hasFace(face); };
    auto stepFrom = [&](int32_t a) {
        const LinkHandle link(a, &surface);
        return borders(a) ? link.next().index() : link.opp().next().index();
    };
    // Steps on from a to the next link whose edge does not border the face; -1 when the walk
    // comes back round without one (a face alone, every edge on the border), -2 past the bound.
    auto nextStop = [&](int32_t a, bool includeStart) {
        int64_t steps = 0;
        const int32_t start = a;
        if (!includeStart)
            a = stepFrom(a);
        while (a >= 0 && borders(a)) {
            if (++steps > bound)
                return -2;
            a = stepFrom(a);
            if (a == start && borders(a))
                return -1;
        }
        return a;
    };
    const int32_t origin = FaceHandle(face, &surface).originLink().index();
    if (origin < 0)
        return true;
    const int32_t first = nextStop(LinkHandle(origin, &surface).opp().index(), true);
    if (first == -2)
        return false;
    int32_t stop = first;
    for (int64_t stops = 0; stop >= 0; ++stops) {
        if (stops > bound)
            return false;
        // The walk goes on past the border: ending there would leave the faces beyond the gap
        // out, and two border faces side by side would count as apart.
        const int32_t g = linkFace(surface, stop);
        if (g >= 0)
            ring.push_back(g);
        stop = nextStop(stop, false);
        if (stop == -2)
            return false;
        if (stop == first)
            break;
    }
    return true;
}

void ExactInsertion::labelComponents(const std::set<int32_t>& region, std::map<int32_t, int32_t>& comp)
{
    int32_t c = 0;
    std::vector<int32_t> stack;
    std::vector<int32_t> ring;
    for (const int32_t f : region) {
        if (comp.count(f))
            continue;
        comp[f] = c;
        stack.push_back(f);
        while (!stack.empty()) {
            const int32_t h = stack.back();
            stack.pop_back();
            if (!ringAroundFace(h, ring)) {
                noteRegionOverflow("labelling the components");
                return;
            }
            for (const int32_t g : ring) {
                if (region.count(g) && !comp.count(g)) {
                    comp[g] = c;
                    stack.push_back(g);
                }
            }
        }
        ++c;
    }
}

void ExactInsertion::findCornerFaces(const std::set<int32_t>& region, std::set<int32_t>& corners)
{
    const CorvexSurface& surface = *mSurface;
    ScratchVector<int32_t> ownLinks, linksAcross, sidesAcross;
    for (const int32_t f : region) {
        faceLinks(surface, f, *ownLinks);
        for (const int32_t link : *ownLinks) {
            const int32_t g = faceAcross(surface, link, f);
            if (g < 0 || region.count(g) || corners.count(g))
                continue;
            if (sideCount(surface, g) != 4)
                return;
            std::vector<int32_t>& links = *linksAcross;
            std::vector<int32_t>& sides = *sidesAcross;
            faceLinks(surface, g, links);
            quadSides(surface, links, sides);
            bool flag[4] = {false, false, false, false};
            for (std::size_t k = 0; k < links.size(); ++k)
                if (region.count(faceAcross(surface, links[k], g)))
                    flag[sides[k]] = true;
            if (flag[0] != flag[2] && flag[1] != flag[3])
                corners.insert(g);
        }
    }
}

double ExactInsertion::measureVertExtension(const std::set<int32_t>& region, int32_t vert,
                                            std::set<int32_t>& endFaces)
{
    const CorvexSurface& surface = *mSurface;
    const VertHandle v(vert, &surface);
    const int32_t orient = v.orientLink().index();
    if (orient < 0)
        return 0.0;
    // The links round v in compass order from its orient link.
    std::vector<int32_t> ring;
    VertStar star(v);
    star.appendLinks(ring);
    std::size_t start = 0;
    while (start < ring.size() && ring[start] != orient)
        ++start;
    int32_t e0 = linkEdge(surface, orient).index();
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const int32_t link = ring[(start + k) % ring.size()];
        if (LinkHandle(link, &surface).valenceOffset() == 1) {
            e0 = linkEdge(surface, link).index();
            break;
        }
    }

    MeshWalker walker(v, EdgeHandle(e0, &surface), 0);
    if (walker.isValid())
        walker.step();
    double len = walker.isValid() ? walker.getStepLength() : 0.0;
    double previous = 0.0;
    bool inEnd = false;
    const int64_t bound = 2 * static_cast<int64_t>(surface.links().size()) + 4;
    for (int64_t steps = 0;; ++steps) {
        if (steps > bound) {
            noteRegionOverflow("a vertex extension");
            return len;
        }
        if (!walker.isValid() || walker.isOnVert())
            return len;
        const int32_t g = faceAhead(walker);
        if (region.count(g))
            return len;
        bool left = false;
        bool right = false;
        if (g >= 0) {
            ScratchVector<int32_t> linkList;
            const std::vector<int32_t>& links = *linkList;
            faceLinks(surface, g, *linkList);
            const int32_t k = findLinkOfEdge(links, surface, walker.getCurrentLink().edge().index());
            if (k >= 0) {
                const int32_t before = at(links, k - 1);
                const int32_t after = at(links, k + 1);
                left = region.count(faceAcross(surface, before, g)) != 0 ||
                       LinkHandle(before, &surface).valenceOffset() != 0;
                right = region.count(faceAcross(surface, after, g)) != 0 ||
                        LinkHandle(at(links, k + 2), &surface).valenceOffset() != 0;
            }
        }
        if (left || right) {
            walker.step();
            inEnd = endFaces.count(g) != 0;
            previous = len;
            len += walker.getStepLength();
            continue;
        }
        if (inEnd)
            return previous;
        if (g >= 0)
            endFaces.insert(g);
        return len;
    }
}

double ExactInsertion::measureStrip(const std::set<int32_t>& region, const LinkHandle& start, double half,
                                    std::set<int32_t>& endFaces)
{
    const CorvexSurface& surface = *mSurface;
    MeshWalker walker(start, half);
    int32_t startLink = start.index();
    if (walker.isValid())
        walker.faceLink(startLink, 1);
    if (!walker.isValid())
        return 0.0;
    const int32_t startEdge = start.edge().index();
    double sum = 0.0;
    const int64_t bound = 2 * static_cast<int64_t>(surface.links().size()) + 4;
    for (int64_t steps = 0;; ++steps) {
        if (steps > bound) {
            noteRegionOverflow("a strip");
            return sum;
        }
        const int32_t d = faceAhead(walker);
        if (d >= 0 && region.count(d))
            break;
        int32_t m = -1;
        int32_t o = -1;
        int32_t eL = -1;
        int32_t eR = -1;
        ScratchVector<int32_t> linkList;
        std::vector<int32_t>& links = *linkList;
        int32_t k = -1;
        if (d >= 0) {
            faceLinks(surface, d, links);
            const int32_t edge = walker.isOnVert() ? -1 : walker.getCurrentLink().edge().index();
            k = findLinkOfEdge(links, surface, edge);
            if (k >= 0) {
                eL = linkEdge(surface, at(links, k - 1)).index();
                eR = linkEdge(surface, at(links, k + 1)).index();
                m = EdgeHandle(eL, &surface).otherFace(d).index();
                o = EdgeHandle(eR, &surface).otherFace(d).index();
            }
        }
        const bool mIn = m >= 0 && region.count(m);
        const bool oIn = o >= 0 && region.count(o);
        if (mIn)
            mSplitEdges.insert(eL);
        if (oIn)
            mSplitEdges.insert(eR);
        if (!mIn && !oIn) {
            if (d >= 0 && k >= 0) {
                const int32_t opposite = at(links, k + 2);
                if (region.count(faceAcross(surface, opposite, d)))
                    sum += LinkHandle(at(links, k + 3), &surface).knotInterval();
                else
                    endFaces.insert(d);
            } else if (d >= 0) {
                endFaces.insert(d);
            }
            break;
        }
        walker.step();
        if (walker.isValid())
            sum += walker.getStepLength();
        // Back on the start edge: the strip ran round a closed ring.
        if (walker.isValid() && walker.isOnEdge() && walker.getCurrentLink().edge().index() == startEdge)
            return sum;
        if (!walker.isValid())
            break;
    }
    return sum;
}

} // namespace cx4
