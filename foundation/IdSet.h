// A set of element indices kept as a bitmap over unsigned 32-bit ids, with a std::set-like
// interface. Element lists keep their deleted slots in one; selections and per-type index
// sets of attached data use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace cx4 {

// Id n lives at bit n + 1 (unsigned 32-bit arithmetic), so -1 is an ordinary member that
// sorts first. -2 is never a member: searches and iterators answer it for "none".
class IdSet {
public:
    static constexpr uint32_t kNoMember = 0xFFFFFFFEu;

    // A plain (set, id) pair: insertions, erasures and growth never invalidate it, and
    // incrementing finds the next member above its id even when that id was erased.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint32_t*;
        using reference = uint32_t;

        iterator() = default;
        iterator(const IdSet* set, uint32_t id) : mSet(set), mId(id) {}

        uint32_t operator*() const { return mId; }
        iterator& operator++();
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator&, const iterator&) = default;

    private:
        const IdSet* mSet = nullptr;
        uint32_t mId = kNoMember;
    };
    using const_iterator = iterator;

    IdSet() = default;
    IdSet(const IdSet& other);
    IdSet(IdSet&& other) noexcept;
    IdSet& operator=(const IdSet& other);
    IdSet& operator=(IdSet&& other) noexcept;
    ~IdSet();
    void swap(IdSet& other) noexcept;

    int32_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    // Ids from 0 upward that fit without growing the word array (-1 without words).
    int64_t capacity() const { return static_cast<int64_t>(mWordCount) * 32 - 1; }
    uint64_t wordCount() const { return mWordCount; }

    bool contains(uint32_t id) const
    {
        const uint32_t bit = id + 1;
        return bit / 32 < mWordCount && (mWords[bit / 32] >> (bit % 32) & 1u) != 0;
    }
    // -2 for an empty set.
    uint32_t first() const { return mLowestBit - 1; }
    // -1 for an empty set, which is also a valid member: test empty() first.
    uint32_t last() const { return mHighestBit - 1; }
    uint32_t findAtOrAfter(uint32_t id) const { return nextMemberFromBit(id + 1); }
    // Also -2 when id lies above the largest member.
    uint32_t findAtOrBefore(uint32_t id) const;

    iterator begin() const { return {this, mLowestBit - 1}; }
    iterator end() const { return {this, kNoMember}; }
    iterator find(uint32_t id) const { return contains(id) ? iterator(this, id) : end(); }
    iterator lowerBound(uint32_t id) const { return {this, nextMemberFromBit(id + 1)}; }
    iterator upperBound(uint32_t id) const
    {
        // Nothing orders above -2; id + 2 would wrap round to the bottom.
        return {this, id == kNoMember ? kNoMember : nextMemberFromBit(id + 2)};
    }

    // Inserts (member true) or erases id. Answers whether id was a member before.
    bool set(uint32_t id, bool member);
    std::pair<iterator, bool> insert(uint32_t id);
    iterator insert(iterator hint, uint32_t id);
    bool erase(uint32_t id) { return set(id, false); }
    void erase(iterator position) { set(*position, false); }
    // Walks first's set from first up to last and erases each member met from this set.
    void erase(iterator first, iterator last);
    // Keeps the word array, so refilling the set does not reallocate.
    void clear();

    // Inserts n + offset for every member n of other (unsigned 32-bit addition).
    void insertShifted(const IdSet& other, uint32_t offset);
    // For each entry of a range of a std::map<TopoI, TopoI>, in map order: when the key's
    // index is a member, moves it to the value's index. The types are not looked at.
    template <typename MapIterator>
    void renumber(MapIterator first, MapIterator last);
    // Erases members from the top while the largest, as an unsigned number, is >= limit.
    void truncate(uint32_t limit);

    void reserveWords(uint64_t wordCount);
    // Shrinks the word array to the words up to the one just above the largest member.
    void compact();

private:
    uint32_t nextMemberFromBit(uint32_t bit) const;
    void growToHoldBit(uint32_t bit);
    void replaceWords(uint64_t wordCount);

    uint32_t mLowestBit = 0xFFFFFFFFu;
    uint32_t mHighestBit = 0;
    uint32_t* mWords = nullptr;
    uint64_t mWordCount = 0;
    int32_t mCount = 0;
};

template <typename MapIterator>
void IdSet::renumber(MapIterator first, MapIterator last)
{
    for (; first != last; ++first) {
        const uint32_t from = static_cast<uint32_t>(first->first.index);
        if (contains(from)) {
            set(from, false);
            set(static_cast<uint32_t>(first->second.index), true);
        }
    }
}

inline void swap(IdSet& a, IdSet& b) noexcept { a.swap(b); }

} // namespace cx4
