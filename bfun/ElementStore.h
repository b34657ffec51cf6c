// The Elems of one surface (mElemCache of the blending-function extension): nine typed lists
// addressed by tagged handles, chained per face and per grip, with the attribute look-ups,
// linking, removal, renumbering, packing, merging and the validity check. The blending-function
// builders, star regions, patches, NURBS conversion and exact insertion use it.
#pragma once

#include "bfun/ElementRecords.h"
#include "cx4/mini_vector"
#include "foundation/ElementList.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace cx4 {

class BFunCache;
class Geometry;

class ElementStore {
public:
    using Lists = std::tuple<ElementList<CellElem>, ElementList<ScaledCellElem>,
                             ElementList<BoxedCellElem>, ElementList<GridElem>,
                             ElementList<OriginElem>, ElementList<ScaledOriginElem>,
                             ElementList<BoxedOriginElem>, ElementList<EchoElem>,
                             ElementList<FullElem>>;
    using ElemOffsets = uint32_t[kElemListCount];

    explicit ElementStore(Geometry* surface);
    // A copy of other for a new owner surface: records, deletion marks, generations, heads.
    ElementStore(const ElementStore& other, Geometry* surface);
    ElementStore(const ElementStore&) = delete;
    ElementStore& operator=(const ElementStore&) = delete;

    Geometry* surface() const { return mSurface; }
    // Told before a grip's Elems change or go, with its number (kNoElem when chains may move
    // or go all at once), so that an update can copy them first; null tells nobody. A copy
    // of the store is told nothing.
    using ChangeWatch = void (*)(void* context, uint32_t grip);
    void setChangeWatch(ChangeWatch watch, void* context)
    {
        mWatch = watch;
        mWatchContext = context;
    }
    // The cache whose grip shapes stand in for Elems without a shape of their own. Without
    // one, the owner surface's blending-function extension is asked.
    void setGripShapes(const BFunCache* cache) { mGripShapes = cache; }

    // Lists and heads.
    template <uint32_t L>
    auto& list() { return std::get<L>(mLists); }
    template <uint32_t L>
    const auto& list() const { return std::get<L>(mLists); }
    const std::vector<uint32_t>& faceHeads() const { return mFaceGrips; }
    const std::vector<uint32_t>& gripHeads() const { return mGripFaces; }
    // Slots of list l, live and deleted.
    uint64_t listSize(uint32_t l) const;
    // Deleted slots of list l: new records take these before the list grows.
    uint64_t freeSlots(uint32_t l) const;
    int32_t listGeneration(uint32_t l) const;
    // The largest slot count of the nine lists.
    uint64_t maxListSize() const;
    // Room for at least `slots` slots in list l, so that a batch of known size is written
    // without the list growing through copies of itself.
    void reserve(uint32_t l, uint64_t slots);
    // The table's entry; -1 beyond its end.
    static uint32_t headLookup(const std::vector<uint32_t>& table, uint32_t index);
    static ElementIndex offsetHandle(ElementIndex e, const ElemOffsets& offsets)
    {
        return offsetElemIndex(e, offsets);
    }

    // A live Elem: not -1, slot below its list's size and not deleted.
    bool exists(ElementIndex e) const;
    // The four link words of a live Elem (the caller tests exists first).
    ElemLinks& links(ElementIndex e);
    const ElemLinks& links(ElementIndex e) const;
    // The record of a live Elem read as its kind's record type R.
    template <typename R>
    R& recordAs(ElementIndex e) { return static_cast<R&>(links(e)); }
    template <typename R>
    const R& recordAs(ElementIndex e) const { return static_cast<const R&>(links(e)); }

    // Attributes with their fall-backs and inheritance; a dead handle answers the defaults.
    uint32_t getGrip(ElementIndex e) const;
    ElementIndex getNextOnGrip(ElementIndex e) const;
    ElementIndex getNextOnFace(ElementIndex e) const;
    uint32_t getFace(ElementIndex e) const;
    uint32_t getShape(ElementIndex e) const;
    ElemOrigin getOrigin(ElementIndex e) const;
    uint32_t getGrid(ElementIndex e) const;
    bool hasGrid(ElementIndex e) const;
    ElemBox getBox(ElementIndex e) const;
    double getScale(ElementIndex e) const;
    bool inherits(ElementIndex e) const;
    ElementIndex getInheritedElem(ElementIndex e) const;
    // The Elem's own fields as a full record, defaults for what its kind lacks; an echo's
    // target becomes inherited and its face stays -1.
    FullElem expandElem(ElementIndex e) const;
    // The grip's cached shape; -1 when the grip has none.
    uint32_t getGripShape(uint32_t grip) const;

    // Setters write only kinds that hold the field.
    void setFace(ElementIndex e, uint32_t face);
    void setOrigin(ElementIndex e, const ElemOrigin& origin);
    void setShape(ElementIndex e, uint32_t shape);
    void setGrid(ElementIndex e, uint32_t grid);
    void setBox(ElementIndex e, const ElemBox& box);
    void setScale(ElementIndex e, double scale);
    void writeFull(ElementIndex e, const FullElem& full);

    // Chains. Each appends, in chain order; faces and grips beyond the heads add nothing.
    void collectChain(uint32_t face, std::vector<uint32_t>& grips) const;
    void collectFaces(uint32_t grip, std::vector<uint32_t>& faces) const;
    void collectFaces(uint32_t grip, mini_vector<uint32_t, 16>& faces) const;
    // The Elems of the face's chain whose grip is grip.
    void gatherElems(uint32_t grip, uint32_t face, mini_vector<uint32_t, 16>& out) const;

    // Structure.
    // A new full Elem at the head of the grip's and the face's chains.
    ElementIndex createElem(uint32_t grip, uint32_t face);
    // A new full Elem copied from record, linked after `after` on its face (-1: at the head)
    // and at the head of its grip's chain.
    ElementIndex addElemRecord(const FullElem& record, ElementIndex after);
    // The record (its links ignored) stored at once as the kind compaction would make of it, at
    // the head of its face's and grip's chains, followed on the face by an echo of it per
    // (grip, scale), in the order given: the records, chains and slots that compaction leaves
    // of the full Elem with its inheriting full Elems in that order behind it on the face.
    ElementIndex addCompactRecord(const FullElem& record, std::span<const std::pair<uint32_t, double>> echoes);
    void insertOnFace(ElementIndex e, uint32_t face, ElementIndex after);
    void pushOnGrip(ElementIndex e, uint32_t grip);
    void removeElem(ElementIndex e);
    // Erases the record only, without unlinking.
    void eraseRecord(ElementIndex e);
    // Drops a grip's Elems; an Elem whose next on the face takes its attributes from it is
    // handed over to that Elem's grip instead. Faces of erased Elems go to faces when given.
    void removeGripElems(uint32_t grip, std::vector<uint32_t>* faces);
    void removeElemsOfGrips(const std::vector<uint32_t>& grips, std::vector<uint32_t>* faces);
    // The grips with an Elem on the face are appended to grips, then dropped in that order.
    void removeFaceGripElems(uint32_t face, std::vector<uint32_t>& grips,
                             std::vector<uint32_t>* faces);
    // The old number's chain moves to the new one. -1 as the new number drops the chain
    // (the Elems of a grip; for a face, the Elems of every grip on it); a number mapped to
    // itself changes nothing.
    void renumberGrip(uint32_t from, uint32_t to);
    void renumberFace(uint32_t from, uint32_t to);
    void clear();
    // The origin that a stencil code gives on a shape's intervals.
    static ElemOrigin decodeOrigin(uint32_t code, uint32_t shape);

    // Maintenance.
    // Stored origins of full Elems that lie on their shape's stencil become codes.
    void encodeOrigins();
    // Every full Elem becomes the smallest kind that holds it; inheriting ones after it on
    // the face become echoes. The full list is empty afterwards.
    void compact();
    // Appends the table of an appended surface ("grip_offset", "face_offset" in options) and
    // stores the nine list offsets as "elem_offset0" .. "elem_offset8".
    void appendFrom(const ElementStore& other, std::map<std::string, int32_t>& options);
    // Drops the Elems of grips at or above "grip_offset" (0 when missing) and cuts the heads.
    void truncateTo(const std::map<std::string, int32_t>& options);
    static void readElemOffsets(const std::map<std::string, int32_t>& options,
                                ElemOffsets& offsets);
    bool checkValid(std::ostream& out) const;

    std::size_t memoryUsage() const;

private:
    friend class ElemIterator;

    // Elems in all lists: the bound of every chain walk.
    uint64_t elemBound() const;
    // Follows echo targets to the Elem that holds the attributes; -1 when the chain is
    // broken or too long.
    ElementIndex attributeSource(ElementIndex e) const;
    ElementIndex newSlot(uint32_t list) const;
    // The smallest kind holding m, linked at the head of its face's and grip's chains.
    ElementIndex placeCompacted(const FullElem& m);
    // An echo of target, linked on the face after `after` and at the head of the grip's chain.
    ElementIndex placeEcho(uint32_t grip, double scale, ElementIndex target, uint32_t face, ElementIndex after);
    template <typename R>
    ElementIndex createRecord(uint32_t list, const R& record);
    // Unlinks e from its face chain, repairing the neighbours and the head.
    void unlinkFromFace(ElementIndex e, uint32_t face);
    void dropFaceChain(uint32_t face);
    // Whether e, handed to grip with the follower's scale, would change its piece: its kind
    // reads shape and scale from its grip.
    bool needsOwnShape(ElementIndex e, uint32_t grip, double scale) const;
    // Replaces e and its follower n on the face by one full Elem of n's grip with e's piece
    // and n's scale, erasing both; returns it.
    ElementIndex widenForFollower(ElementIndex e, ElementIndex n);
    // Puts each (follower's grip, follower, keeper) keeper where its erased follower stood in
    // the follower grip's chain; sorts the list.
    void relinkHandedOver(std::vector<std::tuple<uint32_t, ElementIndex, ElementIndex>>& handed);

    void told(uint32_t grip) const
    {
        if (mWatch)
            mWatch(mWatchContext, grip);
    }

    Lists mLists;
    std::vector<uint32_t> mFaceGrips; // head Elem per face
    std::vector<uint32_t> mGripFaces; // head Elem per grip
    Geometry* mSurface;
    const BFunCache* mGripShapes = nullptr;
    ChangeWatch mWatch = nullptr;
    void* mWatchContext = nullptr;
};

// Visits the live Elems of list 0 in ascending slot order, then list 1, ..., list 8.
class ElemIterator {
public:
    explicit ElemIterator(const ElementStore& store);
    bool atEnd() const { return mList >= kElemListCount; }
    void advance();
    ElementIndex handle() const;
    uint32_t listNumber() const { return mList; }
    uint32_t slot() const { return mSlot; }
    const ElemLinks& record() const { return mStore->links(handle()); }
    FullElem expanded() const { return mStore->expandElem(handle()); }

private:
    void settle();

    const ElementStore* mStore;
    uint32_t mList = 0;
    uint32_t mSlot = 0;
};

} // namespace cx4
