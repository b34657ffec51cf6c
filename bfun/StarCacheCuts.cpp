// Grip cuts of the star cache: where the spokes and caps of one star source cross a grip's
// support along its four axes, found by walking from the grip's vertex.
#include "bfun/StarCache.h"

#include "bfun/StarCacheInternal.h"
#include "cx4/KnotVector"
#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/Boundary.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace cx4 {

using starcache::meshOf;

namespace {

struct Crossing {
    int32_t spoke = -1;
    double d = 0.0;     // from the grip's vertex to the crossing, along the walked direction
    double along = 0.0; // from the source to the crossing, along its spoke or cap
    int32_t direction = 0;
};

// By source, in source order: a flat list, as a search meets only a few sources.
class Crossings {
public:
    using Entry = std::pair<TopoI, Crossing>;
    void clear() { mEntries.clear(); }
    bool empty() const { return mEntries.empty(); }
    Crossing& operator[](const TopoI& source)
    {
        const auto at = lowerBound(source);
        if (at != mEntries.end() && at->first == source)
            return at->second;
        return mEntries.insert(at, {source, Crossing{}})->second;
    }
    const Crossing* find(const TopoI& source) const
    {
        const auto at = const_cast<Crossings*>(this)->lowerBound(source);
        return at != mEntries.end() && at->first == source ? &at->second : nullptr;
    }
    std::vector<Entry>::const_iterator begin() const { return mEntries.begin(); }
    std::vector<Entry>::const_iterator end() const { return mEntries.end(); }

private:
    std::vector<Entry>::iterator lowerBound(const TopoI& source)
    {
        return std::lower_bound(mEntries.begin(), mEntries.end(), source,
                                [](const Entry& e, const TopoI& key) { return e.first < key; });
    }
    std::vector<Entry> mEntries;
};

// The support's extent from the anchor in compass direction d (0 tMax, 1 sMax, 2 tMin, 3 sMin).
double extentOf(const ParamBox& support, int32_t direction)
{
    switch (direction & 3) {
    case NORTH: return std::fabs(support.tMax);
    case EAST: return std::fabs(support.sMax);
    case SOUTH: return std::fabs(support.tMin);
    default: return std::fabs(support.sMin);
    }
}

double faceSideLength(const CorvexSurface* mesh, int32_t face)
{
    IFacePos walk(mesh, face);
    return walk.getSideLength(0);
}

MeshWalker placedOnSource(const CorvexSurface* mesh, TopoI source, int32_t spoke)
{
    if (source.type == VERT_INDEX_TYPE)
        return MeshWalker(VertHandle(source.index, mesh), spoke, 0, NO_HANDED);
    const double length = faceSideLength(mesh, source.index);
    return MeshWalker(FaceHandle(source.index, mesh), (spoke + 0.5) * length, 0.5 * length, 0,
                      NO_HANDED);
}

// The length of the first step along a spoke (a face source: the placement's).
double firstStep(const CorvexSurface* mesh, TopoI source, int32_t spoke)
{
    MeshWalker walker = placedOnSource(mesh, source, spoke);
    if (source.type == VERT_INDEX_TYPE && walker.isValid())
        walker.step();
    return walker.getStepLength();
}

// The length of the second step along a spoke (the first when no second was taken; a face
// source: the first step after the placement).
double secondStep(const CorvexSurface* mesh, TopoI source, int32_t spoke)
{
    MeshWalker walker = placedOnSource(mesh, source, spoke);
    if (walker.isValid())
        walker.step();
    if (source.type == VERT_INDEX_TYPE && walker.isValid())
        walker.step();
    return walker.getStepLength();
}

// The faces of the links leaving the vertex, sorted, without -1.
void facesAround(const CorvexSurface* mesh, int32_t vert, std::vector<uint32_t>& faces)
{
    faces.clear();
    VertCompass compass(mesh, vert);
    for (int32_t i = 0; i < compass.getLinkCount(); ++i, ++compass) {
        const int32_t face = compass.getFaceIndex();
        if (face != -1)
            faces.push_back(static_cast<uint32_t>(face));
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
}

bool shareFace(const std::vector<uint32_t>& faces, const std::vector<uint32_t>& sorted)
{
    return std::any_of(faces.begin(), faces.end(),
                       [&](uint32_t face) { return std::binary_search(sorted.begin(), sorted.end(), face); });
}

} // namespace

bool StarCache::findStarCuts(uint32_t vert, const ParamBox& support, GripSegHits& out)
{
    updatePending();
    rebuildDirtySources();
    bool flag = false;
    return findCuts(vert, support, false, out, flag);
}

bool StarCache::findCapCuts(uint32_t grip, GripSegHits& out, bool& flag)
{
    updatePending();
    rebuildDirtySources();
    flag = false;
    if (mSurface == nullptr)
        return true;
    const auto gripKnots = starCacheServices().gripKnots;
    if (gripKnots == nullptr)
        starcache::missingService("grip knot vectors");
    KnotVector knots;
    gripKnots(*mSurface, grip, knots);
    const ParamBox support = knots.getSupport();
    const uint32_t vert =
        static_cast<uint32_t>(FnGrip(*mSurface).getGripVert(static_cast<int32_t>(grip)));
    return findCuts(vert, support, true, out, flag);
}

void StarCache::dropKeptCrossings()
{
    mStarSpokes->dropKeptCrossings();
    mCapSpokes->dropKeptCrossings();
}

bool StarCache::findCuts(uint32_t vert, const ParamBox& support, bool caps, GripSegHits& out,
                         bool& flag)
{
    const CorvexSurface* mesh = meshOf(mSurface);
    if (mesh == nullptr || !mesh->isValid({static_cast<int32_t>(vert), VERT_INDEX_TYPE}))
        return true;
    const int32_t v = static_cast<int32_t>(vert);
    const VertHandle handle(v, mesh);
    handle.updateValence();
    if (handle.compassCount() != 4)
        return true;

    const double tol = mSurface->tolerance();
    Boundary& boundary = caps ? *mCapSpokes : *mStarSpokes;
    // No spoke or cap to cross: the walks would find nothing, and on a face of many links each
    // of their steps costs a walk round the face.
    if (boundary.edgeTable().empty() && boundary.faceTable().empty())
        return true;
    const ElementList<StarIsoRecord>& isoData = caps ? mCapIsoData : mStarIsoData;
    // Nothing the search calls searches again: the thread's lists serve every search.
    static thread_local Crossings eastWest;
    static thread_local Crossings northSouth;
    eastWest.clear();
    northSouth.clear();
    const uint64_t limit = starcache::walkStepLimit(mSurface);

    // What a vertex source must not touch, worked out when a crossing first asks.
    bool aroundKnown = false;
    static thread_local std::vector<uint32_t> around;
    std::set<int32_t> cornerVerts;
    // Whether a star's faces meet those round the vertex, by star: the walks cross the same
    // few sources' caps many times, and a star has dozens of faces.
    static thread_local std::vector<std::pair<int32_t, bool>> starsSharing;
    starsSharing.clear();
    const auto starSharesFace = [&](int32_t star) {
        for (const auto& [known, shares] : starsSharing)
            if (known == star)
                return shares;
        const auto stars = mStarFaces.find(static_cast<uint32_t>(star));
        const bool shares = stars != mStarFaces.end() && shareFace(stars->second, around);
        starsSharing.emplace_back(star, shares);
        return shares;
    };
    auto learnAround = [&] {
        if (aroundKnown)
            return;
        aroundKnown = true;
        facesAround(mesh, v, around);
        if (!caps)
            for (const uint32_t face : around) {
                IFace links(mesh, static_cast<int32_t>(face));
                links.collectVerts(cornerVerts);
            }
    };

    // A cut pairs a source met going east or west with the same source met going north or
    // south: the east and west walks go first, and when they meet no source the other two
    // would find nothing to pair. Each list keeps its own order of walks.
    for (const int32_t direction : {EAST, WEST, NORTH, SOUTH}) {
        if (direction == NORTH && eastWest.empty())
            break;
        MeshWalker walker(handle, direction);
        const double extent = extentOf(support, direction);
        Crossings& crossings = direction == EAST || direction == WEST ? eastWest : northSouth;
        double dist = 0.0;
        uint64_t steps = 0;
        while (dist < extent - tol) {
            if (!walker.isValid())
                break;
            if (++steps > limit) {
                assertFailed("A cut search did not cross the support within the element count",
                             __FILE__, __LINE__,
                             caps ? "cx4::StarCache::findCapCuts" : "cx4::StarCache::findStarCuts",
                             "steps <= element count");
                break;
            }
            walker.step();
            if (!caps && walker.getStepLength() == 0.0)
                continue;
            const IsoSegment step = walker.getStepParam();
            if (!step.isEmpty()) {
                const int32_t hitCount = boundary.countCrossings(step);
                for (int32_t i = 0; i < hitCount; ++i) {
                    const Boundary::SegHit& hit = boundary.hits()[i];
                    const uint32_t data = static_cast<uint32_t>(boundary.getSegFrame(hit.seg));
                    if (!isoData.isLive(data))
                        continue;
                    const StarIsoRecord& record = isoData[data];
                    const double dh = std::fabs(hit.b0 - step.mLo) + dist;
                    const double along =
                        record.distance + std::fabs(hit.a0 - boundary.getIsoSeg(hit.seg).mLo);
                    if (dh == extent || (extent - tol <= dh && dh <= extent + tol))
                        continue;
                    if (record.source.type == VERT_INDEX_TYPE) {
                        learnAround();
                        if (!caps && cornerVerts.contains(record.source.index))
                            continue;
                        if (caps && starSharesFace(record.source.index))
                            continue;
                    }
                    crossings[record.source] = {record.spoke, dh, along, direction};
                }
            }
            dist += walker.getStepLength();
        }
    }

    bool appended = false;
    for (const auto& [source, a] : eastWest) {
        const Crossing* match = northSouth.find(source);
        if (match == nullptr)
            continue;
        const Crossing& b = *match;
        if (!(std::fabs(a.along - b.d) <= tol && std::fabs(a.d - b.along) <= tol))
            continue;
        appended = true;
        if (!caps) {
            out.push_back({a.direction, a.d});
            out.push_back({a.direction, a.d - firstStep(mesh, source, b.spoke)});
            out.push_back({b.direction, b.d});
            out.push_back({b.direction, b.d - firstStep(mesh, source, a.spoke)});
            continue;
        }
        double g1 = 0.0;
        double g2 = 0.0;
        if (source.type == VERT_INDEX_TYPE) {
            g1 = firstStep(mesh, source, b.spoke);
            g2 = firstStep(mesh, source, a.spoke);
        } else {
            g1 = g2 = faceSideLength(mesh, source.index) / 2;
        }
        if (extentOf(support, a.direction) - g1 > a.d + tol ||
            extentOf(support, b.direction) - g2 > b.d + tol)
            flag = true;
        out.push_back({a.direction, a.d});
        out.push_back({a.direction, std::max(0.0, a.d - secondStep(mesh, source, a.spoke))});
        out.push_back({b.direction, b.d});
        out.push_back({b.direction, std::max(0.0, b.d - secondStep(mesh, source, b.spoke))});
    }
    return !appended;
}

bool StarCache::hasStarCuts()
{
    update();
    return !mGripStarSpokes.empty();
}

int32_t StarCache::starCutCount(uint32_t grip)
{
    updateGripCuts(grip, false);
    const auto found = mGripStarSpokes.find(grip);
    return found == mGripStarSpokes.end() ? 0 : static_cast<int32_t>(found->second.size());
}

GripSegHit StarCache::getStarCut(uint32_t grip, uint32_t i)
{
    updateGripCuts(grip, false);
    const auto found = mGripStarSpokes.find(grip);
    return found == mGripStarSpokes.end() ? GripSegHit{} : found->second[i];
}

int32_t StarCache::capCutCount(uint32_t grip)
{
    updateGripCuts(grip, true);
    const auto found = mGripCapSpokes.find(grip);
    return found == mGripCapSpokes.end() ? 0 : static_cast<int32_t>(found->second.size());
}

GripSegHit StarCache::getCapCut(uint32_t grip, uint32_t i)
{
    updateGripCuts(grip, true);
    const auto found = mGripCapSpokes.find(grip);
    return found == mGripCapSpokes.end() ? GripSegHit{} : found->second[i];
}

} // namespace cx4
