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
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: cxaddin_reg [--unregister] MODULE\n"
    "\n"
    "Registers the add-in module MODULE (a file named cxSwAddinU.dll, as laid out in\n"
    "build/<dir>/addin) in the registry file named by the setting CX_REGISTRY_FILE: its COM\n"
    "classes, AppID, type library and the host's add-in key. --unregister removes exactly\n"
    "what registration wrote, and the keys registration made that are empty then (it keeps\n"
    "their list in HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvex\\cxaddin_reg).\n"
    "\n"
    "Exit status: 0 on success; 1 when the module or the registry cannot be used (one line\n"
    "on standard error says why; the registry file is left as it was); 2 for a wrong command\n"
    "line or no CX_REGISTRY_FILE.\n";

int fail(const std::string& message, int status)
{
    std::cerr << "cxaddin_reg: " << message << "\n";
    return status;
}

// The keys that registration made, so that unregistration can take out those it leaves
// empty: the topmost of them ("HKEY_CLASSES_ROOT\\CLSID" when registration made it, and so
// everything below it), one path a line in a value of the tool's own key.
constexpr const wchar_t* kToolKey = L"SOFTWARE\\Corvex\\cxaddin_reg";
constexpr const wchar_t* kCreatedKeysValue = L"CreatedKeys";

struct Root {
    HKEY key;
    const wchar_t* name;
};
const Root kRoots[] = {{HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
                       {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
                       {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"}};

// Every key below the key, as root-qualified paths.
void collectKeys(HKEY key, const std::wstring& path, std::set<std::wstring>& keys, int depth)
{
    if (depth > 64)
        return;
    for (DWORD i = 0;; ++i) {
        std::wstring name;
        if (cxplat::regEnumKey(key, i, &name) != ERROR_SUCCESS)
            break;
        const std::wstring child = path + L"\\" + name;
        keys.insert(child);
        HKEY opened = nullptr;
        if (cxplat::regOpenKey(key, name, KEY_READ, &opened) == ERROR_SUCCESS) {
            collectKeys(opened, child, keys, depth + 1);
            cxplat::regCloseKey(opened);
        }
    }
}

std::set<std::wstring> allKeys()
{
    std::set<std::wstring> keys;
    for (const Root& root : kRoots)
        collectKeys(root.key, root.name, keys, 0);
    return keys;
}

// The root and the path below it of a root-qualified path.
std::pair<HKEY, std::wstring> splitPath(const std::wstring& path)
{
    for (const Root& root : kRoots) {
        const std::wstring prefix = std::wstring(root.name) + L"\\";
        if (path.starts_with(prefix))
            return {root.key, path.substr(prefix.size())};
    }
    return {nullptr, {}};
}

std::set<std::wstring> recordedKeys()
{
    std::wstring text;
    std::set<std::wstring> keys;
    if (cxplat::regGetString(HKEY_LOCAL_MACHINE, kToolKey, kCreatedKeysValue, &text) != ERROR_SUCCESS)
        return keys;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(L'\n', start), text.size());
        if (end > start)
            keys.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

// Adds the topmost keys made since before (the tool's own key or a parent of it included)
// to those an earlier registration recorded.
void recordCreatedKeys(const std::set<std::wstring>& before)
{
    std::set<std::wstring> created = recordedKeys();
    HKEY tool = nullptr;
    if (cxplat::regCreateKey(HKEY_LOCAL_MACHINE, kToolKey, KEY_ALL_ACCESS, &tool) != ERROR_SUCCESS)
        return;
    const std::set<std::wstring> after = allKeys();
    for (const std::wstring& key : after) {
        const std::wstring parent = key.substr(0, key.rfind(L'\\'));
        if (!before.count(key) && (before.count(parent) || !after.count(parent)))
            created.insert(key);
    }
    std::wstring text;
    for (const std::wstring& key : created)
        text += key + L"\n";
    cxplat::regSetString(tool, kCreatedKeysValue, text);
    cxplat::regCloseKey(tool);
}

// Deletes the empty keys below key and then key itself when it is empty; true when it went.
bool pruneEmpty(HKEY root, const std::wstring& path, int depth)
{
    HKEY key = nullptr;
    if (depth > 64 || cxplat::regOpenKey(root, path, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::vector<std::wstring> children;
    std::wstring name;
    for (DWORD i = 0; cxplat::regEnumKey(key, i, &name) == ERROR_SUCCESS; ++i)
        children.push_back(name);
    const bool hasValues = cxplat::regEnumValue(key, 0, &name) == ERROR_SUCCESS;
    cxplat::regCloseKey(key);
    bool empty = !hasValues;
    for (const std::wstring& child : children)
        empty = pruneEmpty(root, path + L"\\" + child, depth + 1) && empty;
    return empty && cxplat::regDeleteKey(root, path) == ERROR_SUCCESS;
}

// Takes out the record and then the keys registration made that are empty now.
void removeCreatedKeys()
{
    const std::set<std::wstring> created = recordedKeys();
    HKEY tool = nullptr;
    if (cxplat::regOpenKey(HKEY_LOCAL_MACHINE, kToolKey, KEY_ALL_ACCESS, &tool) == ERROR_SUCCESS) {
        cxplat::regDeleteValue(tool, kCreatedKeysValue);
        cxplat::regCloseKey(tool);
    }
    for (const std::wstring& path : created) {
        const auto [root, below] = splitPath(path);
        if (root)
            pruneEmpty(root, below, 0);
    }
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
    const std::set<std::wstring> before = unregister ? std::set<std::wstring>{} : allKeys();
    const HRESULT hr = unregister ? DllUnregisterServer() : DllRegisterServer();
    if (SUCCEEDED(hr)) {
        if (unregister)
            removeCreatedKeys();
        else
            recordCreatedKeys(before);
    }
    UnloadAddinModule();
    if (FAILED(hr))
        return fail(std::string(unregister ? "unregistration" : "registration") + " failed (" + hex(hr) + ")", 1);
    std::cout << (unregister ? "Unregistered " : "Registered ") << path.string() << " in " << registryFile << "\n";
    return 0;
}
