// File attributes as the add-in asks Windows for them (GetFileAttributesW): whether a path
// exists and whether it is a folder. Used by the import roads, the resource loader and the
// zebra texture.
#pragma once

#include "platform/WinShimsTypes.h"

#include <string_view>

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

namespace cxplat {

// INVALID_FILE_ATTRIBUTES when the path names nothing (or is empty); otherwise
// FILE_ATTRIBUTE_DIRECTORY for a folder or FILE_ATTRIBUTE_NORMAL for anything else, with
// FILE_ATTRIBUTE_READONLY added when we may not write it. Symbolic links are followed.
DWORD getFileAttributes(std::wstring_view path);

} // namespace cxplat
