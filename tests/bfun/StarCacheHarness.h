// What the star cache's tests stand on: stand-ins for the blending-function services it asks,
// an extension that feeds it the change log as the blending-function extension does, and a
// slot-free description of a cache for comparing two of them.
#pragma once

#include "bfun/StarCache.h"
#include "fixtures/StarCacheDescription.h"
#include "fixtures/VertexGrips.h"
#include "surface/Extension.h"

#include <cstdint>
#include <string>

namespace cx4 {
class CorvexSurface;
}

namespace cxtest {

// While alive: mLongest is `longest`, every grip's knot vector is `halfSpan` unit intervals
// each way from its anchor, the grips depending on an edge or face are those of the vertices within `rings` face
// rings of it, and refreshing pending grips does nothing. Restores what was installed.
class StarServicesStandIn {
public:
    explicit StarServicesStandIn(double longest = 4.0, int32_t rings = 6, int32_t halfSpan = 2);
    ~StarServicesStandIn();
    StarServicesStandIn(const StarServicesStandIn&) = delete;
    StarServicesStandIn& operator=(const StarServicesStandIn&) = delete;

    static double longest;
    static int32_t rings;
    static int32_t halfSpan;
    static int32_t dependencyCalls;

private:
    cx4::StarCacheServices mPrevious;
    double mLongest;
    int32_t mRings;
    int32_t mHalfSpan;
};

// Holds a star cache and follows the change log as the blending-function extension does: the
// cache follows the records first, then the grips depending on a changed element are queued,
// and renumbering records renumber the cache.
class StarCacheHost : public cx4::Extension {
public:
    static constexpr int32_t kTypeId = 90020;

    explicit StarCacheHost(cx4::Geometry* owner) : cx4::Extension(owner), cache(owner) {}

    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override { return static_cast<int64_t>(cache.memoryUsage()); }
    int64_t objectSize() const override { return sizeof(*this); }
    bool isCache() const override { return true; }
    void onReplay(cx4::ChangeCursor& cursor) override;
    void onChange(cx4::TopologyManip& manip, cx4::ChangeCursor& cursor) override;

    cx4::StarCache cache;

private:
    void follow(const cx4::ChangeCursor& start);
};

} // namespace cxtest
