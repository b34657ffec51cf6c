/*
 * Answers a Windows attribute query from the file system: stat tells whether the path exists and
 * is a folder, and access whether it may be written.
 */
#include "platform/WinShimsFiles.h"

#include "platform/WinShimsText.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cxplat {

DWORD getFileAttributes(std::wstring_view path)
{
    // A native path ends at its first null character, so the rest would be silently ignored and a
    // shorter path looked up.
    if (path.empty() || path.find(L'\0') != std::wstring_view::npos)
        return INVALID_FILE_ATTRIBUTES;
    const std::string native = toUtf8(path);
    struct stat info;
    if (::stat(native.c_str(), &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (::access(native.c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

} // namespace cxplat
