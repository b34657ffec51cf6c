// The blending-function cache of a surface (mBFunCache of cx4::ExBFun): per grip the shape
// index of its local knot vector and the edges and faces it was derived from, threaded into
// one dependency list per edge and per face, so that an edit finds the grips it stales by a
// list walk. Knot inference fills it; the extension's change follower empties it.
#pragma once

#include "cx4/KnotVector"
#include "cx4/mini_vector"
#include "surface/TopoI.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace cx4 {

class ExBFun;
class Geometry;

// One link of an element's dependency list, kept in its grip's record list; sub-indices are
// positions in those lists.
struct BFunDependency {
    uint32_t index = 0xFFFFFFFFu; // the edge or face whose list this record is in
    uint32_t next = 0xFFFFFFFFu;  // grip of the next record; -1 at the end
    uint32_t prev = 0xFFFFFFFFu;  // grip of the previous record; -1 for the head
    int16_t sub_next = -1;
    int16_t sub_prev = -1;
};

struct BFunDepHead {
    uint32_t grip = 0xFFFFFFFFu;
    int16_t sub = -1;

    bool isEmpty() const { return grip == 0xFFFFFFFFu; }
    friend bool operator==(const BFunDepHead&, const BFunDepHead&) = default;
};

struct BFunCacheEntry {
    mini_vector<BFunDependency, 8> mDeps;
    uint32_t mShape = 0xFFFFFFFFu; // -1: no cached function
};

// The knot vector of a shape index of the process-wide shape table; null for an index it
// does not hold.
const KnotVector* bfunShapeKnots(uint32_t shape);

class BFunCache {
public:
    explicit BFunCache(Geometry* surface) : mSurface(surface) {}
    // A copy for another owner surface.
    BFunCache(const BFunCache& other, Geometry* surface);
    BFunCache(const BFunCache&) = delete;
    BFunCache& operator=(const BFunCache&) = delete;

    // The extension whose star cache hears of new shapes; without one the surface's own
    // blending-function extension (created when missing).
    void setOwner(ExBFun* owner) { mOwner = owner; }

    void reset();
    void addDependency(uint32_t grip, TopoI element);
    void linkDependency(uint32_t grip, uint32_t element, bool isFace);
    void setGripKnots(uint32_t grip, const KnotVector& knots);
    bool getGripKnots(uint32_t grip, KnotVector& out) const;
    void clearGrip(uint32_t grip);
    // Clears every grip of the list that starts at head and appends them, ascending.
    void invalidateList(BFunDepHead head, std::vector<uint32_t>& out);
    void invalidateEdge(uint32_t edge, std::vector<uint32_t>& out);
    void invalidateFace(uint32_t face, std::vector<uint32_t>& out);
    // An element's list moves to another number. -1 as the new number drops the list: its
    // grips are cleared and appended to dropped. A number moved onto itself changes nothing.
    void moveEdgeList(uint32_t from, uint32_t to, std::vector<uint32_t>* dropped = nullptr);
    void moveFaceList(uint32_t from, uint32_t to, std::vector<uint32_t>* dropped = nullptr);
    // A grip's records and shape move to another number; -1 clears the grip.
    void moveGrip(uint32_t from, uint32_t to);
    void recomputeLongest();
    bool checkValid(std::ostream& out);
    void appendFrom(const BFunCache& other, const std::map<std::string, int32_t>& options);
    // Older grips that depended on appended elements lose their shape and go to dropped.
    void truncateTo(const std::map<std::string, int32_t>& options,
                    std::vector<uint32_t>* dropped = nullptr);
    static double knotLength(const KnotVector& knots);
    // Drops the empty entries past the last grip with a shape or records, and the room past
    // them: a rolled back refinement leaves its grips' entries, read as none.
    void releaseUnusedRoom();

    // The grip's shape index; -1 when it has no entry or no shape.
    uint32_t shapeOf(uint32_t grip) const
    {
        return grip < mEntries.size() ? mEntries[grip].mShape : 0xFFFFFFFFu;
    }
    // The grips of an element's list in list order; nothing beyond the heads.
    void listGrips(TopoI element, std::vector<uint32_t>& out) const;

    const std::vector<BFunCacheEntry>& entries() const { return mEntries; }
    const std::vector<BFunDepHead>& edgeHeads() const { return mEdgeHeads; }
    const std::vector<BFunDepHead>& faceHeads() const { return mFaceHeads; }
    double longest() const { return mLongest; }
    std::size_t memoryUsage() const;

private:
    BFunDependency* recordAt(uint32_t grip, int16_t sub);
    // Records in all entries: the bound of every list walk.
    uint64_t recordBound() const;
    void moveList(std::vector<BFunDepHead>& heads, uint32_t from, uint32_t to,
                  std::vector<uint32_t>* dropped);
    // Grip slots of the surface's grip extension.
    uint32_t gripSlotCount() const;
    bool isLiveGrip(uint32_t grip) const;

    std::vector<BFunCacheEntry> mEntries;
    std::vector<BFunDepHead> mEdgeHeads;
    std::vector<BFunDepHead> mFaceHeads;
    double mLongest = 0.0;
    Geometry* mSurface;
    ExBFun* mOwner = nullptr;
};

} // namespace cx4
