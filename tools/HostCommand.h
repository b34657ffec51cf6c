// What the commands that drive the simulated host share: the add-in module's default place,
// the unit names of the import options, and setting those options through the dialog.
// Included by one source file per program (cx_import, cx_session).
#pragma once

#include "platform/HostHarness.h"
#include "platform/WinShimsDialogs.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cxtool {

// The import options' unit of a name: mm, cm, m or in.
inline std::optional<int> unitsOf(const std::string& name)
{
    static const std::map<std::string, int> units{{"mm", 0}, {"cm", 1}, {"m", 2}, {"in", 3}};
    const auto found = units.find(name);
    return found == units.end() ? std::nullopt : std::optional<int>(found->second);
}

// addin/cxSwAddinU.dll beside the running program, where the build lays the add-in out.
inline std::filesystem::path defaultModule()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("addin/cxSwAddinU.dll") : self.parent_path() / "addin" / "cxSwAddinU.dll";
}

// The Import Options dialog, as the user fills it in: destination 0 the active document, 1 a
// new part. Nothing without either.
inline void setImportOptions(cxplat::HostHarness& host, std::optional<int> units, std::optional<int> destination)
{
    if (!units && !destination)
        return;
    std::vector<cxplat::DialogInput> inputs;
    if (destination)
        inputs.push_back(cxplat::DialogInput::click(*destination == 0 ? 8002 : 8003));
    if (units)
        inputs.push_back(cxplat::DialogInput::select(8004, *units));
    inputs.push_back(cxplat::DialogInput::click(1));
    cxplat::queueDialogInputs(inputs);
    host.pressFileOpenOptions(L"CXM");
}

// In a sanitizer build: Mesa's offscreen renderer leaves a few hundred bytes per context
// behind and the STEP writer keeps process-wide tables, which are not ours to fix.
inline constexpr const char* kLeakSuppressions =
    "leak:libOSMesa.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\nleak:libTKSTEPBase.so\nleak:Standard_MMgrRaw\n";

} // namespace cxtool
