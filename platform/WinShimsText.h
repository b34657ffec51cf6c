// Text conversions and comparisons that Windows does for the host's interfaces: wide text
// to and from UTF-8 (file names, the registry file, the ANSI code page, which is UTF-8
// here) and the case-blind name comparison of the registry, ProgIDs and dispatch names.
#pragma once

#include <string>
#include <string_view>

namespace cxplat {

// Code points that UTF-8 cannot carry (surrogates, values above 0x10FFFF) become U+FFFD.
std::string toUtf8(std::wstring_view text);
// Malformed sequences become U+FFFD, one per offending byte.
std::wstring fromUtf8(std::string_view text);
// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// MultiByteToWideChar and WideCharToMultiByte with the ANSI code page.
inline std::wstring ansiToWide(std::string_view text) { return fromUtf8(text); }
inline std::string wideToAnsi(std::wstring_view text) { return toUtf8(text); }

// Names compared as Windows compares registry keys, without regard to the case of ASCII
// letters (other characters compare by code point).
int compareIgnoringCase(std::wstring_view a, std::wstring_view b);
inline bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && compareIgnoringCase(a, b) == 0;
}

// An ordering for maps keyed by such names.
struct LessIgnoringCase {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const { return compareIgnoringCase(a, b) < 0; }
};

} // namespace cxplat
