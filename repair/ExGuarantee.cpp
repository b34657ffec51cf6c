/*
 * Remembers which vertices, edges and faces break each guarantee, and answers a query by whether
 * the matching set is empty. The first query that needs these sets marks all live elements dirty;
 * from then on the change log takes touched elements out of the result sets and into the dirty
 * ones. A query classifies the dirty elements of the kinds it refreshes, so the cost falls on the
 * next question and not on the edit. Appending a surface shifts its sets into these, and undoing
 * that cuts them off again. Star and compound grip questions go to other extensions.
 */
#include "repair/ExGuarantee.h"

#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "bfun/StarCache.h"
#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/GripPos.h"
#include "grips/CompoundGrip.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/IFacePos.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "repair/BoundaryGaps.h"
#include "repair/FaceDisparity.h"
#include "repair/FnGuarantee.h"
#include "surface/AppendRecord.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/ExtensionRegistry.h"

#include <ostream>
#include <vector>

namespace cx4 {

namespace {

Extension* createGuarantee(Geometry* owner) { return new ExGuarantee(owner); }

Extension* copyGuarantee(Geometry* owner, const Extension& source)
{
    // The cast is unchecked: source must be an ExGuarantee, which holds as long as copies are
    // dispatched by kTypeId.
    return new ExGuarantee(static_cast<const ExGuarantee&>(source), owner);
}

// Registration happens during static initialization, before any surface can ask for this extension
// by its type id.
const RegisterExtension registerGuarantee(ExGuarantee::kTypeId, &createGuarantee, &copyGuarantee, "");

bool matchingKnotsGuaranteed(Geometry& surface) { return FnGuarantee(surface).check4(); }

// The blending-function caches ask for guarantee 4 through their services.
struct InstallGuaranteeService {
    InstallGuaranteeService()
    {
        // The table returned by the first call gets one entry replaced and is installed again, so
        // its other entries stay in force.
        BFunServices services = installBFunServices(BFunServices{});
        services.matchingKnotsGuaranteed = &matchingKnotsGuaranteed;
        installBFunServices(services);
    }
} installGuaranteeServiceOnce;

template <typename List>
void markAllLive(const List& list, IdSet& dirty)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        dirty.insert(it.index());
}

bool isBoundaryEdge(const CorvexSurface& surface, int32_t edge)
{
    // classifyVertex passes -1 when a link has no live previous link. The liveness test must come
    // before the handle is built.
    if (!surface.edges().isLive(static_cast<uint32_t>(edge)))
        return false;
    return EdgeHandle(edge, &surface).isBoundary();
}

// Shifts by the offset the merge stored for a kind; a missing key leaves that kind alone.
bool offsetOf(const OffsetMap& offsets, const char* key, uint32_t& offset)
{
    const auto it = offsets.find(key);
    // A negative offset counts as missing too, and offset then keeps the caller's value.
    if (it == offsets.end() || it->second < 0)
        return false;
    offset = static_cast<uint32_t>(it->second);
    return true;
}

void writeIndex(std::ostream& os, int32_t index)
{
    // Other indices print as unsigned, so -2 would appear as 4294967294.
    if (index == -1)
        os << "-1";
    else
        os << static_cast<uint32_t>(index);
}

} // namespace

// The sets are copied together with mInitialized, so the copy need not classify anything again.
// This holds only if the new owner numbers its elements as the old one did.
ExGuarantee::ExGuarantee(const ExGuarantee& other, Geometry* owner)
    : Extension(owner),
      mInitialized(other.mInitialized),
      mNonManifoldVerts(other.mNonManifoldVerts),
      mNGonFaces(other.mNGonFaces),
      mKnotMismatchFaces(other.mKnotMismatchFaces),
      mTPointVerts(other.mTPointVerts),
      mZeroIntervalEdges(other.mZeroIntervalEdges),
      mNunurbsFaces(other.mNunurbsFaces),
      mLPointFaces(other.mLPointFaces),
      mBezierEndVerts(other.mBezierEndVerts),
      mDirtyFaces(other.mDirtyFaces),
      mDirtyVerts(other.mDirtyVerts),
      mDirtyEdges(other.mDirtyEdges)
{
}

// Null when there is no surface or it is another kind of geometry. computeFaceFlags,
// classifyVertex and checkBoundaryVertex dereference the result, so their callers test it first.
const CorvexSurface* ExGuarantee::mesh() const { return dynamic_cast<const CorvexSurface*>(mSurface); }

int64_t ExGuarantee::memoryUsage() const
{
    const IdSet* sets[] = {&mNonManifoldVerts, &mNGonFaces,  &mKnotMismatchFaces, &mTPointVerts,
                           &mZeroIntervalEdges, &mNunurbsFaces, &mLPointFaces,     &mBezierEndVerts,
                           &mDirtyFaces,       &mDirtyVerts,   &mDirtyEdges};
    int64_t words = 0;
    for (const IdSet* set : sets)
        words += static_cast<int64_t>(set->wordCount());
    // Each word counts as 4 bytes: ten words over all the sets give 40. The object itself is left
    // out.
    return 4 * words;
}

// Each case refreshes the sets it reads before testing them, since a dirty element is in no result
// set and would otherwise pass unnoticed. An unknown bit is not guaranteed.
bool ExGuarantee::isGuaranteed(int32_t bit)
{
    switch (bit) {
    case kManifoldVerts:
        refreshVertCaches();
        return mNonManifoldVerts.empty();
    case kNoNGons:
        refreshFaceCaches();
        return mNGonFaces.empty();
    case kMatchingKnots:
        refreshFaceCaches();
        return mKnotMismatchFaces.empty();
    case kNoTPoints:
        refreshVertCaches();
        return mTPointVerts.empty();
    case kNoCachedStars:
        return !mSurface || requireBFunExtension(*mSurface).starCache().starFaces().empty();
    case kNoCompoundGrips: {
        const ExGrip* grips = mSurface ? findGripExtension(*mSurface) : nullptr;
        // The presence of the map is what counts, not its contents.
        return !grips || !grips->getOddGripMap();
    }
    case kNotDegenerate:
        refreshEdgeCaches();
        return mZeroIntervalEdges.empty();
    case kNoNunurbsFaces:
        refreshFaceCaches();
        return mNunurbsFaces.empty();
    case kNoLPoints:
        refreshFaceCaches();
        return mLPointFaces.empty();
    case kValidStars:
    case kNoStarData: {
        refreshFaceCaches();
        refreshVertCaches();
        // The edge cache is read as it stands.
        if (!mNonManifoldVerts.empty() || !mKnotMismatchFaces.empty() || !mZeroIntervalEdges.empty())
            return false;
        if (!mSurface)
            return true;
        // Reached only when vertices, knots and intervals have passed, so a surface that fails
        // there does not bring its stars up to date.
        StarCache& stars = requireBFunExtension(*mSurface).starCache();
        if (bit == kValidStars) {
            stars.updatePending();
            return stars.irregularStars().empty();
        }
        // Only the spokes are read; the grip cuts are found when asked for.
        stars.settleSources();
        return stars.starIsoData().begin() == stars.starIsoData().end();
    }
    case kBezierEndConditions:
        refreshVertCaches();
        // An interior vertex with an invalid orientation is not entered in mBezierEndVerts, so the
        // non-manifold set has to be tested as well.
        return mNonManifoldVerts.empty() && mBezierEndVerts.empty();
    default: return false;
    }
}

void ExGuarantee::initCaches()
{
    if (mInitialized)
        return;
    // Set before the surface is looked at, so geometry that is not a CorvexSurface also counts as
    // initialized and keeps empty sets.
    mInitialized = true;
    const CorvexSurface* surface = mesh();
    if (!surface)
        return;
    markAllLive(surface->verts(), mDirtyVerts);
    markAllLive(surface->edges(), mDirtyEdges);
    markAllLive(surface->faces(), mDirtyFaces);
}

// Flags are only added here. That is enough because markFaceDirty took the face out of all four
// result sets; a face that died meanwhile is just dropped from the dirty set.
void ExGuarantee::refreshFaceCaches()
{
    initCaches();
    const CorvexSurface* surface = mesh();
    for (const uint32_t face : mDirtyFaces)
        if (surface && surface->faces().isLive(face))
            computeFaceFlags(static_cast<int32_t>(face));
    mDirtyFaces.clear();
}

void ExGuarantee::refreshVertCaches()
{
    initCaches();
    const CorvexSurface* surface = mesh();
    for (const uint32_t vert : mDirtyVerts) {
        if (!surface || !surface->verts().isLive(vert))
            continue;
        const VertClass c = classifyVertex(static_cast<int32_t>(vert));
        // Written both ways, so a vertex that is sound again also loses its old entry.
        mNonManifoldVerts.set(vert, !c.manifold);
        mTPointVerts.set(vert, c.tPoint);
        mBezierEndVerts.set(vert, c.badBezierEnd);
    }
    mDirtyVerts.clear();
}

void ExGuarantee::refreshEdgeCaches()
{
    initCaches();
    const CorvexSurface* surface = mesh();
    // The comparison is exact: a tiny interval that is not 0.0 does not count as degenerate.
    for (const uint32_t edge : mDirtyEdges)
        if (surface && surface->edges().isLive(edge) && surface->edges()[edge].KnotInterval == 0.0)
            mZeroIntervalEdges.insert(edge);
    mDirtyEdges.clear();
}

// Expects a live face that is in none of the face result sets, since it inserts and never erases.
void ExGuarantee::computeFaceFlags(int32_t face)
{
    const CorvexSurface& surface = *mesh();
    const uint32_t f = static_cast<uint32_t>(face);
    FaceHandle handle(face, &surface);
    handle.refresh();
    const bool four = handle.cornerCount() == 4;
    bool reflex = false;
    int32_t link = surface.faces()[f].OriginLink;
    // The loop is bounded by the link count and stops at a dead link, so a broken Next chain
    // cannot run on forever.
    for (int32_t n = 0; n < handle.getLinkCount() && surface.links().isLive(static_cast<uint32_t>(link)); ++n) {
        reflex = reflex || valenceOffset(surface.links()[link]) == 2;
        link = surface.links()[link].Next;
    }
    // The flag is ignored unless the face has four corners, so an n-gon never enters
    // mNunurbsFaces.
    const bool scaled = four && (surface.faces()[f].Flags & kFaceNunurbs) != 0;

    if (!four)
        mNGonFaces.insert(f);
    // As scaled needs four corners, a sum of 2 means a reflex link together with one of the
    // others, and the face fails without being measured. A scaled face alone (sum 1) is not
    // measured and does not fail. An n-gon alone, a reflex face alone or a plain face (sum 0) is
    // measured against the tolerance.
    if (int(!four) + int(reflex) + int(scaled) >= 2) {
        mKnotMismatchFaces.insert(f);
    } else if (!scaled) {
        IFacePos walk(&surface, face);
        if (computeFaceDisparity(walk) > surface.tolerance())
            mKnotMismatchFaces.insert(f);
    }
    if (scaled)
        mNunurbsFaces.insert(f);
    if (reflex)
        mLPointFaces.insert(f);
}

// Goes round the star twice: first to learn whether the vertex lies on the boundary, then to look
// for T-points and bad end conditions. Expects a live vertex.
ExGuarantee::VertClass ExGuarantee::classifyVertex(int32_t vert) const
{
    VertClass result;
    const CorvexSurface& surface = *mesh();
    const auto& links = surface.links();
    VertStar star(&surface, vert);
    bool onBoundary = false;
    for (int32_t i = 0; i < star.size(); ++i) {
        const int32_t link = star.linkAt(i);
        onBoundary = onBoundary || (links.isLive(static_cast<uint32_t>(link)) && links[link].Face == -1);
    }
    if (surface.verts()[static_cast<uint32_t>(vert)].OrientDirection == INVALID_DIRECTION) {
        result.manifold = false;
        result.badBezierEnd = result.badBezierEnd || onBoundary;
        // From here on onBoundary means that the end conditions are still undecided. Clearing it
        // skips the edge tests and checkBoundaryVertex, which have nothing to add for a vertex
        // already judged.
        onBoundary = false;
    }
    for (int32_t i = 0; i < star.size(); ++i) {
        const int32_t link = star.linkAt(i);
        if (!links.isLive(static_cast<uint32_t>(link)))
            continue;
        const LinkData& data = links[link];
        // Offsets on faceless links only describe the boundary gap, so they make no T-point.
        if (data.Face != -1 && valenceOffset(data) != 0)
            result.tPoint = true;
        if (!onBoundary)
            continue;
        const int32_t prev = data.Prev;
        // A boundary edge may be reached through the link that leaves the vertex or through the
        // one that arrives, so both edges are looked at.
        const int32_t edges[2] = {data.Edge, links.isLive(static_cast<uint32_t>(prev)) ? links[prev].Edge : -1};
        for (const int32_t edge : edges) {
            if (!isBoundaryEdge(surface, edge))
                continue;
            if (!surface.hasEndCondition(edge) || surface.endCondition(edge) != 0.0) {
                result.badBezierEnd = true;
                // Only the end-condition search is over. The outer loop goes on, because a later
                // link may still show a T-point.
                onBoundary = false;
                break;
            }
        }
    }
    if (onBoundary && !checkBoundaryVertex(vert))
        result.badBezierEnd = true;
    return result;
}

// Called once the boundary edges have passed their end-condition test. It decides from the knot
// intervals when there is no odd grip map, and from the spokes of the compound grip when there is
// one.
bool ExGuarantee::checkBoundaryVertex(int32_t vert) const
{
    const CorvexSurface& surface = *mesh();
    const auto& links = surface.links();
    VertHandle handle(vert, &surface);
    // Done first, since valence and compass size are read from the handle just below.
    handle.updateValence();
    const int32_t n = handle.valence();
    const int32_t K = handle.compassCount();
    const ExGrip* grips = findGripExtension(surface);
    const OddGripMap* odd = grips ? grips->getOddGripMap() : nullptr;

    if (!odd) {
        if (surface.verts()[static_cast<uint32_t>(vert)].OrientDirection == INVALID_DIRECTION)
            return false;
        VertCompass compass(&surface, vert);
        for (int32_t i = 0; i < compass.getLinkCount(); ++i, ++compass) {
            const int32_t edge = compass.getEdgeIndex();
            // With compass size 4 and valence 3 the two boundary edges may have any interval and
            // just the inner edge must be 0. At a corner of size 2 no edge is excused.
            if (K == 4 && n == 3 && isBoundaryEdge(surface, edge))
                continue;
            if (!surface.edges().isLive(static_cast<uint32_t>(edge)) || surface.edges()[edge].KnotInterval != 0.0)
                return false;
        }
        return true;
    }

    if (hasSpokesOffEdge(surface, vert))
        return false;
    for (VertGripIterator slots(&surface, vert); !slots.atEnd(); ++slots) {
        // A spoke position may be at most 1 in either direction; (2, 0) fails.
        const GripPos pos = slots.spokePosition();
        if (pos.I > 1 || pos.J > 1)
            return false;
    }
    // Without slots there is nothing left to require. Testing here also keeps the modulo below
    // away from zero.
    if (K <= 0)
        return true;
    VertCompass compass(&surface, vert);
    if (!compass.isValid())
        return false;
    const CompoundGrip& compound = odd->compoundGrip(vert);
    for (int32_t i = 0; i < K; ++i) {
        // A shifted vertex judges slot i by what lies opposite: at K = 4, slots 0, 1, 2, 3 look at
        // 2, 3, 0, 1.
        const bool shifted = K == 4 && n != 4;
        const int32_t c = shifted ? (i + 2) % K : i;
        compass.seekCompass(c);
        const int32_t link = compass.getLinkIndex();
        const bool live = links.isLive(static_cast<uint32_t>(link));
        const bool boundary = live && links[link].Face == -1;
        // False when the seek stopped on a link at another slot, as happens when slot c has no
        // link of its own.
        const bool own = compass.getCompass() == c;
        // Take K = 4, n = 3, links at 0, 1, 2 and the boundary link at 2. If seeking 3 stops at
        // link 2, slot 1 does not pass and needs a spoke, while 0, 2 and 3 pass. Unshifted, it is
        // the gap slots that pass and the slots with links that need spokes.
        const bool passes = shifted ? (live && (!boundary || own)) : (boundary && !own);
        if (passes)
            continue;
        // The length must be exactly 1. A vertex whose compound grip has valence 0 has no spokes
        // and fails at the first slot that does not pass.
        if (compound.Valence == 0 || compoundSpokeAt(compound, i) != 1)
            return false;
    }
    return true;
}

void ExGuarantee::markFaceDirty(int32_t face)
{
    const uint32_t f = static_cast<uint32_t>(face);
    // A dirty face is in no result set, so the erasing below has been done already.
    if (mDirtyFaces.contains(f))
        return;
    mNGonFaces.erase(f);
    mKnotMismatchFaces.erase(f);
    mNunurbsFaces.erase(f);
    mLPointFaces.erase(f);
    mDirtyFaces.insert(f);
}

void ExGuarantee::markEdgeDirty(int32_t edge)
{
    // Taking the edge out and marking it dirty go together: refreshEdgeCaches only inserts, so an
    // old entry would otherwise outlive a change to a nonzero interval.
    const uint32_t e = static_cast<uint32_t>(edge);
    mZeroIntervalEdges.erase(e);
    mDirtyEdges.insert(e);
}

void ExGuarantee::markVertDirty(int32_t vert)
{
    // A deleted vertex may be marked as well; the next refresh finds it dead and drops it.
    const uint32_t v = static_cast<uint32_t>(vert);
    mNonManifoldVerts.erase(v);
    mTPointVerts.erase(v);
    mBezierEndVerts.erase(v);
    mDirtyVerts.insert(v);
}

void ExGuarantee::onReplay(ChangeCursor& cursor) { followChanges(cursor); }

void ExGuarantee::onChange(TopologyManip&, ChangeCursor& cursor) { followChanges(cursor); }

// The cursor is taken by value, so stepping through the records does not move the caller's.
void ExGuarantee::followChanges(ChangeCursor cursor)
{
    // Before the first query there is nothing to keep up to date, as initCaches will mark all live
    // elements anyway.
    if (!mInitialized)
        return;
    const int32_t lastRecord = cursor.log().lastRecord();
    for (; !cursor.atEnd(); cursor.next()) {
        // Only a forward walk is limited to the records that were in the log when it began.
        if (!cursor.isBackwards() && cursor.record() > lastRecord)
            break;
        switch (cursor.type()) {
        // Creation, deletion and change are treated alike, which makes the direction irrelevant:
        // undoing a deletion brings the element back dirty.
        case kEdgeCreated:
        case kEdgeDeleted:
        case kEdgeChanged:
            // An index of -1 would be cast to a huge unsigned number and put into the sets.
            if (cursor.currentInt() != -1)
                markEdgeDirty(cursor.currentInt());
            break;
        case kFaceCreated:
        case kFaceDeleted:
        case kFaceChanged:
            if (cursor.currentInt() != -1)
                markFaceDirty(cursor.currentInt());
            break;
        case kVertCreated:
        case kVertDeleted:
        case kVertChanged:
            if (cursor.currentInt() != -1)
                markVertDirty(cursor.currentInt());
            break;
        case kIntervalSet:
            // An interval set without its notice (cx4::logEdgeChange) stands for it: the
            // edge's faces may no longer match their knots.
            if (mesh() && cursor.isUnannouncedInterval()) {
                markEdgeDirty(cursor.currentInt());
                for (const int32_t face : facesAlongEdge(*mesh(), cursor.currentInt()))
                    markFaceDirty(face);
            }
            break;
        case kFaceRemoved:
            // The vertices stand at every third integer after the first: of positions 0 to 6,
            // those at 3 and 6 are marked.
            for (int32_t position = 0; cursor.hasMoreInts(); cursor.nextInt(), ++position)
                if (position > 0 && position % 3 == 0 && cursor.currentInt() != -1)
                    markVertDirty(cursor.currentInt());
            break;
        case kRenumbered: {
            // The map is requested for the cursor's own direction, so undo and redo share this
            // code. An index that is given up leaves the result sets and the dirty set of its
            // kind.
            for (const auto& [from, to] : cursor.getChangeMap(cursor.isBackwards())) {
                if (from.index == -1)
                    continue;
                const uint32_t index = static_cast<uint32_t>(from.index);
                if (from.type == VERT_INDEX_TYPE) {
                    for (IdSet* set : {&mNonManifoldVerts, &mTPointVerts, &mBezierEndVerts, &mDirtyVerts})
                        set->erase(index);
                } else if (from.type == FACE_INDEX_TYPE) {
                    for (IdSet* set : {&mNGonFaces, &mKnotMismatchFaces, &mNunurbsFaces, &mLPointFaces, &mDirtyFaces})
                        set->erase(index);
                } else if (from.type == EDGE_INDEX_TYPE) {
                    for (IdSet* set : {&mZeroIntervalEdges, &mDirtyEdges})
                        set->erase(index);
                }
            }
            break;
        }
        case kExtensionEntry: followAppend(cursor); break;
        default: break;
        }
    }
}

void ExGuarantee::followAppend(ChangeCursor& cursor)
{
    // Extension entries that are not an append give null and are ignored.
    AppendedGeometry* append = appendedGeometryAt(cursor, "cx4::ExGuarantee::followAppend");
    if (!append)
        return;
    uint32_t vertOffset = 0, faceOffset = 0, edgeOffset = 0;
    const bool hasVerts = offsetOf(append->offsets, "vert_offset", vertOffset);
    const bool hasFaces = offsetOf(append->offsets, "face_offset", faceOffset);
    const bool hasEdges = offsetOf(append->offsets, "edge_offset", edgeOffset);
    // Undoing an append drops the indices from the offset upwards: with 100 vertices before it,
    // the offset is 100 and entries 0 to 99 stay. Results for the older elements need no new
    // classification.
    if (cursor.isBackwards()) {
        if (hasVerts)
            for (IdSet* set : {&mNonManifoldVerts, &mTPointVerts, &mBezierEndVerts, &mDirtyVerts})
                set->truncate(vertOffset);
        if (hasFaces)
            for (IdSet* set : {&mNGonFaces, &mKnotMismatchFaces, &mNunurbsFaces, &mLPointFaces, &mDirtyFaces})
                set->truncate(faceOffset);
        if (hasEdges)
            for (IdSet* set : {&mZeroIntervalEdges, &mDirtyEdges})
                set->truncate(edgeOffset);
        return;
    }
    auto* theirs = dynamic_cast<ExGuarantee*>(append->source->findExtension(kTypeId));
    // A surface just read has no cache of its own: its elements come in dirty, so the next
    // query classifies them.
    ExGuarantee fresh(append->source.get());
    // fresh is used only when the appended surface brings no ExGuarantee of its own.
    ExGuarantee& source = theirs ? *theirs : fresh;
    // Does nothing if the source has been queried before. Otherwise it marks the source's elements
    // dirty; without that they would arrive neither classified nor waiting, and would pass as
    // sound.
    source.initCaches();
    if (hasVerts) {
        // With an offset of 100, source vertex 5 becomes 105 here. Dirty marks travel along with
        // the results, so unfinished work in the source is finished here by the next query.
        mNonManifoldVerts.insertShifted(source.mNonManifoldVerts, vertOffset);
        mTPointVerts.insertShifted(source.mTPointVerts, vertOffset);
        mBezierEndVerts.insertShifted(source.mBezierEndVerts, vertOffset);
        mDirtyVerts.insertShifted(source.mDirtyVerts, vertOffset);
    }
    if (hasFaces) {
        mNGonFaces.insertShifted(source.mNGonFaces, faceOffset);
        mKnotMismatchFaces.insertShifted(source.mKnotMismatchFaces, faceOffset);
        mNunurbsFaces.insertShifted(source.mNunurbsFaces, faceOffset);
        mLPointFaces.insertShifted(source.mLPointFaces, faceOffset);
        mDirtyFaces.insertShifted(source.mDirtyFaces, faceOffset);
    }
    if (hasEdges) {
        mZeroIntervalEdges.insertShifted(source.mZeroIntervalEdges, edgeOffset);
        mDirtyEdges.insertShifted(source.mDirtyEdges, edgeOffset);
    }
}

// Classifies the vertices anew and compares the outcome with the cached sets, without correcting
// them. Face and edge sets are not compared. An unqueried cache passes, as it claims nothing yet.
bool ExGuarantee::checkValid(std::ostream& report) const
{
    if (!mInitialized)
        return true;
    const CorvexSurface* surface = mesh();
    if (!surface)
        return true;
    bool passed = true;
    for (auto it = surface->verts().begin(); it != surface->verts().end(); ++it) {
        const uint32_t v = it.index();
        // A dirty vertex has been taken out of the result sets, so a difference there would be no
        // error.
        if (mDirtyVerts.contains(v))
            continue;
        const VertClass c = classifyVertex(static_cast<int32_t>(v));
        const struct {
            bool actual;
            bool cached;
            const char* what;
        } rows[] = {{!c.manifold, mNonManifoldVerts.contains(v), "manifold vertices"},
                    {c.tPoint, mTPointVerts.contains(v), "T-Points"},
                    {c.badBezierEnd, mBezierEndVerts.contains(v), "Bezier end conditions"}};
        // All three rows are compared and the loop goes on after a mismatch, so one report lists
        // each wrong entry.
        for (const auto& row : rows) {
            if (row.actual == row.cached)
                continue;
            report << "V";
            writeIndex(report, static_cast<int32_t>(v));
            report << " has bad cache value for " << row.what << " in ExGuarantee." << std::endl;
            passed = false;
        }
    }
    return passed;
}

} // namespace cx4
