#include "bfun/ExBFun.h"

#include "bfun/BFunServices.h"
#include "cx4/mini_vector"
#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/ScratchVector.h"
#include "geometry/BFun.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "surface/AppendRecord.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/ExtensionRegistry.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace cx4 {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

Extension* createBFun(Geometry* owner) { return new ExBFun(owner); }

Extension* copyBFun(Geometry* newOwner, const Extension& source)
{
    return new ExBFun(static_cast<const ExBFun&>(source), newOwner);
}

const RegisterExtension registerBFun(ExBFun::kTypeId, &createBFun, &copyBFun, "");

// The star cache asks the blending-function code for these.
double longestFunction(Geometry& surface)
{
    return requireBFunExtension(surface).bfunCache().longest();
}

void dependentGrips(Geometry& surface, TopoI element, mini_vector<uint32_t, 8>& grips)
{
    // Asked once per cut search step: the thread's list, not a fresh one each time.
    static thread_local std::vector<uint32_t> found;
    found.clear();
    requireBFunExtension(surface).bfunCache().listGrips(element, found);
    for (const uint32_t grip : found)
        grips.push_back(grip);
}

void starGripKnots(Geometry& surface, uint32_t grip, KnotVector& knots)
{
    getGripKnots(surface, grip, knots);
}

void refreshPending(Geometry& surface) { bfunServices().refreshPendingGrips(surface); }

struct InstallStarServices {
    InstallStarServices()
    {
        installStarCacheServices({&longestFunction, &dependentGrips, &starGripKnots, &refreshPending});
    }
} const installStarServices;

uint32_t readOffset(const std::map<std::string, int32_t>& options, const char* key)
{
    const auto found = options.find(key);
    return found == options.end() ? 0u : static_cast<uint32_t>(found->second);
}

// A vertex with four links and a regular orientation.
bool isRegularVert(const Geometry& surface, int32_t vert)
{
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!mesh || vert < 0)
        return false;
    const VertHandle handle(vert, mesh);
    if (!handle.isValid())
        return false;
    return handle.valence() == 4 && handle.direction() != INVALID_DIRECTION;
}

void appendShifted(std::vector<uint32_t>& queue, const std::vector<uint32_t>& from, uint32_t offset)
{
    for (const uint32_t grip : from)
        queue.push_back(grip + offset);
}

// Drops every entry not below limit (as unsigned): from the back, swapping with the last.
void dropFrom(std::vector<uint32_t>& queue, uint32_t limit)
{
    for (std::size_t i = queue.size(); i-- > 0;) {
        if (queue[i] < limit)
            continue;
        queue[i] = queue.back();
        queue.pop_back();
    }
}

// No Elem in the store: a list drops the deleted slots at its end, so one without live Elems
// has no slots at all, and with no Elem every face's chain is empty.
bool holdsNoElems(const ElementStore& store) { return store.maxListSize() == 0; }

} // namespace

ExBFun::ExBFun(Geometry* owner)
    : Extension(owner)
    , mBFunCache(owner)
    , mElemCache(owner)
    , mStarCache(owner)
{
    mBFunCache.setOwner(this);
    mElemCache.setGripShapes(&mBFunCache);
}

ExBFun::ExBFun(const ExBFun& other, Geometry* owner)
    : Extension(owner)
    , mInitialized(other.mInitialized)
    , mBFunCache(other.mBFunCache, owner)
    , mElemCache(other.mElemCache, owner)
    , mStarCache(other.mStarCache, owner)
    , mInvalidFunctions(other.mInvalidFunctions)
    , mGripsNeedingRefresh(other.mGripsNeedingRefresh)
    , mRetryGripsWithoutElems(other.mRetryGripsWithoutElems)
{
    // No refinement holds the copy's grips: what the original deferred is queued here.
    mInvalidFunctions.insert(mInvalidFunctions.end(), other.mDeferredFunctions.begin(), other.mDeferredFunctions.end());
    mBFunCache.setOwner(this);
    mElemCache.setGripShapes(&mBFunCache);
}

ExBFun::~ExBFun() = default;

int64_t ExBFun::memoryUsage() const
{
    return static_cast<int64_t>(sizeof(*this) + mBFunCache.memoryUsage() + mElemCache.memoryUsage() +
                                mStarCache.memoryUsage() +
                                (mInvalidFunctions.capacity() + mGripsNeedingRefresh.capacity()) *
                                    sizeof(uint32_t));
}

void ExBFun::undeferFunction(uint32_t grip)
{
    if (mDeferredFunctions.erase(grip))
        mInvalidFunctions.push_back(grip);
}

void ExBFun::undeferAllFunctions()
{
    mInvalidFunctions.insert(mInvalidFunctions.end(), mDeferredFunctions.begin(), mDeferredFunctions.end());
    mDeferredFunctions.clear();
}

void ExBFun::queueGrip(uint32_t grip)
{
    mInvalidFunctions.push_back(grip);
    mGripsNeedingRefresh.push_back(grip);
}

void ExBFun::dropRepeatsWhenDoubled()
{
    constexpr std::size_t kSlack = 1024;
    mQueueAfterRepeats = std::min(mQueueAfterRepeats, mGripsNeedingRefresh.size());
    if (mGripsNeedingRefresh.size() <= 2 * mQueueAfterRepeats + kSlack)
        return;
    std::vector<uint8_t> seen;
    for (auto* queue : {&mInvalidFunctions, &mGripsNeedingRefresh}) {
        seen.assign(seen.size(), 0);
        std::size_t kept = 0;
        for (const uint32_t grip : *queue) {
            // kNone stays: a grip renumbered away is no slot.
            if (grip != kNone) {
                if (grip >= seen.size())
                    seen.resize(static_cast<std::size_t>(grip) + 1, 0);
                if (seen[grip])
                    continue;
                seen[grip] = 1;
            }
            (*queue)[kept++] = grip;
        }
        queue->resize(kept);
    }
    mQueueAfterRepeats = mGripsNeedingRefresh.size();
}

// An edge's interval is read beyond its ends: the star-region corrections weigh a grip's
// pieces with face and edge points that measure the intervals past each corner of their
// faces. A grip whose knots never walked the edge may still have such a piece on a face
// round one of its ends.
void ExBFun::requeueElemsRoundEdgeEnds(uint32_t edge, std::vector<uint32_t>& faces)
{
    // A refinement and its rollback send an edge notice per split with the store empty:
    // the rings round its ends would be walked for nothing.
    const auto* mesh = dynamic_cast<const CorvexSurface*>(mSurface);
    if (!mesh || !isLiveEdge(*mesh, static_cast<int32_t>(edge)) || holdsNoElems(mElemCache))
        return;
    const LinkData& link = linkOrNone(*mesh, mesh->edges()[edge].Link);
    // Sorted and unique, as a set would give them, without a node per face.
    mini_vector<int32_t, 32> around;
    for (const int32_t vert : {link.Vert, linkOrNone(*mesh, link.Next).Vert}) {
        if (!isLiveVert(*mesh, vert))
            continue;
        const VertStar star(mesh, vert);
        for (int32_t i = 0; i < star.size(); ++i)
            around.push_back(linkOrNone(*mesh, star.linkAt(i)).Face);
    }
    std::sort(around.begin(), around.end());
    const auto last = std::unique(around.begin(), around.end());
    for (auto at = around.begin(); at != last; ++at)
        if (*at >= 0)
            mElemCache.removeFaceGripElems(static_cast<uint32_t>(*at), mGripsNeedingRefresh, &faces);
}

// A grip laid with no Elem is on no face's Elem list, and its knots may not have walked the
// faces that left it bare, so no record finds it when an undo or an edit gives it a support
// again. There are few such grips: each edit of the mesh tries them again, at the next read
// of the queue.
void ExBFun::requeueGripsWithoutElems()
{
    mRetryGripsWithoutElems = false;
    if (!mSurface)
        return;
    const FnGrip grips(*mSurface);
    const int32_t count = grips.getGripCount();
    std::vector<bool> queued(static_cast<std::size_t>(count > 0 ? count : 0), false);
    for (const uint32_t grip : mGripsNeedingRefresh)
        if (grip < queued.size())
            queued[grip] = true;
    for (int32_t g = 0; g < count; ++g) {
        const auto grip = static_cast<uint32_t>(g);
        if (!queued[grip] && grips.isGripAlive(g) &&
            ElementStore::headLookup(mElemCache.gripHeads(), grip) == kNoElem)
            mGripsNeedingRefresh.push_back(grip);
    }
}

namespace {

// Whether a record of the type changes anything followChanges keeps: the Elem and function
// caches, the star cache (vertex records too) or the star regions read before it.
bool readsRecord(int32_t type)
{
    switch (type) {
    case kEdgeCreated:
    case kEdgeDeleted:
    case kEdgeChanged:
    case kFaceCreated:
    case kFaceDeleted:
    case kFaceChanged:
    case kVertCreated:
    case kVertDeleted:
    case kVertChanged:
    case kIntervalSet:
    case kGripCreated:
    case kGripDeleted:
    case kRenumbered:
    case kExtensionEntry: return true;
    default: return false;
    }
}

// The stars whose neighbourhood holds a face round a vertex of the face: a knot line the
// face gains or loses runs on into it and changes how the star's own grip is cut there.
// An uneven face there passes the change on: the star's lay reads the intervals past its
// corners, so the stars beside it count too.
void collectStarsBeside(const CorvexSurface& mesh, const StarCache::ElementLists& faceStars, uint32_t face,
                        std::vector<uint32_t>& out, bool throughUneven = true)
{
    if (!isLiveFace(mesh, static_cast<int32_t>(face)))
        return;
    const int32_t first = mesh.faces()[face].OriginLink;
    int32_t link = first;
    for (int64_t steps = 0; isLiveLink(mesh, link) && steps < walkBound(mesh); ++steps) {
        const VertStar star(&mesh, linkOrNone(mesh, link).Vert);
        for (int32_t i = 0; i < star.size(); ++i) {
            const int32_t round = linkOrNone(mesh, star.linkAt(i)).Face;
            const auto found = faceStars.find(static_cast<uint32_t>(round));
            if (found != faceStars.end())
                out.insert(out.end(), found->second.begin(), found->second.end());
            else if (throughUneven && round >= 0 && static_cast<uint32_t>(round) != face &&
                     hasUnevenSides(mesh, round))
                collectStarsBeside(mesh, faceStars, static_cast<uint32_t>(round), out, false);
        }
        link = mesh.links()[static_cast<uint32_t>(link)].Next;
        if (link == first)
            break;
    }
}

} // namespace

// Every Elem on a star vertex's neighbourhood is laid from the knot intervals of the whole
// neighbourhood (ring patches, region corrections), so a change of one of its faces or edges
// reaches grips far from it.
std::vector<uint32_t> ExBFun::collectChangedStarRegions(ChangeCursor cursor, std::vector<uint32_t>& besideStars) const
{
    std::vector<uint32_t> regionFaces;
    besideStars.clear();
    // No star region to reach: the faces the notices name are not read.
    if (mStarCache.faceStars().empty())
        return regionFaces;
    // Sorted and unique, as sets would give them, without a node per face: a refinement and
    // its rollback send a notice per record, each naming a face or two of a star's region.
    mini_vector<uint32_t, 16> changedFaces;
    // Once per notice, 0.8 M of them at 256 triangles: the virtual test, not dynamic_cast.
    const CorvexSurface* mesh = mSurface && mSurface->isSurface() ? &asSurface(*mSurface) : nullptr;
    const int32_t lastRecord = cursor.log().lastRecord();
    for (; !cursor.atEnd(); cursor.next()) {
        if (!cursor.isBackwards() && cursor.record() > lastRecord)
            break;
        const int32_t type = cursor.type();
        if (type == kFaceCreated || type == kFaceDeleted || type == kFaceChanged) {
            changedFaces.push_back(static_cast<uint32_t>(cursor.currentInt()));
        } else if (type == kIntervalSet && mesh && cursor.isUnannouncedInterval()) {
            for (const int32_t face : facesAlongEdge(*mesh, cursor.currentInt()))
                changedFaces.push_back(static_cast<uint32_t>(face));
        } else if ((type == kEdgeCreated || type == kEdgeDeleted || type == kEdgeChanged) && mesh &&
                   isLiveEdge(*mesh, cursor.currentInt())) {
            const int32_t first = mesh->edges()[static_cast<uint32_t>(cursor.currentInt())].Link;
            int32_t link = first;
            for (uint64_t steps = 0; isLiveLink(*mesh, link) && steps <= mesh->links().size(); ++steps) {
                const LinkData& data = mesh->links()[static_cast<uint32_t>(link)];
                if (data.Face >= 0)
                    changedFaces.push_back(static_cast<uint32_t>(data.Face));
                if (data.Opp == first)
                    break;
                link = data.Opp;
            }
        }
    }
    if (changedFaces.empty())
        return regionFaces;
    std::sort(changedFaces.begin(), changedFaces.end());
    const auto lastChanged = std::unique(changedFaces.begin(), changedFaces.end());
    for (auto at = changedFaces.begin(); at != lastChanged; ++at) {
        const uint32_t face = *at;
        const auto stars = mStarCache.faceStars().find(face);
        if (stars == mStarCache.faceStars().end()) {
            if (mesh && !holdsNoElems(mElemCache))
                collectStarsBeside(*mesh, mStarCache.faceStars(), face, besideStars);
            continue;
        }
        for (const uint32_t star : stars->second) {
            const auto region = mStarCache.starFaces().find(star);
            if (region != mStarCache.starFaces().end())
                regionFaces.insert(regionFaces.end(), region->second.begin(), region->second.end());
        }
    }
    std::sort(regionFaces.begin(), regionFaces.end());
    regionFaces.erase(std::unique(regionFaces.begin(), regionFaces.end()), regionFaces.end());
    std::sort(besideStars.begin(), besideStars.end());
    besideStars.erase(std::unique(besideStars.begin(), besideStars.end()), besideStars.end());
    return regionFaces;
}

void ExBFun::initialize()
{
    if (mInitialized)
        return;
    mInvalidFunctions.clear();
    mDeferredFunctions.clear();
    mGripsNeedingRefresh.clear();
    mUpdateMemo.reset();
    mBFunCache.reset();
    mElemCache.clear();
    if (mSurface) {
        const FnGrip grips(*mSurface);
        const int32_t count = grips.getGripCount();
        for (int32_t g = 0; g < count; ++g)
            if (grips.isGripAlive(g))
                queueGrip(static_cast<uint32_t>(g));
    }
    // Set before the star cache rebuilds: it may ask for the cache through the services.
    mInitialized = true;
    mStarCache.rebuildAll();
}

void ExBFun::onReplay(ChangeCursor& cursor) { followChanges(cursor); }

void ExBFun::onChange(TopologyManip&, ChangeCursor& cursor) { followChanges(cursor); }

bool ExBFun::refersTo(TopoI element) const
{
    return element.type == ELEM_INDEX_TYPE && mElemCache.exists(static_cast<uint32_t>(element.index));
}

void ExBFun::followChanges(ChangeCursor cursor)
{
    initialize();
    // Only the queue's trim reads a notice naming none of these; a refinement and its
    // rollback send a notice per record, about two in five of them such.
    bool reads = false;
    for (ChangeCursor scan = cursor; !scan.atEnd() && !reads; scan.next())
        reads = readsRecord(scan.type());
    if (!reads) {
        dropRepeatsWhenDoubled();
        return;
    }
    // Read before the star cache drops the entries of what changed.
    std::vector<uint32_t> besideStars;
    const std::vector<uint32_t> starRegionFaces = collectChangedStarRegions(cursor, besideStars);
    mStarCache.followChanges(cursor);
    // Every change notice comes here: the thread's lists.
    ScratchVector<uint32_t> touchedList, faceList;
    std::vector<uint32_t>& touched = *touchedList; // G
    std::vector<uint32_t>& faces = *faceList;      // F
    bool meshChanged = false;
    // What a record of G leaves behind once it is read.
    const auto queueTouched = [&] {
        mGripsNeedingRefresh.insert(mGripsNeedingRefresh.end(), touched.begin(), touched.end());
        mInvalidFunctions.insert(mInvalidFunctions.end(), touched.begin(), touched.end());
        for (const uint32_t grip : touched)
            mStarCache.invalidateGrip(grip);
        touched.clear();
    };
    const auto edgeChanged = [&](uint32_t edge) {
        mBFunCache.invalidateEdge(edge, touched);
        mElemCache.removeElemsOfGrips(touched, &faces);
        requeueElemsRoundEdgeEnds(edge, faces);
        meshChanged = true;
    };
    const auto faceChanged = [&](uint32_t face) {
        mBFunCache.invalidateFace(face, touched);
        mElemCache.removeFaceGripElems(face, mGripsNeedingRefresh, &faces);
        mElemCache.removeElemsOfGrips(touched, &faces);
        meshChanged = true;
    };
    const int32_t lastRecord = cursor.log().lastRecord();
    for (; !cursor.atEnd(); cursor.next()) {
        if (!cursor.isBackwards() && cursor.record() > lastRecord)
            break;
        touched.clear();
        switch (cursor.type()) {
        case kEdgeCreated:
        case kEdgeDeleted:
        case kEdgeChanged:
            edgeChanged(static_cast<uint32_t>(cursor.currentInt()));
            break;
        case kFaceCreated:
        case kFaceDeleted:
        case kFaceChanged:
            faceChanged(static_cast<uint32_t>(cursor.currentInt()));
            break;
        case kIntervalSet:
            // Read as the edge's notice with the notices of its faces, one record each, as
            // cx4::logEdgeChange would have logged them.
            if (const auto* mesh = dynamic_cast<const CorvexSurface*>(mSurface); mesh && cursor.isUnannouncedInterval()) {
                edgeChanged(static_cast<uint32_t>(cursor.currentInt()));
                for (const int32_t face : facesAlongEdge(*mesh, cursor.currentInt())) {
                    queueTouched();
                    faceChanged(static_cast<uint32_t>(face));
                }
            }
            break;
        case kGripCreated:
        case kGripDeleted: {
            const uint32_t grip = static_cast<uint32_t>(cursor.currentInt());
            if (grip != kNone) {
                mBFunCache.setGripKnots(grip, KnotVector{});
                mElemCache.removeGripElems(grip, &faces);
            }
            queueGrip(grip);
            break;
        }
        case kVertChanged: {
            cursor.nextInt();
            for (; cursor.hasMoreInts(); cursor.nextInt())
                queueGrip(static_cast<uint32_t>(cursor.currentInt()));
            break;
        }
        case kRenumbered:
            renumber(cursor.getChangeMap(cursor.isBackwards()));
            break;
        case kExtensionEntry: {
            AppendedGeometry* append = appendedGeometryAt(cursor, "cx4::ExBFun::followChanges");
            if (!append)
                break;
            if (cursor.isBackwards()) {
                removeAppended(append->offsets);
                break;
            }
            // A surface without this extension (one just read) counts as having a fresh one.
            auto* theirs = dynamic_cast<ExBFun*>(append->source->findExtension(kTypeId));
            if (theirs) {
                mergeAppended(*theirs, append->offsets);
            } else {
                ExBFun fresh(append->source.get());
                mergeAppended(fresh, append->offsets);
            }
            break;
        }
        default: break;
        }
        queueTouched();
    }

    for (const uint32_t face : starRegionFaces)
        mElemCache.removeFaceGripElems(face, mGripsNeedingRefresh, &faces);
    if (!besideStars.empty() && mSurface) {
        // Only the star's grip: the other grips there whose knots the line changes are queued
        // by their knots.
        const FnGrip grips(*mSurface);
        for (const uint32_t star : besideStars) {
            const int32_t grip = grips.getVertGrip(static_cast<int32_t>(star));
            if (grip < 0 || ElementStore::headLookup(mElemCache.gripHeads(), static_cast<uint32_t>(grip)) == kNoElem)
                continue;
            mElemCache.removeGripElems(static_cast<uint32_t>(grip), &faces);
            mGripsNeedingRefresh.push_back(static_cast<uint32_t>(grip));
        }
    }
    dropRepeatsWhenDoubled();
    if (meshChanged)
        mRetryGripsWithoutElems = true;
    if (faces.empty() || !mSurface)
        return;
    const auto* mesh = dynamic_cast<const CorvexSurface*>(mSurface);
    const PatchGridServices& patches = patchGridServices();
    for (const uint32_t face : faces) {
        if (!mesh || !mesh->isValid({static_cast<int32_t>(face), FACE_INDEX_TYPE}))
            continue;
        const uint32_t grid = patches.faceGrid(*mSurface, face);
        if (grid != kNone && patches.holdsGrid(*mSurface, grid))
            patches.deleteGrid(*mSurface, grid);
    }
}

void ExBFun::renumber(const std::map<TopoI, TopoI>& map)
{
    mUpdateMemo.reset();
    undeferAllFunctions();
    mStarCache.renumber(map);
    auto newIndex = [](const TopoI& value, int32_t type) {
        return value.type == type ? static_cast<uint32_t>(value.index) : kNone;
    };
    // Grips whose functions or Elems lost an element they depended on.
    std::vector<uint32_t> dropped;
    for (const auto& [key, value] : map) {
        if (key.type != GRIP_INDEX_TYPE || key.index == -1)
            continue;
        const uint32_t from = static_cast<uint32_t>(key.index);
        const uint32_t to = newIndex(value, GRIP_INDEX_TYPE);
        mBFunCache.moveGrip(from, to);
        mElemCache.renumberGrip(from, to);
    }
    for (const auto& [key, value] : map) {
        if (key.type != EDGE_INDEX_TYPE || key.index == -1)
            continue;
        mBFunCache.moveEdgeList(static_cast<uint32_t>(key.index), newIndex(value, EDGE_INDEX_TYPE),
                                &dropped);
    }
    for (const auto& [key, value] : map) {
        if (key.type != FACE_INDEX_TYPE || key.index == -1)
            continue;
        const uint32_t from = static_cast<uint32_t>(key.index);
        const uint32_t to = newIndex(value, FACE_INDEX_TYPE);
        mBFunCache.moveFaceList(from, to, &dropped);
        if (to == kNone)
            mElemCache.collectChain(from, dropped);
        mElemCache.renumberFace(from, to);
    }
    for (auto* queue : {&mInvalidFunctions, &mGripsNeedingRefresh}) {
        for (uint32_t& grip : *queue) {
            const auto found = map.find({static_cast<int32_t>(grip), GRIP_INDEX_TYPE});
            if (found != map.end())
                grip = newIndex(found->second, GRIP_INDEX_TYPE);
        }
    }
    // Their cached data went with the dropped element: recompute them.
    for (const uint32_t grip : dropped) {
        mElemCache.removeGripElems(grip, nullptr);
        queueGrip(grip);
        mStarCache.invalidateGrip(grip);
    }
}

void ExBFun::mergeAppended(ExBFun& other, std::map<std::string, int32_t>& options)
{
    if (!mInitialized && other.mInitialized)
        initialize();
    if (!mInitialized)
        return;
    mUpdateMemo.reset();
    other.initialize();
    other.undeferAllFunctions();
    mBFunCache.appendFrom(other.mBFunCache, options);
    const uint32_t g = readOffset(options, "grip_offset");
    appendShifted(mInvalidFunctions, other.mInvalidFunctions, g);
    mElemCache.appendFrom(other.mElemCache, options);
    appendShifted(mGripsNeedingRefresh, other.mGripsNeedingRefresh, g);
    mStarCache.appendFrom(other.mStarCache, options);
}

void ExBFun::removeAppended(const std::map<std::string, int32_t>& options)
{
    const uint32_t g = readOffset(options, "grip_offset");
    std::vector<uint32_t> dropped;
    mUpdateMemo.reset();
    undeferAllFunctions();
    mBFunCache.truncateTo(options, &dropped);
    mElemCache.truncateTo(options);
    mStarCache.truncateTo(options);
    dropFrom(mInvalidFunctions, g);
    dropFrom(mGripsNeedingRefresh, g);
    for (const uint32_t grip : dropped) {
        mElemCache.removeGripElems(grip, nullptr);
        queueGrip(grip);
        mStarCache.invalidateGrip(grip);
    }
}

bool ExBFun::checkValid(std::ostream& report) const
{
    // The check settles the cache as it goes: it initialises and recomputes the longest length.
    auto& self = const_cast<ExBFun&>(*this);
    self.initialize();
    const bool cacheOk = self.mBFunCache.checkValid(report);
    const bool elemsOk = mElemCache.checkValid(report);
    const bool starsOk = mStarCache.checkValid(report);
    const bool passed = cacheOk && elemsOk && starsOk;
    if (!mSurface || !bfunServices().matchingKnotsGuaranteed(*mSurface))
        return passed;
    if (!passed)
        return false;
    return self.checkEntries(report);
}

bool ExBFun::checkEntries(std::ostream& report)
{
    bool passed = true;
    const FnGrip grips(*mSurface);
    const int32_t slots = grips.getGripCount();
    for (int32_t k = 0; k < slots; ++k) {
        if (grips.isGripAlive(k))
            continue;
        const uint32_t grip = static_cast<uint32_t>(k);
        if (mBFunCache.shapeOf(grip) != kNone) {
            report << "Grip G" << grip << " does not exist but is cached in the blending function cache.\n";
            passed = false;
        }
        if (ElementStore::headLookup(mElemCache.gripHeads(), grip) != kNoElem) {
            report << "Grip G" << grip << " does not exist but is cached in the element cache.\n";
            passed = false;
        }
    }
    if (const auto* mesh = dynamic_cast<const CorvexSurface*>(mSurface)) {
        for (const auto& [vert, faces] : mStarCache.starFaces()) {
            if (!mesh->isValid({static_cast<int32_t>(vert), VERT_INDEX_TYPE})) {
                report << "Vert V" << vert << " does not exist but is cached in the star cache.\n";
                passed = false;
            }
        }
    }
    if (!passed)
        return false;

    const std::set<uint32_t> invalid(mInvalidFunctions.begin(), mInvalidFunctions.end());
    for (int32_t b = 0; b < slots; ++b) {
        if (!grips.isGripAlive(b))
            continue;
        const uint32_t grip = static_cast<uint32_t>(b);
        if (mBFunCache.shapeOf(grip) == kNone) {
            if (!invalid.contains(grip) && !mDeferredFunctions.contains(grip) &&
                isRegularVert(*mSurface, grips.getGripVert(b))) {
                report << "Grip G" << grip
                       << " was not in the cache, is a regular vert, and is not listed as an invalid function.\n";
                passed = false;
            }
            continue;
        }
        KnotVector computed;
        bfunServices().computeGripKnots(*mSurface, grip, computed, false);
        KnotVector cached;
        mBFunCache.getGripKnots(grip, cached);
        if (!cached.equals(computed, mSurface->tolerance())) {
            report << "Grip G" << grip << " has inconsistent knots in the cache: " << cached
                   << " versus the mesh: " << computed << "\n";
            passed = false;
        }
    }
    if (!passed)
        return false;

    const std::set<uint32_t> needing(mGripsNeedingRefresh.begin(), mGripsNeedingRefresh.end());
    for (int32_t a = 0; a < slots; ++a) {
        if (!grips.isGripAlive(a))
            continue;
        const uint32_t grip = static_cast<uint32_t>(a);
        // Grips without Elems still to be queued again after a mesh change count as queued.
        if (ElementStore::headLookup(mElemCache.gripHeads(), grip) != kNoElem || needing.contains(grip) ||
            mRetryGripsWithoutElems)
            continue;
        if (isRegularVert(*mSurface, grips.getGripVert(a))) {
            report << "Grip G" << grip
                   << " is manifold, not a star point, not in the list of grips needing refresh, and not cached.\n";
            passed = false;
        }
    }
    return passed;
}

ExBFun& requireBFunExtension(Geometry& surface)
{
    auto* ext = extensionAs<ExBFun>(surface.findExtension(ExBFun::kTypeId));
    if (!ext) {
        ext = dynamic_cast<ExBFun*>(createExtension(&surface, ExBFun::kTypeId));
        surface.touch();
    }
    ext->initialize();
    return *ext;
}

void getGripKnots(Geometry& surface, uint32_t grip, KnotVector& knots)
{
    ExBFun* ext = &requireBFunExtension(surface);
    const int32_t stamp = surface.changeCounter();
    if (ext->bfunCache().shapeOf(grip) == kNone) {
        bfunServices().computeGripKnots(surface, grip, knots, true);
        return;
    }
    if (surface.changeCounter() != stamp)
        ext = &requireBFunExtension(surface);
    ext->bfunCache().getGripKnots(grip, knots);
}

void getBFunByIndex(Geometry& surface, BFun& result, uint32_t grip)
{
    result = BFun{};
    try {
        bfunServices().getGripBFun(surface, grip, result);
    } catch (...) {
        result = BFun{};
        throw;
    }
}

} // namespace cx4
