/*
 * Manages what a VARIANT owns and converts it between types. Copying duplicates strings and arrays
 * and adds references, clearing gives them back, and ComVariant ties both to constructors,
 * assignment and destruction. Conversions to numbers pass through one intermediate Number, which
 * is then range-checked against the wanted type, while interface conversions query the object.
 * variantCopy and variantChangeType finish the new value in a temporary before they clear the
 * destination, so a failed conversion leaves the old value in place.
 */
#include "platform/ComVariant.h"

#include "platform/ComDispatch.h"
#include "platform/ComSafeArray.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace cxplat {

namespace {

bool isArray(VARTYPE vt) { return (vt & VT_ARRAY) != 0; }

// VT_VARIANT is absent on purpose of the type rules here: it is accepted as the element type of an
// array, not as a value by itself.
bool isKnownScalar(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2:
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_I8: case VT_UI8:
    case VT_R4: case VT_R8: case VT_BOOL: case VT_ERROR: case VT_BSTR:
    case VT_DISPATCH: case VT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

bool isKnown(VARTYPE vt)
{
    // An array type is VT_ARRAY plus an element type and no other flag. VT_ARRAY with VT_VARIANT
    // passes; VT_ARRAY with VT_EMPTY fails because that element has no size.
    if (isArray(vt))
        return (vt & ~(VT_ARRAY | VT_TYPEMASK)) == 0 && variantElementSize(vt & VT_TYPEMASK) != 0;
    return isKnownScalar(vt);
}

// A number on its way between two types: exact for every integer type, double for reals.
struct Number {
    // kind tells which of s, u and d holds the value; the other two stay zero.
    enum Kind { Signed, Unsigned, Real } kind = Signed;
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0;
};

// VT_EMPTY counts as a number, zero. VT_NULL and VT_ERROR do not, so they cannot be turned into
// numbers or text.
bool isNumeric(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL:
        return true;
    default:
        return false;
    }
}

Number signedNumber(int64_t value) { return {Number::Signed, value, 0, 0}; }
Number unsignedNumber(uint64_t value) { return {Number::Unsigned, 0, value, 0}; }
Number realNumber(double value) { return {Number::Real, 0, 0, value}; }

Number numberOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I1: return signedNumber(v.cVal);
    case VT_UI1: return unsignedNumber(v.bVal);
    case VT_I2: return signedNumber(v.iVal);
    case VT_UI2: return unsignedNumber(v.uiVal);
    case VT_I4: return signedNumber(v.lVal);
    case VT_INT: return signedNumber(v.intVal);
    case VT_UI4: return unsignedNumber(v.ulVal);
    case VT_UINT: return unsignedNumber(v.uintVal);
    case VT_I8: return signedNumber(v.llVal);
    case VT_UI8: return unsignedNumber(v.ullVal);
    case VT_R4: return realNumber(v.fltVal);
    case VT_R8: return realNumber(v.dblVal);
    // Any non-zero boolVal becomes -1, so a true value converted to text reads "-1".
    case VT_BOOL: return signedNumber(v.boolVal ? -1 : 0);
    default: return signedNumber(0); // VT_EMPTY
    }
}

// Decimal text, surrounded by blanks at most; "True" and "False" as booleans.
HRESULT parseNumber(std::wstring_view text, Number& out)
{
    std::string narrow;
    for (wchar_t c : text) {
        // The check comes before the narrowing cast, which could otherwise turn a foreign
        // character into a digit.
        if (c < 0 || c > 0x7F)
            return DISP_E_TYPEMISMATCH;
        narrow.push_back(char(c));
    }
    const auto first = narrow.find_first_not_of(" \t\r\n");
    // Blank text is a mismatch, not zero, unlike VT_EMPTY.
    if (first == std::string::npos)
        return DISP_E_TYPEMISMATCH;
    const auto last = narrow.find_last_not_of(" \t\r\n");
    std::string_view body(narrow.data() + first, last - first + 1);
    // Only the text is lowered, so word has to be given in lower case.
    auto equalsNoCase = [&](std::string_view word) {
        if (body.size() != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(body[i])) != word[i])
                return false;
        return true;
    };
    if (equalsNoCase("true")) {
        out = signedNumber(-1);
        return S_OK;
    }
    if (equalsNoCase("false")) {
        out = signedNumber(0);
        return S_OK;
    }
    const char* begin = body.data();
    const char* end = begin + body.size();
    if (*begin == '+')
        ++begin;
    // Three attempts go from exact to approximate: 9223372036854775807 parses as signed,
    // 9223372036854775808 only as unsigned, and 1.5 only as a double. Trying double first would
    // round large integers. Each attempt must consume the whole text, so "12abc" fails all three.
    int64_t s = 0;
    auto r = std::from_chars(begin, end, s);
    if (r.ec == std::errc() && r.ptr == end) {
        out = signedNumber(s);
        return S_OK;
    }
    uint64_t u = 0;
    r = std::from_chars(begin, end, u);
    if (r.ec == std::errc() && r.ptr == end) {
        out = unsignedNumber(u);
        return S_OK;
    }
    double d = 0;
    r = std::from_chars(begin, end, d);
    if (r.ec == std::errc() && r.ptr == end) {
        out = realNumber(d);
        return S_OK;
    }
    // r comes from the double attempt: "1e999" is out of range and reports overflow, while "abc"
    // is a mismatch.
    return r.ec == std::errc::result_out_of_range ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
}

std::wstring numberText(const Number& n)
{
    // The buffer is ample: a 64-bit integer needs at most 20 characters and the shortest form of a
    // double that reads back unchanged at most 24.
    char buffer[64];
    std::to_chars_result r;
    switch (n.kind) {
    case Number::Signed: r = std::to_chars(buffer, buffer + sizeof buffer, n.s); break;
    case Number::Unsigned: r = std::to_chars(buffer, buffer + sizeof buffer, n.u); break;
    default: r = std::to_chars(buffer, buffer + sizeof buffer, n.d); break;
    }
    return std::wstring(buffer, r.ptr);
}

// The number as an integer in [low, high], reals rounded half to even.
HRESULT toInteger(const Number& n, int64_t low, uint64_t high, int64_t& s, uint64_t& u)
{
    // On success s and u hold the same 64 bits, so the caller can take either one for its target
    // type. On failure both keep their old values.
    switch (n.kind) {
    case Number::Signed:
        // The sign is tested before the cast, because -1 as uint64_t would exceed any smaller high
        // and be refused even where low allows it.
        if (n.s < low || (n.s >= 0 && uint64_t(n.s) > high))
            return DISP_E_OVERFLOW;
        s = n.s;
        u = uint64_t(n.s);
        return S_OK;
    case Number::Unsigned:
        // low needs no test: every caller passes zero or a negative bound.
        if (n.u > high)
            return DISP_E_OVERFLOW;
        s = int64_t(n.u);
        u = n.u;
        return S_OK;
    default: {
        // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding precedes the range
        // test, so 127.5 becomes 128 and overflows VT_I1.
        const double r = std::nearbyint(n.d);
        // double(UINT64_MAX) rounds up to 2 to the power 64, so comparing with high alone would
        // let that value through to a cast it does not fit. The explicit bound stops it, and
        // isfinite stops NaN and infinities.
        if (!std::isfinite(r) || r < double(low) || r >= 18446744073709551616.0 || r > double(high))
            return DISP_E_OVERFLOW;
        if (r < 0) {
            if (r < -9223372036854775808.0)
                return DISP_E_OVERFLOW;
            s = int64_t(r);
            u = uint64_t(s);
        } else {
            u = uint64_t(r);
            // Needed for VT_I8: double(INT64_MAX) rounds up to 9223372036854775808, so that value
            // passes the comparison above and is caught only by this exact one.
            if (u > high)
                return DISP_E_OVERFLOW;
            s = int64_t(u);
        }
        return S_OK;
    }
    }
}

double toReal(const Number& n)
{
    switch (n.kind) {
    // Integers beyond 2 to the power 53 may round: 9007199254740993 becomes 9007199254740992.
    case Number::Signed: return double(n.s);
    case Number::Unsigned: return double(n.u);
    default: return n.d;
    }
}

HRESULT numberToType(const Number& n, VARTYPE vt, VARIANT& out)
{
    int64_t s = 0;
    uint64_t u = 0;
    auto integer = [&](int64_t low, uint64_t high) { return toInteger(n, low, high, s, u); };
    HRESULT hr = S_OK;
    // Clearing the widest integer member first leaves no stale bytes beside a narrower result.
    out.llVal = 0;
    switch (vt) {
    case VT_I1: hr = integer(INT8_MIN, INT8_MAX); out.cVal = static_cast<signed char>(s); break;
    case VT_UI1: hr = integer(0, UINT8_MAX); out.bVal = BYTE(u); break;
    case VT_I2: hr = integer(INT16_MIN, INT16_MAX); out.iVal = SHORT(s); break;
    case VT_UI2: hr = integer(0, UINT16_MAX); out.uiVal = USHORT(u); break;
    case VT_I4: hr = integer(INT32_MIN, INT32_MAX); out.lVal = LONG(s); break;
    case VT_INT: hr = integer(INT32_MIN, INT32_MAX); out.intVal = INT(s); break;
    case VT_UI4: hr = integer(0, UINT32_MAX); out.ulVal = ULONG(u); break;
    case VT_UINT: hr = integer(0, UINT32_MAX); out.uintVal = UINT(u); break;
    case VT_I8: hr = integer(INT64_MIN, INT64_MAX); out.llVal = s; break;
    case VT_UI8: hr = integer(0, UINT64_MAX); out.ullVal = u; break;
    case VT_R8: out.dblVal = toReal(n); break;
    case VT_R4: {
        const double d = toReal(n);
        // Finite values too large for a float, such as 1e39, are refused before the cast;
        // infinities and NaN pass through.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            return DISP_E_OVERFLOW;
        out.fltVal = float(d);
        break;
    }
    // The value is not rounded first, so 0.5 is true.
    case VT_BOOL: out.boolVal = toReal(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr))
        return hr;
    // The type is set last, so after a failure out is still VT_EMPTY and its destructor frees
    // nothing.
    out.vt = vt;
    return S_OK;
}

// The converted value of source in out (a fresh VT_EMPTY variant).
HRESULT convert(const VARIANT& source, VARTYPE vt, ComVariant& out)
{
    // An equal type is a plain copy, which is the only way arrays, VT_NULL and VT_ERROR come
    // through with their value.
    if (source.vt == vt)
        return variantCopy(&out, &source);
    // Every known type converts to VT_EMPTY, and out already is that.
    if (vt == VT_EMPTY)
        return S_OK;
    if (source.vt == VT_NULL || isArray(source.vt) || isArray(vt))
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_BSTR) {
        if (!isNumeric(source.vt))
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_BSTR;
        out.bstrVal = source.vt == VT_EMPTY ? nullptr : sysAllocString(numberText(numberOf(source)));
        return S_OK;
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (source.vt != VT_DISPATCH && source.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        IUnknown* object = source.vt == VT_DISPATCH ? source.pdispVal : source.punkVal;
        void* converted = nullptr;
        // A null object skips the query and converts to a null pointer of the other type. A
        // successful query already added the reference that out will own, so there is no AddRef
        // here.
        if (object && FAILED(object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &converted)))
            return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        // converted is an untyped pointer, so the cast must name the same interface the query
        // asked for.
        if (vt == VT_DISPATCH)
            out.pdispVal = static_cast<IDispatch*>(converted);
        else
            out.punkVal = static_cast<IUnknown*>(converted);
        return S_OK;
    }
    Number n;
    if (source.vt == VT_BSTR) {
        const HRESULT hr = parseNumber(bstrView(source.bstrVal), n);
        if (FAILED(hr))
            return hr;
    } else if (isNumeric(source.vt)) {
        n = numberOf(source);
    } else {
        // VT_ERROR and interface pointers end here, having no numeric value.
        return DISP_E_TYPEMISMATCH;
    }
    return numberToType(n, vt, out);
}

} // namespace

// Zero also means that the type cannot be an array element; isKnown and safeArrayCreateVector both
// rely on that.
uint32_t variantElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH: return sizeof(IDispatch*);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Overwrites without freeing, so use it on raw storage or on a value whose content has moved
// elsewhere; variantClear is for a value that still owns something.
void variantInit(VARIANT* value)
{
    if (!value)
        return;
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->llVal = 0;
}

HRESULT variantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    // What an unknown type owns cannot be told, so the value is left as it is.
    if (!isKnown(value->vt))
        return DISP_E_BADVARTYPE;
    if (isArray(value->vt)) {
        if (value->parray) {
            // A locked array cannot be destroyed; the variant then keeps it, and the clear can be
            // repeated after unlocking.
            const HRESULT hr = safeArrayDestroy(value->parray);
            if (FAILED(hr))
                return hr;
        }
    } else if (value->vt == VT_BSTR) {
        sysFreeString(value->bstrVal);
    } else if (value->vt == VT_DISPATCH) {
        if (value->pdispVal)
            value->pdispVal->Release();
    } else if (value->vt == VT_UNKNOWN) {
        if (value->punkVal)
            value->punkVal->Release();
    }
    // Resetting to VT_EMPTY means a second clear finds nothing to free.
    variantInit(value);
    return S_OK;
}

HRESULT variantCopy(VARIANT* destination, const VARIANT* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    if (destination == source)
        return S_OK;
    if (!isKnown(source->vt))
        return DISP_E_BADVARTYPE;
    // The bitwise copy is complete for plain values; the branches below give it its own string,
    // array or reference. The destination is cleared only afterwards, so a source that lives
    // inside the destination's own array is still readable here.
    VARIANT copy = *source;
    if (isArray(source->vt)) {
        if (source->parray) {
            const HRESULT hr = safeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        }
    } else if (source->vt == VT_BSTR) {
        if (source->bstrVal) {
            copy.bstrVal = sysAllocStringLen(source->bstrVal, sysStringLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        }
    } else if (source->vt == VT_DISPATCH) {
        if (source->pdispVal)
            source->pdispVal->AddRef();
    } else if (source->vt == VT_UNKNOWN) {
        if (source->punkVal)
            source->punkVal->AddRef();
    }
    const HRESULT hr = variantClear(destination);
    if (FAILED(hr)) {
        // The destination could not be cleared, for instance because its array is locked, so the
        // finished copy is given back.
        variantClear(&copy);
        return hr;
    }
    *destination = copy;
    return S_OK;
}

HRESULT variantChangeType(VARIANT* destination, const VARIANT* source, VARTYPE vt)
{
    if (!destination || !source)
        return E_INVALIDARG;
    if (!isKnown(source->vt) || !isKnown(vt))
        return DISP_E_BADVARTYPE;
    // Converting into a temporary lets source and destination be the same variant.
    ComVariant converted;
    HRESULT hr = convert(*source, vt, converted);
    if (FAILED(hr))
        return hr;
    // detach clears the old destination first. If that fails, converted still owns the result and
    // frees it on return.
    return converted.detach(destination);
}

ComVariant::ComVariant(bool value)
{
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

ComVariant::ComVariant(int16_t value)
{
    vt = VT_I2;
    iVal = value;
}

ComVariant::ComVariant(int32_t value)
{
    vt = VT_I4;
    lVal = value;
}

ComVariant::ComVariant(int64_t value)
{
    vt = VT_I8;
    llVal = value;
}

ComVariant::ComVariant(uint32_t value)
{
    vt = VT_UI4;
    ulVal = value;
}

ComVariant::ComVariant(double value)
{
    vt = VT_R8;
    dblVal = value;
}

ComVariant::ComVariant(float value)
{
    vt = VT_R4;
    fltVal = value;
}

ComVariant::ComVariant(std::wstring_view text)
{
    vt = VT_BSTR;
    bstrVal = sysAllocString(text);
}

// std::wstring_view cannot be built from a null pointer, so null is replaced first.
ComVariant::ComVariant(const wchar_t* text) : ComVariant(std::wstring_view(text ? text : L"")) {}

ComVariant::ComVariant(const ComBstr& text)
{
    vt = VT_BSTR;
    bstrVal = text.copy();
}

ComVariant::ComVariant(IDispatch* object)
{
    vt = VT_DISPATCH;
    pdispVal = object;
    // The caller keeps its own reference; the one added here is given back by the destructor.
    if (object)
        object->AddRef();
}

ComVariant::ComVariant(IUnknown* object)
{
    vt = VT_UNKNOWN;
    punkVal = object;
    if (object)
        object->AddRef();
}

ComVariant::ComVariant(const VARIANT& other) { variantCopy(this, &other); }

// variantCopy clears its destination, so the base has to start out as VT_EMPTY. The result is
// dropped: a failed copy shows only as an empty value.
ComVariant::ComVariant(const ComVariant& other) : VARIANT() { variantCopy(this, &other); }

// The bits move without a new string or reference, so other has to be emptied or both destructors
// would free the same content.
ComVariant::ComVariant(ComVariant&& other) noexcept : VARIANT(other) { variantInit(&other); }

ComVariant::~ComVariant() { variantClear(this); }

ComVariant& ComVariant::operator=(const ComVariant& other)
{
    // When the copy fails the old value stays, and the caller is not told.
    variantCopy(this, &other);
    return *this;
}

ComVariant& ComVariant::operator=(ComVariant&& other) noexcept
{
    // Without this test a self-move would free the content and then empty the variant.
    if (this != &other) {
        variantClear(this);
        static_cast<VARIANT&>(*this) = other;
        variantInit(&other);
    }
    return *this;
}

// Takes over the content as it is, with no copy and no added reference, and leaves value VT_EMPTY
// so its owner cannot free it too.
ComVariant ComVariant::adopt(VARIANT& value)
{
    ComVariant result;
    static_cast<VARIANT&>(result) = value;
    variantInit(&value);
    return result;
}

ComVariant ComVariant::adoptArray(SAFEARRAY* array)
{
    ComVariant result;
    VARTYPE element = VT_EMPTY;
    // From here on the result owns the array and the caller must not destroy it. A null array
    // gives VT_EMPTY.
    if (array && SUCCEEDED(safeArrayGetVartype(array, &element))) {
        result.vt = VARTYPE(VT_ARRAY | element);
        result.parray = array;
    }
    return result;
}

HRESULT ComVariant::detach(VARIANT* destination)
{
    if (!destination)
        return E_POINTER;
    if (destination == this)
        return S_OK;
    // The destination must be initialised, since its old content is freed. If that fails, this
    // object keeps its value.
    const HRESULT hr = variantClear(destination);
    if (FAILED(hr))
        return hr;
    *destination = static_cast<const VARIANT&>(*this);
    // Ownership has passed to the destination, so the destructor must find nothing here.
    variantInit(this);
    return S_OK;
}

} // namespace cxplat
