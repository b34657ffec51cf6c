// SAFEARRAY, the one-dimensional array that carries lists (bodies, parameter names and
// values) through VARIANTs between the add-in and its host, with its element ownership:
// strings, references and variants in an array belong to it.
#pragma once

#include "platform/ComVariant.h"
#include "platform/HResult.h"
#include "platform/WinShimsTypes.h"

struct SAFEARRAYBOUND {
    ULONG cElements = 0;
    LONG lLbound = 0;
};

struct SAFEARRAY {
    USHORT cDims = 1;
    USHORT fFeatures = 0;
    ULONG cbElements = 0;
    ULONG cLocks = 0;
    void* pvData = nullptr;
    SAFEARRAYBOUND rgsabound[1];
    VARTYPE vt = VT_EMPTY; // element type (Windows keeps it in front of the header)
};

namespace cxplat {

// A new array of count zeroed elements (VT_EMPTY variants, null strings and pointers)
// indexed from lowerBound; null for a type that cannot be an element or a size that cannot
// be allocated. Element types: the integer and real types, VT_BOOL, VT_ERROR, VT_BSTR,
// VT_DISPATCH, VT_UNKNOWN and VT_VARIANT.
SAFEARRAY* safeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
// Frees the elements and the array; DISP_E_ARRAYISLOCKED while it is locked (nothing freed).
HRESULT safeArrayDestroy(SAFEARRAY* array);
HRESULT safeArrayLock(SAFEARRAY* array);
HRESULT safeArrayUnlock(SAFEARRAY* array); // E_UNEXPECTED when not locked
// Locks the array and gives its element storage.
HRESULT safeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT safeArrayUnaccessData(SAFEARRAY* array);
HRESULT safeArrayGetLBound(SAFEARRAY* array, LONG* bound);
HRESULT safeArrayGetUBound(SAFEARRAY* array, LONG* bound); // lower bound - 1 when empty
HRESULT safeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// Element access by index. value points to one element's value of the array's type (a
// LONG, a BSTR, an IDispatch*, a VARIANT ...), the same for every type: put copies it in
// (strings and variants copied, references added, the old element freed), get copies it
// out for the caller to own. DISP_E_BADINDEX outside the bounds.
HRESULT safeArrayPutElement(SAFEARRAY* array, LONG index, const void* value);
HRESULT safeArrayGetElement(SAFEARRAY* array, LONG index, void* value);
// A deep copy (unlocked).
HRESULT safeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);

} // namespace cxplat
