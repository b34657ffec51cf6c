// An indexed max-heap over the rows of a sparse row system, keyed by the magnitude of each
// row's best entry (its first entry of largest magnitude). Constraint elimination takes its
// pivots from it and re-sorts a row in place whenever a pivot step changes it.
#pragma once

#include "foundation/SparseEntry.h"

#include <cstdint>
#include <vector>

namespace cx4 {
class SparseRowSystem;
}

namespace cx {

class IndexHeap {
public:
    using Rows = std::vector<std::vector<SparseEntry>>;

    // Where a row sits in the heap and which of its entries is best.
    struct Slot {
        int32_t heapPosition;
        int32_t bestEntry;
    };

    // The heap over the system's non-empty rows; the rows are referenced, not copied.
    void build(const cx4::SparseRowSystem& system);
    void build(const Rows& rows);

    // Restore the order at a heap position; true when the element moved. Equal keys never
    // change places.
    bool siftDown(uint32_t position);
    bool siftUp(uint32_t position);

    bool empty() const { return mHeap.empty(); }
    uint32_t size() const { return static_cast<uint32_t>(mHeap.size()); }
    uint32_t top() const { return mHeap.front(); }
    int32_t bestEntry(uint32_t row) const { return mSlots[row].bestEntry; }
    bool contains(uint32_t row) const;

    // Removes the top row.
    void pop();
    // Takes a row out of the heap, wherever it sits; nothing when it is not in it.
    void remove(uint32_t row);
    // After the row changed: its best entry is found again and the row moved to its place;
    // an empty row leaves the heap.
    void update(uint32_t row);

    // The magnitude of the best entry of a row.
    double key(uint32_t row) const;

private:
    void place(uint32_t position, uint32_t row);
    int32_t findBestEntry(uint32_t row) const;

    const Rows* mRows = nullptr;
    std::vector<uint32_t> mHeap;
    std::vector<Slot> mSlots;
};

} // namespace cx
