/*
 * Records requests to open something through the shell and prints them on standard error instead
 * of launching anything. The log functions read and clear the same list; a request without a file
 * is refused before it is recorded.
 */
#include "platform/WinShimsShell.h"

#include "platform/WinShimsText.h"

#include <cstdint>
#include <cstdio>

namespace cxplat {

namespace {

std::vector<ShellExecuteRecord>& records()
{
    static std::vector<ShellExecuteRecord> all;
    return all;
}

// Callers of ShellExecute take a value above 32 as success, so 42 passes and 2 reads as an error.
constexpr uintptr_t kTaken = 42;
constexpr uintptr_t kFileNotFound = 2;

} // namespace

HINSTANCE shellExecute(HWND owner, std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                       std::wstring_view directory, int show)
{
    if (file.empty())
        return reinterpret_cast<HINSTANCE>(kFileNotFound);
    records().push_back({owner, std::wstring(verb), std::wstring(file), std::wstring(parameters),
                     std::wstring(directory), show});
    std::fprintf(stderr, "[shell] %s %s (not launched)\n", verb.empty() ? "open" : toUtf8(verb).c_str(),
                 toUtf8(file).c_str());
    std::fflush(stderr);
    return reinterpret_cast<HINSTANCE>(kTaken);
}

const std::vector<ShellExecuteRecord>& shellExecuteLog() { return records(); }

void resetShellExecuteLog() { records().clear(); }

} // namespace cxplat
