/*
 * Each conversion works character by character with no encoding step. Text widened by toWide comes
 * back unchanged through toNarrow, while wide values above 255 lose their high bits.
 */
#include "foundation/TextConversion.h"

#include <cstdint>

namespace cx {

std::string toNarrowForOutput(const wchar_t* text)
{
    std::wstring wide = text ? text : L"";
    // Only one newline goes: a text ending in two keeps the first.
    if (!wide.empty() && wide.back() == L'\n')
        wide.pop_back();

    std::string narrow;
    narrow.reserve(wide.size());
    for (wchar_t c : wide) {
        // wchar_t is signed here: compare as unsigned so negative values become '?' too.
        const uint32_t code = static_cast<uint32_t>(c);
        narrow.push_back(code < 128 ? static_cast<char>(code) : '?');
    }
    return narrow;
}

std::string toNarrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFFu));
    return narrow;
}

std::wstring toWide(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

} // namespace cx
