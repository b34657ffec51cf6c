// The control blocks of every patch of one block size, in pages that each hold a whole number
// of blocks. An update adds patches by the hundred thousand: a page added never moves the
// pages before it, and pages come zeroed from the allocator, so a block laid on words never
// written is not filled again (0 words are the doubles 0.0). Offsets run on across pages
// without gaps, as in one flat array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace cx4 {

class PatchPool {
public:
    PatchPool() = default;
    PatchPool(const PatchPool& other);
    PatchPool& operator=(const PatchPool& other);
    PatchPool(PatchPool&&) noexcept = default;
    PatchPool& operator=(PatchPool&&) noexcept = default;

    // Words per block; a pool takes its size once, before its first word.
    uint32_t blockWords() const { return mBlock; }
    void setBlockWords(uint32_t k);

    std::size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    // Bytes of the pages held.
    std::size_t capacityBytes() const { return mPages.size() * std::size_t{mPageWords} * sizeof(uint32_t); }

    uint32_t operator[](std::size_t i) const { return *at(i); }
    uint32_t& operator[](std::size_t i) { return *at(i); }
    // The word at offset i; a block that starts there lies whole in its page.
    uint32_t* at(std::size_t i) { return mPages[i / mPageWords].get() + i % mPageWords; }
    const uint32_t* at(std::size_t i) const { return mPages[i / mPageWords].get() + i % mPageWords; }

    // One zero block more; its offset.
    std::size_t addBlock();
    // Words appended at the end (whole blocks when read from a store or merged).
    void append(const uint32_t* words, std::size_t n);
    void append(const PatchPool& other);
    // Grows with words of fill, or drops words from the end.
    void resize(std::size_t n, uint32_t fill = 0);
    void clear() { resize(0); }
    // Frees the pages past the last word.
    void shrink();

private:
    struct FreeWords {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using Page = std::unique_ptr<uint32_t[], FreeWords>;

    // Room up to n words; pages past the old ones come zeroed.
    void reserve(std::size_t n);

    uint32_t mBlock = 0;
    uint32_t mPageWords = 0;
    std::size_t mSize = 0;
    // Words at and past this offset have not been written since their page was allocated.
    std::size_t mClean = 0;
    std::vector<Page> mPages;
};

} // namespace cx4
