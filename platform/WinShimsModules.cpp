/*
 * Keeps a table from handle value to module path. Registering searches by file name first, so that
 * each name has one handle, and path queries then go by that handle. Handles are counter values
 * cast to pointers and must not be dereferenced.
 */
#include "platform/WinShimsModules.h"

#include "platform/WinShimsText.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>

namespace cxplat {

namespace {

struct ModuleTable {
    std::map<uintptr_t, std::wstring> paths; // by handle value
    // Starts at 1 so that no handle is null, and keeps counting after modules are removed, so an
    // old handle does not come to name a new module.
    uintptr_t next = 1;
};

ModuleTable& table()
{
    static ModuleTable modules;
    return modules;
}

std::wstring_view fileNameOf(std::wstring_view path)
{
    // A path that ends in a separator gives an empty name, which registerModule refuses.
    const std::size_t separator = path.find_last_of(L"/\\");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

HMODULE handleOf(uintptr_t value) { return reinterpret_cast<HMODULE>(value); }

} // namespace

HMODULE registerModule(std::wstring_view path)
{
    if (fileNameOf(path).empty())
        return nullptr;
    if (HMODULE existing = getModuleHandle(fileNameOf(path))) {
        table().paths[reinterpret_cast<uintptr_t>(existing)] = std::wstring(path);
        return existing;
    }
    const uintptr_t value = table().next++;
    table().paths[value] = std::wstring(path);
    return handleOf(value);
}

bool unregisterModule(HMODULE module) { return table().paths.erase(reinterpret_cast<uintptr_t>(module)) != 0; }

void unregisterAllModules() { table().paths.clear(); }

HMODULE getModuleHandle(std::wstring_view fileName)
{
    for (const auto& [value, path] : table().paths)
        if (equalsIgnoringCase(fileNameOf(path), fileName))
            return handleOf(value);
    return nullptr;
}

std::wstring moduleFilePath(HMODULE module)
{
    if (!module) {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::wstring() : fromUtf8(program.string());
    }
    const auto found = table().paths.find(reinterpret_cast<uintptr_t>(module));
    return found == table().paths.end() ? std::wstring() : found->second;
}

DWORD getModuleFileName(HMODULE module, wchar_t* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    const std::wstring path = moduleFilePath(module);
    if (path.empty()) {
        buffer[0] = L'\0';
        return 0;
    }
    // One place is kept for the terminating null. With size 4, "abc" is copied whole and returns
    // 3, while "abcdef" is cut to "abc" and returns 4, so a result equal to size tells of a cut
    // path.
    const std::size_t copied = path.size() < size ? path.size() : size - 1;
    path.copy(buffer, copied);
    buffer[copied] = L'\0';
    return path.size() < size ? DWORD(copied) : size;
}

} // namespace cxplat
