// The loaded modules of the process by file name, in place of the Windows loader: the
// host (or a test) registers the add-in's module "cxSwAddinU.dll" with the path it is
// installed at, and the add-in finds its own folder, resources and icons from there.
#pragma once

#include "platform/WinShimsTypes.h"

#include <string>
#include <string_view>

namespace cxplat {

// Enters a module under the file name of path (the text after its last '/' or '\'); a
// module of that name already loaded keeps its handle and takes the new path. Handles are
// small numbers, so that they survive the 32-bit casts the host interfaces make.
HMODULE registerModule(std::wstring_view path);
bool unregisterModule(HMODULE module);
void unregisterAllModules();

// GetModuleHandleW: the module of that file name (ASCII case ignored), or null.
HMODULE getModuleHandle(std::wstring_view fileName);
// GetModuleFileNameW: copies the module's path into buffer and returns its length; a path
// that does not fit is cut to size - 1 characters and size is returned. Null module: the
// program's own path. 0 for an unknown module or no buffer.
DWORD getModuleFileName(HMODULE module, wchar_t* buffer, DWORD size);
// The whole path; empty for an unknown module.
std::wstring moduleFilePath(HMODULE module);

} // namespace cxplat
