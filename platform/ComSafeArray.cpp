/*
 * Builds one-dimensional arrays whose header records the element type, and picks by that type how
 * an element is copied and freed. Storage starts zeroed, so unwritten slots can be cleared like
 * written ones. Storing an element gives the array its own string, reference or variant, and
 * reading one gives the caller another. Indexes are turned into offsets from the lower bound
 * before storage is touched. Locking and data access raise one shared count, and destruction fails
 * until it is back to zero.
 */
#include "platform/ComSafeArray.h"

#include "platform/ComDispatch.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace cxplat {

namespace {

constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

constexpr uint64_t kMaxDataBytes = 0x7FFFFFFFull;

void* elementAt(SAFEARRAY* array, ULONG offset)
{
    // offset counts from zero whatever the lower bound is, and is not checked here; callers pass
    // it through offsetOf or loop below cElements.
    return static_cast<char*>(array->pvData) + std::size_t(offset) * array->cbElements;
}

// Frees what one element owns and zeroes it.
void clearElement(SAFEARRAY* array, void* element)
{
    switch (array->vt) {
    case VT_BSTR: sysFreeString(*static_cast<BSTR*>(element)); break;
    case VT_DISPATCH:
        if (IDispatch* object = *static_cast<IDispatch**>(element))
            object->Release();
        break;
    case VT_UNKNOWN:
        if (IUnknown* object = *static_cast<IUnknown**>(element))
            object->Release();
        break;
    case VT_VARIANT: variantClear(static_cast<VARIANT*>(element)); break;
    default: break;
    }
    // Zeroing leaves a null pointer or an empty variant, so clearing the slot again finds nothing
    // to free.
    std::memset(element, 0, array->cbElements);
}

// Copies one element value into zeroed storage, taking what the copy owns.
HRESULT copyElement(VARTYPE vt, ULONG size, void* target, const void* value)
{
    switch (vt) {
    case VT_BSTR: {
        const BSTR text = *static_cast<const BSTR*>(value);
        BSTR copy = nullptr;
        // Passing the length keeps characters after an embedded null. A null string stays null and
        // is not taken for a failed allocation.
        if (text && !(copy = sysAllocStringLen(text, sysStringLen(text))))
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(target) = copy;
        return S_OK;
    }
    case VT_DISPATCH: {
        IDispatch* object = *static_cast<IDispatch* const*>(value);
        if (object)
            object->AddRef();
        *static_cast<IDispatch**>(target) = object;
        return S_OK;
    }
    case VT_UNKNOWN: {
        IUnknown* object = *static_cast<IUnknown* const*>(value);
        if (object)
            object->AddRef();
        *static_cast<IUnknown**>(target) = object;
        return S_OK;
    }
    case VT_VARIANT:
        // variantCopy clears its target first, so the target has to be a valid variant before the
        // call.
        variantInit(static_cast<VARIANT*>(target));
        return variantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(value));
    default:
        // The remaining element types own nothing, so their bytes are the whole value.
        std::memcpy(target, value, size);
        return S_OK;
    }
}

HRESULT offsetOf(SAFEARRAY* array, LONG index, ULONG& offset)
{
    // The 64-bit difference cannot overflow: index 2147483647 with lower bound -1 gives
    // 2147483648, too big for a LONG. With lower bound 1 and 3 elements, index 1 gives offset 0, 3
    // gives 2, and 4 is refused.
    const int64_t relative = int64_t(index) - array->rgsabound[0].lLbound;
    if (relative < 0 || relative >= int64_t(array->rgsabound[0].cElements))
        return DISP_E_BADINDEX;
    offset = ULONG(relative);
    return S_OK;
}

} // namespace

SAFEARRAY* safeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count)
{
    const uint32_t size = variantElementSize(vt);
    if (size == 0)
        return nullptr;
    // Multiplying in 64 bits keeps a huge count from wrapping below the limit. For 8-byte
    // elements, 268435455 is the largest count accepted.
    const uint64_t bytes = uint64_t(size) * count;
    if (bytes > kMaxDataBytes)
        return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY;
    if (!array)
        return nullptr;
    // Zero bytes are what makes fresh elements null or VT_EMPTY. An empty array still gets one
    // byte, so a null result means failure only.
    array->pvData = std::calloc(bytes ? std::size_t(bytes) : 1, 1);
    if (!array->pvData) {
        delete array;
        return nullptr;
    }
    array->cbElements = size;
    array->rgsabound[0] = {count, lowerBound};
    array->vt = vt;
    // The flags mirror vt for readers of the header; copying and freeing here go by vt alone.
    array->fFeatures = FADF_HAVEVARTYPE;
    switch (vt) {
    case VT_BSTR: array->fFeatures |= FADF_BSTR; break;
    case VT_UNKNOWN: array->fFeatures |= FADF_UNKNOWN; break;
    case VT_DISPATCH: array->fFeatures |= FADF_DISPATCH; break;
    case VT_VARIANT: array->fFeatures |= FADF_VARIANT; break;
    default: break;
    }
    return array;
}

HRESULT safeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    // The caller still owns a locked array after this failure and has to unlock and destroy it
    // again. Element writes and copies do not look at the lock count.
    if (array->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
        clearElement(array, elementAt(array, i));
    std::free(array->pvData);
    delete array;
    return S_OK;
}

HRESULT safeArrayLock(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    // Locks nest: two locks need two unlocks before the array can be destroyed.
    ++array->cLocks;
    return S_OK;
}

HRESULT safeArrayUnlock(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    if (array->cLocks == 0)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT safeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    // This lock lasts until safeArrayUnaccessData; without that call the array cannot be
    // destroyed.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT safeArrayUnaccessData(SAFEARRAY* array) { return safeArrayUnlock(array); }

HRESULT safeArrayGetLBound(SAFEARRAY* array, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT safeArrayGetUBound(SAFEARRAY* array, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    // Lower bound 1 with 3 elements gives 3, and with none gives 0. Lower bound 2147483647 with 2
    // elements gives 2147483648, which the next test refuses.
    const int64_t upper = int64_t(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1;
    if (upper > INT32_MAX)
        return DISP_E_OVERFLOW;
    *bound = LONG(upper);
    return S_OK;
}

HRESULT safeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (!array || !vt)
        return E_INVALIDARG;
    *vt = array->vt;
    return S_OK;
}

HRESULT safeArrayPutElement(SAFEARRAY* array, LONG index, const void* value)
{
    if (!array || !value)
        return E_INVALIDARG;
    ULONG offset = 0;
    HRESULT hr = offsetOf(array, index, offset);
    if (FAILED(hr))
        return hr;
    // Copy first: the value may be the element itself.
    alignas(VARIANT) unsigned char staged[sizeof(VARIANT)] = {};
    // A failed copy returns here with the old element untouched.
    hr = copyElement(array->vt, array->cbElements, staged, value);
    if (FAILED(hr))
        return hr;
    void* element = elementAt(array, offset);
    clearElement(array, element);
    // Moving the raw bytes hands ownership to the slot. staged is a plain byte buffer without a
    // destructor, so nothing is released twice.
    std::memcpy(element, staged, array->cbElements);
    return S_OK;
}

HRESULT safeArrayGetElement(SAFEARRAY* array, LONG index, void* value)
{
    if (!array || !value)
        return E_INVALIDARG;
    ULONG offset = 0;
    const HRESULT hr = offsetOf(array, index, offset);
    if (FAILED(hr))
        return hr;
    // For variants the caller's value is cleared first, so it must be initialised. For other types
    // it is overwritten without freeing what it held.
    if (array->vt == VT_VARIANT)
        return variantCopy(static_cast<VARIANT*>(value), static_cast<const VARIANT*>(elementAt(array, offset)));
    return copyElement(array->vt, array->cbElements, value, elementAt(array, offset));
}

HRESULT safeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy)
{
    if (!array || !copy)
        return E_INVALIDARG;
    *copy = nullptr;
    SAFEARRAY* result = safeArrayCreateVector(array->vt, array->rgsabound[0].lLbound,
                                              array->rgsabound[0].cElements);
    if (!result)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
        const HRESULT hr = copyElement(array->vt, array->cbElements, elementAt(result, i), elementAt(array, i));
        if (FAILED(hr)) {
            // Slots not yet reached are still zero, so a half-filled copy can be destroyed like a
            // complete one.
            safeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
}

} // namespace cxplat
