// What the commands that drive the simulated host share: the options they both read, the add-in
// module's default place, the unit names of the import options, setting those options through the
// dialog, and running with the add-in loaded. Included by one source file per program (cx_import,
// cx_session).
#pragma once

#include "addin/AddinModule.h"
#include "platform/ComObject.h"
#include "platform/HostHarness.h"
#include "platform/WinShimsDialogs.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cxtool {

// The command line both commands read alike: one input file, -o PREFIX, the import options and the
// add-in module.
struct HostOptions {
    std::filesystem::path input;
    std::filesystem::path prefix;
    std::optional<int> units;
    std::optional<int> destination;
    std::filesystem::path module;
};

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

// Reads arg, a word of the command line that is not the command's own option, into options: one of
// HostOptions' options (value takes its value, nullopt when none is left) or the input; any other
// word starting with '-' is unknown. The usage message of a wrong word; empty when it was read.
inline std::string readHostOption(HostOptions& options, const std::string& arg,
                                  const std::function<std::optional<std::string>()>& value)
{
    std::string problem;
    if (arg == "-o") {
        const auto v = value();
        if (!v || v->empty())
            problem = "-o needs a prefix";
        else
            options.prefix = *v;
    } else if (arg == "--units") {
        const auto v = value();
        if (!v || !unitsOf(*v))
            problem = "--units takes mm, cm, m or in";
        else
            options.units = unitsOf(*v);
    } else if (arg == "--into") {
        const auto v = value();
        if (!v || (*v != "new" && *v != "current"))
            problem = "--into takes new or current";
        else
            options.destination = *v == "new" ? 1 : 0;
    } else if (arg == "--module") {
        const auto v = value();
        if (!v)
            problem = "--module needs a path";
        else
            options.module = *v;
    } else if (!arg.empty() && arg[0] == '-') {
        problem = "unknown option " + arg;
    } else if (options.input.empty()) {
        options.input = arg;
    } else {
        problem = "one input file only";
    }
    return problem;
}

// The folder the outputs named by prefix go into, made when missing. Its error, if it cannot be.
inline std::error_code makeOutputFolder(const std::filesystem::path& prefix)
{
    std::error_code error;
    if (!prefix.parent_path().empty() && !std::filesystem::is_directory(prefix.parent_path(), error))
        std::filesystem::create_directories(prefix.parent_path(), error);
    return error;
}

// Runs the command with the add-in module loaded (module, or the default one), then fails it when
// host objects outlive the module or standard output could not take all it was given (a full disk,
// a closed pipe).
inline int runWithAddin(const char* program, const std::filesystem::path& module, const std::function<int()>& run)
{
    LoadAddinModule(std::filesystem::absolute(module.empty() ? defaultModule() : module).wstring());
    const long objects = cxplat::liveComObjectCount();
    int status = run();
    UnloadAddinModule();
    if (cxplat::liveComObjectCount() != objects) {
        std::cerr << program << ": host objects were not released\n";
        status = status == 0 ? 1 : status;
    }
    if (!std::cout.flush()) {
        std::cerr << program << ": standard output cannot be written\n";
        status = status == 0 ? 1 : status;
    }
    return status;
}

// In a sanitizer build: Mesa's offscreen renderer leaves a few hundred bytes per context
// behind and the STEP writer keeps process-wide tables, which are not ours to fix.
inline constexpr const char* kLeakSuppressions =
    "leak:libOSMesa.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\nleak:libTKSTEPBase.so\nleak:Standard_MMgrRaw\n";

} // namespace cxtool
