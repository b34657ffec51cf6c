// VARIANT, the typed value of late-bound calls, events and host properties, with its
// conversions, and ComVariant, the owner that clears it. Used by dispatch calls, event
// firing, the macro feature's results and every host call that passes values by VARIANT.
#pragma once

#include "platform/ComBstr.h"
#include "platform/HResult.h"
#include "platform/WinShimsTypes.h"

#include <cstdint>
#include <string_view>

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using SCODE = int32_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12; // only as the element type of an array
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_ARRAY = 0x2000; // combined with the element type: a SAFEARRAY
constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    WORD wReserved1 = 0;
    WORD wReserved2 = 0;
    WORD wReserved3 = 0;
    union {
        LONGLONG llVal = 0;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        SHORT iVal;
        USHORT uiVal;
        signed char cVal;
        BYTE bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
    };
};

namespace cxplat {

void variantInit(VARIANT* value);
// Frees what the value owns (string, reference, array) and leaves it VT_EMPTY.
// DISP_E_ARRAYISLOCKED (value unchanged) for a locked array, DISP_E_BADVARTYPE for a type
// this layer does not know.
HRESULT variantClear(VARIANT* value);
// A deep copy: strings and arrays are copied, references added. The destination is
// cleared first.
HRESULT variantCopy(VARIANT* destination, const VARIANT* source);
// Converts source to type vt into destination (which may be the source). Numbers convert
// among themselves with range checks (DISP_E_OVERFLOW; reals round half to even), to and
// from decimal text (DISP_E_TYPEMISMATCH when the text is no number); booleans are -1 and
// 0; VT_EMPTY gives 0, the empty text or false; objects convert between VT_DISPATCH and
// VT_UNKNOWN by query. The destination is unchanged on failure.
HRESULT variantChangeType(VARIANT* destination, const VARIANT* source, VARTYPE vt);

// Bytes of one element of type vt in an array; 0 for types that cannot be elements.
uint32_t variantElementSize(VARTYPE vt);

// Owns one VARIANT's contents and clears them when it goes. Numbers take the type of
// their C++ type: LONG (int32_t) gives VT_I4, while `long`, 64 bits here, gives VT_I8.
class ComVariant : public VARIANT {
public:
    ComVariant() = default;
    ComVariant(bool value);
    ComVariant(int16_t value);
    ComVariant(int32_t value);
    ComVariant(int64_t value);
    ComVariant(uint32_t value);
    ComVariant(double value);
    ComVariant(float value);
    ComVariant(std::wstring_view text);
    ComVariant(const wchar_t* text);
    ComVariant(const ComBstr& text);
    ComVariant(IDispatch* object); // adds a reference; null gives a null VT_DISPATCH
    ComVariant(IUnknown* object);
    ComVariant(const VARIANT& other);
    ComVariant(const ComVariant& other);
    ComVariant(ComVariant&& other) noexcept;
    ~ComVariant();
    ComVariant& operator=(const ComVariant& other);
    ComVariant& operator=(ComVariant&& other) noexcept;

    // Takes over the contents of a VARIANT (left VT_EMPTY) or of an array (the caller's
    // ownership passes to this value).
    static ComVariant adopt(VARIANT& value);
    static ComVariant adoptArray(SAFEARRAY* array);

    HRESULT clear() { return variantClear(this); }
    HRESULT copyTo(VARIANT* destination) const { return variantCopy(destination, this); }
    // Moves the contents into destination (cleared first); this value becomes VT_EMPTY.
    HRESULT detach(VARIANT* destination);
    HRESULT changeType(VARTYPE vt) { return variantChangeType(this, this, vt); }
    std::wstring_view text() const { return vt == VT_BSTR ? bstrView(bstrVal) : std::wstring_view(); }
};

} // namespace cxplat
