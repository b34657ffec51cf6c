// Opening a document or web address with the shell (ShellExecuteW), as the update check
// does for its download address. Nothing is ever launched here: each request is recorded
// and printed on standard error.
#pragma once

#include "platform/WinShimsTypes.h"

#include <string>
#include <string_view>
#include <vector>

constexpr int SW_SHOWNORMAL = 1;

namespace cxplat {

struct ShellExecuteRecord {
    HWND owner = nullptr;
    std::wstring verb; // empty: the default verb
    std::wstring file;
    std::wstring parameters;
    std::wstring directory;
    int show = SW_SHOWNORMAL;
};

// Returns a value above 32 when the request was taken, 2 (file not found) for an empty file.
HINSTANCE shellExecute(HWND owner, std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                       std::wstring_view directory, int show);
const std::vector<ShellExecuteRecord>& shellExecuteLog();
void resetShellExecuteLog();

} // namespace cxplat
