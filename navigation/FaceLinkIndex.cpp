/*
 * Walks a face of many links, stores what the walk read in arrays by position, and answers later
 * questions from those arrays. findFaceLinkIndex is the way in: it turns small faces away, finds
 * the face's entry in a shared cache under a lock, and has stillHolds check an older index or
 * buildIndex make a new one. buildIndex gives up with null as soon as the face breaks a condition
 * the index relies on, and that null is cached too. The FaceLinkIndex methods then work on the
 * finished arrays alone, wrapping positions round the link count.
 */
#include "navigation/FaceLinkIndex.h"

#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

namespace cx4 {

namespace {

// The unit steps of the four sides, as IFacePos takes them.
constexpr double kSideDx[4] = {1.0, 0.0, -1.0, 0.0};
constexpr double kSideDy[4] = {0.0, 1.0, 0.0, -1.0};
// Walks alternate between a surface and its scratch copies; a few are kept.
constexpr size_t kSurfacesKept = 4;

// Compares bit patterns, so 0.0 and -0.0 differ, while a NaN matches the same NaN, which == would
// deny.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool sameSum(const CompensatedParam& a, const CompensatedParam& b)
{
    return sameBits(a.s, b.s) && sameBits(a.t, b.t) && sameBits(a.u, b.u) &&
           sameBits(a.errS, b.errS) && sameBits(a.errT, b.errT) && sameBits(a.errU, b.errU);
}

// The coordinate that grows along the side and the one that stays across it.
double along(int32_t side, const CompensatedParam& p)
{
    // Sides 2 and 3 run towards falling coordinates, so their sign is turned: a link of side 2
    // from s = 4 to s = 1 gives -4 and then -1, which rises as on side 0.
    switch (side) {
    case 0: return p.s;
    case 1: return p.t;
    case 2: return -p.s;
    default: return -p.t;
    }
}
double across(int32_t side, const CompensatedParam& p) { return side == 0 || side == 2 ? p.t : p.s; }

// Whether Next leads round the face back to its origin link; the face walk reports it when not.
bool cycleCloses(const CorvexSurface& surface, int32_t face)
{
    const int32_t origin = faceOrNone(surface, face).OriginLink;
    int32_t link = origin;
    // The bound ends a chain that loops among later links without meeting the origin again.
    for (int64_t c = 0, bound = walkBound(surface); c <= bound; ++c) {
        link = linkOrNone(surface, link).Next;
        if (!isLiveLink(surface, link) || linkOrNone(surface, link).Face != face)
            return false;
        if (link == origin)
            return true;
    }
    return false;
}

// Set while an index is built: its own walk goes link by link.
thread_local bool gBuilding = false;

std::shared_ptr<FaceLinkIndex> buildIndex(const CorvexSurface& surface, int32_t face)
{
    if (!cycleCloses(surface, face))
        return nullptr;
    // The destructor clears the flag on each of the early returns below; left set, it would make
    // findFaceLinkIndex return null on this thread from then on.
    struct Building {
        Building() { gBuilding = true; }
        ~Building() { gBuilding = false; }
    } building;
    IFacePos walk(&surface, face, 0);
    const int32_t n = walk.getLinkCount();
    if (n == 0 || !walk.isFourSided() || walk.isScaled() || walk.hasReflexCorner())
        return nullptr;
    auto index = std::make_shared<FaceLinkIndex>();
    index->links.reserve(static_cast<size_t>(n));
    index->sides.reserve(static_cast<size_t>(n));
    index->kinds.reserve(static_cast<size_t>(n));
    index->intervals.reserve(static_cast<size_t>(n));
    index->verts.reserve(static_cast<size_t>(n));
    index->edges.reserve(static_cast<size_t>(n));
    index->starts.reserve(static_cast<size_t>(n) + 1);
    int32_t corners = 0;
    for (int32_t p = 0; p < n; ++p) {
        const int32_t link = walk.cursorLink();
        index->links.push_back(link);
        index->sides.push_back(walk.cursorSide());
        index->starts.push_back(walk.cursorSum());
        index->kinds.push_back(valenceOffset(linkOrNone(&surface, link)));
        index->intervals.push_back(linkKnotInterval(&surface, link));
        index->verts.push_back(linkOrNone(&surface, link).Vert);
        index->edges.push_back(linkOrNone(&surface, link).Edge);
        // Offset 0 marks a link that starts at a corner. A fifth one ends the build, and fewer
        // than four are caught after the loop.
        if (index->kinds.back() == 0) {
            if (++corners > 4)
                return nullptr;
            index->sideStart[walk.cursorSide()] = p;
        }
        walk.stepForward();
        // A step back must land where the walk came from, bit for bit: then no way round
        // the face can reach a position other than the one held.
        IFacePos back = walk;
        back.stepBack();
        if (back.cursorLink() != link || back.cursorSide() != index->sides.back() ||
            !sameSum(back.cursorSum(), index->starts.back()))
            return nullptr;
    }
    index->starts.push_back(walk.cursorSum());
    if (corners != 4 || !sameSum(index->starts[static_cast<size_t>(n)], index->starts[0]))
        return nullptr;

    for (int32_t side = 0; side < 4; ++side) {
        const int32_t first = index->sideStart[side];
        const int32_t count = index->sideLinkCount(side);
        double sum = 0.0;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t p = wrapIndex(first + k, n);
            const CompensatedParam& a = index->starts[static_cast<size_t>(p)];
            const CompensatedParam& b = index->starts[static_cast<size_t>(wrapIndex(p + 1, n))];
            // Bisection along a side needs three things of each link: it belongs to the side, its
            // position does not fall along the side, and its coordinate across has the same bits
            // as at the side's first link.
            if (index->sides[static_cast<size_t>(p)] != side || along(side, b) < along(side, a) ||
                !sameBits(across(side, a), across(side, index->starts[static_cast<size_t>(first)])))
                return nullptr;
            sum += index->intervals[static_cast<size_t>(p)];
        }
        index->sideLengths[side] = sum;
    }

    const auto sortedBy = [n](const std::vector<int32_t>& keys) {
        std::vector<std::pair<int32_t, int32_t>> out;
        out.reserve(static_cast<size_t>(n));
        for (int32_t p = 0; p < n; ++p)
            out.emplace_back(keys[static_cast<size_t>(p)], p);
        // Pairs sort by key and then by position, so the entries of a vertex met twice stand next
        // to each other.
        std::sort(out.begin(), out.end());
        return out;
    };
    index->byLink = sortedBy(index->links);
    index->byVert = sortedBy(index->verts);
    index->byEdge = sortedBy(index->edges);
    return index;
}

// Whether the face's walk would still read what the index holds.
bool stillHolds(const CorvexSurface& surface, int32_t face, const FaceLinkIndex& index)
{
    const FaceData& f = faceOrNone(surface, face);
    const int32_t n = index.linkCount();
    // Checks the stored links against the surface in one pass, without redoing the walk's sums:
    // with the same links, offsets and interval bits in the same order, the stored positions still
    // follow. The first test matters because position 0 must be the origin link.
    if (f.OriginLink != index.links[0] || (f.Flags & kFaceNunurbs) != 0)
        return false;
    for (int32_t p = 0; p < n; ++p) {
        const int32_t link = index.links[static_cast<size_t>(p)];
        if (!isLiveLink(surface, link))
            return false;
        const LinkData& l = surface.links()[static_cast<uint32_t>(link)];
        if (l.Face != face || l.Next != index.links[static_cast<size_t>(p + 1 == n ? 0 : p + 1)] ||
            valenceOffset(l) != index.kinds[static_cast<size_t>(p)] ||
            l.Vert != index.verts[static_cast<size_t>(p)] || l.Edge != index.edges[static_cast<size_t>(p)] ||
            !sameBits(linkKnotInterval(&surface, link), index.intervals[static_cast<size_t>(p)]))
            return false;
    }
    return true;
}

// One face's cached result, which may be the finding that it cannot be indexed.
struct FaceEntry {
    int32_t stamp = 0;                    // the element counter it was last found good at
    std::shared_ptr<const FaceLinkIndex> index; // null: walked, not indexed
};

struct SurfaceIndexes {
    int32_t instance = 0;
    std::map<int32_t, FaceEntry> faces;
};

struct IndexCache {
    std::vector<SurfaceIndexes> surfaces; // the most recently used last
    int32_t minLinks = 32;
};

IndexCache& cache()
{
    static IndexCache instance;
    return instance;
}

SurfaceIndexes& indexesOf(const CorvexSurface& surface)
{
    // The list is ordered by use. With A, B, C, D held, asking for B gives A, C, D, B, and a new
    // surface E then drops A. The reference returned holds only until the next call, which may
    // move or erase elements.
    std::vector<SurfaceIndexes>& all = cache().surfaces;
    auto found = std::find_if(all.begin(), all.end(), [&](const SurfaceIndexes& s) {
        return s.instance == surface.instance();
    });
    if (found == all.end()) {
        if (all.size() == kSurfacesKept)
            all.erase(all.begin());
        all.push_back(SurfaceIndexes{surface.instance(), {}});
    } else if (found + 1 != all.end()) {
        std::rotate(found, found + 1, all.end());
    }
    return all.back();
}

// Whether the face has at least minLinks links, counted no further.
bool hasManyLinks(const CorvexSurface& surface, int32_t face, int32_t minLinks)
{
    const int32_t origin = faceOrNone(surface, face).OriginLink;
    if (!isLiveLink(surface, origin))
        return false;
    int32_t link = origin;
    // The origin counts as the first link, so 32 asks for 31 steps that do not come back to it.
    // With minLinks of 1 or less the loop is skipped and a live origin link is enough.
    for (int32_t c = 1; c < minLinks; ++c) {
        link = linkOrNone(surface, link).Next;
        if (link == origin || !isLiveLink(surface, link))
            return false;
    }
    return true;
}

} // namespace

int32_t FaceLinkIndex::positionOf(int32_t link) const
{
    const auto found = std::lower_bound(byLink.begin(), byLink.end(), std::pair<int32_t, int32_t>{link, 0});
    return found != byLink.end() && found->first == link ? found->second : -1;
}

int32_t FaceLinkIndex::stepsTo(const std::vector<std::pair<int32_t, int32_t>>& byKey, int32_t key,
                               int32_t from) const
{
    int32_t best = -1;
    // Starting from the smallest possible position lands on the key's first entry, and the loop
    // then tries each of its positions. With 40 links, from = 35 and the key at 3 and 30, the
    // steps are 8 and 35, so 8 is returned.
    auto at = std::lower_bound(byKey.begin(), byKey.end(), std::pair<int32_t, int32_t>{key, INT32_MIN});
    for (; at != byKey.end() && at->first == key; ++at) {
        const int32_t steps = wrapIndex(at->second - from, linkCount());
        if (best == -1 || steps < best)
            best = steps;
    }
    return best;
}

int32_t FaceLinkIndex::sideLinkCount(int32_t side) const
{
    // The wrap serves a side that runs past the last position: with 40 links, a side starting at
    // 38 and the next at 8 give 8 - 38 = -30, which wraps to 10 links.
    return wrapIndex(sideStart[(side + 1) & 3] - sideStart[side & 3], linkCount());
}

Point<2, double, 1> FaceLinkIndex::start(int32_t position) const
{
    const CompensatedParam& p = starts[static_cast<size_t>(wrapIndex(position, linkCount()))];
    return {p.s, p.t, p.u};
}

Point<2, double, 1> FaceLinkIndex::pointAlong(int32_t position, double t) const
{
    const int32_t at = wrapIndex(position, linkCount());
    const CompensatedParam& p = starts[static_cast<size_t>(at)];
    const int32_t side = sides[static_cast<size_t>(at)];
    // Takes the rounding error carried by the sum off before adding the step, whereas start()
    // returns the plain sum. With zero errors, a link of side 2 starting at s = 5 gives s = 3 at t
    // = 2.
    return {p.s - p.errS + kSideDx[side] * t, p.t - p.errT + kSideDy[side] * t, p.u - p.errU};
}

std::shared_ptr<const FaceLinkIndex> findFaceLinkIndex(const CorvexSurface& surface, int32_t face)
{
    // The building flag must be tested before the lock: a lookup made by buildIndex's own walk
    // runs on the thread that already holds the mutex, and locking it again would be undefined.
    if (gBuilding || !isLiveFace(surface, face) || !hasManyLinks(surface, face, cache().minLinks))
        return nullptr;
    // Walks of a parallel loop share the cache.
    static std::mutex guard;
    const std::lock_guard lock(guard);
    FaceEntry& entry = indexesOf(surface).faces[face];
    const int32_t now = surface.elementCounter();
    if (entry.stamp != now) {
        // A null entry is tried again once the element counter has moved, since an edit may have
        // made the face fit for an index. While the counter stands still, the stamp spares both
        // the check and a repeated failed build.
        if (!entry.index || !stillHolds(surface, face, *entry.index))
            entry.index = buildIndex(surface, face);
        entry.stamp = now;
    }
    // The caller shares ownership, so the index outlives its entry when the surface is dropped
    // from the cache.
    return entry.index;
}

// Indexes already held stay in the cache; raising the limit only makes findFaceLinkIndex pass over
// those of smaller faces.
int32_t setFaceLinkIndexMinLinks(int32_t minLinks) { return std::exchange(cache().minLinks, minLinks); }

int32_t faceLinkIndexMinLinks() { return cache().minLinks; }

// The link limit is kept, and an index that a caller still holds lives on.
void resetFaceLinkIndexCache() { cache().surfaces.clear(); }

} // namespace cx4
