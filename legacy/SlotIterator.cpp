/*
 * Walks the live slots of a mesh by moving an index and a place in the ordered deleted set forward
 * together. Both constructors note the mesh's change counter and let place pick the first slot or
 * end the walk at once. Each advance compares the counter through resync before it moves. Once the
 * index reaches the slot count the iterator is done and does not start again.
 */
#include "legacy/SlotIterator.h"

namespace cx {

template <SlotKind Kind>
SlotIterator<Kind>::SlotIterator(Corvex& mesh, uint32_t start)
    : mMesh(&mesh)
    , mConstMesh(&mesh)
    , mStamp(mesh.changeCounter())
{
    place(start, false);
}

template <SlotKind Kind>
SlotIterator<Kind>::SlotIterator(const Corvex& mesh, uint32_t start)
    : mConstMesh(&mesh)
    , mStamp(mesh.changeCounter())
{
    place(start, true);
}

template <SlotKind Kind>
const std::set<uint32_t>& SlotIterator<Kind>::deleted() const
{
    if constexpr (Kind == SlotKind::Vertex)
        return mConstMesh->mDeletedVertices;
    else if constexpr (Kind == SlotKind::Edge)
        return mConstMesh->mDeletedEdges;
    else
        return mConstMesh->mDeletedFaces;
}

template <SlotKind Kind>
uint32_t SlotIterator<Kind>::slotCount() const
{
    if constexpr (Kind == SlotKind::Vertex)
        return mConstMesh->vertexCount();
    else if constexpr (Kind == SlotKind::Edge)
        return mConstMesh->edgeCount();
    else
        return mConstMesh->faceCount();
}

template <SlotKind Kind>
void SlotIterator<Kind>::skipDeleted()
{
    // With 3, 4 and 7 deleted and mCurrent at 3, the index moves to 5 and the cursor rests on 7.
    mCursor = deleted().lower_bound(mCurrent);
    while (mCursor != deleted().end() && *mCursor == mCurrent) {
        ++mCursor;
        ++mCurrent;
    }
}

template <SlotKind Kind>
void SlotIterator<Kind>::place(uint32_t start, bool fromConst)
{
    mCurrent = start;
    if (start >= slotCount()) {
        mDone = true;
        mValid = false;
        return;
    }
    if (start != 0 && !fromConst && deleted().count(start) != 0) {
        mDone = true;
        mValid = false;
        return;
    }
    skipDeleted();
    if (mCurrent >= slotCount()) {
        mDone = true;
        mValid = false;
    }
}

template <SlotKind Kind>
void SlotIterator<Kind>::resync()
{
    if (mConstMesh->changeCounter() == mStamp)
        return;
    mStamp = mConstMesh->changeCounter();
    // Erasing a set element invalidates iterators to it, so the cursor is looked up afresh before
    // advance reads it.
    skipDeleted();
}

template <SlotKind Kind>
void SlotIterator<Kind>::advance()
{
    if (mDone || !mValid)
        return;
    resync();
    ++mCurrent;
    while (mCursor != deleted().end() && *mCursor == mCurrent) {
        ++mCursor;
        ++mCurrent;
    }
    if (mCurrent >= slotCount()) {
        mDone = true;
        mValid = false;
    }
}

template <SlotKind Kind>
uint32_t SlotIterator<Kind>::current() const
{
    if (mValid)
        return mCurrent;
    return Kind == SlotKind::Vertex ? NO_VERTEX : Kind == SlotKind::Edge ? NO_EDGE : NO_FACE;
}

// The member definitions are in this source, so a further slot kind needs its own line here.
template class SlotIterator<SlotKind::Vertex>;
template class SlotIterator<SlotKind::Edge>;
template class SlotIterator<SlotKind::Face>;

} // namespace cx
