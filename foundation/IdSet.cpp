#include "foundation/IdSet.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cx4 {

IdSet::iterator& IdSet::iterator::operator++()
{
    // The end stays the end: id + 2 would wrap round to the first member.
    if (mId != kNoMember)
        mId = mSet->nextMemberFromBit(mId + 2);
    return *this;
}

IdSet::IdSet(const IdSet& other)
    : mLowestBit(other.mLowestBit), mHighestBit(other.mHighestBit), mWordCount(other.mWordCount),
      mCount(other.mCount)
{
    if (mWordCount != 0) {
        mWords = new uint32_t[mWordCount];
        std::memcpy(mWords, other.mWords, mWordCount * sizeof(uint32_t));
    }
}

IdSet::IdSet(IdSet&& other) noexcept { swap(other); }

IdSet& IdSet::operator=(const IdSet& other)
{
    if (this != &other) {
        IdSet copy(other);
        swap(copy);
    }
    return *this;
}

IdSet& IdSet::operator=(IdSet&& other) noexcept
{
    if (this != &other) {
        IdSet taken(std::move(other));
        swap(taken);
    }
    return *this;
}

IdSet::~IdSet() { delete[] mWords; }

void IdSet::swap(IdSet& other) noexcept
{
    std::swap(mLowestBit, other.mLowestBit);
    std::swap(mHighestBit, other.mHighestBit);
    std::swap(mWords, other.mWords);
    std::swap(mWordCount, other.mWordCount);
    std::swap(mCount, other.mCount);
}

uint32_t IdSet::nextMemberFromBit(uint32_t bit) const
{
    // An empty set may have no words at all, and its zero words give the scan no stop.
    if (mCount == 0 || bit > mHighestBit)
        return kNoMember;
    const uint32_t lastWord = mHighestBit / 32;
    uint32_t word = bit / 32;
    uint32_t bits = mWords[word] & (~0u << (bit % 32));
    while (bits == 0) {
        if (word == lastWord)
            return kNoMember;
        bits = mWords[++word];
    }
    const uint32_t found = word * 32 + static_cast<uint32_t>(std::countr_zero(bits));
    return found > mHighestBit ? kNoMember : found - 1;
}

uint32_t IdSet::findAtOrBefore(uint32_t id) const
{
    const uint32_t bit = id + 1;
    if (mCount == 0 || bit > mHighestBit)
        return kNoMember;
    const uint32_t firstWord = mLowestBit / 32;
    uint32_t word = bit / 32;
    const uint32_t dropAbove = 31 - bit % 32;
    uint32_t bits = mWords[word] << dropAbove >> dropAbove;
    while (bits == 0) {
        // Nothing below the word that holds the smallest member.
        if (word <= firstWord)
            return kNoMember;
        bits = mWords[--word];
    }
    return word * 32 + 31 - static_cast<uint32_t>(std::countl_zero(bits)) - 1;
}

void IdSet::replaceWords(uint64_t wordCount)
{
    // Fill the new array before freeing the old one, so a failed allocation changes nothing.
    uint32_t* words = new uint32_t[wordCount];
    const uint64_t kept = std::min(wordCount, mWordCount);
    if (kept != 0)
        std::memcpy(words, mWords, kept * sizeof(uint32_t));
    std::memset(words + kept, 0, (wordCount - kept) * sizeof(uint32_t));
    delete[] mWords;
    mWords = words;
    mWordCount = wordCount;
}

void IdSet::growToHoldBit(uint32_t bit)
{
    const uint64_t word = bit / 32;
    if (word < mWordCount)
        return;
    // Grow by half, but keep at least 14 spare words past the one needed.
    replaceWords(std::max(3 * mWordCount / 2, word + 15));
}

bool IdSet::set(uint32_t id, bool member)
{
    const uint32_t bit = id + 1;
    const uint32_t mask = 1u << (bit % 32);
    if (member) {
        // -2 is the answer for "none"; as a member it would also cost a 512 MiB array.
        if (id == kNoMember)
            return false;
        growToHoldBit(bit);
        uint32_t& word = mWords[bit / 32];
        if ((word & mask) != 0)
            return true;
        word |= mask;
        ++mCount;
        if (bit < mLowestBit)
            mLowestBit = bit;
        if (bit > mHighestBit)
            mHighestBit = bit;
        return false;
    }

    if (bit / 32 >= mWordCount)
        return false;
    uint32_t& word = mWords[bit / 32];
    const bool wasMember = (word & mask) != 0;
    if (wasMember) {
        --mCount;
        word &= ~mask;
    }
    if (bit == mLowestBit) {
        // Uses the old highest bound; an empty remainder leaves all bits set.
        const uint32_t next = findAtOrAfter(id);
        mLowestBit = next + 1 > mHighestBit ? 0xFFFFFFFFu : next + 1;
    }
    if (bit == mHighestBit) {
        const uint32_t previous = findAtOrBefore(id);
        mHighestBit = previous == kNoMember ? 0 : previous + 1;
    }
    return wasMember;
}

std::pair<IdSet::iterator, bool> IdSet::insert(uint32_t id)
{
    if (id == kNoMember)
        return {end(), false};
    const bool wasMember = set(id, true);
    return {iterator(this, id), !wasMember};
}

IdSet::iterator IdSet::insert(iterator, uint32_t id) { return insert(id).first; }

void IdSet::erase(iterator first, iterator last)
{
    // Stop at the end as well: a last that the walk never meets must not make it spin.
    while (first != last && *first != kNoMember) {
        set(*first, false);
        ++first;
    }
}

void IdSet::clear()
{
    // Every set bit lies between the lowest and highest member: a set whose words grew to a
    // whole mesh's ids while it holds a few (cleared at every patch made) clears only those.
    if (mCount != 0) {
        const uint32_t firstWord = mLowestBit / 32;
        std::memset(mWords + firstWord, 0, (mHighestBit / 32 - firstWord + 1) * sizeof(uint32_t));
    }
    mLowestBit = 0xFFFFFFFFu;
    mHighestBit = 0;
    mCount = 0;
}

void IdSet::insertShifted(const IdSet& other, uint32_t offset)
{
    if (&other == this) {
        // Walking the set while inserting into it could chase its own insertions forever.
        const IdSet copy(other);
        insertShifted(copy, offset);
        return;
    }
    for (uint32_t n = other.first(); n != kNoMember; n = *++iterator(&other, n))
        set(n + offset, true);
}

void IdSet::truncate(uint32_t limit)
{
    while (mCount != 0) {
        const uint32_t largest = mHighestBit - 1;
        if (largest < limit)
            break;
        set(largest, false);
    }
}

void IdSet::reserveWords(uint64_t wordCount)
{
    if (mWordCount < wordCount)
        replaceWords(wordCount);
}

void IdSet::compact()
{
    const uint64_t needed = (static_cast<uint64_t>(mHighestBit) + 33) / 32;
    if (needed < mWordCount)
        replaceWords(needed);
}

} // namespace cx4
