// Registers the add-in module in the stand-in registry, as an installer runs the module's
// registration on Windows: its COM classes, AppID, type library and the host's add-in key.
// Run with --help for the usage.
#include "addin/AddinFiles.h"
#include "addin/AddinModule.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "platform/WinShimsFiles.h"
#include "platform/WinShimsText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: cxaddin_reg [--unregister] MODULE\n"
    "\n"
    "Registers the add-in module MODULE (a file named cxSwAddinU.dll, as laid out in\n"
    "build/<dir>/addin) in the registry file named by the setting CX_REGISTRY_FILE: its COM\n"
    "classes, AppID, type library and the host's add-in key. --unregister removes exactly\n"
    "what registration wrote.\n"
    "\n"
    "Exit status: 0 on success; 1 when the module or the registry cannot be used (one line\n"
    "on standard error says why; the registry file is left as it was); 2 for a wrong command\n"
    "line or no CX_REGISTRY_FILE.\n";

int fail(const std::string& message, int status)
{
    std::cerr << "cxaddin_reg: " << message << "\n";
    return status;
}

std::string hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    std::string module;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (argument == "--unregister")
            unregister = true;
        else if (module.empty() && !argument.starts_with("-"))
            module = argument;
        else
            return fail("unexpected argument '" + std::string(argument) + "' (see --help)", 2);
    }
    if (module.empty())
        return fail("no module given (see --help)", 2);
    const char* registryFile = std::getenv("CX_REGISTRY_FILE");
    if (!registryFile || !*registryFile)
        return fail("set CX_REGISTRY_FILE to the registry file to change", 2);

    const std::filesystem::path path = std::filesystem::absolute(module);
    const DWORD attributes = cxplat::getFileAttributes(path.wstring());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail("no module file " + path.string(), 1);
    if (!cxplat::equalsIgnoringCase(path.filename().wstring(), GetAddinModuleName()))
        return fail("the module must be named " + cxplat::toUtf8(GetAddinModuleName()) + ": " + path.string(), 1);
    // A corrupt file is told once, below, not also on the debugger output.
    const cxplat::DebugOutputSink sink = cxplat::setDebugOutputSink(nullptr);
    try {
        cxplat::useRegistryFile(registryFile);
    } catch (const cxplat::RegistryFileError& error) {
        return fail(error.what(), 1);
    }
    cxplat::setDebugOutputSink(sink);
    if (!LoadAddinModule(path.wstring()))
        return fail("cannot load " + path.string(), 1);
    const HRESULT hr = unregister ? DllUnregisterServer() : DllRegisterServer();
    UnloadAddinModule();
    if (FAILED(hr))
        return fail(std::string(unregister ? "unregistration" : "registration") + " failed (" + hex(hr) + ")", 1);
    std::cout << (unregister ? "Unregistered " : "Registered ") << path.string() << " in " << registryFile << "\n";
    return 0;
}
