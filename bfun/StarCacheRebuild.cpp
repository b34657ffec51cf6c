// The working half of the star cache: star entries of queued vertices, spokes and caps of
// dirty sources, cut lists of queued grips, and the edit follower that fills those queues.
#include "bfun/StarCache.h"

#include "bfun/StarCacheInternal.h"
#include "cx4/KnotVector"
#include "cx4/mini_vector"
#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/FaceFacts.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertStar.h"
#include "navigation/Boundary.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"

#include <algorithm>

namespace cx4 {

using starcache::kNoIndex;
using starcache::meshOf;

namespace {

// Asks the service afresh on every call, since rebuildDirtySources compares the answer with
// mWalkedLength to notice a change. Without the service the call ends in missingService, which
// does not return.
double longestFunction(Geometry& surface)
{
    const auto fn = starCacheServices().longestFunction;
    if (fn == nullptr)
        starcache::missingService("longest blending function");
    return fn(surface);
}

} // namespace

// Brings star entries and source spokes up to date, so that a cut search afterwards finds nothing
// left to rebuild. The grip refresh goes first because it can add to the queues that the next two
// calls empty.
void StarCache::settleSources()
{
    if (mSurface == nullptr)
        return;
    const StarCacheServices& services = starCacheServices();
    if (services.refreshPendingGrips == nullptr)
        starcache::missingService("refresh of pending grips");
    services.refreshPendingGrips(*mSurface);
    updatePending();
    rebuildDirtySources();
}

void StarCache::update()
{
    if (mSurface == nullptr)
        return;
    settleSources();
    // A grip's cuts of the two kinds read the same settled sources and nothing of each other.
    findPendingCuts(false);
    findPendingCuts(true);
}

// Works off the cap queue alone. Grips waiting in mPendingGrips stay there until update or
// updateGripCuts reaches them.
void StarCache::updateCapCuts()
{
    if (mSurface == nullptr)
        return;
    settleSources();
    findPendingCuts(true);
}

// Callers run settleSources first. The searches below call rebuildDirtySources themselves, and a
// source walked at that point would queue grips into the set this loop is iterating.
void StarCache::findPendingCuts(bool caps)
{
    IdSet& pending = caps ? mPendingCapGrips : mPendingGrips;
    for (const uint32_t grip : pending)
        findGripCuts(grip, caps);
    pending.clear();
}

// Serves the per-grip readers such as starCutCount: it settles the sources, then searches for this
// grip alone and leaves the others queued. A grip that is not queued keeps the list it has.
void StarCache::updateGripCuts(uint32_t grip, bool caps)
{
    if (mSurface == nullptr)
        return;
    // First: refreshing pending functions and walking dirty sources queue grips.
    settleSources();
    IdSet& pending = caps ? mPendingCapGrips : mPendingGrips;
    if (!pending.contains(grip))
        return;
    findGripCuts(grip, caps);
    pending.erase(grip);
}

// Stores a list only when the search finds cuts. A grip without an entry in the map reads as zero
// cuts in starCutCount and capCutCount, so a search that finds nothing writes nothing.
void StarCache::findGripCuts(uint32_t grip, bool caps)
{
    const FnGrip grips(*mSurface);
    const ExGrip* extension = grips.getExtension();
    // Grips the extension does not refer to get no search. The callers still take them off the
    // queue, so they are not tried again until something queues them.
    if (extension == nullptr || !extension->refersTo({static_cast<int32_t>(grip), GRIP_INDEX_TYPE}))
        return;
    GripSegHits cuts;
    if (caps) {
        bool flag = false;
        // The search returns true when it found no cut, hence the negation.
        if (!findCapCuts(grip, cuts, flag)) {
            mGripCapSpokes[grip] = cuts;
            // findCuts raises the flag when a cut lies closer to the vertex than the support's
            // extent less the source's first gap, beyond tolerance. With an extent of 4 and a gap
            // of 1, a cut at 2 raises it (3 > 2), while a cut at 3 does not.
            if (flag)
                mFlaggedGrips.insert(grip);
        }
        return;
    }
    const auto gripKnots = starCacheServices().gripKnots;
    if (gripKnots == nullptr)
        starcache::missingService("grip knot vectors");
    KnotVector knots;
    gripKnots(*mSurface, grip, knots);
    const uint32_t vert = static_cast<uint32_t>(grips.getGripVert(static_cast<int32_t>(grip)));
    if (!findStarCuts(vert, knots.getSupport(), cuts))
        mGripStarSpokes[grip] = cuts;
}

void StarCache::updatePending()
{
    // computeStarEntry never queues, so the queue does not grow under the walk. A rollback
    // queues a face's corners once per record naming the face: each is read once.
    IdSet read;
    for (std::size_t i = 0; i < mPendingVerts.size(); ++i) {
        const uint32_t vert = mPendingVerts[i];
        // The order of the tests matters: read.set comes last, so a vertex is marked only when it
        // is about to be computed. The mStarFaces test alone would not stop repeats, because a
        // regular vertex gets no entry and would be computed again for each time it is queued.
        if (starcache::isLive(mSurface, vert, VERT_INDEX_TYPE) && !mStarFaces.contains(vert) && !read.set(vert, true))
            computeStarEntry(vert);
    }
    mPendingVerts.clear();
}

// Appends to the list without clearing it. The queue is worked off first, as a vertex still
// waiting there has no entry yet and would be left out.
void StarCache::getStarVerts(std::vector<uint32_t>& out)
{
    updatePending();
    for (const auto& entry : mStarFaces)
        out.push_back(entry.first);
}

// Builds the list of faces a star reaches: those round the vertex and those round every other
// corner of these faces. The list goes into mStarFaces, and its reverse into mFaceStars, which
// onFaceChanged uses to get from a changed face back to the stars it affects. Both must be filled
// together.
void StarCache::computeStarEntry(uint32_t vert)
{
    // Old data goes before the early returns below, so a vertex that has died or become regular
    // does not keep a stale entry. The false keeps the vertex from being queued again while
    // updatePending walks the queue.
    resetVert(vert, false);
    const CorvexSurface* mesh = meshOf(mSurface);
    if (mesh == nullptr || !mesh->isValid({static_cast<int32_t>(vert), VERT_INDEX_TYPE}))
        return;
    const int32_t v = static_cast<int32_t>(vert);

    const VertStar star(mesh, v);
    mini_vector<int32_t, 12> links;
    int32_t oddFace = -1;
    for (int32_t i = 0; i < star.size(); ++i) {
        const int32_t link = star.linkAt(i);
        links.push_back(link);
        const int32_t face = mesh->links()[static_cast<uint32_t>(link)].Face;
        // Remembers the position of the first link whose face has other than four corners. One
        // such face is enough to deny the vertex the regular case below, even when four edges meet
        // there.
        if (oddFace == -1 && face != -1 && keptFaceCornerCount(*mesh, face) != 4)
            oddFace = i;
    }
    const VertHandle handle(v, mesh);
    // The valence is brought up to date before the compass count and direction are read from the
    // handle.
    handle.updateValence();
    if (handle.compassCount() == 4 && handle.direction() != INVALID_DIRECTION && oddFace == -1)
        return; // a regular vertex keeps no entry

    mScratchFaces.clear();
    if (oddFace > 0)
        std::swap(links[0], links[oddFace]);
    bool irregular = false;
    for (const int32_t link : links) {
        const int32_t face = mesh->links()[static_cast<uint32_t>(link)].Face;
        if (face == -1)
            continue;
        mScratchFaces.push_back(static_cast<uint32_t>(face));
        IFace around(mesh, face);
        for (int32_t k = 0; k < around.getLinkCount(); ++k, ++around) {
            const int32_t u = around.getVertIndex();
            // Tested before the vertex itself is skipped, so a missing direction at the centre
            // marks the star too.
            if (VertHandle(u, mesh).direction() == INVALID_DIRECTION)
                irregular = true;
            // The faces round the centre are already pushed by the outer loop.
            if (u == v)
                continue;
            const VertStar neighbour(mesh, u);
            for (int32_t j = 0; j < neighbour.size(); ++j) {
                const int32_t next = mesh->links()[static_cast<uint32_t>(neighbour.linkAt(j))].Face;
                if (next != -1)
                    mScratchFaces.push_back(static_cast<uint32_t>(next));
            }
        }
    }
    // Neighbouring corners share faces, so the raw list is full of repeats. Where three quads meet
    // and every neighbour has four faces, each quad pushes itself and 3 x 4 faces, 39 in total, of
    // which 12 remain. Without this step a star would be entered several times under one face in
    // mFaceStars.
    std::sort(mScratchFaces.begin(), mScratchFaces.end());
    mScratchFaces.erase(std::unique(mScratchFaces.begin(), mScratchFaces.end()), mScratchFaces.end());

    const FnGrip grips(*mSurface);
    for (const uint32_t face : mScratchFaces) {
        IFace sides(mesh, static_cast<int32_t>(face));
        // Link and side counts differ when a side is made of more than one link. That alone marks
        // the star, and the edge test below is then skipped for the remaining faces.
        if (sides.getLinkCount() != sides.getSideCount())
            irregular = true;
        for (int32_t k = 0; k < sides.getLinkCount() && !irregular; ++k, ++sides) {
            int32_t atSecond = 0;
            int32_t atFirst = 0;
            grips.getEdgeSpoke(sides.getEdgeIndex(), atSecond, atFirst, false);
            if (atSecond != atFirst)
                irregular = true;
        }
    }
    // The mark never stands without a face list: irregular can turn true only after a face has
    // been pushed, so the return below for an empty list leaves no mark behind.
    if (irregular)
        mIrregularStars.insert(vert);

    // A vertex without faces round it has nothing to support; an empty list is never kept.
    if (mScratchFaces.empty())
        return;
    std::vector<uint32_t>& list = mStarFaces[vert];
    list.reserve(mScratchFaces.size());
    list.assign(mScratchFaces.begin(), mScratchFaces.end());
    for (const uint32_t face : mScratchFaces)
        mFaceStars[face].push_back(vert);
}

// Walks the spokes and caps of the queued sources that have none. It is cheap to call again when
// nothing is queued, which lets the cut searches call it without knowing whether settleSources has
// run.
void StarCache::rebuildDirtySources()
{
    // Only a mesh has spokes to walk.
    if (meshOf(mSurface) != nullptr) {
        const double longest = longestFunction(*mSurface);
        // Spokes are walked as far as the longest function reaches, so a new length makes the
        // walked ones too short or too long. The check precedes the loops so that nothing is
        // walked and then dropped. As a negated equality it also counts a NaN as a change.
        if (!(longest == mWalkedLength)) {
            dropAllStarSpokes();
            mWalkedLength = longest;
        }
    }
    // A source whose key list exists already has its spokes, and walking it again would record
    // them twice. Dead sources are passed over and leave the set with the rest.
    for (const uint32_t vert : mDirtyVerts)
        if (starcache::isLive(mSurface, vert, VERT_INDEX_TYPE) && !mVertSpokesKey.contains(vert))
            buildSourceSpokes({static_cast<int32_t>(vert), VERT_INDEX_TYPE});
    for (const uint32_t face : mDirtyFaces)
        if (starcache::isLive(mSurface, face, FACE_INDEX_TYPE) && !mFaceSpokesKey.contains(face))
            buildSourceSpokes({static_cast<int32_t>(face), FACE_INDEX_TYPE});
    mDirtyVerts.clear();
    mDirtyFaces.clear();
}

// Drops what the source had, then walks one spoke per compass direction of a vertex or per side of
// a face. Dropping comes before the validity test, so a dead source ends with no spokes.
void StarCache::buildSourceSpokes(TopoI source)
{
    const CorvexSurface* mesh = meshOf(mSurface);
    int32_t spokes = 0;
    double sideLength = 0.0;
    if (source.type == VERT_INDEX_TYPE) {
        dropVertSpokes(static_cast<uint32_t>(source.index), false);
        if (mesh == nullptr || !mesh->isValid(source))
            return;
        const VertHandle vert(source.index, mesh);
        vert.updateValence();
        // A vertex with four directions is regular and is no source, and one without a direction
        // has no spoke to follow.
        if (vert.direction() == INVALID_DIRECTION || vert.compassCount() == 4)
            return;
        spokes = vert.compassCount();
    } else if (source.type == FACE_INDEX_TYPE) {
        dropFaceSpokes(static_cast<uint32_t>(source.index), false);
        if (mesh == nullptr || !mesh->isValid(source))
            return;
        IFacePos face(mesh, source.index);
        // The number of sides is not tested here: which faces become sources is decided by what is
        // put into mDirtyFaces.
        spokes = face.getSideCount();
        // The length of side 0 stands for all sides when walkSpoke places its walker.
        sideLength = face.getSideLength(0);
    } else {
        return;
    }
    const double longest = longestFunction(*mSurface);
    for (int32_t spoke = 0; spoke < spokes; ++spoke)
        walkSpoke(source, spoke, longest, sideLength);
}

// Stores one step of a walk in three places that refer to each other: the record in isoData, the
// segment in the boundary, and the segment's number in the source's key list. The record comes
// first because the segment carries its slot, through which findCuts gets from a crossing back to
// the source.
void StarCache::recordSegment(Boundary& boundary, ElementList<StarIsoRecord>& isoData,
                              ElementLists& keys, const IsoSegment& step,
                              const StarIsoRecord& record)
{
    const uint32_t slot = isoData.nextFreeIndex(kNoIndex);
    isoData.createAt(slot, record);
    const Boundary::SegHandle seg = boundary.addSeg(step, static_cast<int32_t>(slot));
    if (seg.isNull()) {
        // A step without an element has no segment; its record must not stay unnamed.
        isoData.erase(slot);
        return;
    }
    // The list is keyed by bare index, so the caller must pass the table for the source's type, or
    // vertex 5 and face 5 would share one list.
    keys[static_cast<uint32_t>(record.source.index)].push_back(seg.seg);
}

// Records one spoke of a source and the two caps that branch off it to either side. Segments of
// spokes and caps go into separate boundaries, so star cuts and cap cuts are searched
// independently.
void StarCache::walkSpoke(TopoI source, int32_t spoke, double longest, double sideLength)
{
    const CorvexSurface* mesh = meshOf(mSurface);
    const bool fromVert = source.type == VERT_INDEX_TYPE;
    ElementLists& spokeKeys = fromVert ? mVertSpokesKey : mFaceSpokesKey;
    ElementLists& capKeys = fromVert ? mVertCapsKey : mFaceCapsKey;
    const uint64_t limit = starcache::walkStepLimit(mSurface);

    // A vertex source starts on the vertex with a step of zero length. A face source starts at the
    // middle of a side: with side length 2, spoke 1 gets 1.5 x 2 = 3, half way along the second
    // side, and 1 as its other length.
    MeshWalker walker =
        fromVert ? MeshWalker(VertHandle(source.index, mesh), spoke, 0, NO_HANDED)
                 : MeshWalker(FaceHandle(source.index, mesh), (spoke + 0.5) * sideLength,
                              0.5 * sideLength, 0, NO_HANDED);
    // Kept because the spoke loop moves the walker, while both caps start again from the
    // placement.
    const MeshWalker placed = walker;

    if (longest > 0.0) {
        double sum = 0.0;
        uint64_t steps = 0;
        // The step that passes the wanted length is recorded whole, so a spoke may overshoot. From
        // a vertex with steps of 1 and 2 and a longest of 2.5, segments are recorded at distances
        // 0 and 1, and the walk ends at 3.
        do {
            // Segments recorded before the limit is hit are kept; only the rest of the walk is
            // given up.
            if (++steps > limit) {
                assertFailed("A spoke walk did not reach its length within the element count",
                             __FILE__, __LINE__, "cx4::StarCache::buildSourceSpokes",
                             "steps <= element count");
                break;
            }
            const IsoSegment step = walker.getStepParam();
            if (!step.isEmpty())
                recordSegment(*mStarSpokes, mStarIsoData, spokeKeys, step,
                              {source, spoke, 0, sum});
            // Added after recording, so a record's distance is that of the segment's start.
            // findCuts adds the offset within the segment to it.
            sum += walker.getStepLength();
            // Tested after recording, so the last segment before the walk runs out is kept.
            if (!walker.isValid())
                break;
            walker.updateCompass();
            // The spoke can alter the cuts of grips that depend on the elements beside it, so
            // these are queued here. This is why sources must be settled before a grip queue is
            // read. An index of -1 becomes kNoIndex, on which the calls return at once.
            invalidateGripsOnEdge(static_cast<uint32_t>(walker.getCompassEdge(3).index()));
            invalidateGripsOnEdge(static_cast<uint32_t>(walker.getCompassEdge(1).index()));
            invalidateGripsOnFace(static_cast<uint32_t>(walker.getCompassFace(2).index()));
            invalidateGripsOnFace(static_cast<uint32_t>(walker.getCompassFace(1).index()));
            walker.step();
        } while (sum < longest);
    }

    for (const int32_t turn : {1, 3}) {
        MeshWalker cap = placed;
        // A vertex source must first leave its vertex, as the cap branches off one step along the
        // spoke. A face source's placement already has a length, so its cap turns off right there.
        if (cap.getStepLength() == 0.0) {
            if (!cap.isValid())
                continue;
            cap.step();
        }
        if (!cap.isValid())
            continue;
        // At a vertex without a direction there is no telling left from right, so no cap starts
        // there.
        if (cap.isOnVert() && cap.getVert().direction() == INVALID_DIRECTION)
            continue;
        cap = cap.turned(turn);
        if (!(longest > 0.0))
            continue;
        double sum = 0.0;
        bool first = true;
        uint64_t steps = 0;
        do {
            if (++steps > limit) {
                assertFailed("A cap walk did not reach its length within the element count",
                             __FILE__, __LINE__, "cx4::StarCache::buildSourceSpokes",
                             "steps <= element count");
                break;
            }
            const IsoSegment step = cap.getStepParam();
            if (!step.isEmpty())
                recordSegment(*mCapSpokes, mCapIsoData, capKeys, step, {source, spoke, turn, sum});
            const double length = cap.getStepLength();
            if (!first)
                sum += length;
            if (length > 0.0)
                first = false;
            if (!cap.isValid())
                break;
            cap.step();
        } while (sum < longest);
    }
}

// Queues the grips that the service names as dependent on the face. kNoIndex is ordinary input
// here, as a spoke may run along a border.
void StarCache::invalidateGripsOnFace(uint32_t face)
{
    if (face == kNoIndex || mSurface == nullptr)
        return;
    const auto fn = starCacheServices().dependentGrips;
    if (fn == nullptr)
        starcache::missingService("dependent grips");
    mini_vector<uint32_t, 8> grips;
    fn(*mSurface, {static_cast<int32_t>(face), FACE_INDEX_TYPE}, grips);
    for (const uint32_t grip : grips)
        invalidateGrip(grip);
}

void StarCache::invalidateGripsOnEdge(uint32_t edge)
{
    if (edge == kNoIndex || mSurface == nullptr)
        return;
    const auto fn = starCacheServices().dependentGrips;
    if (fn == nullptr)
        starcache::missingService("dependent grips");
    mini_vector<uint32_t, 8> grips;
    fn(*mSurface, {static_cast<int32_t>(edge), EDGE_INDEX_TYPE}, grips);
    for (const uint32_t grip : grips)
        invalidateGrip(grip);
}

// Turns edit records into dropped spokes, reset stars and queued vertices. Nothing is recomputed
// here; that waits for the next call that settles the queues.
void StarCache::followChanges(ChangeCursor cursor)
{
    if (mSurface == nullptr)
        return;
    // Read when an interval record first asks for it.
    double longest = -1.0;
    for (; !cursor.atEnd(); cursor.next()) {
        const uint32_t element = static_cast<uint32_t>(cursor.currentInt());
        // An interval record passes even without an element, because its value alone can outgrow
        // the walked length.
        if (element == kNoIndex && cursor.type() != kIntervalSet)
            continue;
        switch (cursor.type()) {
        case kEdgeCreated:
        case kEdgeDeleted:
        case kEdgeChanged: dropSpokesOnEdge(element); break;
        case kFaceCreated:
        case kFaceDeleted:
        case kFaceChanged:
            onFaceChanged(element);
            // onFaceChanged reaches only vertices that have a star entry. A regular vertex has
            // none, so one that turns irregular through a rollback would be missed unless the
            // face's corners were queued as well.
            if (cursor.isBackwards())
                queueFaceCorners(element);
            break;
        case kVertCreated:
        case kVertDeleted:
        case kVertChanged: resetVert(element, true); break;
        case kIntervalSet:
            if (longest < 0.0)
                longest = longestFunction(*mSurface);
            // With a longest of 4, an interval of 5 drops all spokes here, while one of 3 does
            // not. A change of the longest function that slips past this test is caught by the
            // comparison in rebuildDirtySources.
            if (cursor.currentDouble() > longest)
                dropAllStarSpokes();
            // Read as the edge's notice and its faces' (cx4::logEdgeChange) when it has none.
            if (const auto* mesh = dynamic_cast<const CorvexSurface*>(mSurface); mesh && cursor.isUnannouncedInterval()) {
                dropSpokesOnEdge(element);
                for (const int32_t face : facesAlongEdge(*mesh, cursor.currentInt()))
                    onFaceChanged(static_cast<uint32_t>(face));
            }
            break;
        default: break;
        }
    }
}

// Queues the corners that have no star entry. Repeats across calls are harmless, as updatePending
// reads each vertex once.
void StarCache::queueFaceCorners(uint32_t face)
{
    const CorvexSurface* mesh = meshOf(mSurface);
    if (mesh == nullptr || !mesh->isValid({static_cast<int32_t>(face), FACE_INDEX_TYPE}))
        return;
    // A rollback sends every face record here: the vertices are read straight off the cycle of
    // links from the origin link, in the order a face walk gives them. A cycle that does not
    // close takes the face walk, which reports it.
    const auto f = static_cast<int32_t>(face);
    const int32_t origin = faceOrNone(*mesh, f).OriginLink;
    mini_vector<uint32_t, 16> verts;
    bool closed = false;
    if (isLiveFace(*mesh, f) && isLiveLink(*mesh, origin)) {
        const int64_t bound = walkBound(*mesh);
        int32_t link = origin;
        for (int64_t c = 0;; ++c) {
            verts.push_back(static_cast<uint32_t>(mesh->links()[static_cast<uint32_t>(link)].Vert));
            link = mesh->links()[static_cast<uint32_t>(link)].Next;
            // The liveness test must come first, since the next one indexes the link array. A dead
            // link, a link of another face or too many steps leaves closed false.
            if (!isLiveLink(*mesh, link) || mesh->links()[static_cast<uint32_t>(link)].Face != f || c >= bound)
                break;
            if (link == origin) {
                closed = true;
                break;
            }
        }
    }
    if (!closed) {
        // Corners gathered from the broken cycle are discarded, so that the face walk starts from
        // an empty list.
        verts.clear();
        IFace corners(mesh, f);
        for (int32_t k = 0; k < corners.getLinkCount(); ++k, ++corners)
            verts.push_back(static_cast<uint32_t>(corners.getVertIndex()));
    }
    for (const uint32_t v : verts)
        if (!mStarFaces.contains(v))
            mPendingVerts.push_back(v);
}

// Resets the stars whose face lists contain the face, and drops the sources with a spoke or cap
// crossing it.
void StarCache::onFaceChanged(uint32_t face)
{
    const auto found = mFaceStars.find(face);
    if (found != mFaceStars.end()) {
        // A copy, so that the loop does not depend on the list in mFaceStars staying unchanged
        // while resetVert runs.
        const std::vector<uint32_t> stars = found->second;
        for (const uint32_t star : stars)
            resetVert(star, true);
    }
    mini_vector<TopoI, 12> sources;
    // Sources are gathered from both boundaries before the first is dropped, so that no drop
    // happens while segment lists are being read.
    collectSources(*mStarSpokes, mStarIsoData, mStarSpokes->segsOnFace(face), sources);
    collectSources(*mCapSpokes, mCapIsoData, mCapSpokes->segsOnFace(face), sources);
    for (const TopoI& source : sources)
        dropSource(source);
}

// Carries the cache over to new element numbers without walking anything again. It runs in stages:
// elements that vanish lose their data, then tables and queues move, then segments and records,
// and the grips' cut lists last.
void StarCache::renumber(const std::map<TopoI, TopoI>& map)
{
    // A pair that keeps its element changes nothing (the moves below would erase it).
    std::map<TopoI, TopoI> moves;
    for (const auto& [from, to] : map)
        if (from != to && from.index != -1)
            moves.emplace(from, to);
    // A target of another kind counts as none: for a vertex, a move to vertex 3 gives 3, but a
    // move to face 3 gives kNoIndex. A target index of -1 becomes kNoIndex through the cast.
    auto imageOf = [](const TopoI& to, int32_t type) {
        return to.type == type ? static_cast<uint32_t>(to.index) : kNoIndex;
    };

    // An element mapped to none (or to another kind) loses its entries before anything moves
    // onto its number; -1 itself never receives an entry.
    for (const auto& [from, to] : moves) {
        const uint32_t index = static_cast<uint32_t>(from.index);
        if (imageOf(to, from.type) != kNoIndex)
            continue;
        switch (from.type) {
        case EDGE_INDEX_TYPE: dropSpokesOnEdge(index); break;
        case FACE_INDEX_TYPE:
            onFaceChanged(index);
            dropFaceSpokes(index, false);
            break;
        case VERT_INDEX_TYPE:
            removeStarEntry(index);
            dropVertSpokes(index, false);
            break;
        case GRIP_INDEX_TYPE:
            mGripStarSpokes.erase(index);
            mGripCapSpokes.erase(index);
            mFlaggedGrips.erase(index);
            break;
        default: break;
        }
    }

    // The list is taken out before the new key is written, and whatever stood under that key is
    // replaced.
    auto moveKeys = [](ElementLists& keys, uint32_t from, uint32_t to) {
        const auto found = keys.find(from);
        if (found == keys.end())
            return;
        std::vector<uint32_t> list = std::move(found->second);
        keys.erase(found);
        if (to != kNoIndex)
            keys[to] = std::move(list);
    };
    // Moves are applied one after another, so a number must be vacated before another element
    // takes it. For 3 to 2 and 5 to 3, the move of 3 has to come first, or its list would be
    // replaced by that of 5.
    for (const auto& [from, to] : moves) {
        const uint32_t index = static_cast<uint32_t>(from.index);
        if (from.type == FACE_INDEX_TYPE) {
            const uint32_t image = imageOf(to, FACE_INDEX_TYPE);
            renumberFace(index, image);
            moveKeys(mFaceSpokesKey, index, image);
            moveKeys(mFaceCapsKey, index, image);
        } else if (from.type == VERT_INDEX_TYPE) {
            const uint32_t image = imageOf(to, VERT_INDEX_TYPE);
            renumberVert(index, image);
            moveKeys(mVertSpokesKey, index, image);
            moveKeys(mVertCapsKey, index, image);
        }
    }

    // Each queued vertex is looked up once by its old number, so moves cannot chain here. One
    // mapped to none becomes kNoIndex, which updatePending passes over as not live.
    for (uint32_t& vert : mPendingVerts) {
        const auto found = moves.find({static_cast<int32_t>(vert), VERT_INDEX_TYPE});
        if (found != moves.end())
            vert = imageOf(found->second, VERT_INDEX_TYPE);
    }
    // Queues and dirty sets may take -1; their readers skip it.
    auto renumberSet = [&](IdSet& set, int32_t type) {
        for (const auto& [from, to] : moves) {
            if (from.type != type)
                continue;
            const uint32_t index = static_cast<uint32_t>(from.index);
            if (set.contains(index)) {
                set.erase(index);
                set.insert(imageOf(to, type));
            }
        }
    };
    renumberSet(mDirtyVerts, VERT_INDEX_TYPE);
    renumberSet(mDirtyFaces, FACE_INDEX_TYPE);

    for (auto [boundary, isoData] :
         {std::pair{mStarSpokes.get(), &mStarIsoData}, std::pair{mCapSpokes.get(), &mCapIsoData}}) {
        boundary->remapElements(moves);
        for (auto it = isoData->begin(); !it.atEnd(); ++it) {
            StarIsoRecord& record = (*isoData)[it.index()];
            const auto found = moves.find(record.source);
            if (found != moves.end())
                record.source = found->second;
            const uint32_t index = static_cast<uint32_t>(record.source.index);
            // A source that still has records has its spokes, so it needs no walk and leaves the
            // dirty set. This must follow the renumbering of the dirty sets, so that both sides
            // use new numbers.
            if (record.source.type == VERT_INDEX_TYPE)
                mDirtyVerts.erase(index);
            else if (record.source.type == FACE_INDEX_TYPE)
                mDirtyFaces.erase(index);
        }
    }

    renumberSet(mPendingGrips, GRIP_INDEX_TYPE);
    renumberSet(mPendingCapGrips, GRIP_INDEX_TYPE);
    // Cut lists keep their contents and change only their key, so a renumbered grip needs no new
    // search. Star cuts and cap cuts are moved alike.
    for (const auto& [from, to] : moves) {
        if (from.type != GRIP_INDEX_TYPE)
            continue;
        const uint32_t index = static_cast<uint32_t>(from.index);
        const uint32_t image = imageOf(to, GRIP_INDEX_TYPE);
        for (GripHitMap* lists : {&mGripStarSpokes, &mGripCapSpokes}) {
            const auto found = lists->find(index);
            if (found == lists->end())
                continue;
            if (image != kNoIndex)
                (*lists)[image] = found->second;
            lists->erase(index);
        }
        // The flag is data, not a queue: it never moves onto -1.
        if (mFlaggedGrips.contains(index)) {
            mFlaggedGrips.erase(index);
            if (image != kNoIndex)
                mFlaggedGrips.insert(image);
        }
    }
}

} // namespace cx4
