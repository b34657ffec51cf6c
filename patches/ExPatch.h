// The patch cache of a surface (extension type 100004): parameter grids of faces and Elems,
// the Bezier patches placed in their cells and the patches' coefficient pools. Filled through
// cx4::FnPatch, read through cx4::PatchHandle and cx4::PatchGridHandle; never written as text.
#pragma once

#include "foundation/ElementList.h"
#include "foundation/Fingerprint.h"
#include "foundation/IdSet.h"
#include "geometry/BezierPatchVariable.h"
#include "patches/PatchPool.h"
#include "surface/Extension.h"

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <vector>

namespace cx4 {

class ChangeCursor;

// Typed-index kind of a grid of the patch cache (patches use PATCH_INDEX_TYPE).
inline constexpr int32_t kGridIndexType = 15;

inline int32_t sOrderOf(int32_t packed) { return static_cast<int16_t>(packed & 0xFFFF); }
inline int32_t tOrderOf(int32_t packed) { return static_cast<int16_t>((packed >> 16) & 0xFFFF); }
inline int32_t packOrders(int32_t s, int32_t t)
{
    return static_cast<int32_t>((static_cast<uint32_t>(t) << 16) | (static_cast<uint32_t>(s) & 0xFFFFu));
}

struct PatchEntry {
    int32_t mOrders = 0;     // S order low 16 bits, T order high, each signed
    int32_t mValueCount = 0; // doubles per control value
    int32_t mGrid = -1;
    int32_t mCell = -1;      // lowest cell number holding the patch
    uint32_t mDataOffset = 0xFFFFFFFFu;
};

// The control doubles of one block in a pool of 32-bit words. Every other block of an odd
// size starts at an odd word, so the doubles are moved by byte copy, never read in place.
class PatchValues {
public:
    PatchValues() = default;
    explicit PatchValues(uint32_t* words) : mWords(words) {}
    bool valid() const { return mWords != nullptr; }
    double get(std::size_t k) const
    {
        double x;
        std::memcpy(&x, mWords + 2 * k, sizeof x);
        return x;
    }
    void set(std::size_t k, double x) const { std::memcpy(mWords + 2 * k, &x, sizeof x); }
    void read(double* out, std::size_t n, std::size_t first = 0) const
    {
        std::memcpy(out, mWords + 2 * first, n * sizeof(double));
    }
    void write(const double* in, std::size_t n, std::size_t first = 0) const
    {
        std::memcpy(mWords + 2 * first, in, n * sizeof(double));
    }
    uint32_t* words() const { return mWords; }

private:
    uint32_t* mWords = nullptr;
};

// A grid's knots (S then T) and, once the first cell is set, its cells, in one buffer that
// grows by half its capacity. Knots and cells are read by byte copy: the buffer is raw bytes.
class GridEntry {
public:
    GridEntry() = default;
    GridEntry(const GridEntry& other);
    GridEntry& operator=(const GridEntry& other);
    GridEntry(GridEntry&&) noexcept = default;
    GridEntry& operator=(GridEntry&&) noexcept = default;

    int32_t mSCount = -1; // S spans; -1: no S knot yet
    int32_t mTCount = -1;
    int32_t mParent = -1; // a face (face grid) or an Elem index
    // A face layout's print of what it was laid from (nurbs/FacePatchLayout); none otherwise.
    Print128 mPrint;
    // An Elem grid: a patch's orders were raised in place (a fresh copy of its Elems' pieces
    // would not be). A face layout: laid from such a grid, so it is held against its print
    // whenever it is set aside.
    bool mRaised = false;

    bool hasCells() const { return mCellsOffset >= 0; }
    std::size_t capacity() const { return mCapacity; }
    int32_t sKnotCount() const { return mSCount + 1; }
    int32_t tKnotCount() const { return mTCount + 1; }
    int64_t cellCount() const { return hasCells() ? int64_t{mSCount} * mTCount : 0; }

    // Knot i of the whole array: S knots, then T knots.
    double knot(int64_t i) const
    {
        double x;
        std::memcpy(&x, mBuffer.get() + i * 8, sizeof x);
        return x;
    }
    void setKnot(int64_t i, double x) { std::memcpy(mBuffer.get() + i * 8, &x, sizeof x); }
    double sKnot(int32_t i) const { return knot(i); }
    double tKnot(int32_t i) const { return knot(int64_t{mSCount} + 1 + i); }
    // -1 without a cell table; unchecked number otherwise.
    int32_t cell(int64_t n) const
    {
        int32_t c;
        std::memcpy(&c, mBuffer.get() + mCellsOffset + n * 4, sizeof c);
        return c;
    }
    void setCell(int64_t n, int32_t patch) { std::memcpy(mBuffer.get() + mCellsOffset + n * 4, &patch, sizeof patch); }
    int32_t cellAt(int32_t column, int32_t row) const
    {
        if (!hasCells() || column < 0 || row < 0 || column >= mSCount || row >= mTCount)
            return -1;
        return cell(column + int64_t{row} * mSCount);
    }

    // Bytes the knots take at the given counts.
    static std::size_t knotBytes(int32_t sCount, int32_t tCount)
    {
        return (static_cast<std::size_t>(int64_t{sCount} + tCount + 2)) * 8;
    }
    // Grows the buffer to at least need bytes (by half its capacity, 40 bytes at first).
    void reserve(std::size_t need);
    // Places an all-empty cell table behind the knots.
    void createCells();
    unsigned char* buffer() { return mBuffer.get(); }
    const unsigned char* buffer() const { return mBuffer.get(); }
    int64_t cellsOffset() const { return mCellsOffset; }
    void setCellsOffset(int64_t offset) { mCellsOffset = offset; }
    void release();

private:
    std::unique_ptr<unsigned char[]> mBuffer;
    std::size_t mCapacity = 0;
    int64_t mCellsOffset = -1; // byte offset of the cells in mBuffer; -1 while none
};

class ExPatch final : public Extension {
public:
    static constexpr int32_t kTypeId = 100004;
    using CombPatch = BezierPatchVariable<CombData>;

    explicit ExPatch(Geometry* owner);
    ExPatch(const ExPatch& other, Geometry* owner);
    ~ExPatch() override;

    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return true; }
    void readText(const std::string& keyword, std::istream& rest) override;
    void afterRead() override { mReadCursor = 0; }
    bool checkValid(std::ostream& report) const override;
    void onReplay(ChangeCursor& cursor) override;
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;
    bool refersTo(TopoI element) const override;
    TopoI indexEnd(int32_t indexType) const override;
    TopoI nextFreeIndex(TopoI after) const override;
    void compact() override;

    // Grids.
    int32_t newGrid();
    // Frees the buffer and erases the entry; cells, patches and parents are the caller's.
    void deleteGridEntry(int32_t grid);
    void setGridParent(int32_t grid, int32_t parent) { mGrids[static_cast<uint32_t>(grid)].mParent = parent; }
    // Links both ways; grid -1 unlinks the face, face -1 unlinks the grid.
    void setFaceGrid(int32_t face, int32_t grid);
    int32_t faceGrid(int32_t face) const;
    // Whether grid is its parent face's layout, linked or set aside (not merely its parent).
    bool isFaceGrid(int32_t grid) const;
    // A face layout set aside when the face's Elems were dropped: unlinked from the face but
    // kept, so that it comes back if the face's Elems come back the same (the update drops and
    // lays again far more Elems than it changes). Laying the face decides: see FacePatchLayout.
    void setAsideFaceGrid(int32_t grid);
    // The face's layout set aside; -1 when none.
    int32_t asideGrid(int32_t face) const;
    // Links the set-aside layout to its face again; unchecked when the update knows the face
    // kept its Elems (its print was not taken).
    void restoreFaceGrid(int32_t face, bool unchecked = false);
    // How many set-aside layouts came back so far, and how many of them unchecked (for tests
    // and benches).
    int64_t restoredFaceGrids() const { return mRestoredFaceGrids; }
    int64_t uncheckedFaceGrids() const { return mUncheckedFaceGrids; }
    // How many patches had their orders raised so far: a layout's print reads the orders of
    // the Elems' own patches, which laying another face may raise.
    int64_t elevations() const { return mElevations; }
    void countElevation() { ++mElevations; }
    // Deletes the face's set-aside layout, or every one.
    void dropAsideGrid(int32_t face);
    void dropAsideGrids();
    bool isGridLive(int32_t grid) const { return grid >= 0 && mGrids.isLive(static_cast<uint32_t>(grid)); }
    GridEntry& grid(int32_t index) { return mGrids[static_cast<uint32_t>(index)]; }
    const GridEntry& grid(int32_t index) const { return mGrids[static_cast<uint32_t>(index)]; }
    const ElementList<GridEntry>& grids() const { return mGrids; }
    const std::vector<int32_t>& faceGrids() const { return mFaceGrids; }

    // Patches.
    int32_t newPatch(int32_t orders, int32_t valueCount, int32_t wished);
    void deletePatch(int32_t patch);
    bool isPatchLive(int32_t patch) const { return patch >= 0 && mPatches.isLive(static_cast<uint32_t>(patch)); }
    PatchEntry& patch(int32_t index) { return mPatches[static_cast<uint32_t>(index)]; }
    const PatchEntry& patch(int32_t index) const { return mPatches[static_cast<uint32_t>(index)]; }
    const ElementList<PatchEntry>& patches() const { return mPatches; }
    int32_t patchOrders(int32_t index) const { return patch(index).mOrders; }
    // The patch's doubles; valid until a block of the same size is removed.
    PatchValues patchData(int32_t index);
    // Words of one control block of a patch of that entry: 2n + 1.
    static uint32_t blockWords(const PatchEntry& entry);
    PatchPool& pool(uint32_t k);
    const std::vector<PatchPool>& pools() const { return mPatchData; }

    // Combination patches, slot i for patch i.
    CombPatch& newCombPatch(int32_t patch);
    bool hasCombPatch(int32_t patch) const { return patch >= 0 && mCombPatches.isLive(static_cast<uint32_t>(patch)); }
    CombPatch& combPatch(int32_t patch) { return mCombPatches[static_cast<uint32_t>(patch)]; }
    void eraseCombPatch(int32_t patch);

    // Change follow-up and merging.
    void dropFaceGrids(int32_t face);
    void followChanges(ChangeCursor cursor);
    void renumberFaces(const std::map<TopoI, TopoI>& map);
    void mergeFrom(const ExPatch* other, const OffsetMap& options);
    void removeMerged(const OffsetMap& options);
    const IdSet& handledGrips() const { return mHandledGrips; }

    // Deletes a grid with the live patches of its cells, unlinking it from its face or
    // clearing its parent Elem's grid when that Elem names it.
    void deleteGridWithPatches(int32_t grid);

private:
    std::vector<PatchPool> mPatchData;
    ElementList<PatchEntry> mPatches;
    ElementList<GridEntry> mGrids;
    std::vector<int32_t> mFaceGrids;
    std::vector<int32_t> mAsideGrids; // by face, -1 for none
    int64_t mRestoredFaceGrids = 0;
    int64_t mUncheckedFaceGrids = 0;
    int64_t mElevations = 0;
    IdSet mHandledGrips;
    int32_t mReadCursor = 0;
    ElementList<CombPatch> mCombPatches;
};

} // namespace cx4
