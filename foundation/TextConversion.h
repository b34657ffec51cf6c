// Plain conversions between the kernel's wide and narrow texts. The logging channels narrow
// their console lines with toNarrowForOutput; the add-in and the message formatter use the
// byte-for-byte pair toNarrow / toWide. wchar_t holds one code point here.
#pragma once

#include <string>

namespace cx {

// The console form of a wide text: one trailing newline removed, every code point at or
// above 128 written as '?'. A null text gives the empty string.
std::string toNarrowForOutput(const wchar_t* text);

// Each wide character becomes its low 8 bits, without substitution.
std::string toNarrow(const std::wstring& text);

// Each byte becomes the wide character of the same unsigned value (0-255).
std::wstring toWide(const std::string& text);

} // namespace cx
