/*
 * Stores 32-bit words in fixed-size zeroed pages, so that growth adds pages instead of moving old
 * words. A page holds a whole number of blocks, so a block added at a multiple of the block size
 * lies in one piece. mSize counts the words in use, and mClean marks the end of those that may
 * have been written; beyond it pages are still zero, which lets resize clear only what was used
 * before.
 */
#include "patches/PatchPool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cx4 {

namespace {

// About 256 KB a page: large enough that pages are few, small enough that a pool of a rare
// block size costs little.
constexpr uint32_t kPageWordsWished = 1u << 16;

} // namespace

PatchPool::PatchPool(const PatchPool& other) : mBlock(other.mBlock), mPageWords(other.mPageWords)
{
    reserve(other.mSize);
    for (std::size_t i = 0; i < other.mSize; i += mPageWords)
        std::memcpy(at(i), other.at(i), std::min<std::size_t>(mPageWords, other.mSize - i) * sizeof(uint32_t));
    mSize = other.mSize;
    mClean = mSize;
}

PatchPool& PatchPool::operator=(const PatchPool& other)
{
    if (this != &other) {
        // The copy is complete before this pool changes, so a failed allocation leaves the old
        // content in place.
        PatchPool copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void PatchPool::setBlockWords(uint32_t k)
{
    // The block size can be set once; later calls do nothing. For k = 100 a page gets 655 blocks,
    // 65500 words, and a block larger than the wished page gets a page of its own.
    if (mBlock != 0 || k == 0)
        return;
    mBlock = k;
    mPageWords = std::max<uint32_t>(1, kPageWordsWished / k) * k;
}

void PatchPool::reserve(std::size_t n)
{
    if (n == 0)
        return;
    if (mPageWords == 0)
        setBlockWords(1);
    while (mPages.size() * std::size_t{mPageWords} < n) {
        auto* words = static_cast<uint32_t*>(std::calloc(mPageWords, sizeof(uint32_t)));
        if (!words)
            throw std::bad_alloc();
        mPages.emplace_back(words);
    }
}

void PatchPool::resize(std::size_t n, uint32_t fill)
{
    if (n > mSize && fill != 0) {
        for (std::size_t i = mSize; i < n; ++i) {
            reserve(i + 1);
            *at(i) = fill;
        }
        // Shrinking lowers mSize but not mClean. After going from 100 words to 40, growth to 120
        // clears words 40 to 99 and leaves 100 to 119, still zero from calloc.
        mClean = std::max(mClean, n);
    } else if (n > mSize) {
        reserve(n);
        // Words written before and dropped since may hold anything; the rest are still zero.
        for (std::size_t i = mSize; i < std::min(n, mClean);) {
            const std::size_t run = std::min<std::size_t>(mPageWords - i % mPageWords, std::min(n, mClean) - i);
            std::memset(at(i), 0, run * sizeof(uint32_t));
            i += run;
        }
        mClean = std::max(mClean, n);
    }
    mSize = n;
}

std::size_t PatchPool::addBlock()
{
    const std::size_t offset = mSize;
    resize(mSize + mBlock, 0);
    return offset;
}

void PatchPool::append(const uint32_t* words, std::size_t n)
{
    std::size_t i = mSize;
    // Must precede the loop, since it may also set mPageWords on a pool that had no block size.
    resize(mSize + n, 0);
    for (std::size_t done = 0; done < n;) {
        const std::size_t run = std::min<std::size_t>(mPageWords - i % mPageWords, n - done);
        std::memcpy(at(i), words + done, run * sizeof(uint32_t));
        i += run;
        done += run;
    }
}

void PatchPool::append(const PatchPool& other)
{
    for (std::size_t i = 0; i < other.mSize;) {
        // Runs end at the source's page ends; the inner append splits them again at this pool's
        // own, as page sizes may differ.
        const std::size_t run = std::min<std::size_t>(other.mPageWords - i % other.mPageWords, other.mSize - i);
        append(other.at(i), run);
        i += run;
    }
}

void PatchPool::shrink()
{
    // Rounds up to whole pages: 70000 words in pages of 65536 keep two.
    const std::size_t keep = mPageWords == 0 ? 0 : (mSize + mPageWords - 1) / mPageWords;
    mPages.resize(std::min(mPages.size(), keep));
    mPages.shrink_to_fit();
    mClean = std::min(mClean, mPages.size() * std::size_t{mPageWords});
}

} // namespace cx4
