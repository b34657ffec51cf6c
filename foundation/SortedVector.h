// A flat heap array kept sorted by key: a set of distinct 32-bit ids, or a map of entries
// {key, value} with distinct keys (the terms of a combination). Face and grip sets and the
// sparse combinations use it; lookups bisect, insertions make one block move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cx4 {

template <typename Key, typename Mapped>
struct sorted_entry {
    Key key;
    Mapped value;
};

// sorted_vector<Key> is the set form; it orders keys as Key does (signed for int32).
// sorted_vector<Key, Mapped> is the map form; it orders keys as unsigned numbers, so a key
// with the top bit set sorts after all others. Every allocation holds at least 128 bytes.
template <typename Key, typename Mapped = void>
class sorted_vector {
public:
    static constexpr bool kIsSet = std::is_void_v<Mapped>;
    using entry_type = std::conditional_t<kIsSet, Key, sorted_entry<Key, Mapped>>;
    using iterator = entry_type*;
    using const_iterator = const entry_type*;

    static_assert(std::is_integral_v<Key> && sizeof(Key) == 4, "keys are 32-bit ids");
    static_assert(std::is_trivially_copyable_v<entry_type>, "entries move as raw bytes");

    // The smallest allocation: what fits in 128 bytes.
    static constexpr uint64_t kMinimumCapacity = 128 / sizeof(entry_type);

    struct insert_result {
        sorted_vector* container;
        uint64_t position;
        bool inserted;
    };

    sorted_vector() = default;
    sorted_vector(const sorted_vector& other);
    sorted_vector(sorted_vector&& other) noexcept;
    sorted_vector& operator=(const sorted_vector& other);
    sorted_vector& operator=(sorted_vector&& other) noexcept;
    ~sorted_vector() { release(); }

    uint64_t size() const { return mSize; }
    uint64_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    entry_type* data() { return mData; }
    const entry_type* data() const { return mData; }
    iterator begin() { return mData; }
    iterator end() { return mData + mSize; }
    const_iterator begin() const { return mData; }
    const_iterator end() const { return mData + mSize; }

    // Where key is, or where it would be inserted.
    uint64_t lowerBound(Key key) const;
    bool contains(Key key) const { return findPosition(key) != mSize; }
    const_iterator find(Key key) const { return mData + findPosition(key); }
    iterator find(Key key) { return mData + findPosition(key); }

    // Set form: inserts key at its sorted place unless present.
    insert_result insert(Key key)
        requires kIsSet
    {
        const uint64_t at = lowerBound(key);
        if (at < mSize && mData[at] == key)
            return {this, at, false};
        insertAt(at) = key;
        return {this, at, true};
    }
    // Set form: inserts each id of a range in the range's order, skipping those present.
    template <typename InputIterator>
    void insert(InputIterator first, InputIterator last)
        requires kIsSet
    {
        for (; first != last; ++first)
            insert(static_cast<Key>(*first));
    }
    // Map form: the value of key, inserting {key, zero value} when absent.
    template <typename M = Mapped>
    M& operator[](Key key)
        requires(!kIsSet)
    {
        const uint64_t at = lowerBound(key);
        if (at < mSize && mData[at].key == key)
            return mData[at].value;
        entry_type& entry = insertAt(at);
        entry.key = key;
        entry.value = Mapped{};
        return entry.value;
    }

    // Removes key and moves the entries above it down; false when absent.
    bool erase(Key key);
    // Keeps the allocation.
    void clear() { mSize = 0; }
    // Sets the size, growing the allocation first when needed. New entries are not
    // initialised: callers write them.
    void resize(uint64_t n);
    void reserve(uint64_t n);
    // Frees the array; size and capacity 0.
    void release();

private:
    static Key keyOf(const entry_type& entry)
    {
        if constexpr (kIsSet)
            return entry;
        else
            return entry.key;
    }
    static bool keyLess(Key a, Key b)
    {
        if constexpr (kIsSet)
            return a < b;
        else
            return static_cast<std::make_unsigned_t<Key>>(a) <
                   static_cast<std::make_unsigned_t<Key>>(b);
    }
    // The position of key, or mSize when absent.
    uint64_t findPosition(Key key) const
    {
        const uint64_t at = lowerBound(key);
        return at < mSize && keyOf(mData[at]) == key ? at : mSize;
    }
    // Opens a gap at position and returns the new entry there.
    entry_type& insertAt(uint64_t position);
    void reallocate(uint64_t capacity);

    entry_type* mData = nullptr;
    uint64_t mCapacity = 0;
    uint64_t mSize = 0;
};

template <typename Key, typename Mapped>
sorted_vector<Key, Mapped>::sorted_vector(const sorted_vector& other)
{
    if (other.mCapacity != 0) {
        mData = new entry_type[other.mCapacity];
        mCapacity = other.mCapacity;
        if (other.mSize != 0)
            std::memcpy(mData, other.mData, other.mSize * sizeof(entry_type));
        mSize = other.mSize;
    }
}

template <typename Key, typename Mapped>
sorted_vector<Key, Mapped>::sorted_vector(sorted_vector&& other) noexcept
    : mData(other.mData), mCapacity(other.mCapacity), mSize(other.mSize)
{
    other.mData = nullptr;
    other.mCapacity = 0;
    other.mSize = 0;
}

template <typename Key, typename Mapped>
sorted_vector<Key, Mapped>& sorted_vector<Key, Mapped>::operator=(const sorted_vector& other)
{
    if (this != &other) {
        resize(other.mSize);
        if (other.mSize != 0)
            std::memcpy(mData, other.mData, other.mSize * sizeof(entry_type));
    }
    return *this;
}

template <typename Key, typename Mapped>
sorted_vector<Key, Mapped>& sorted_vector<Key, Mapped>::operator=(sorted_vector&& other) noexcept
{
    if (this != &other) {
        release();
        mData = other.mData;
        mCapacity = other.mCapacity;
        mSize = other.mSize;
        other.mData = nullptr;
        other.mCapacity = 0;
        other.mSize = 0;
    }
    return *this;
}

template <typename Key, typename Mapped>
uint64_t sorted_vector<Key, Mapped>::lowerBound(Key key) const
{
    uint64_t lo = 0;
    uint64_t hi = mSize;
    while (lo != hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (keyLess(keyOf(mData[mid]), key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <typename Key, typename Mapped>
bool sorted_vector<Key, Mapped>::erase(Key key)
{
    const uint64_t at = findPosition(key);
    if (at == mSize)
        return false;
    std::memmove(mData + at, mData + at + 1, (mSize - at - 1) * sizeof(entry_type));
    --mSize;
    return true;
}

template <typename Key, typename Mapped>
auto sorted_vector<Key, Mapped>::insertAt(uint64_t position) -> entry_type&
{
    const uint64_t oldSize = mSize;
    resize(oldSize + 1);
    if (position < oldSize)
        std::memmove(mData + position + 1, mData + position,
                     (oldSize - position) * sizeof(entry_type));
    return mData[position];
}

template <typename Key, typename Mapped>
void sorted_vector<Key, Mapped>::reallocate(uint64_t capacity)
{
    // Fill the new array before freeing the old one, so a failed allocation changes nothing.
    entry_type* entries = new entry_type[capacity];
    if (mSize != 0)
        std::memcpy(entries, mData, mSize * sizeof(entry_type));
    delete[] mData;
    mData = entries;
    mCapacity = capacity;
}

template <typename Key, typename Mapped>
void sorted_vector<Key, Mapped>::resize(uint64_t n)
{
    if (n > mCapacity) {
        // Sets double, maps grow by half.
        const uint64_t grown = kIsSet ? 2 * mCapacity : 3 * mCapacity / 2;
        uint64_t capacity = grown > n ? grown : n;
        if (capacity < kMinimumCapacity)
            capacity = kMinimumCapacity;
        reallocate(capacity);
    }
    mSize = n;
}

template <typename Key, typename Mapped>
void sorted_vector<Key, Mapped>::reserve(uint64_t n)
{
    if (mCapacity >= n)
        return;
    const uint64_t grown = 3 * mCapacity / 2;
    uint64_t capacity = grown > n ? grown : n;
    if (capacity < kMinimumCapacity)
        capacity = kMinimumCapacity;
    reallocate(capacity);
}

template <typename Key, typename Mapped>
void sorted_vector<Key, Mapped>::release()
{
    delete[] mData;
    mData = nullptr;
    mSize = 0;
    mCapacity = 0;
}

} // namespace cx4
