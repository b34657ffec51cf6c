// The registry of the host machine: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE trees of keys with DWORD, string and other values. The add-in keeps
// its options and its registration there; the process's registry lives in the file named by
// CX_REGISTRY_FILE (memory only when unset) and is written back after every change.
#pragma once

#include "platform/WinShimsText.h"
#include "platform/WinShimsTypes.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using LSTATUS = LONG;
using REGSAM = DWORD;
struct HKEY__;
using HKEY = HKEY__*;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_WRITE_FAULT = 29;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_REGISTRY_CORRUPT = 1015;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;
constexpr LSTATUS ERROR_UNSUPPORTED_TYPE = 1630;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The predefined keys: always open, never closed.
extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

namespace cxplat {

class RegistryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A registry as data: the three trees, their text form and their file. Key and value
// names compare without regard to ASCII case and keep the case they were created with.
class Registry {
public:
    // Root name ("HKEY_CURRENT_USER") first, then one name per level.
    using KeyPath = std::vector<std::wstring>;
    struct Value {
        DWORD type = REG_NONE;
        std::vector<BYTE> data; // REG_SZ: the wchar_t code units with their terminating zero
    };
    using ValueMap = std::map<std::wstring, Value, LessIgnoringCase>;

    static constexpr std::wstring_view kClassesRoot = L"HKEY_CLASSES_ROOT";
    static constexpr std::wstring_view kCurrentUser = L"HKEY_CURRENT_USER";
    static constexpr std::wstring_view kLocalMachine = L"HKEY_LOCAL_MACHINE";

    // What a key may be: bounded so that a hostile path or file line cannot make a key per
    // prefix without end. Names are counted in characters; the path is the names below the
    // root with a separator between them. Key and value names are as long as Windows allows.
    static constexpr std::size_t kMaxKeyDepth = 64;
    static constexpr std::size_t kMaxKeyNameChars = 255;
    static constexpr std::size_t kMaxKeyPathChars = 512;
    static constexpr std::size_t kMaxValueNameChars = 16383;
    // The largest file load accepts; save refuses to write more.
    static constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;

    Registry(); // the three empty roots

    // Why a key path (root name first) is refused; empty when it is fine.
    static std::string keyPathProblem(const KeyPath& key);

    // The text form; parse throws RegistryFileError naming source and line. Quoted texts
    // must be valid UTF-8 and keys within the limits above: nothing is renamed or cut.
    static Registry parse(std::string_view text, const std::string& source);
    std::string format() const;
    // A missing file is an empty registry; an unreadable or corrupt one throws
    // RegistryFileError. save writes the file safely (foundation/SafeFileWrite.h) and throws
    // RegistryFileError when it cannot, the old file staying as it was.
    static Registry load(const std::filesystem::path& file);
    void save(const std::filesystem::path& file) const;

    bool hasKey(const KeyPath& key) const;
    // Creates the key and any missing parents under an existing root; true when it did not
    // exist before. False, with nothing created, for a path whose root is not a root name
    // or that keyPathProblem refuses.
    bool createKey(const KeyPath& key);
    // Removes the key with everything below it; false when missing or a root.
    bool deleteKey(const KeyPath& key);
    // Removes every value and subkey of the key, which stays.
    void clearKey(const KeyPath& key);
    // Names of the direct subkeys, in name order.
    std::vector<std::wstring> subkeyNames(const KeyPath& key) const;
    bool hasSubkeys(const KeyPath& key) const;
    const ValueMap* values(const KeyPath& key) const; // null for a missing key
    const Value* value(const KeyPath& key, std::wstring_view name) const;
    bool setValue(const KeyPath& key, std::wstring_view name, Value value); // false: no such key
    bool deleteValue(const KeyPath& key, std::wstring_view name);

    friend bool operator==(const Registry& a, const Registry& b) { return a.format() == b.format(); }

private:
    struct PathLess {
        bool operator()(const KeyPath& a, const KeyPath& b) const;
    };
    std::map<KeyPath, ValueMap, PathLess> mKeys;
};

// --- The process's registry, through handles, as the add-in uses it ---
// Subkey paths separate names with '\'; an empty subkey names the key itself; an empty
// name between separators gives ERROR_BAD_PATHNAME. Access rights are checked as Windows
// does (KEY_QUERY_VALUE to read, KEY_SET_VALUE to write and delete values,
// KEY_CREATE_SUB_KEY to create, KEY_ENUMERATE_SUB_KEYS to list). Operations on a handle
// whose key was deleted give ERROR_KEY_DELETED. A key path beyond Registry's limits gives
// ERROR_BAD_PATHNAME, a value name beyond them ERROR_INVALID_PARAMETER, with a line on the
// debugger output.
// Several processes may share one file. Every call first reads the file again when another
// process has replaced it since; a change holds an exclusive lock (flock on the file's name
// with ".lock" added, beside it) from that reading until its own write, so no process writes
// back a stale copy over another's change. Changes are written to the file before they
// count: a file that cannot be written (or locked) fails the change with ERROR_WRITE_FAULT.

LSTATUS regCreateKey(HKEY parent, std::wstring_view subKey, REGSAM access, HKEY* key, DWORD* disposition = nullptr);
LSTATUS regOpenKey(HKEY parent, std::wstring_view subKey, REGSAM access, HKEY* key);
LSTATUS regCloseKey(HKEY key);
// RegQueryValueEx: type and size may be null; data needs size. A buffer too small gives
// ERROR_MORE_DATA with the size needed. The empty name is the key's default value.
LSTATUS regQueryValue(HKEY key, std::wstring_view name, DWORD* type, BYTE* data, DWORD* size);
LSTATUS regSetValue(HKEY key, std::wstring_view name, DWORD type, const BYTE* data, DWORD size);
LSTATUS regDeleteValue(HKEY key, std::wstring_view name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as on Windows).
LSTATUS regDeleteKey(HKEY parent, std::wstring_view subKey);
// Deletes a key with everything below it; with an empty subkey, empties the key itself.
LSTATUS regDeleteTree(HKEY parent, std::wstring_view subKey);
LSTATUS regEnumKey(HKEY key, DWORD index, std::wstring* name);
LSTATUS regEnumValue(HKEY key, DWORD index, std::wstring* name, DWORD* type = nullptr);

// Typed shortcuts. The getters read the value name of subKey below key (which is opened
// for reading and closed again): ERROR_UNSUPPORTED_TYPE for a value of another type or size.
LSTATUS regSetDword(HKEY key, std::wstring_view name, DWORD value);
LSTATUS regSetString(HKEY key, std::wstring_view name, std::wstring_view value);
LSTATUS regGetDword(HKEY key, std::wstring_view subKey, std::wstring_view name, DWORD* value);
LSTATUS regGetString(HKEY key, std::wstring_view subKey, std::wstring_view name, std::wstring* value);

// Forgets the process's registry and every handle; the next call reads the file named by
// CX_REGISTRY_FILE again. For tests and for a host that switches files.
void resetProcessRegistry();
// Binds the process's registry to file now (memory only for an empty path) and reads it.
// A corrupt file throws RegistryFileError and leaves the registry unavailable: every call
// then gives ERROR_REGISTRY_CORRUPT and the file is never overwritten.
void useRegistryFile(const std::filesystem::path& file);
// Why the registry is unavailable; empty when it is fine.
std::string processRegistryError();
// The process's registry in its text form.
std::string processRegistryText();

} // namespace cxplat
