// The host application as the add-in sees it, through a recorder: each call the add-in
// makes on the application, its connection points, its command manager and its command
// groups goes on to the simulated host and is logged ("AddFileOpenItem2 CXM", "Advise",
// "AddCommandItem CmdToggleBoxMode" ...). Calls named in failing() answer E_FAIL instead.
// The add-in is reached through a proxy class (kRecordingAddinProgId) that hands the real
// add-in the recorder in place of the application.
#pragma once

#include "platform/ComPtr.h"
#include "platform/HostNames.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace addintest {

inline constexpr wchar_t kRecordingAddinProgId[] = L"AddinTest.RecordingAddin";

struct HostCallLog {
    std::vector<std::wstring> calls;
    std::set<std::wstring> failing; // method names that fail
    // Calls whose text starts with prefix.
    std::vector<std::wstring> startingWith(std::wstring_view prefix) const;
    // Position of the first call equal to text; -1 when absent.
    long indexOf(std::wstring_view text) const;
};

// The log of the process's recorder (one add-in is recorded at a time).
HostCallLog& hostCalls();

// Enters the proxy class in the process's class table.
void registerRecordingAddin();

} // namespace addintest
