/*
 * Allocates and frees wide strings whose byte length is stored just before the text, so callers
 * hold a pointer to the text while the heap block starts four bytes earlier. The allocators end in
 * sysAllocStringLen, which counts live strings up as sysFreeString counts them down.
 */
#include "platform/ComBstr.h"

#include <cstdlib>
#include <cstring>

namespace cxplat {

namespace {

long gLiveBstrs = 0;

// The byte length (excluding the terminating zero) sits in the four bytes before the text.
constexpr std::size_t kPrefix = sizeof(uint32_t);
// Keeps prefix, text and terminator together within 32 bits: with 4-byte characters the limit is
// 1073741821, for a block of 4294967292 bytes.
constexpr uint64_t kMaxLength = (0xFFFFFFFFull - kPrefix) / sizeof(OLECHAR) - 1;

uint32_t* prefixOf(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

} // namespace

BSTR sysAllocStringLen(const OLECHAR* text, UINT length)
{
    if (length > kMaxLength)
        return nullptr;
    const std::size_t bytes = std::size_t(length) * sizeof(OLECHAR);
    auto* block = static_cast<uint32_t*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    block[0] = uint32_t(bytes);
    BSTR result = reinterpret_cast<BSTR>(block + 1);
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    // The terminator is not counted in the prefix, so text with embedded zeros keeps its full
    // length.
    result[length] = 0;
    ++gLiveBstrs;
    return result;
}

BSTR sysAllocString(std::wstring_view text)
{
    // Checked before the cast to UINT, which would cut a larger size down to a wrong, short
    // length.
    if (text.size() > kMaxLength)
        return nullptr;
    return sysAllocStringLen(text.data(), UINT(text.size()));
}

BSTR sysAllocString(const OLECHAR* text)
{
    return text ? sysAllocString(std::wstring_view(text)) : nullptr;
}

void sysFreeString(BSTR text)
{
    if (!text)
        return;
    --gLiveBstrs;
    std::free(prefixOf(text));
}

UINT sysStringLen(BSTR text) { return text ? UINT(*prefixOf(text) / sizeof(OLECHAR)) : 0; }

UINT sysStringByteLen(BSTR text) { return text ? *prefixOf(text) : 0; }

std::wstring_view bstrView(BSTR text)
{
    return text ? std::wstring_view(text, sysStringLen(text)) : std::wstring_view();
}

long liveBstrCount() { return gLiveBstrs; }

} // namespace cxplat
