// GUIDs: the 128-bit ids of interfaces (IID), classes (CLSID), type libraries and AppIDs,
// with their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". Used by the COM
// layer, the registry entries of the add-in and the host's class lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;

constexpr GUID GUID_NULL{};

namespace cxplat {

namespace detail {

template <class Char>
constexpr int hexDigitValue(Char c)
{
    if (c >= Char('0') && c <= Char('9'))
        return int(c - Char('0'));
    if (c >= Char('a') && c <= Char('f'))
        return int(c - Char('a')) + 10;
    if (c >= Char('A') && c <= Char('F'))
        return int(c - Char('A')) + 10;
    return -1;
}

template <class Char>
constexpr std::optional<GUID> parseGuidText(std::basic_string_view<Char> text)
{
    if (text.size() == 38) {
        if (text.front() != Char('{') || text.back() != Char('}'))
            return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return std::nullopt;
    uint8_t bytes[16] = {};
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != Char('-'))
                return std::nullopt;
            ++at;
        }
        const int high = hexDigitValue(text[at]);
        const int low = hexDigitValue(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = uint8_t(high * 16 + low);
        at += 2;
    }
    GUID id;
    id.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    id.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    id.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = bytes[8 + i];
    return id;
}

} // namespace detail

// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces, hex digits of
// either case; anything else gives nothing.
constexpr std::optional<GUID> parseGuid(std::string_view text) { return detail::parseGuidText(text); }
constexpr std::optional<GUID> parseGuid(std::wstring_view text) { return detail::parseGuidText(text); }

// For ids written in the source: a malformed text fails to compile in a constant
// expression and throws std::invalid_argument otherwise.
constexpr GUID makeGuid(std::string_view text)
{
    const std::optional<GUID> id = parseGuid(text);
    if (!id)
        throw std::invalid_argument("malformed GUID text");
    return *id;
}

// The registry form: braces and upper-case hex digits.
std::wstring guidToString(const GUID& id);
std::string guidToNarrowString(const GUID& id);

} // namespace cxplat

std::ostream& operator<<(std::ostream& out, const GUID& id);
