// The blending-function extension of a surface (type id 100000): the cache of every grip's
// knot-vector shape and dependencies, the Elems that lay the functions on faces, the star
// cache, and the queues of grips to recompute. It holds no model data, follows every edit
// through the change log, and is drained lazily by the blending-function accessor.
#pragma once

#include "bfun/BFunCache.h"
#include "bfun/ElementStore.h"
#include "bfun/StarCache.h"
#include "foundation/IdSet.h"
#include "surface/Extension.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cx4 {

struct BFun;
class ChangeCursor;
class KnotVector;

class ExBFun final : public Extension {
public:
    static constexpr int32_t kTypeId = 100000;

    explicit ExBFun(Geometry* owner);
    // A copy for a new owner: caches, queues and the initialised flag.
    ExBFun(const ExBFun& other, Geometry* owner);
    ~ExBFun() override;

    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return true; }
    // Also settles the cache (initialises it, recomputes the longest function length).
    bool checkValid(std::ostream& report) const override;
    void onReplay(ChangeCursor& cursor) override;
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;
    // Live Elems (index type 8).
    bool refersTo(TopoI element) const override;

    // Empties everything and queues every live grip; once per extension.
    void initialize();
    bool isInitialized() const { return mInitialized; }
    void followChanges(ChangeCursor cursor);
    // old -> new typed indices. A key mapped to another kind (new index -1) drops what the
    // caches hold for it and queues the grips concerned; a key mapped to itself changes nothing.
    void renumber(const std::map<TopoI, TopoI>& map);
    // other: the appended surface's extension. Also stores "elem_offset0".."elem_offset8".
    void mergeAppended(ExBFun& other, std::map<std::string, int32_t>& options);
    void removeAppended(const std::map<std::string, int32_t>& options);
    bool elemExists(ElementIndex e) const { return mElemCache.exists(e); }
    double getMaxBFunLength() const { return mBFunCache.longest(); }

    BFunCache& bfunCache() { return mBFunCache; }
    const BFunCache& bfunCache() const { return mBFunCache; }
    ElementStore& elemCache() { return mElemCache; }
    const ElementStore& elemCache() const { return mElemCache; }
    StarCache& starCache() { return mStarCache; }
    const StarCache& starCache() const { return mStarCache; }
    std::vector<uint32_t>& invalidFunctions() { return mInvalidFunctions; }
    const std::vector<uint32_t>& invalidFunctions() const { return mInvalidFunctions; }
    // Invalid grips a refinement left underived while it holds their pieces; they count as
    // queued, and go back on the queue when it lets them go, the grips are renumbered or
    // appended, or the extension is copied.
    const IdSet& deferredFunctions() const { return mDeferredFunctions; }
    void deferFunction(uint32_t grip) { mDeferredFunctions.insert(grip); }
    void undeferFunction(uint32_t grip);
    void undeferAllFunctions();
    // The grips to refresh; reading it first queues again the grips without Elems when the
    // mesh changed since the last read.
    std::vector<uint32_t>& gripsNeedingRefresh()
    {
        if (mRetryGripsWithoutElems)
            requeueGripsWithoutElems();
        return mGripsNeedingRefresh;
    }

    // The last update that refused (its result) and the surface's change counter after it: a
    // refusal stands until the surface changes, so that the many queries of one conversion
    // do not run the same refused update again and again.
    struct Refusal {
        int32_t changeCounter = 0;
        int32_t result = 0;
    };
    Refusal& lastRefusal() { return mLastRefusal; }

    // What the update above keeps from one run to the next to skip work whose inputs did not
    // change. It is the update's to check; dropped when the caches are reset, renumbered,
    // merged or copied.
    struct UpdateMemo {
        virtual ~UpdateMemo() = default;
    };
    std::unique_ptr<UpdateMemo>& updateMemo() { return mUpdateMemo; }

private:
    // Both queues, invalid functions first.
    void queueGrip(uint32_t grip);
    // Both queues keep each grip once, at its first place, once the refresh queue has doubled
    // since the last pass. Every record queues the grips it touches again: a refused
    // refinement run and its rollback left 267,567 entries for 1,144 grips. Dead grips stay:
    // one that a rollback brings back is dead while its record is read.
    void dropRepeatsWhenDoubled();
    // Queues the grips with an Elem on a face round either end of the edge, their Elems
    // removed (their faces appended to faces).
    void requeueElemsRoundEdgeEnds(uint32_t edge, std::vector<uint32_t>& faces);
    // The faces of every star neighbourhood holding a face or edge that the records from the
    // cursor on change, ascending; besideStars: the star vertices whose neighbourhood only
    // shares a vertex with a changed face, ascending.
    std::vector<uint32_t> collectChangedStarRegions(ChangeCursor cursor, std::vector<uint32_t>& besideStars) const;
    // Queues every live grip that has no Elem.
    void requeueGripsWithoutElems();
    bool checkEntries(std::ostream& report);

    bool mInitialized = false;
    BFunCache mBFunCache;
    ElementStore mElemCache;
    StarCache mStarCache;
    std::vector<uint32_t> mInvalidFunctions;
    IdSet mDeferredFunctions;
    std::vector<uint32_t> mGripsNeedingRefresh;
    // Set by every mesh record: the scan for grips without Elems waits for the next read of
    // the queue, since one edit of the mesh may bring many records.
    bool mRetryGripsWithoutElems = false;
    std::size_t mQueueAfterRepeats = 0; // the refresh queue's length after the last pass
    Refusal mLastRefusal;
    std::unique_ptr<UpdateMemo> mUpdateMemo;
};

// The surface's blending-function extension, created (and the surface touched) when missing,
// and initialised.
ExBFun& requireBFunExtension(Geometry& surface);

// The grip's local knot intervals: the cached shape, or derived from the mesh and stored.
void getGripKnots(Geometry& surface, uint32_t grip, KnotVector& knots);

// The grip's blending function; result is left empty when the fill throws.
void getBFunByIndex(Geometry& surface, BFun& result, uint32_t grip);

} // namespace cx4
