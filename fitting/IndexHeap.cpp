/*
 * Keeps a binary max-heap of row numbers beside a slot table that gives each row's heap position
 * and its cached best entry. Keys are read live from the caller's rows through that cached index,
 * so the rows must outlive the heap. After a row is changed, update or remove has to run for it
 * before other heap calls compare its key.
 */
#include "fitting/IndexHeap.h"

#include "fitting/SparseRowSystem.h"

#include <cmath>

namespace cx {

void IndexHeap::build(const cx4::SparseRowSystem& system)
{
    build(system.mRows);
}

void IndexHeap::build(const Rows& rows)
{
    mRows = &rows;
    mHeap.clear();
    // Empty rows keep position 0 too, so a slot counts only when the heap holds that same row
    // there, which contains checks.
    mSlots.assign(rows.size(), Slot{0, 0});
    for (uint32_t row = 0; row < rows.size(); ++row) {
        if (rows[row].empty())
            continue;
        mSlots[row] = Slot{static_cast<int32_t>(mHeap.size()), findBestEntry(row)};
        mHeap.push_back(row);
    }
    // Sifting starts at the last parent and ends at the root: with 5 rows, positions 1 and 0. The
    // signed counter lets the loop end below 0.
    if (mHeap.size() > 1)
        for (int64_t position = (static_cast<int64_t>(mHeap.size()) - 2) / 2; position >= 0; --position)
            siftDown(static_cast<uint32_t>(position));
}

double IndexHeap::key(uint32_t row) const
{
    return std::fabs((*mRows)[row][mSlots[row].bestEntry].value);
}

int32_t IndexHeap::findBestEntry(uint32_t row) const
{
    const std::vector<SparseEntry>& entries = (*mRows)[row];
    int32_t best = 0;
    // The strict comparison keeps the earliest of equal magnitudes: values -3, 3, 2 give entry 0.
    for (int32_t e = 1; e < static_cast<int32_t>(entries.size()); ++e)
        if (std::fabs(entries[e].value) > std::fabs(entries[best].value))
            best = e;
    return best;
}

void IndexHeap::place(uint32_t position, uint32_t row)
{
    mHeap[position] = row;
    mSlots[row].heapPosition = static_cast<int32_t>(position);
}

bool IndexHeap::siftDown(uint32_t position)
{
    const uint32_t row = mHeap[position];
    const double rowKey = key(row);
    const uint64_t count = mHeap.size();
    uint32_t hole = position;
    for (;;) {
        const uint64_t left = 2 * uint64_t{hole} + 1;
        if (left >= count)
            break;
        uint64_t child = left;
        if (left + 1 < count && key(mHeap[left + 1]) > key(mHeap[left]))
            child = left + 1;
        if (!(rowKey < key(mHeap[child])))
            break;
        place(hole, mHeap[child]);
        hole = static_cast<uint32_t>(child);
    }
    place(hole, row);
    return hole != position;
}

bool IndexHeap::siftUp(uint32_t position)
{
    const uint32_t row = mHeap[position];
    const double rowKey = key(row);
    uint32_t hole = position;
    while (hole > 0) {
        const uint32_t parent = (hole - 1) / 2;
        if (!(key(mHeap[parent]) < rowKey))
            break;
        place(hole, mHeap[parent]);
        hole = parent;
    }
    place(hole, row);
    return hole != position;
}

bool IndexHeap::contains(uint32_t row) const
{
    // Removal leaves the slot stale, so the position must be in range and lead back to the row.
    if (row >= mSlots.size())
        return false;
    const int32_t position = mSlots[row].heapPosition;
    return position >= 0 && static_cast<size_t>(position) < mHeap.size() && mHeap[position] == row;
}

void IndexHeap::pop()
{
    remove(top());
}

void IndexHeap::remove(uint32_t row)
{
    if (!contains(row))
        return;
    const uint32_t position = static_cast<uint32_t>(mSlots[row].heapPosition);
    const uint32_t last = mHeap.back();
    mHeap.pop_back();
    if (last == row)
        return;
    place(position, last);
    // The moved row comes from another branch: it may belong above the hole as well as below.
    if (!siftUp(position))
        siftDown(position);
}

void IndexHeap::update(uint32_t row)
{
    if (!contains(row))
        return;
    // This test comes before any key is read, since an empty row has no entry to index.
    if ((*mRows)[row].empty()) {
        remove(row);
        return;
    }
    mSlots[row].bestEntry = findBestEntry(row);
    const uint32_t position = static_cast<uint32_t>(mSlots[row].heapPosition);
    if (!siftUp(position))
        siftDown(position);
}

} // namespace cx
