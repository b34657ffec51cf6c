// BSTR, the length-prefixed wide string that crosses the host's interfaces, and ComBstr,
// the owner that frees it. wchar_t is 32 bits here: lengths count code points, byte lengths
// are four per character. Used by variants, dispatch calls and every host call with text.
#pragma once

#include "platform/WinShimsTypes.h"

#include <string>
#include <string_view>
#include <utility>

using OLECHAR = wchar_t;
using BSTR = OLECHAR*; // null is the empty string

namespace cxplat {

// A new BSTR holding the text; null when the text is too long to allocate.
BSTR sysAllocString(std::wstring_view text);
BSTR sysAllocString(const OLECHAR* text); // null text gives null
BSTR sysAllocStringLen(const OLECHAR* text, UINT length); // null text gives zeros
void sysFreeString(BSTR text); // null is fine
UINT sysStringLen(BSTR text); // 0 for null
UINT sysStringByteLen(BSTR text);
std::wstring_view bstrView(BSTR text);

// BSTRs allocated and not yet freed, process-wide; tests use it to find leaks.
long liveBstrCount();

// Owns one BSTR (or none, the empty text).
class ComBstr {
public:
    ComBstr() = default;
    ComBstr(std::wstring_view text) : mText(sysAllocString(text)) {}
    ComBstr(const OLECHAR* text) : mText(sysAllocString(text)) {}
    ComBstr(const ComBstr& other) : mText(other.copy()) {}
    ComBstr(ComBstr&& other) noexcept : mText(std::exchange(other.mText, nullptr)) {}
    ~ComBstr() { sysFreeString(mText); }
    ComBstr& operator=(const ComBstr& other)
    {
        ComBstr(other).swap(*this);
        return *this;
    }
    ComBstr& operator=(ComBstr&& other) noexcept
    {
        ComBstr(std::move(other)).swap(*this);
        return *this;
    }

    // Takes over a BSTR that the caller owns.
    static ComBstr adopt(BSTR text)
    {
        ComBstr result;
        result.mText = text;
        return result;
    }

    BSTR get() const { return mText; }
    // For out parameters: frees the current text and hands out the slot.
    BSTR* put()
    {
        sysFreeString(std::exchange(mText, nullptr));
        return &mText;
    }
    BSTR detach() { return std::exchange(mText, nullptr); }
    // A new BSTR with the same text, owned by the caller (null for the empty text).
    BSTR copy() const { return mText ? sysAllocStringLen(mText, length()) : nullptr; }

    UINT length() const { return sysStringLen(mText); }
    bool empty() const { return length() == 0; }
    std::wstring_view view() const { return bstrView(mText); }
    std::wstring str() const { return std::wstring(view()); }
    void swap(ComBstr& other) noexcept { std::swap(mText, other.mText); }

    friend bool operator==(const ComBstr& a, const ComBstr& b) { return a.view() == b.view(); }
    friend bool operator==(const ComBstr& a, std::wstring_view b) { return a.view() == b; }

private:
    BSTR mText = nullptr;
};

} // namespace cxplat
