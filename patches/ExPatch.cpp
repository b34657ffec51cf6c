/*
 * Stores the patch cache: patch entries, the pools with their coefficients, the grids whose cells
 * name patches, and the tables that tie grids to faces. Pools are sorted by block size and kept
 * without gaps, because the last block moves into the place of a deleted one. Each block therefore
 * ends with the number of its patch, through which the moved block's entry is found and corrected.
 * A face can have one linked grid and one set aside, and a grid's parent number has to agree with
 * these tables. Because a parent may also be an Elem, the parent number alone does not show that a
 * grid belongs to a face.
 */
#include "patches/ExPatch.h"

#include "foundation/Enums.h"
#include "surface/ChangeCursor.h"
#include "surface/ExtensionRegistry.h"

#include <algorithm>
#include <istream>
#include <limits>

namespace cx4 {

namespace {

Extension* createPatchCache(Geometry* owner) { return new ExPatch(owner); }

Extension* copyPatchCache(Geometry* newOwner, const Extension& source)
{
    return new ExPatch(static_cast<const ExPatch&>(source), newOwner);
}

// A cache: no keywords, so the model text never reaches readText.
const RegisterExtension registerPatchCache(ExPatch::kTypeId, &createPatchCache, &copyPatchCache, "");

template <typename T>
void trimDeletionWords(ElementList<T>& list)
{
    // ElementList keeps its own deletion set; copying the list rebuilds it at its size.
    ElementList<T> copy;
    copy = list;
    list = std::move(copy);
}

} // namespace

// Makes a deep copy, so each entry owns its buffer. The position of the cells is a byte offset and
// not a pointer, so it holds in the new buffer unchanged.
GridEntry::GridEntry(const GridEntry& other)
    : mSCount(other.mSCount), mTCount(other.mTCount), mParent(other.mParent), mPrint(other.mPrint), mRaised(other.mRaised),
      mCapacity(other.mBuffer ? other.mCapacity : 0), mCellsOffset(other.mCellsOffset)
{
    if (other.mBuffer) {
        mBuffer = std::make_unique<unsigned char[]>(mCapacity);
        std::memcpy(mBuffer.get(), other.mBuffer.get(), mCapacity);
    }
}

GridEntry& GridEntry::operator=(const GridEntry& other)
{
    if (this != &other) {
        // The copy is completed before this entry is touched, so a failed allocation leaves the
        // old contents in place.
        GridEntry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// A first request for 16 bytes allocates 40. From 40, a need of 41 grows the buffer to 60, while a
// need of 100 gives exactly 100. The old bytes keep their offsets, so knots and cells stay
// readable, but a pointer taken from buffer() before the growth no longer holds.
void GridEntry::reserve(std::size_t need)
{
    if (need <= mCapacity)
        return;
    std::size_t grown = mCapacity == 0 ? 40 : mCapacity + mCapacity / 2;
    grown = std::max(grown, need);
    auto fresh = std::make_unique<unsigned char[]>(grown);
    if (mBuffer)
        std::memcpy(fresh.get(), mBuffer.get(), mCapacity);
    mBuffer = std::move(fresh);
    mCapacity = grown;
}

// Both counts must be final here, since they fix where the cells start. A grid of 2 by 3 spans has
// 7 knots in 56 bytes, then 6 cells in 24 bytes, so 80 bytes are reserved and the offset is 56. A
// grid that already has cells keeps them.
void GridEntry::createCells()
{
    if (hasCells())
        return;
    const int64_t cells = int64_t{std::max(mSCount, 0)} * std::max(mTCount, 0);
    const std::size_t knots = knotBytes(mSCount, mTCount);
    reserve(knots + static_cast<std::size_t>(cells) * 4);
    // setCell addresses through this offset, so it is set before the loop and after the reserve.
    mCellsOffset = static_cast<int64_t>(knots);
    for (int64_t n = 0; n < cells; ++n)
        setCell(n, -1);
}

void GridEntry::release()
{
    mBuffer.reset();
    mCapacity = 0;
    mCellsOffset = -1;
}

ExPatch::ExPatch(Geometry* owner) : Extension(owner) {}

// The counters of restored layouts and raised orders are not taken over, so they start at 0 in the
// copy.
ExPatch::ExPatch(const ExPatch& other, Geometry* owner)
    : Extension(owner), mPatchData(other.mPatchData), mPatches(other.mPatches), mGrids(other.mGrids),
      mFaceGrids(other.mFaceGrids), mAsideGrids(other.mAsideGrids), mHandledGrips(other.mHandledGrips), mReadCursor(other.mReadCursor),
      mCombPatches(other.mCombPatches)
{
}

ExPatch::~ExPatch() = default;

int64_t ExPatch::memoryUsage() const
{
    int64_t bytes = objectSize();
    for (const auto& pool : mPatchData)
        bytes += static_cast<int64_t>(pool.capacityBytes() + sizeof(pool));
    bytes += static_cast<int64_t>(mPatches.size() * sizeof(PatchEntry));
    bytes += static_cast<int64_t>(mGrids.size() * sizeof(GridEntry));
    for (const GridEntry& g : mGrids.items())
        bytes += static_cast<int64_t>(g.capacity());
    bytes += static_cast<int64_t>((mFaceGrids.capacity() + mAsideGrids.capacity()) * sizeof(int32_t));
    for (const CombPatch& c : mCombPatches.items())
        bytes += static_cast<int64_t>(sizeof(CombPatch) + c.values().capacity() * sizeof(CombData));
    return bytes;
}

void ExPatch::readText(const std::string& keyword, std::istream& rest)
{
    if (keyword == makeKey("pb")) {
        rest >> std::ws;
        if (rest.eof())
            return;
        uint64_t k = 0;
        // A block holds whole doubles of two words each plus one closing word, so its size is odd.
        // An even size, zero included, is refused, and the upper limit bounds the allocation
        // below. A size of 9 reads four doubles and then the number of the patch that owns the
        // block.
        if (!(rest >> k) || k % 2 == 0 || k > (uint64_t{1} << 24))
            return;
        std::vector<uint32_t> block(static_cast<std::size_t>(k), 0);
        PatchValues values(block.data());
        for (uint64_t i = 0; i < (k - 1) / 2; ++i) {
            double x = 0.0;
            rest >> x;
            values.set(static_cast<std::size_t>(i), x);
        }
        uint32_t back = 0;
        rest >> back;
        block.back() = back;
        pool(static_cast<uint32_t>(k)).append(block.data(), block.size());
    } else if (keyword == makeKey("pr")) {
        rest >> std::ws;
        // Patch entries carry no number of their own: their place in the sequence is their index.
        // The cursor moves before the test for an empty line, so such a line uses up an index and
        // leaves that slot without a patch.
        const uint32_t at = static_cast<uint32_t>(mReadCursor++);
        if (rest.eof())
            return;
        int32_t s = 0, t = 0, cell = -1;
        int64_t offset = 0, grid = -1, valueCount = 0;
        rest >> s >> t >> offset >> grid >> cell >> valueCount;
        PatchEntry entry{packOrders(s, t), static_cast<int32_t>(valueCount), static_cast<int32_t>(grid),
                         cell, static_cast<uint32_t>(offset)};
        if (at != 0xFFFFFFFFu)
            mPatches.createAt(at, entry);
    }
}

// followChanges takes its cursor by value, so it works on a copy both here and in onChange.
void ExPatch::onReplay(ChangeCursor& cursor) { followChanges(cursor); }

void ExPatch::onChange(TopologyManip&, ChangeCursor& cursor) { followChanges(cursor); }

bool ExPatch::refersTo(TopoI element) const
{
    if (element.type == PATCH_INDEX_TYPE)
        return isPatchLive(element.index);
    if (element.type == kGridIndexType)
        return isGridLive(element.index);
    return false;
}

TopoI ExPatch::indexEnd(int32_t indexType) const
{
    if (indexType == PATCH_INDEX_TYPE)
        return {static_cast<int32_t>(mPatches.size()), PATCH_INDEX_TYPE};
    if (indexType == kGridIndexType)
        return {static_cast<int32_t>(mGrids.size()), kGridIndexType};
    return {0, indexType};
}

TopoI ExPatch::nextFreeIndex(TopoI after) const
{
    // An index of -1 turns into 0xFFFFFFFF, the same start value that newGrid and newPatch pass
    // when they have no wish for a slot.
    const uint32_t from = static_cast<uint32_t>(after.index);
    if (after.type == PATCH_INDEX_TYPE)
        return {static_cast<int32_t>(mPatches.nextFreeIndex(from)), PATCH_INDEX_TYPE};
    if (after.type == kGridIndexType)
        return {static_cast<int32_t>(mGrids.nextFreeIndex(from)), kGridIndexType};
    return {-1, after.type};
}

void ExPatch::compact()
{
    for (auto& pool : mPatchData)
        pool.shrink();
    mPatchData.shrink_to_fit();
    mFaceGrids.shrink_to_fit();
    mAsideGrids.shrink_to_fit();
    trimDeletionWords(mPatches);
    trimDeletionWords(mGrids);
    trimDeletionWords(mCombPatches);
}

int32_t ExPatch::newGrid()
{
    // Creating a grid or a patch empties the set that handledGrips() returns, so whoever needs the
    // set must read it before creating either.
    mHandledGrips.clear();
    const uint32_t index = mGrids.nextFreeIndex(0xFFFFFFFFu);
    mGrids.createAt(index, GridEntry{});
    return static_cast<int32_t>(index);
}

void ExPatch::deleteGridEntry(int32_t index)
{
    GridEntry& g = grid(index);
    g.release();
    // The whole entry is reset, so that no parent, counts or print of the old grid remain in the
    // slot.
    g = GridEntry{};
    mGrids.erase(static_cast<uint32_t>(index));
}

// Suppose grid 7 is linked to face 2 and grid 4 to face 5. Linking grid 7 to face 5 clears face 2,
// gives grid 7 the parent 5, sets the parent of grid 4 to -1 and enters 7 for face 5. Grid 4 is
// not deleted, so the caller has to deal with it. A grid number other than -1 must be live.
void ExPatch::setFaceGrid(int32_t face, int32_t gridIndex)
{
    if (gridIndex != -1) {
        GridEntry& g = grid(gridIndex);
        // The parent may be an Elem number that happens to equal a face number. The face's entry
        // is cleared only if it names this very grid, otherwise an unrelated face would lose its
        // layout.
        if (g.mParent != -1 && static_cast<std::size_t>(g.mParent) < mFaceGrids.size() &&
            mFaceGrids[static_cast<std::size_t>(g.mParent)] == gridIndex)
            mFaceGrids[static_cast<std::size_t>(g.mParent)] = -1;
        g.mParent = face;
    }
    if (face < 0)
        return;
    if (mFaceGrids.size() <= static_cast<std::size_t>(face))
        mFaceGrids.resize(static_cast<std::size_t>(face) + 1, -1);
    const int32_t old = mFaceGrids[static_cast<std::size_t>(face)];
    if (old != -1 && old != gridIndex && isGridLive(old))
        grid(old).mParent = -1;
    mFaceGrids[static_cast<std::size_t>(face)] = gridIndex;
}

int32_t ExPatch::faceGrid(int32_t face) const
{
    if (face < 0 || static_cast<std::size_t>(face) >= mFaceGrids.size())
        return -1;
    return mFaceGrids[static_cast<std::size_t>(face)];
}

bool ExPatch::isFaceGrid(int32_t gridIndex) const
{
    if (!isGridLive(gridIndex))
        return false;
    const int32_t parent = grid(gridIndex).mParent;
    // An Elem's grid can carry the same number as a face in mParent, so the grid counts as a face
    // grid only if one of the face's two table entries names it.
    return parent >= 0 && (faceGrid(parent) == gridIndex || asideGrid(parent) == gridIndex);
}

// Does nothing unless the grid is the one linked to its parent face. mParent keeps the face while
// the grid is set aside, and isFaceGrid relies on that.
void ExPatch::setAsideFaceGrid(int32_t gridIndex)
{
    if (!isGridLive(gridIndex))
        return;
    const int32_t face = grid(gridIndex).mParent;
    if (face < 0 || faceGrid(face) != gridIndex)
        return;
    // A face has room for one set-aside grid. The earlier one is deleted first, since overwriting
    // its entry would leave it live with no table naming it.
    dropAsideGrid(face);
    mFaceGrids[static_cast<std::size_t>(face)] = -1;
    if (mAsideGrids.size() <= static_cast<std::size_t>(face))
        mAsideGrids.resize(static_cast<std::size_t>(face) + 1, -1);
    mAsideGrids[static_cast<std::size_t>(face)] = gridIndex;
}

int32_t ExPatch::asideGrid(int32_t face) const
{
    if (face < 0 || static_cast<std::size_t>(face) >= mAsideGrids.size())
        return -1;
    return mAsideGrids[static_cast<std::size_t>(face)];
}

void ExPatch::restoreFaceGrid(int32_t face, bool unchecked)
{
    const int32_t g = asideGrid(face);
    if (g == -1)
        return;
    // The entry is cleared before linking, so the grid is never named by both tables. A layout
    // linked to the face at this point is unlinked by setFaceGrid but not deleted.
    mAsideGrids[static_cast<std::size_t>(face)] = -1;
    setFaceGrid(face, g);
    ++mRestoredFaceGrids;
    mUncheckedFaceGrids += unchecked ? 1 : 0;
}

void ExPatch::dropAsideGrid(int32_t face)
{
    const int32_t g = asideGrid(face);
    if (g == -1)
        return;
    mAsideGrids[static_cast<std::size_t>(face)] = -1;
    if (isGridLive(g)) {
        // The table entry and the parent are both cleared first, so deleting the grid finds no
        // face or Elem to unlink and the layout now linked to the face stays.
        grid(g).mParent = -1;
        deleteGridWithPatches(g);
    }
}

void ExPatch::dropAsideGrids()
{
    for (std::size_t f = 0; f < mAsideGrids.size(); ++f)
        dropAsideGrid(static_cast<int32_t>(f));
    mAsideGrids.clear();
}

// Orders 4 by 4 with one double per control value give n = 16 and 33 words; with three doubles n
// is 48 and the block has 97 words. Negative products count as 0, which leaves the closing word
// alone.
uint32_t ExPatch::blockWords(const PatchEntry& entry)
{
    const int64_t n = int64_t{sOrderOf(entry.mOrders)} * tOrderOf(entry.mOrders) * entry.mValueCount;
    return static_cast<uint32_t>(2 * std::max<int64_t>(n, 0) + 1);
}

// The block size is the index into mPatchData. Asking for a larger size than before may move the
// pools, so a reference from an earlier call must not be used after it.
PatchPool& ExPatch::pool(uint32_t k)
{
    if (mPatchData.size() <= k)
        mPatchData.resize(std::size_t{k} + 1);
    PatchPool& p = mPatchData[k];
    p.setBlockWords(k);
    return p;
}

// With wished -1 a free slot is chosen. A wished slot that is free is used as it is, and one that
// is taken starts the search for another free slot.
int32_t ExPatch::newPatch(int32_t orders, int32_t valueCount, int32_t wished)
{
    mHandledGrips.clear();
    PatchEntry entry{orders, valueCount, -1, -1, 0};
    const uint32_t k = blockWords(entry);
    uint32_t index;
    if (wished == -1)
        index = mPatches.nextFreeIndex(0xFFFFFFFFu);
    else if (isPatchLive(wished))
        index = mPatches.nextFreeIndex(static_cast<uint32_t>(wished));
    else
        index = static_cast<uint32_t>(wished);
    PatchPool& words = pool(k);
    const std::size_t offset = words.addBlock();
    entry.mDataOffset = static_cast<uint32_t>(offset);
    // The closing word names the owner, which deletePatch needs when it moves this block. For
    // 33-word blocks, the one at offset 66 has its owner in word 98.
    words[offset + k - 1] = index;
    mPatches.createAt(index, entry);
    return static_cast<int32_t>(index);
}

// Fills the gap with the pool's last block. With 33-word blocks in a pool of 99 words, deleting
// the one at 33 copies words 66 to 98 there, sets their owner's offset to 33 and cuts the pool to
// 66. Grid cells that name the deleted patch are not changed here.
void ExPatch::deletePatch(int32_t index)
{
    PatchEntry& entry = patch(index);
    // The size is taken while the orders are still in the entry, since they are set to 0 below.
    const uint32_t k = blockWords(entry);
    const uint32_t o = entry.mDataOffset;
    auto& words = pool(k);
    // False for the last block, which is simply cut off. The sum is formed in size_t so that a
    // large offset does not wrap at 32 bits where size_t is wider.
    if (std::size_t{o} + k < words.size()) {
        const std::size_t last = words.size() - k;
        const uint32_t owner = words[last + k - 1];
        std::memcpy(words.at(o), words.at(last), std::size_t{k} * sizeof(uint32_t));
        if (isPatchLive(static_cast<int32_t>(owner)))
            patch(static_cast<int32_t>(owner)).mDataOffset = o;
    }
    if (words.size() >= k)
        words.resize(words.size() - k);
    entry.mDataOffset = 0xFFFFFFFFu;
    entry.mOrders = 0;
    mPatches.erase(static_cast<uint32_t>(index));
    if (hasCombPatch(index))
        eraseCombPatch(index);
}

PatchValues ExPatch::patchData(int32_t index)
{
    const PatchEntry& entry = patch(index);
    return PatchValues(pool(blockWords(entry)).at(entry.mDataOffset));
}

// The orders come from the patch entry, so the patch must exist first. A combination already in
// the slot is replaced by an empty one rather than extended.
ExPatch::CombPatch& ExPatch::newCombPatch(int32_t index)
{
    const int32_t orders = patchOrders(index);
    const uint32_t slot = static_cast<uint32_t>(index);
    CombPatch fresh(sOrderOf(orders), tOrderOf(orders));
    if (mCombPatches.isLive(slot)) {
        mCombPatches[slot] = std::move(fresh);
        return mCombPatches[slot];
    }
    return mCombPatches.createAt(slot, fresh);
}

void ExPatch::eraseCombPatch(int32_t index)
{
    const uint32_t slot = static_cast<uint32_t>(index);
    mCombPatches[slot] = CombPatch{}; // frees its terms now, the slot may stay a while
    mCombPatches.erase(slot);
}

} // namespace cx4
