// The star cache of a surface's blending-function extension: for every star vertex the faces
// its star supports, the spokes and caps walked out from every star source with one iso
// record per segment, and per grip where those segments cut its support. Edits drop entries
// and fill queues; update() recomputes lazily, and a grip's cuts of one kind are found only
// when asked for. Held by value in cx4::ExBFun.
#pragma once

#include "cx4/mini_vector"
#include "foundation/ElementList.h"
#include "foundation/IdSet.h"
#include "surface/TopoI.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cx4 {

class Boundary;
class ChangeCursor;
class Geometry;
class KnotVector;
class ParamBox;
struct IsoSegment;

// One spoke or cap segment's record, named by the segment's data index.
struct StarIsoRecord {
    TopoI source;         // the star source: a vertex (type 3) or a face (type 1)
    int32_t spoke = -1;   // spoke number within the source
    int32_t turn = 0;     // caps: 1 turned right from the spoke, 3 left; unused on spokes
    double distance = 0.0; // spokes: from the source to the segment's start; caps: along the cap
};

// Where a spoke or cap crosses a grip's support, seen from the grip's vertex.
struct GripSegHit {
    int32_t direction = 0; // 0 NORTH, 1 EAST, 2 SOUTH, 3 WEST
    double distance = 0.0;
};

using GripSegHits = mini_vector<GripSegHit, 4>;

// What the star cache asks of the rest of the blending-function code, which installs it
// (the extension its cache data, knot inference its derivation). Until installed, a call
// throws cxex naming the missing service.
struct StarCacheServices {
    // mLongest of the surface's blending-function cache (the extension is created and
    // initialised when missing).
    double (*longestFunction)(Geometry& surface) = nullptr;
    // The grips on the dependency list of an edge (type 0) or a face (type 1), in list order;
    // nothing for an element beyond the dependency heads.
    void (*dependentGrips)(Geometry& surface, TopoI element, mini_vector<uint32_t, 8>& grips) =
        nullptr;
    // The grip's local knot intervals: cached when the cache has a shape for it, else derived
    // and stored.
    void (*gripKnots)(Geometry& surface, uint32_t grip, KnotVector& knots) = nullptr;
    // Derives the knot vectors of the grips queued as invalid functions.
    void (*refreshPendingGrips)(Geometry& surface) = nullptr;
};

// Returns what was installed before. Every member of the argument replaces its service, null
// ones included.
StarCacheServices installStarCacheServices(const StarCacheServices& services);
const StarCacheServices& starCacheServices();

class StarCache {
public:
    using ElementLists = std::map<uint32_t, std::vector<uint32_t>>;
    using GripHitMap = std::map<uint32_t, GripSegHits>;

    explicit StarCache(Geometry* surface);
    // A copy of other for another owner (the extension copied with its surface).
    StarCache(const StarCache& other, Geometry* surface);
    StarCache(const StarCache&) = delete;
    StarCache& operator=(const StarCache&) = delete;
    ~StarCache();

    // Entries, drops and queues.
    // Forgets everything; every live vertex and grip is queued, every live vertex dirty.
    void rebuildAll();
    void resetVert(uint32_t vert, bool requeue);
    void dropVertSpokes(uint32_t vert, bool mark);
    void dropFaceSpokes(uint32_t face, bool mark);
    // Drops and marks every source with a spoke or cap segment on the edge.
    void dropSpokesOnEdge(uint32_t edge);
    // Drops every spoke and cap segment and marks their sources dirty.
    void dropAllStarSpokes();
    void invalidateGrip(uint32_t grip);
    // -1 as target drops the entry; a vertex or face renumbered to itself keeps it.
    void renumberVert(uint32_t from, uint32_t to);
    void renumberFace(uint32_t from, uint32_t to);

    // Lookups; none updates first.
    void gatherStarFaces(uint32_t vert, std::set<uint32_t>& out) const;
    void gatherFaceStars(uint32_t face, std::set<uint32_t>& out) const;
    bool faceTouchesStar(uint32_t face) const;
    bool hasStarFaces(uint32_t vert) const { return mStarFaces.contains(vert); }
    bool hasFaceStars(uint32_t face) const { return mFaceStars.contains(face); }
    bool hasVertSpokes(uint32_t vert) const { return mVertSpokesKey.contains(vert); }
    bool hasFaceSpokes(uint32_t face) const { return mFaceSpokesKey.contains(face); }

    // Merging: options hold "vert_offset", "face_offset", "edge_offset" and "grip_offset"
    // (only the truncation takes a missing "grip_offset" as 0).
    void appendFrom(const StarCache& other, const std::map<std::string, int32_t>& options);
    void truncateTo(const std::map<std::string, int32_t>& options);

    // Rebuilding.
    // Settles every queue: pending functions, star entries, spokes and caps, grip cuts.
    void update();
    // The same but for the star cuts, which wait until asked for.
    void updateCapCuts();
    // Settles the pending functions, star entries, spokes and caps; the grip cuts wait.
    void settleSources();
    // Settles what one grip's cuts of a kind (star cuts, or cap cuts with the flag) read, then
    // finds them when the grip waits for them; other grips wait on.
    void updateGripCuts(uint32_t grip, bool caps);
    void updatePending();
    void getStarVerts(std::vector<uint32_t>& out);
    void computeStarEntry(uint32_t vert);
    void rebuildDirtySources();
    // source: a vertex {v, 3} or a face {f, 1}.
    void buildSourceSpokes(TopoI source);
    void invalidateGripsOnFace(uint32_t face);
    void invalidateGripsOnEdge(uint32_t edge);
    // Drops and queues what the records from the cursor to its end touch.
    void followChanges(ChangeCursor cursor);
    void onFaceChanged(uint32_t face);
    // old -> new typed indices; a value of another kind maps to -1, which drops the entry.
    void renumber(const std::map<TopoI, TopoI>& map);

    // Frees the crossings the cut searches keep, once the mesh changed since they were kept:
    // a refinement's searches leave about 50 MB at 40,000 faces with stars.
    void dropKeptCrossings();

    // Grip cuts. The searches append to out and answer true when they found none.
    bool findStarCuts(uint32_t vert, const ParamBox& support, GripSegHits& out);
    bool findCapCuts(uint32_t grip, GripSegHits& out, bool& flag);
    // Each updates first (the counts and cuts the grip's own kind only).
    bool hasStarCuts();
    int32_t starCutCount(uint32_t grip);
    GripSegHit getStarCut(uint32_t grip, uint32_t i);
    int32_t capCutCount(uint32_t grip);
    GripSegHit getCapCut(uint32_t grip, uint32_t i);

    // One line per problem; the cache is examined as it is, queues included.
    bool checkValid(std::ostream& out) const;

    // An estimate of the bytes held.
    std::size_t memoryUsage() const;

    // Trades everything held with other, a cache of the same surface: the owner puts back a
    // copy taken while the mesh was as it is now. Throws cxex for another surface's cache.
    void swapContents(StarCache& other);

    // Read access for the blending-function code, the checks and tests.
    Geometry* surface() const { return mSurface; }
    const ElementLists& starFaces() const { return mStarFaces; }
    const ElementLists& faceStars() const { return mFaceStars; }
    const std::set<uint32_t>& irregularStars() const { return mIrregularStars; }
    const std::vector<uint32_t>& pendingVerts() const { return mPendingVerts; }
    const IdSet& dirtyVerts() const { return mDirtyVerts; }
    const IdSet& dirtyFaces() const { return mDirtyFaces; }
    const Boundary& starSpokes() const { return *mStarSpokes; }
    const ElementList<StarIsoRecord>& starIsoData() const { return mStarIsoData; }
    const Boundary& capSpokes() const { return *mCapSpokes; }
    const ElementList<StarIsoRecord>& capIsoData() const { return mCapIsoData; }
    // Grips waiting for their star cuts, and for their cap cuts.
    const IdSet& pendingGrips() const { return mPendingGrips; }
    const IdSet& pendingCapGrips() const { return mPendingCapGrips; }
    // The longest function the spokes and caps were walked for (NaN before any walk).
    double walkedLength() const { return mWalkedLength; }
    const GripHitMap& gripStarSpokes() const { return mGripStarSpokes; }
    const GripHitMap& gripCapSpokes() const { return mGripCapSpokes; }
    const IdSet& flaggedGrips() const { return mFlaggedGrips; }
    const ElementLists& vertSpokesKey() const { return mVertSpokesKey; }
    const ElementLists& faceSpokesKey() const { return mFaceSpokesKey; }
    const ElementLists& vertCapsKey() const { return mVertCapsKey; }
    const ElementLists& faceCapsKey() const { return mFaceCapsKey; }

private:
    friend class StarCacheTestAccess;

    // Queues the face's vertices that have no entry: a rollback that puts a face back names
    // none of them, and those it makes stars again (a triangle's corners) would stay without.
    void queueFaceCorners(uint32_t face);
    // Drops the vertex's star entry, its mentions in the faces' lists and its irregular mark.
    void removeStarEntry(uint32_t vert);
    // Drops a vertex or face source's segments, marking it dirty.
    void dropSource(TopoI source);
    // Also queues the grips next to the dropped segments: their cuts may have come from them.
    void dropSourceSegments(ElementLists& keys, uint32_t source, Boundary& boundary,
                            ElementList<StarIsoRecord>& isoData);
    void invalidateGripsNear(const IsoSegment& segment);
    // The sources of the first hitCount hits of the boundary's last query.
    static void collectSources(Boundary& boundary, const ElementList<StarIsoRecord>& isoData,
                               int32_t hitCount, mini_vector<TopoI, 12>& sources);
    static void appendSegments(Boundary& boundary, ElementList<StarIsoRecord>& isoData,
                               ElementLists& vertKeys, ElementLists& faceKeys,
                               const Boundary& otherBoundary,
                               const ElementList<StarIsoRecord>& otherIsoData,
                               const ElementLists& otherVertKeys, const ElementLists& otherFaceKeys,
                               const std::map<std::string, int32_t>& options);
    // Stores the record at the lowest free slot and a segment for the step naming it, listed
    // under the source's key.
    static void recordSegment(Boundary& boundary, ElementList<StarIsoRecord>& isoData,
                              ElementLists& keys, const IsoSegment& step,
                              const StarIsoRecord& record);
    // Walks one spoke, then its two caps.
    void walkSpoke(TopoI source, int32_t spoke, double longest, double sideLength);
    // Finds and stores the grip's star cuts (caps false) or cap cuts and flag.
    void findGripCuts(uint32_t grip, bool caps);
    // Finds the cuts of every grip waiting for that kind, and empties its queue.
    void findPendingCuts(bool caps);
    // The common walk of findStarCuts (caps false) and findCapCuts.
    bool findCuts(uint32_t vert, const ParamBox& support, bool caps, GripSegHits& out,
                  bool& flag);

    Geometry* mSurface;
    ElementLists mStarFaces;
    ElementLists mFaceStars;
    std::vector<uint32_t> mScratchFaces;
    std::set<uint32_t> mIrregularStars;
    std::vector<uint32_t> mPendingVerts;
    IdSet mDirtyVerts;
    IdSet mDirtyFaces;
    // Owned; behind pointers so that this header does not pull in the boundary's.
    std::unique_ptr<Boundary> mStarSpokes;
    ElementList<StarIsoRecord> mStarIsoData;
    std::unique_ptr<Boundary> mCapSpokes;
    ElementList<StarIsoRecord> mCapIsoData;
    IdSet mPendingGrips;
    IdSet mPendingCapGrips;
    // Spokes reach as far as the longest function: walked for a shorter one, they would miss
    // the cuts of the longer ones, so a change of it walks every spoke again.
    double mWalkedLength;
    GripHitMap mGripStarSpokes;
    GripHitMap mGripCapSpokes;
    IdSet mFlaggedGrips;
    ElementLists mVertSpokesKey;
    ElementLists mFaceSpokesKey;
    ElementLists mVertCapsKey;
    ElementLists mFaceCapsKey;
};

} // namespace cx4
