// The basic integer and handle types of the host's Windows interfaces, under the names the
// add-in's code uses. Included by every COM, registry and shim header of platform/.
#pragma once

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t; // 32 bits as on Windows; never write `long` where the host means LONG
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using BOOL = int32_t;
using LANGID = uint16_t;
using LCID = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Opaque handles. Our handles are small numbers or addresses of our own records; none of
// them may be dereferenced by callers.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HHOOK__;
using HHOOK = HHOOK__*;
