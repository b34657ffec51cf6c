// Boundary segments drawn on a surface's control mesh: pieces of iso-parameter lines along one
// edge or inside one face, stored once and indexed by the element that carries them. The star
// cache keeps the spokes and caps of star vertices in two Boundaries; a star region is a
// BoundaryTrans, whose segments each carry the frame that places them in the region's plane.
#pragma once

#include "cx4/mini_vector"
#include "foundation/ElementList.h"
#include "foundation/IdSet.h"
#include "navigation/IndexFrame.h"
#include "navigation/IsoSegment.h"
#include "surface/Extension.h"
#include "surface/TopoI.h"

#include <cfloat>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <map>
#include <tuple>
#include <vector>

namespace cx4 {

class CorvexSurface;
class ParamBox;

// A segment is named by its combined index: edge segment i is 2i, face segment i is 2i + 1.
// Combined indices of live segments never move; a freed slot is reused by the next segment of
// its list, lowest slot first. Queries answer into the Boundary's own hit list, which holds
// the result of the last query only.
class Boundary {
public:
    static constexpr uint32_t kNoSeg = 0xFFFFFFFFu;
    static constexpr uint32_t kNoElement = 0xFFFFFFFFu;

    struct EdgeSeg {
        uint32_t edge = kNoElement;
        double lo = 0.0;
        double hi = 0.0;
        int32_t frame = -1; // a BoundaryTrans frame; kept, never read, by a plain Boundary

        friend bool operator==(const EdgeSeg&, const EdgeSeg&) = default;
    };
    struct FaceSeg {
        uint32_t face = kNoElement;
        int32_t kind = IsoSegment::kConstantT; // 1 constant S, 2 constant T
        double value = 0.0;
        double lo = 0.0;
        double hi = 0.0;
        int32_t frame = -1;

        friend bool operator==(const FaceSeg&, const FaceSeg&) = default;
    };

    struct SegHandle {
        uint32_t seg = kNoSeg;
        const Boundary* owner = nullptr;

        bool isNull() const { return owner == nullptr; }
        friend bool operator==(const SegHandle&, const SegHandle&) = default;
    };

    // Range hits (segsOnFace, segsOnEdge, segsMeetingBox, segsTouchingBox): [a0, a1] is a range
    // on the segment's element, a0 may exceed a1, b0 and b1 are unset. Crossing hits
    // (findCrossings): a0 on the segment, b0 on the query segment, a1 unset, b1 never read.
    // Unset values are +DBL_MAX.
    struct SegHit {
        uint32_t seg = kNoSeg;
        double a0 = DBL_MAX;
        double a1 = DBL_MAX;
        double b0 = DBL_MAX;
        double b1 = DBL_MAX;
    };

    // Visits the live segments in ascending combined index.
    class SegIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SegHandle;
        using difference_type = std::ptrdiff_t;
        using pointer = const SegHandle*;
        using reference = SegHandle;

        SegIterator() = default;
        SegIterator(const Boundary* owner, uint32_t seg);

        uint32_t index() const { return mSeg; }
        SegHandle operator*() const { return {mSeg, mOwner}; }
        SegIterator& operator++();
        SegIterator operator++(int);
        friend bool operator==(const SegIterator&, const SegIterator&) = default;

    private:
        void nextLiveSeg();

        const Boundary* mOwner = nullptr;
        uint32_t mSeg = 0;
    };

    explicit Boundary(const CorvexSurface* surface);
    // A copy tied to the given surface (a copy of the owner's surface, say).
    Boundary(const CorvexSurface* surface, const Boundary& other);
    virtual ~Boundary();
    Boundary(const Boundary&) = delete;
    Boundary& operator=(const Boundary&) = delete;

    // Empties both lists, both tables and the hits.
    virtual void clear();
    // seg must name a live segment.
    virtual void removeSeg(uint32_t seg);
    // Takes in the segments of another surface's Boundary after the surfaces were merged:
    // elements move by "edge_offset" and "face_offset"; edgeOffset and faceOffset get the
    // amounts by which the appended combined indices moved (see offsetSegIndex).
    virtual void appendFrom(const Boundary& other, const OffsetMap& options, uint32_t& edgeOffset,
                            uint32_t& faceOffset);
    // Takes a merge back: drops every segment on an edge or face at or above the offsets.
    virtual void truncateTo(const OffsetMap& options);
    // One line per inconsistency; true when there was none.
    virtual bool checkValid(std::ostream& out) const;

    // The null handle, storing nothing, for a segment without element.
    SegHandle addSeg(const IsoSegment& segment, int32_t frame = -1);
    // Moves the segments of each old edge (face) to its new one; an entry whose new element is
    // of another type, or -1, leaves the segments on element -1.
    void remapElements(const std::map<TopoI, TopoI>& oldToNew);

    bool segExists(uint32_t seg) const;
    uint32_t segIndexEnd() const;
    static uint32_t offsetSegIndex(uint32_t seg, uint32_t edgeOffset, uint32_t faceOffset)
    {
        return seg + ((seg & 1u) != 0 ? faceOffset : edgeOffset);
    }
    // A seg beyond its list gives the empty segment (frame -1; setting it does nothing).
    IsoSegment getIsoSeg(uint32_t seg) const;
    IsoSegment getIsoSeg(const SegHandle& handle) const { return getIsoSeg(handle.seg); }
    int32_t getSegFrame(uint32_t seg) const;
    int32_t getSegFrame(const SegHandle& handle) const { return getSegFrame(handle.seg); }
    void setSegFrame(uint32_t seg, int32_t frame);
    void setSegFrame(const SegHandle& handle, int32_t frame) { setSegFrame(handle.seg, frame); }

    // Queries. Each empties the hits first, except findCrossings, which appends to them; the
    // count is the number of hits afterwards.
    int32_t segsOnFace(uint32_t face);
    int32_t segsOnEdge(uint32_t edge);
    // The segments of the face that meet or touch the box (in the face's parameters): edge
    // segments of its sides with the part of the edge inside the box in the edge's own knot
    // parameter, and face segments running along a side of the box.
    int32_t segsMeetingBox(uint32_t face, const ParamBox& box);
    // As segsMeetingBox, face segments first, every overlap within the tolerance counting.
    int32_t segsTouchingBox(uint32_t face, const ParamBox& box);
    // Where the query (on an edge or in a face) crosses or touches the segments.
    void findCrossings(const IsoSegment& query);
    // The same into emptied hits. Kept per query until the segments or the surface change: the
    // cut searches of the grips along a line step over the same edges.
    int32_t countCrossings(const IsoSegment& query);
    // Frees the answers countCrossings keeps with their room, for a caller that knows the
    // surface changed since (the next count would only empty them, keeping the room).
    void dropKeptCrossings();

    const mini_vector<SegHit, 4>& hits() const { return mHits; }
    int32_t hitCount() const { return static_cast<int32_t>(mHits.size()); }
    SegHandle getHitHandle(int32_t hit) const { return {mHits[hit].seg, this}; }
    // a0 when first, else b0.
    double getHitParam(int32_t hit, bool first) const { return first ? mHits[hit].a0 : mHits[hit].b0; }
    // The hit's segment with the hit's range [a0, a1].
    IsoSegment getHitIsoSeg(int32_t hit) const;

    SegIterator begin() const { return {this, 0}; }
    SegIterator end() const { return {this, segIndexEnd()}; }

    const CorvexSurface* surface() const { return mSurface; }
    const ElementList<EdgeSeg>& edgeSegs() const { return mEdgeSegs; }
    const ElementList<FaceSeg>& faceSegs() const { return mFaceSegs; }
    const std::multimap<uint32_t, uint32_t>& edgeTable() const { return mEdgeTable; }
    const std::multimap<uint32_t, uint32_t>& faceTable() const { return mFaceTable; }

protected:
    ElementList<EdgeSeg> mEdgeSegs;
    ElementList<FaceSeg> mFaceSegs;
    std::multimap<uint32_t, uint32_t> mFaceTable; // face -> combined index, one per live segment
    std::multimap<uint32_t, uint32_t> mEdgeTable; // edge -> combined index
    mini_vector<SegHit, 4> mHits;
    const CorvexSurface* mSurface = nullptr;

private:
    // The faces and edges holding a segment, made on the first crossing search and kept with
    // the tables from then on: most steps of a cut search pass faces with none, and a bit
    // answers that where a table lookup walks a tree.
    void makeKeys();
    void noteKey(bool onFace, uint32_t key);
    void dropKeyIfGone(bool onFace, uint32_t key);
    IdSet mFaceKeys;
    IdSet mEdgeKeys;
    bool mKeysMade = false;
    // Moved by every change of the segments or the tables.
    uint64_t mEdits = 0;
    // countCrossings' answers by query, for the segments at mKeptEdits on the surface at its
    // change counter mKeptStamp and tolerance mKeptTolerance.
    // The cut searches of every grip keep hundreds of thousands of answers, and the edits of a
    // refinement drop them as often: an answer is one entry of a flat list, its hits lie end to
    // end in mKeptHits, and an open-addressed slot table finds it (no allocation per answer).
    // The table is only looked into, never walked, so its order reaches no result.
    using CrossingQuery = std::tuple<int32_t, int32_t, double, double, double, const CorvexSurface*>;
    struct KeptAnswer {
        CrossingQuery query;
        uint32_t first = 0; // in mKeptHits
        uint32_t count = 0;
    };
    // A crossing hit as kept: a1 and b1 of a crossing are always unset, so they are not stored.
    struct KeptHit {
        uint32_t seg = kNoSeg;
        double onSeg = DBL_MAX;
        double onQuery = DBL_MAX;
    };
    static uint64_t hashQuery(const CrossingQuery& q);
    // Empties the kept answers for a changed surface; lists left wide by a long search go.
    void forgetKeptCrossings();
    // The answer kept for the query, or null.
    const KeptAnswer* findKept(const CrossingQuery& q, uint64_t hash) const;
    void keepAnswer(const CrossingQuery& q, uint64_t hash);
    std::vector<KeptAnswer> mKeptAnswers;
    std::vector<KeptHit> mKeptHits;
    std::vector<uint32_t> mKeptSlots; // a power of two long; 0 empty, else answer index + 1
    uint64_t mKeptEdits = 0;
    int32_t mKeptStamp = 0;
    double mKeptTolerance = 0.0;
};

// A Boundary whose segments may each carry a frame placing their element's parameters in the
// plane of a star region.
class BoundaryTrans : public Boundary {
public:
    explicit BoundaryTrans(const CorvexSurface* surface);
    ~BoundaryTrans() override;

    void clear() override;
    void removeSeg(uint32_t seg) override;

    using Boundary::addSeg;
    // A frame with negative turns stores none (frame index -1). The frame is stored before the
    // segment, so a segment without element leaves it behind.
    SegHandle addSeg(const IsoSegment& segment, const IndexFrame& frame);
    // The invalid frame (turns -1) for a segment without one.
    IndexFrame getFrame(uint32_t seg) const;
    // The box in the region's plane spanned by the ends of hit i mapped through its segment's
    // frame; a segment without frame keeps its points.
    ParamBox getHitBox(int32_t hit) const;

    const ElementList<IndexFrame>& frames() const { return mFrames; }

protected:
    ElementList<IndexFrame> mFrames;
};

} // namespace cx4
