// The guarantee cache of a surface (type id 100007): per structural guarantee (manifold
// vertices, no n-gons, matching knots, ...) the elements that break it, kept up to date
// through the change log so that a query re-classifies only what edits touched. A cache:
// no model text. Asked through cx4::FnGuarantee.
#pragma once

#include "foundation/IdSet.h"
#include "surface/Extension.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// The guarantees, one bit each; a query names exactly one.
enum Guarantee : int32_t {
    kManifoldVerts = 1,
    kNoNGons = 2,
    kMatchingKnots = 4,
    kNoTPoints = 8,
    kNoCachedStars = 16,
    kNoCompoundGrips = 32,
    kNotDegenerate = 64,
    kNoNunurbsFaces = 128,
    kNoLPoints = 256,
    kValidStars = 512,
    kNoStarData = 1024,
    kBezierEndConditions = 2048,
};

class ExGuarantee final : public Extension {
public:
    static constexpr int32_t kTypeId = 100007;

    struct VertClass {
        bool manifold = true;
        bool tPoint = false;
        bool badBezierEnd = false;
    };

    explicit ExGuarantee(Geometry* owner) : Extension(owner) {}
    ExGuarantee(const ExGuarantee& other, Geometry* owner);

    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return true; }
    bool checkValid(std::ostream& report) const override;
    void onReplay(ChangeCursor& cursor) override;
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;

    // False for anything but a single guarantee bit.
    bool isGuaranteed(int32_t bit);

    // The first call marks every live element dirty.
    void initCaches();
    void refreshFaceCaches();
    void refreshVertCaches();
    void refreshEdgeCaches();
    void computeFaceFlags(int32_t face);
    VertClass classifyVertex(int32_t vert) const;
    bool checkBoundaryVertex(int32_t vert) const;
    void markFaceDirty(int32_t face);
    void markEdgeDirty(int32_t edge);
    void markVertDirty(int32_t vert);
    void followChanges(ChangeCursor cursor);

    bool mInitialized = false;
    IdSet mNonManifoldVerts;
    IdSet mNGonFaces;
    IdSet mKnotMismatchFaces;
    IdSet mTPointVerts;
    IdSet mZeroIntervalEdges;
    IdSet mNunurbsFaces;
    IdSet mLPointFaces;
    IdSet mBezierEndVerts;
    IdSet mDirtyFaces;
    IdSet mDirtyVerts;
    IdSet mDirtyEdges;

private:
    const CorvexSurface* mesh() const;
    void followAppend(ChangeCursor& cursor);
};

} // namespace cx4
