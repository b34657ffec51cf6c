// Iterators over the live slots of one element kind of the older mesh, in ascending order:
// VertexIterator, EdgeIterator and FaceIterator. They keep a place in the ordered deleted set
// instead of testing every index, and find it again when the mesh's change counter moved.
#pragma once

#include "legacy/Corvex.h"
#include "legacy/Iterator.h"

#include <cstdint>
#include <set>

namespace cx {

enum class SlotKind { Vertex, Edge, Face };

template <SlotKind Kind>
class SlotIterator : public Iterator {
public:
    // Over a mutable mesh a deleted start other than 0 yields nothing; over a const mesh any
    // deleted start moves on to the next live slot.
    SlotIterator(Corvex& mesh, uint32_t start);
    SlotIterator(const Corvex& mesh, uint32_t start);

    bool done() const override { return mDone; }
    bool valid() const override { return mValid; }
    void advance() override;

    // The current index, or the kind's none value when not valid.
    uint32_t current() const;
    uint32_t operator*() const { return current(); }

private:
    const std::set<uint32_t>& deleted() const;
    uint32_t slotCount() const;
    // Moves mCurrent over a run of deleted indices, keeping mCursor on the first one above.
    void skipDeleted();
    void resync();
    void place(uint32_t start, bool fromConst);

    bool mDone = false;
    bool mValid = true;
    uint32_t mCurrent = 0;
    std::set<uint32_t>::const_iterator mCursor;
    Corvex* mMesh = nullptr; // null in the const form
    const Corvex* mConstMesh;
    int32_t mStamp;
};

using VertexIterator = SlotIterator<SlotKind::Vertex>;
using EdgeIterator = SlotIterator<SlotKind::Edge>;
using FaceIterator = SlotIterator<SlotKind::Face>;

extern template class SlotIterator<SlotKind::Vertex>;
extern template class SlotIterator<SlotKind::Edge>;
extern template class SlotIterator<SlotKind::Face>;

} // namespace cx
