// The star cache's records, drops, queues, lookups and merges; the rebuild is in
// StarCacheRebuild.cpp, the grip cuts in StarCacheCuts.cpp, the check in StarCacheCheck.cpp.
#include "bfun/StarCache.h"

#include "bfun/StarCacheInternal.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/Boundary.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace cx4 {

using starcache::kNoIndex;

namespace {

// Built on the first call, so services can be installed from another file's static initialiser
// whatever the order of initialisation.
StarCacheServices& installedServices()
{
    static StarCacheServices installed;
    return installed;
}

// -1 names no element and stays -1 whatever the offset.
uint32_t shifted(uint32_t index, int32_t offset)
{
    return index == kNoIndex ? kNoIndex : index + static_cast<uint32_t>(offset);
}

// Erases every entry whose key is at or above limit (as unsigned).
void eraseKeysFrom(StarCache::ElementLists& lists, uint32_t limit)
{
    lists.erase(lists.lower_bound(limit), lists.end());
}

void eraseGripKeysFrom(StarCache::GripHitMap& lists, uint32_t limit)
{
    lists.erase(lists.lower_bound(limit), lists.end());
}

} // namespace

StarCacheServices installStarCacheServices(const StarCacheServices& services)
{
    const StarCacheServices previous = installedServices();
    installedServices() = services;
    return previous;
}

const StarCacheServices& starCacheServices() { return installedServices(); }

namespace starcache {

[[noreturn]] void missingService(const char* service)
{
    throw cxex(std::string("The star cache's service \"") + service +
                   "\" is not available in this build of the kernel",
               cxex::InvalidOperation);
}

const CorvexSurface* meshOf(const Geometry* surface)
{
    return surface != nullptr && surface->isSurface() ? static_cast<const CorvexSurface*>(surface)
                                                      : nullptr;
}

bool isLive(const Geometry* surface, uint32_t index, int32_t type)
{
    const CorvexSurface* mesh = meshOf(surface);
    return mesh != nullptr && mesh->isValid({static_cast<int32_t>(index), type});
}

// A bound taken from the element counts: 24 links, 8 vertices, 12 edges and 6 faces give 58. The
// added 8 keeps the limit above zero for an empty mesh.
uint64_t walkStepLimit(const Geometry* surface)
{
    const CorvexSurface* mesh = meshOf(surface);
    if (mesh == nullptr)
        return 8;
    return mesh->links().size() + mesh->verts().size() + mesh->edges().size() +
           mesh->faces().size() + 8;
}

} // namespace starcache

using starcache::meshOf;

// NaN equals no length, so a new cache counts as not yet walked for any longest function.
StarCache::StarCache(Geometry* surface)
    : mSurface(surface), mStarSpokes(std::make_unique<Boundary>(meshOf(surface))),
      mCapSpokes(std::make_unique<Boundary>(meshOf(surface))),
      mWalkedLength(std::numeric_limits<double>::quiet_NaN())
{
}

// Copies the cache for another surface, whose elements have to carry the same numbers, since every
// index is taken over as it is. The boundaries are built anew on the new mesh, as sharing them
// would tie the copy to the old one. mScratchFaces is left out and starts empty. A new field has
// to be considered here, in rebuildAll and in swapContents.
StarCache::StarCache(const StarCache& other, Geometry* surface)
    : mSurface(surface), mStarFaces(other.mStarFaces), mFaceStars(other.mFaceStars),
      mIrregularStars(other.mIrregularStars), mPendingVerts(other.mPendingVerts),
      mDirtyVerts(other.mDirtyVerts), mDirtyFaces(other.mDirtyFaces),
      mStarSpokes(std::make_unique<Boundary>(meshOf(surface), *other.mStarSpokes)),
      mStarIsoData(other.mStarIsoData),
      mCapSpokes(std::make_unique<Boundary>(meshOf(surface), *other.mCapSpokes)),
      mCapIsoData(other.mCapIsoData), mPendingGrips(other.mPendingGrips),
      mPendingCapGrips(other.mPendingCapGrips), mWalkedLength(other.mWalkedLength),
      mGripStarSpokes(other.mGripStarSpokes), mGripCapSpokes(other.mGripCapSpokes),
      mFlaggedGrips(other.mFlaggedGrips), mVertSpokesKey(other.mVertSpokesKey),
      mFaceSpokesKey(other.mFaceSpokesKey), mVertCapsKey(other.mVertCapsKey),
      mFaceCapsKey(other.mFaceCapsKey)
{
}

StarCache::~StarCache() = default;

// mStarFaces (star to faces) and mFaceStars (face to stars) mirror each other, so the star leaves
// the lists of its faces before its own entry goes. With star 7 on faces 2 and 5, where face 2
// also lists 9, face 2 keeps {9} and face 5, which lists 7 alone, loses its entry.
void StarCache::removeStarEntry(uint32_t vert)
{
    const auto found = mStarFaces.find(vert);
    if (found != mStarFaces.end()) {
        for (const uint32_t face : found->second) {
            const auto stars = mFaceStars.find(face);
            if (stars == mFaceStars.end())
                continue; // a broken mirror; the check reports it
            std::vector<uint32_t>& list = stars->second;
            if (list.size() == 1) {
                mFaceStars.erase(stars);
                continue;
            }
            // Overwriting with the last element avoids a shift, so the lists keep no particular
            // order.
            const auto at = std::find(list.begin(), list.end(), vert);
            if (at != list.end()) {
                *at = list.back();
                list.pop_back();
            }
        }
        mStarFaces.erase(found);
    }
    mIrregularStars.erase(vert);
}

// Forgets the vertex as a star and drops its spokes and caps. With requeue it also joins
// mPendingVerts, a plain list that may name it more than once; the dirty mark is set either way.
void StarCache::resetVert(uint32_t vert, bool requeue)
{
    removeStarEntry(vert);
    if (requeue)
        mPendingVerts.push_back(vert);
    dropVertSpokes(vert, true);
}

// Removes the segments that come from one source, a vertex or a face, together with their records.
// A segment's frame holds the index of its record in isoData, which is the link between the two
// lists. A source without a key has nothing to drop.
void StarCache::dropSourceSegments(ElementLists& keys, uint32_t source, Boundary& boundary,
                                   ElementList<StarIsoRecord>& isoData)
{
    const auto found = keys.find(source);
    if (found == keys.end())
        return;
    // Moved out first, since erasing the key destroys the list the loop runs over.
    const std::vector<uint32_t> segs = std::move(found->second);
    keys.erase(found);
    for (const uint32_t seg : segs) {
        // A key naming a missing segment is an inconsistency for the check to report, not a
        // reason to read outside the lists.
        if (!boundary.segExists(seg))
            continue;
        // The segment's place and its frame can be read only while it exists, so both reads come
        // before removeSeg. Where segments share a record, the isLive test lets the first one
        // erase it and the others pass.
        invalidateGripsNear(boundary.getIsoSeg(seg));
        const uint32_t data = static_cast<uint32_t>(boundary.getSegFrame(seg));
        if (isoData.isLive(data))
            isoData.erase(data);
        boundary.removeSeg(seg);
    }
}

void StarCache::invalidateGripsNear(const IsoSegment& segment)
{
    const uint32_t element = static_cast<uint32_t>(segment.mElement);
    if (segment.mKind == IsoSegment::kOnEdge)
        invalidateGripsOnEdge(element);
    else
        invalidateGripsOnFace(element);
}

// The mark does not depend on there being segments: a vertex that had none is entered in
// mDirtyVerts too.
void StarCache::dropVertSpokes(uint32_t vert, bool mark)
{
    if (mark)
        mDirtyVerts.insert(vert);
    dropSourceSegments(mVertSpokesKey, vert, *mStarSpokes, mStarIsoData);
    dropSourceSegments(mVertCapsKey, vert, *mCapSpokes, mCapIsoData);
}

void StarCache::dropFaceSpokes(uint32_t face, bool mark)
{
    if (mark)
        mDirtyFaces.insert(face);
    dropSourceSegments(mFaceSpokesKey, face, *mStarSpokes, mStarIsoData);
    dropSourceSegments(mFaceCapsKey, face, *mCapSpokes, mCapIsoData);
}

void StarCache::dropSource(TopoI source)
{
    if (source.type == VERT_INDEX_TYPE)
        dropVertSpokes(static_cast<uint32_t>(source.index), true);
    else
        dropFaceSpokes(source.type == FACE_INDEX_TYPE ? static_cast<uint32_t>(source.index)
                                                      : kNoIndex,
                       true);
}

// Reads what the boundary's last query left in hits(), so hitCount has to come from that query
// with no other in between. Records that are gone are skipped, and a source with several segments
// is listed several times.
void StarCache::collectSources(Boundary& boundary, const ElementList<StarIsoRecord>& isoData,
                               int32_t hitCount, mini_vector<TopoI, 12>& sources)
{
    for (int32_t i = 0; i < hitCount; ++i) {
        const uint32_t data = static_cast<uint32_t>(boundary.getSegFrame(boundary.hits()[i].seg));
        if (isoData.isLive(data))
            sources.push_back(isoData[data].source);
    }
}

// The sources are collected from both boundaries before one is dropped, because dropping removes
// segments, and a source found on this edge loses its segments everywhere, not just here. For a
// source listed twice, the second drop finds no key and returns.
void StarCache::dropSpokesOnEdge(uint32_t edge)
{
    mini_vector<TopoI, 12> sources;
    collectSources(*mStarSpokes, mStarIsoData, mStarSpokes->segsOnEdge(edge), sources);
    collectSources(*mCapSpokes, mCapIsoData, mCapSpokes->segsOnEdge(edge), sources);
    for (const TopoI& source : sources)
        dropSource(source);
}

// Every source with spokes or caps is marked and loses both: caps kept after their spokes
// went would be stale beside the rebuilt spokes, and the check rejects them. The grips next
// to the segments are queued, as for every dropped segment.
void StarCache::dropAllStarSpokes()
{
    for (const ElementLists* keys : {&mVertSpokesKey, &mVertCapsKey})
        for (const auto& entry : *keys)
            mDirtyVerts.insert(entry.first);
    for (const ElementLists* keys : {&mFaceSpokesKey, &mFaceCapsKey})
        for (const auto& entry : *keys)
            mDirtyFaces.insert(entry.first);
    // Runs before the clears below, while the segments can still tell where they lie.
    for (const Boundary* boundary : {mStarSpokes.get(), mCapSpokes.get()})
        for (auto it = boundary->begin(); it != boundary->end(); ++it)
            invalidateGripsNear(boundary->getIsoSeg(it.index()));
    // Keys name segments and segments name records, so all three are emptied together.
    mVertSpokesKey.clear();
    mFaceSpokesKey.clear();
    mVertCapsKey.clear();
    mFaceCapsKey.clear();
    mStarSpokes->clear();
    mStarIsoData.clear();
    mCapSpokes->clear();
    mCapIsoData.clear();
}

// Queues the grip in both pending sets and drops its recorded hits, so that stale ones are not
// read in the meantime. Repeating the call changes nothing more.
void StarCache::invalidateGrip(uint32_t grip)
{
    mPendingGrips.insert(grip);
    mPendingCapGrips.insert(grip);
    mGripStarSpokes.erase(grip);
    mGripCapSpokes.erase(grip);
    mFlaggedGrips.erase(grip);
}

// Moves a star entry to a new number in both maps: for 7 to 3 with faces {2, 5}, the lists of
// faces 2 and 5 get 3 in place of 7, and mStarFaces[3] holds {2, 5}. An entry already under the
// new number is overwritten. Segment keys, queues and dirty marks are not touched.
void StarCache::renumberVert(uint32_t from, uint32_t to)
{
    if (from == to)
        return;
    const auto found = mStarFaces.find(from);
    if (found == mStarFaces.end())
        return;
    if (to == kNoIndex) {
        // No entry may live under -1: the vertex's entry goes.
        removeStarEntry(from);
        return;
    }
    std::vector<uint32_t> faces = std::move(found->second);
    mStarFaces.erase(found);
    for (const uint32_t face : faces) {
        std::vector<uint32_t>& stars = mFaceStars[face];
        std::replace(stars.begin(), stars.end(), from, to);
    }
    mStarFaces[to] = std::move(faces);
    // The irregular mark belongs to the star entry and moves with it.
    if (mIrregularStars.erase(from) != 0)
        mIrregularStars.insert(to);
}

// The counterpart of renumberVert for faces; kNoIndex as the target takes the face out of its
// stars' lists.
void StarCache::renumberFace(uint32_t from, uint32_t to)
{
    if (from == to)
        return;
    const auto found = mFaceStars.find(from);
    if (found == mFaceStars.end())
        return;
    std::vector<uint32_t> stars = std::move(found->second);
    mFaceStars.erase(found);
    for (const uint32_t star : stars) {
        std::vector<uint32_t>& faces = mStarFaces[star];
        if (to == kNoIndex)
            faces.erase(std::remove(faces.begin(), faces.end(), from), faces.end());
        else
            std::replace(faces.begin(), faces.end(), from, to);
        // A star left without faces loses its entry, so no empty list stays behind.
        if (faces.empty())
            mStarFaces.erase(star);
    }
    if (to != kNoIndex)
        mFaceStars[to] = std::move(stars);
}

// Adds to out without clearing it, so a caller can gather over several vertices.
void StarCache::gatherStarFaces(uint32_t vert, std::set<uint32_t>& out) const
{
    const auto found = mStarFaces.find(vert);
    if (found != mStarFaces.end())
        out.insert(found->second.begin(), found->second.end());
}

void StarCache::gatherFaceStars(uint32_t face, std::set<uint32_t>& out) const
{
    const auto found = mFaceStars.find(face);
    if (found != mFaceStars.end())
        out.insert(found->second.begin(), found->second.end());
}

bool StarCache::faceTouchesStar(uint32_t face) const
{
    // A mesh without stars spares the walk of every face (a face of many links is asked once
    // per grip it carries).
    if (mStarFaces.empty())
        return false;
    const CorvexSurface* mesh = meshOf(mSurface);
    if (mesh == nullptr || !mesh->isValid({static_cast<int32_t>(face), FACE_INDEX_TYPE}))
        return false;
    // The face walk is bounded by its link count and reports a cycle that does not close.
    IFace links(mesh, static_cast<int32_t>(face));
    for (int32_t i = 0; i < links.getLinkCount(); ++i, ++links)
        if (mStarFaces.contains(static_cast<uint32_t>(links.getVertIndex())))
            return true;
    return false;
}

// Forgets everything and queues the whole surface again: vertices as pending and dirty, live grips
// in both pending sets. No star or spoke is derived here. The clearing comes first, because
// resetVert and invalidateGrip fill the same queues.
void StarCache::rebuildAll()
{
    mStarFaces.clear();
    mFaceStars.clear();
    mScratchFaces.clear();
    mIrregularStars.clear();
    mPendingVerts.clear();
    mDirtyVerts.clear();
    mDirtyFaces.clear();
    mStarSpokes->clear();
    mStarIsoData.clear();
    mCapSpokes->clear();
    mCapIsoData.clear();
    mPendingGrips.clear();
    mPendingCapGrips.clear();
    mWalkedLength = std::numeric_limits<double>::quiet_NaN();
    mGripStarSpokes.clear();
    mGripCapSpokes.clear();
    mFlaggedGrips.clear();
    mVertSpokesKey.clear();
    mFaceSpokesKey.clear();
    mVertCapsKey.clear();
    mFaceCapsKey.clear();

    if (const CorvexSurface* mesh = meshOf(mSurface)) {
        for (auto it = mesh->verts().begin(); !it.atEnd(); ++it)
            resetVert(it.index(), true);
    }
    dropAllStarSpokes();

    if (mSurface != nullptr) {
        const FnGrip grips(*mSurface);
        const int32_t count = grips.getGripCount();
        for (int32_t grip = 0; grip < count; ++grip)
            if (grips.isGripAlive(grip))
                invalidateGrip(static_cast<uint32_t>(grip));
    }
}

// Takes over the records of another cache with its element numbers raised by the offsets: with
// vert_offset 100 and face_offset 50, star 3 with faces {1, 4} becomes star 103 with faces {51,
// 54}. The offsets and the self test come before the first change, so a throw there leaves this
// cache as it was. A cache cannot append itself, since the loops would insert into the containers
// they run over.
void StarCache::appendFrom(const StarCache& other, const std::map<std::string, int32_t>& options)
{
    const int32_t V = requireMergeOffset(options, "vert_offset");
    const int32_t F = requireMergeOffset(options, "face_offset");
    const int32_t G = requireMergeOffset(options, "grip_offset");
    if (&other == this)
        throw cxex("A star cache cannot append itself", cxex::InvalidOperation);

    for (const uint32_t vert : other.mIrregularStars)
        mIrregularStars.insert(shifted(vert, V));
    for (const auto& [vert, faces] : other.mStarFaces) {
        // The list is replaced, not merged, if an entry already stands under the shifted number.
        std::vector<uint32_t>& list = mStarFaces[shifted(vert, V)];
        list = faces;
        for (uint32_t& face : list)
            face = shifted(face, F);
    }
    for (const auto& [face, verts] : other.mFaceStars) {
        std::vector<uint32_t>& list = mFaceStars[shifted(face, F)];
        list = verts;
        for (uint32_t& vert : list)
            vert = shifted(vert, V);
    }
    for (const uint32_t vert : other.mPendingVerts)
        if (vert != kNoIndex)
            mPendingVerts.push_back(shifted(vert, V));
    // Own marks from the offset up are cut off first, as those numbers now belong to the other
    // cache's elements.
    mDirtyVerts.truncate(static_cast<uint32_t>(V));
    for (const uint32_t vert : other.mDirtyVerts)
        if (vert != kNoIndex)
            mDirtyVerts.insert(shifted(vert, V));
    mDirtyFaces.truncate(static_cast<uint32_t>(F));
    for (const uint32_t face : other.mDirtyFaces)
        if (face != kNoIndex)
            mDirtyFaces.insert(shifted(face, F));

    // Spokes walked for another longest function are walked again, all of them, at the next
    // settle (NaN never equals the longest).
    if (!(other.mWalkedLength == mWalkedLength) && (!other.mVertSpokesKey.empty() || !other.mFaceSpokesKey.empty()))
        mWalkedLength = std::numeric_limits<double>::quiet_NaN();
    appendSegments(*mStarSpokes, mStarIsoData, mVertSpokesKey, mFaceSpokesKey, *other.mStarSpokes,
                   other.mStarIsoData, other.mVertSpokesKey, other.mFaceSpokesKey, options);
    appendSegments(*mCapSpokes, mCapIsoData, mVertCapsKey, mFaceCapsKey, *other.mCapSpokes,
                   other.mCapIsoData, other.mVertCapsKey, other.mFaceCapsKey, options);

    for (const uint32_t grip : other.mFlaggedGrips)
        if (grip != kNoIndex)
            mFlaggedGrips.insert(shifted(grip, G));
    for (const uint32_t grip : other.mPendingGrips)
        if (grip != kNoIndex)
            mPendingGrips.insert(shifted(grip, G));
    for (const uint32_t grip : other.mPendingCapGrips)
        if (grip != kNoIndex)
            mPendingCapGrips.insert(shifted(grip, G));
    for (const auto& [grip, hits] : other.mGripStarSpokes)
        mGripStarSpokes[shifted(grip, G)] = hits;
    for (const auto& [grip, hits] : other.mGripCapSpokes)
        mGripCapSpokes[shifted(grip, G)] = hits;
}

// Appends the segments, source keys and records of one boundary in step. The keys need the offsets
// the boundary gave its segments, and the frames need the offset of the records, so the boundary
// goes first and the frames last.
void StarCache::appendSegments(Boundary& boundary, ElementList<StarIsoRecord>& isoData,
                               ElementLists& vertKeys, ElementLists& faceKeys,
                               const Boundary& otherBoundary,
                               const ElementList<StarIsoRecord>& otherIsoData,
                               const ElementLists& otherVertKeys, const ElementLists& otherFaceKeys,
                               const std::map<std::string, int32_t>& options)
{
    const int32_t V = options.at("vert_offset");
    const int32_t F = options.at("face_offset");
    uint32_t edgeOffset = 0;
    uint32_t faceOffset = 0;
    boundary.appendFrom(otherBoundary, options, edgeOffset, faceOffset);
    auto appendKeys = [&](ElementLists& keys, const ElementLists& otherKeys, int32_t offset) {
        for (const auto& [source, segs] : otherKeys) {
            std::vector<uint32_t>& list = keys[shifted(source, offset)];
            list = segs;
            for (uint32_t& seg : list)
                seg = Boundary::offsetSegIndex(seg, edgeOffset, faceOffset);
        }
    };
    appendKeys(vertKeys, otherVertKeys, V);
    appendKeys(faceKeys, otherFaceKeys, F);

    // The appended records still carry the other cache's source numbers, so those from
    // recordOffset on get the vertex or face offset.
    const uint32_t recordOffset = isoData.append(otherIsoData);
    for (auto it = isoData.iterateFrom(recordOffset); !it.atEnd(); ++it) {
        StarIsoRecord& record = isoData[it.index()];
        if (record.source.type == FACE_INDEX_TYPE)
            record.source.index = static_cast<int32_t>(shifted(static_cast<uint32_t>(record.source.index), F));
        else if (record.source.type == VERT_INDEX_TYPE)
            record.source.index = static_cast<int32_t>(shifted(static_cast<uint32_t>(record.source.index), V));
    }
    // Appended segments still hold the other cache's record indices in their frames. Odd segment
    // indices are compared with faceOffset and even ones with edgeOffset: with edgeOffset 8 and
    // recordOffset 10, segment 6 is left alone and segment 8 with frame 2 gets frame 12. Shifting
    // the older segments too would tie them to foreign records.
    for (auto it = boundary.begin(); it != boundary.end(); ++it) {
        const uint32_t seg = it.index();
        const uint32_t parityOffset = (seg & 1u) != 0 ? faceOffset : edgeOffset;
        if (seg >= parityOffset)
            boundary.setSegFrame(seg, boundary.getSegFrame(seg) + static_cast<int32_t>(recordOffset));
    }
}

// Cuts the cache back to the elements numbered below the offsets. Without a grip_offset G is 0, so
// the hits, queues and flags of all grips go.
void StarCache::truncateTo(const std::map<std::string, int32_t>& options)
{
    const uint32_t V = static_cast<uint32_t>(requireMergeOffset(options, "vert_offset"));
    const uint32_t F = static_cast<uint32_t>(requireMergeOffset(options, "face_offset"));
    const auto gripOffset = options.find("grip_offset");
    const uint32_t G = gripOffset == options.end() ? 0 : static_cast<uint32_t>(gripOffset->second);

    mIrregularStars.erase(mIrregularStars.lower_bound(V), mIrregularStars.end());
    eraseKeysFrom(mStarFaces, V);
    eraseKeysFrom(mFaceStars, F);
    // Runs from the back, so the element moved into a gap has already been checked: {5, 12, 3, 20}
    // with V = 10 loses 20, keeps 3, then puts it over 12 and ends as {5, 3}.
    for (std::size_t i = mPendingVerts.size(); i-- > 0;) {
        if (mPendingVerts[i] >= V) {
            mPendingVerts[i] = mPendingVerts.back();
            mPendingVerts.pop_back();
        }
    }
    mDirtyVerts.truncate(V);
    mDirtyFaces.truncate(F);

    for (auto [boundary, isoData] :
         {std::pair{mStarSpokes.get(), &mStarIsoData}, std::pair{mCapSpokes.get(), &mCapIsoData}}) {
        boundary->truncateTo(options);
        // The records live in a separate list that cutting the boundary does not touch. Those that
        // no remaining segment names in its frame are erased; the boundary has to be cut first, or
        // the dropped segments would still keep theirs.
        IdSet named;
        for (auto it = boundary->begin(); it != boundary->end(); ++it)
            named.insert(static_cast<uint32_t>(boundary->getSegFrame(it.index())));
        for (uint32_t i = 0; i < isoData->size(); ++i)
            if (isoData->isLive(i) && !named.contains(i))
                isoData->erase(i);
    }

    mPendingGrips.truncate(G);
    mPendingCapGrips.truncate(G);
    mFlaggedGrips.truncate(G);
    eraseGripKeysFrom(mGripStarSpokes, G);
    eraseGripKeysFrom(mGripCapSpokes, G);
    eraseKeysFrom(mVertSpokesKey, V);
    eraseKeysFrom(mVertCapsKey, V);
    eraseKeysFrom(mFaceSpokesKey, F);
    eraseKeysFrom(mFaceCapsKey, F);
}

// An estimate: map and set entries count a flat amount each on top of their data, so a list with
// capacity 10 counts 48 + 40 = 88 bytes.
std::size_t StarCache::memoryUsage() const
{
    auto listsBytes = [](const ElementLists& lists) {
        std::size_t bytes = 0;
        for (const auto& entry : lists)
            bytes += 48 + entry.second.capacity() * sizeof(uint32_t);
        return bytes;
    };
    auto hitsBytes = [](const GripHitMap& lists) {
        std::size_t bytes = 0;
        for (const auto& entry : lists)
            bytes += 48 + sizeof(GripSegHits) + entry.second.heapCapacity() * sizeof(GripSegHit);
        return bytes;
    };
    // The boundaries are held by pointer, so sizeof(*this) misses them and their own size is added
    // here.
    auto boundaryBytes = [](const Boundary& boundary) {
        return sizeof(Boundary) + boundary.edgeSegs().size() * sizeof(Boundary::EdgeSeg) +
               boundary.faceSegs().size() * sizeof(Boundary::FaceSeg) +
               (boundary.edgeTable().size() + boundary.faceTable().size()) * 48;
    };
    return sizeof(*this) + listsBytes(mStarFaces) + listsBytes(mFaceStars) +
           mScratchFaces.capacity() * sizeof(uint32_t) + mIrregularStars.size() * 40 +
           mPendingVerts.capacity() * sizeof(uint32_t) +
           (mDirtyVerts.wordCount() + mDirtyFaces.wordCount() + mPendingGrips.wordCount() +
            mPendingCapGrips.wordCount() + mFlaggedGrips.wordCount()) * sizeof(uint32_t) +
           boundaryBytes(*mStarSpokes) + boundaryBytes(*mCapSpokes) +
           (mStarIsoData.size() + mCapIsoData.size()) * sizeof(StarIsoRecord) +
           hitsBytes(mGripStarSpokes) + hitsBytes(mGripCapSpokes) + listsBytes(mVertSpokesKey) +
           listsBytes(mFaceSpokesKey) + listsBytes(mVertCapsKey) + listsBytes(mFaceCapsKey);
}

// Trades every field but mSurface, which is why both caches need the same surface: the boundaries
// stay bound to its mesh and the numbers refer to its elements. The Boundary objects change owner,
// so a reference to one taken before the swap belongs to the other cache afterwards. A field left
// out here would end up beside records it does not match.
void StarCache::swapContents(StarCache& other)
{
    if (other.mSurface != mSurface)
        throw cxex("A star cache trades its contents only with another of its surface",
                   cxex::InvalidOperation);
    mStarFaces.swap(other.mStarFaces);
    mFaceStars.swap(other.mFaceStars);
    mScratchFaces.swap(other.mScratchFaces);
    mIrregularStars.swap(other.mIrregularStars);
    mPendingVerts.swap(other.mPendingVerts);
    mDirtyVerts.swap(other.mDirtyVerts);
    mDirtyFaces.swap(other.mDirtyFaces);
    mStarSpokes.swap(other.mStarSpokes);
    std::swap(mStarIsoData, other.mStarIsoData);
    mCapSpokes.swap(other.mCapSpokes);
    std::swap(mCapIsoData, other.mCapIsoData);
    mPendingGrips.swap(other.mPendingGrips);
    mPendingCapGrips.swap(other.mPendingCapGrips);
    std::swap(mWalkedLength, other.mWalkedLength);
    mGripStarSpokes.swap(other.mGripStarSpokes);
    mGripCapSpokes.swap(other.mGripCapSpokes);
    mFlaggedGrips.swap(other.mFlaggedGrips);
    mVertSpokesKey.swap(other.mVertSpokesKey);
    mFaceSpokesKey.swap(other.mFaceSpokesKey);
    mVertCapsKey.swap(other.mVertCapsKey);
    mFaceCapsKey.swap(other.mFaceCapsKey);
}

} // namespace cx4
