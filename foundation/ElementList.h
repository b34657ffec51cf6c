// A list of plain records addressed by stable indices: removed elements are marked deleted
// instead of closing the gap, and their slots are reused later. The surface's faces, edges,
// vertices and links, the grip points and the element stores of extensions live in these.
#pragma once

#include "foundation/Exception.h"
#include "foundation/IdSet.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string_view>
#include <vector>

namespace cx4 {

// A slot made without a value (a gap below a new element, or added by resize) holds T{}:
// record types carry their default item as member initialisers. Slots are plain copies; an
// erased slot keeps its record until a new element is created in it.
template <typename T>
class ElementList {
public:
    // Walks the live slots of a list. An iterator without a list stands at its end and
    // reads as the default item, as does one at or past the end of its list.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = T;

        Iterator() = default;
        // Moves to the first live index >= start, or to the size; a start at or past the
        // size is kept as it is.
        Iterator(const ElementList* list, uint32_t start) : mList(list), mIndex(start)
        {
            if (mList != nullptr)
                mIndex = mList->firstLiveFrom(start);
        }

        const ElementList* list() const { return mList; }
        uint32_t index() const { return mIndex; }
        bool atEnd() const { return mList == nullptr || mIndex == mList->size(); }

        T operator*() const
        {
            if (mList == nullptr || mIndex >= mList->size())
                return T{};
            return mList->mItems[mIndex];
        }
        Iterator& operator++()
        {
            if (mList != nullptr) {
                const uint64_t next = uint64_t{mIndex} + 1;
                mIndex = next > mList->size() ? static_cast<uint32_t>(mList->size())
                                              : mList->firstLiveFrom(static_cast<uint32_t>(next));
            }
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        const ElementList* mList = nullptr;
        uint32_t mIndex = 0;
    };

    ElementList() = default;

    // Slots, live and deleted.
    uint64_t size() const { return mItems.size(); }
    bool isLive(uint32_t index) const { return index < mItems.size() && !mDeleted.contains(index); }
    // Unchecked; readers that may hold a stale index test isLive first.
    T& operator[](uint32_t index) { return mItems[index]; }
    const T& operator[](uint32_t index) const { return mItems[index]; }
    const std::vector<T>& items() const { return mItems; }
    const IdSet& deleted() const { return mDeleted; }
    // Moves with every change, so readers that kept a generation can tell the list changed.
    int32_t generation() const { return mGeneration; }

    // Makes slot index live with value, reviving a deleted slot or growing the list with
    // deleted gap slots. A live slot is returned unchanged and value is not stored.
    T& createAt(uint32_t index, const T& value);
    // Marks a live slot deleted and drops the deleted slots that end up last.
    void erase(uint32_t index);
    // The first deleted slot above after (after -1: the lowest one), else max(size, after + 1).
    uint32_t nextFreeIndex(uint32_t after) const;
    // Appends another list's slots with their deletion marks; returns the offset by which
    // their indices move (the old size).
    uint32_t append(const ElementList& other);
    // Appends one default slot marked deleted and returns its index; the list then ends in a
    // deleted slot until an element is created there.
    uint32_t appendDeleted();
    // New slots are live default items; marks at n and above go.
    void resize(uint64_t n);
    // Keeps the slot array and the deletion set's words for reuse.
    void clear();
    // Room for n slots without moving the array; slots and generation stay as they are.
    void reserve(uint64_t n) { mItems.reserve(n); }
    // Gives back the room past the last slot (a list that shrank far keeps its written pages).
    void shrinkToFit() { mItems.shrink_to_fit(); }

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, static_cast<uint32_t>(mItems.size())); }
    Iterator iterateFrom(uint32_t start) const { return Iterator(this, start); }

    // Writes one line for each deletion mark at or past the end and for a deleted last slot;
    // true when there was none. name is the plural noun for the list's elements.
    static bool checkDeletedMarks(std::ostream& out, const ElementList& list,
                                  std::string_view name);

private:
    uint32_t firstLiveFrom(uint32_t start) const
    {
        while (start < mItems.size() && mDeleted.contains(start))
            ++start;
        return start;
    }
    // Wraps instead of overflowing in very long sessions; readers only compare for equality.
    void bumpGeneration() { mGeneration = static_cast<int32_t>(static_cast<uint32_t>(mGeneration) + 1); }

    std::vector<T> mItems;
    IdSet mDeleted;
    int32_t mGeneration = 1;
};

template <typename T>
T& ElementList<T>::createAt(uint32_t index, const T& value)
{
    // -1 names no element; a list reaching it would need 2^32 slots.
    if (index == 0xFFFFFFFFu)
        throw cxex("Cannot create an element at index -1", cxex::InvalidIndex);
    bumpGeneration();
    if (mDeleted.contains(index)) {
        mDeleted.erase(index);
        mItems[index] = value;
        return mItems[index];
    }
    if (index < mItems.size())
        return mItems[index];

    // value may be a slot of this list, which growing the array would move.
    const T stored = value;
    for (uint32_t gap = static_cast<uint32_t>(mItems.size()); gap < index; ++gap)
        mDeleted.insert(gap);
    mItems.resize(uint64_t{index} + 1);
    mItems[index] = stored;
    return mItems[index];
}

template <typename T>
void ElementList<T>::erase(uint32_t index)
{
    bumpGeneration();
    mDeleted.insert(index);
    while (!mItems.empty() && mDeleted.contains(static_cast<uint32_t>(mItems.size() - 1))) {
        mDeleted.erase(static_cast<uint32_t>(mItems.size() - 1));
        mItems.pop_back();
    }
}

template <typename T>
uint32_t ElementList<T>::nextFreeIndex(uint32_t after) const
{
    const uint32_t end = static_cast<uint32_t>(mItems.size());
    if (after == 0xFFFFFFFFu)
        return mDeleted.empty() ? end : mDeleted.first();
    const IdSet::iterator deletedAbove = mDeleted.upperBound(after);
    if (deletedAbove != mDeleted.end())
        return *deletedAbove;
    return end > after + 1 ? end : after + 1;
}

template <typename T>
uint32_t ElementList<T>::append(const ElementList& other)
{
    if (&other == this) {
        const ElementList copy(other);
        return append(copy);
    }
    const uint32_t offset = static_cast<uint32_t>(mItems.size());
    mItems.insert(mItems.end(), other.mItems.begin(), other.mItems.end());
    mDeleted.insertShifted(other.mDeleted, offset);
    bumpGeneration();
    return offset;
}

template <typename T>
uint32_t ElementList<T>::appendDeleted()
{
    bumpGeneration();
    const uint32_t index = static_cast<uint32_t>(mItems.size());
    mDeleted.insert(index);
    mItems.emplace_back();
    return index;
}

template <typename T>
void ElementList<T>::resize(uint64_t n)
{
    mItems.resize(n);
    if (n <= 0xFFFFFFFFu)
        mDeleted.erase(mDeleted.lowerBound(static_cast<uint32_t>(n)), mDeleted.end());
    bumpGeneration();
}

template <typename T>
void ElementList<T>::clear()
{
    if (!mItems.empty())
        bumpGeneration();
    mItems.clear();
    mDeleted.clear();
}

template <typename T>
bool ElementList<T>::checkDeletedMarks(std::ostream& out, const ElementList& list,
                                       std::string_view name)
{
    const uint64_t n = list.size();
    bool passed = true;
    for (const uint32_t i : list.mDeleted) {
        if (i >= n) {
            out << "In the list of " << name << ", item " << i
                << " is marked deleted, but the list size is only " << n << "." << std::endl;
            passed = false;
        }
        if (uint64_t{i} + 1 == n) {
            out << "In the list of " << name << ", the final item (" << i
                << ") is marked deleted. The list should be shrunk instead." << std::endl;
            passed = false;
        }
    }
    return passed;
}

} // namespace cx4
