/*
 * Tests a registry kept in a text file, at two levels. The RegistryFileTest cases go through the
 * process-wide functions, which find their file through CX_REGISTRY_FILE; resetting the process
 * registry makes the next use read the file again, which stands in for a restart. The RegistryText
 * cases use the Registry class directly for parsing, formatting and saving. Common to both is that
 * a refused change or a damaged file leaves the stored state as it was, and that the reason is
 * reported.
 */
#include "platform/Registry.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using cxplat::Registry;

const std::wstring kOptionsKey = L"Software\\Corvex\\ZA-RO";

// Binary mode returns the bytes unchanged, so two results can be compared to prove that a file was
// not touched. A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Another process sharing the registry file: a forked child that runs body and exits with
// its answer, without the parent's exit handlers.
pid_t startChild(const std::function<int()>& body)
{
    // Output still buffered at the fork would be copied into the child and could then be written
    // twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    return child;
}

// Returns -1 when the fork failed, the wait failed or the child was ended by a signal. A test that
// expects 0 therefore cannot mistake a crashed child for a successful one.
int exitOf(pid_t child)
{
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process's registry bound to a file of the test's own.
class RegistryFileTest : public ::testing::Test {
protected:
    void SetUp() override { bindTo(directory.file("registry.cxreg")); }
    void TearDown() override
    {
        // The variable is removed before the reset, so that a later use in this process does not
        // go back to a file in this test's temporary directory.
        unsetenv("CX_REGISTRY_FILE");
        cxplat::resetProcessRegistry();
    }
    // Sets the variable before the reset for the same reason as TearDown: the path has to be in
    // place when the registry is next loaded. A test can call it again to move to another file.
    void bindTo(const std::filesystem::path& file)
    {
        registryFile = file;
        setenv("CX_REGISTRY_FILE", file.c_str(), 1);
        cxplat::resetProcessRegistry();
    }
    // A fresh start of the process: everything comes from the file again.
    void restart() { cxplat::resetProcessRegistry(); }

    // Returns null after a failed EXPECT, and the test goes on. The caller owns the handle and has
    // to close it.
    HKEY create(HKEY root, std::wstring_view path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(cxplat::regCreateKey(root, path, access, &key), ERROR_SUCCESS);
        return key;
    }

    cxtest::TempDirectory directory;
    std::filesystem::path registryFile;
};

TEST_F(RegistryFileTest, ValuesPersistAcrossARestart)
{
    HKEY options = create(HKEY_CURRENT_USER, kOptionsKey);
    ASSERT_EQ(cxplat::regSetDword(options, L"Units", 7), ERROR_SUCCESS);
    ASSERT_EQ(cxplat::regSetString(options, L"", L"Corvex options"), ERROR_SUCCESS);
    // Eight different bytes, so that a lost or reordered byte would change the number read back.
    const uint64_t eightBytes = 0x0102030405060708ull;
    ASSERT_EQ(cxplat::regSetValue(options, L"LastUpdateCheck", REG_BINARY,
                                  reinterpret_cast<const BYTE*>(&eightBytes), 8),
              ERROR_SUCCESS);
    cxplat::regCloseKey(options);
    HKEY addin = create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\SolidWorks\\AddIns\\{6C3A1C2E-0000-4000-8000-00000000000A}");
    ASSERT_EQ(cxplat::regSetDword(addin, L"", 0), ERROR_SUCCESS);
    ASSERT_EQ(cxplat::regSetString(addin, L"Title", L"Quarlo for SolidWorks"), ERROR_SUCCESS);
    cxplat::regCloseKey(addin);

    // From here on, what is read must have come from the file, for both roots and for named and
    // unnamed values.
    restart();

    DWORD units = 0;
    // Key path and value name are given in another case than they were written in, and still have
    // to match.
    EXPECT_EQ(cxplat::regGetDword(HKEY_CURRENT_USER, L"software\\corvex\\za-ro", L"UNITS", &units), ERROR_SUCCESS);
    EXPECT_EQ(units, 7u);
    std::wstring text;
    EXPECT_EQ(cxplat::regGetString(HKEY_CURRENT_USER, kOptionsKey, L"", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"Corvex options");
    EXPECT_EQ(cxplat::regGetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\SolidWorks\\AddIns\\{6C3A1C2E-0000-4000-8000-00000000000A}",
                                   L"Title", &text),
              ERROR_SUCCESS);
    EXPECT_EQ(text, L"Quarlo for SolidWorks");

    // A value of another size is kept byte for byte and refused as a DWORD.
    HKEY reopened = nullptr;
    ASSERT_EQ(cxplat::regOpenKey(HKEY_CURRENT_USER, kOptionsKey, KEY_READ, &reopened), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the query reports only type and size. The size it stores, 8, then
    // serves as the buffer size for the second query, so the two calls have to stay in this order.
    EXPECT_EQ(cxplat::regQueryValue(reopened, L"LastUpdateCheck", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 8u);
    uint64_t back = 0;
    EXPECT_EQ(cxplat::regQueryValue(reopened, L"LastUpdateCheck", nullptr, reinterpret_cast<BYTE*>(&back), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(back, eightBytes);
    cxplat::regCloseKey(reopened);
    DWORD day = 0;
    // A present value of the wrong kind and a missing value give different results, so a caller
    // can tell them apart.
    EXPECT_EQ(cxplat::regGetDword(HKEY_CURRENT_USER, kOptionsKey, L"LastUpdateCheck", &day), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(cxplat::regGetDword(HKEY_CURRENT_USER, kOptionsKey, L"Destination", &day), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryFileTest, WithoutAFileSettingNothingPersists)
{
    unsetenv("CX_REGISTRY_FILE");
    // The variable is gone, so this reset leaves the registry in memory only. Setting values still
    // succeeds; the next reset then discards them.
    restart();
    HKEY options = create(HKEY_CURRENT_USER, kOptionsKey);
    EXPECT_EQ(cxplat::regSetDword(options, L"Units", 3), ERROR_SUCCESS);
    cxplat::regCloseKey(options);
    restart();
    HKEY key = nullptr;
    EXPECT_EQ(cxplat::regOpenKey(HKEY_CURRENT_USER, kOptionsKey, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(registryFile));
}

TEST_F(RegistryFileTest, ACorruptFileMakesTheRegistryUnavailableAndIsLeftAlone)
{
    const std::string corrupt = "CXREG 1\nkey \"HKEY_CURRENT_USER\" \"Software\"\nvalue \"Units\" dword twelve\n";
    writeFile(registryFile, corrupt);
    cxtest::DebugCapture capture;
    // The capture has to exist before this reset, since the message comes when the registry is
    // first used afterwards.
    restart();

    HKEY key = nullptr;
    // Creating, setting and reading all give the same result, and the key output stays null. None
    // of them may start over with an empty registry, because saving that would overwrite the
    // damaged file.
    EXPECT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, kOptionsKey, KEY_ALL_ACCESS, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(cxplat::regSetDword(HKEY_CURRENT_USER, L"Units", 2), ERROR_REGISTRY_CORRUPT);
    DWORD units = 0;
    EXPECT_EQ(cxplat::regGetDword(HKEY_CURRENT_USER, kOptionsKey, L"Units", &units), ERROR_REGISTRY_CORRUPT);

    const std::string error = cxplat::processRegistryError();
    EXPECT_NE(error.find(registryFile.string()), std::string::npos) << error;
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    ASSERT_EQ(capture.count(), 1u); // reported once, on first use
    EXPECT_NE(capture.texts()[0].find("registry is unavailable"), std::string::npos);
    // The file still holds the damaged text after the refused changes, so it can be repaired by
    // hand.
    EXPECT_EQ(readFile(registryFile), corrupt);

    // Naming the file explicitly throws instead of returning a status, and the registry stays
    // unavailable after it.
    EXPECT_THROW(cxplat::useRegistryFile(registryFile), cxplat::RegistryFileError);
    EXPECT_EQ(cxplat::regSetDword(HKEY_CURRENT_USER, L"Units", 2), ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegistryFileTest, AChangeThatCannotBeWrittenIsDropped)
{
    // The folder does not exist and is not created, so the registry starts out empty and fails
    // only when it has to write.
    bindTo(directory.file("missing-folder") / "registry.cxreg");
    cxtest::DebugCapture capture;
    HKEY key = nullptr;
    EXPECT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, kOptionsKey, KEY_ALL_ACCESS, &key), ERROR_WRITE_FAULT);
    EXPECT_EQ(key, nullptr);
    // The key is missing in memory as well: a change that did not reach the file must not be
    // visible to later reads, or memory and file would disagree.
    EXPECT_EQ(cxplat::regOpenKey(HKEY_CURRENT_USER, kOptionsKey, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_GE(capture.count(), 1u);
}

TEST_F(RegistryFileTest, TwoProcessesOnOneFileKeepEachOthersChanges)
{
    // This process has read the file before the other one writes: its copy is stale.
    HKEY shared = create(HKEY_CURRENT_USER, L"Software\\Shared");
    ASSERT_EQ(cxplat::regSetDword(shared, L"first", 1), ERROR_SUCCESS);

    // The child's exit code tells which step failed: 1 for creating the key, 2 for setting the
    // value, 0 for neither.
    const pid_t installer = startChild([] {
        HKEY key = nullptr;
        if (cxplat::regCreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Installer", KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return 1;
        return cxplat::regSetString(key, L"Path", L"/opt/corvex") == ERROR_SUCCESS ? 0 : 2;
    });
    // Waiting here guarantees that the child has written before this process reads.
    ASSERT_EQ(exitOf(installer), 0);
    // A read sees the other process's key; a change keeps it.
    std::wstring path;
    EXPECT_EQ(cxplat::regGetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Installer", L"Path", &path), ERROR_SUCCESS);
    EXPECT_EQ(path, L"/opt/corvex");
    // This change is made through a handle opened before the child wrote. Saving the old copy with
    // just this value added would lose the Installer key.
    ASSERT_EQ(cxplat::regSetDword(shared, L"second", 2), ERROR_SUCCESS);

    // Both writing at once: every change of both ends up in the file.
    constexpr int kEach = 40;
    // The fork copies this process's memory, so the child can use the shared handle and the
    // captured variables as its own. The value names differ between the two processes, so no write
    // is meant to replace another.
    const pid_t other = startChild([&] {
        for (int i = 0; i < kEach; ++i)
            if (cxplat::regSetDword(shared, (L"child " + std::to_wstring(i)).c_str(), DWORD(i)) != ERROR_SUCCESS)
                return 1;
        return 0;
    });
    for (int i = 0; i < kEach; ++i)
        EXPECT_EQ(cxplat::regSetDword(shared, (L"parent " + std::to_wstring(i)).c_str(), DWORD(i)), ERROR_SUCCESS);
    // The child has to be finished before the file is counted, or some of its values might not be
    // there yet.
    ASSERT_EQ(exitOf(other), 0);
    cxplat::regCloseKey(shared);

    restart();
    // Loads the file into a separate object, so the count does not rely on what this process holds
    // in memory.
    const Registry onDisk = Registry::load(registryFile);
    const Registry::ValueMap* values = onDisk.values({L"HKEY_CURRENT_USER", L"Software", L"Shared"});
    ASSERT_NE(values, nullptr);
    // The values are "first", "second" and 40 from each process: 2 + 2 * 40 = 82. A smaller number
    // would mean that one process overwrote the other's change.
    EXPECT_EQ(values->size(), std::size_t(2 + 2 * kEach));
    EXPECT_NE(onDisk.value({L"HKEY_LOCAL_MACHINE", L"SOFTWARE", L"Installer"}, L"Path"), nullptr);
}

TEST_F(RegistryFileTest, ALinkPlantedAtTheLockFileIsNotFollowed)
{
    // The link's target does not exist. Opening the lock file through the link with creation
    // allowed would make "elsewhere" appear, which is what the check below looks for.
    std::filesystem::create_symlink(directory.file("elsewhere"), directory.file("registry.cxreg.lock"));
    cxtest::DebugCapture capture;
    HKEY key = nullptr;
    // Without its lock the registry does not write, so the change fails in the same way as one to
    // an unwritable file.
    EXPECT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, kOptionsKey, KEY_ALL_ACCESS, &key), ERROR_WRITE_FAULT);
    // symlink_status looks at the entry itself, so even a dangling link at that place would count
    // as something created.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(directory.file("elsewhere"))));
    ASSERT_GE(capture.count(), 1u);
    EXPECT_NE(capture.texts().back().find("registry.cxreg.lock"), std::string::npos) << capture.texts().back();
}

TEST_F(RegistryFileTest, KeysBeyondTheLimitsAreRefusedWithoutCreatingAnything)
{
    // Joins count copies of name with backslashes, so the length is count * name.size() + count -
    // 1 characters.
    auto repeated = [](const std::wstring& name, std::size_t count) {
        std::wstring path;
        for (std::size_t i = 0; i < count; ++i)
            path += (i ? L"\\" : L"") + name;
        return path;
    };
    // This is 8192 names and 8191 separators, 16383 characters. It breaks both the depth and the
    // length limit, and the message expected for it is the one about depth.
    const std::wstring sixteenKilobytes = repeated(L"a", 8192);
    // Limits are tried in pairs, one path that fits and one just beyond. For the whole path, four
    // names of 127 give 4 * 127 + 3 = 511 characters and pass; four of 128 give 515 and exceed
    // 512, although each name and the depth are within their own limits.
    const struct {
        const char* what;
        std::wstring path;
        LSTATUS expected;
        const char* said;
    } cases[] = {
        {"64 levels", repeated(L"k", 64), ERROR_SUCCESS, nullptr},
        {"65 levels", repeated(L"k", 65), ERROR_BAD_PATHNAME, "deeper than 64 levels"},
        {"a 16 KB path", sixteenKilobytes, ERROR_BAD_PATHNAME, "deeper than 64 levels"},
        {"a name of 255", std::wstring(255, L'n'), ERROR_SUCCESS, nullptr},
        {"a name of 256", std::wstring(256, L'n'), ERROR_BAD_PATHNAME, "longer than 255 characters"},
        {"a 16 KB name", std::wstring(16384, L'n'), ERROR_BAD_PATHNAME, "longer than 255 characters"},
        {"a path of 511", repeated(std::wstring(127, L'p'), 4), ERROR_SUCCESS, nullptr},
        {"a path of 515", repeated(std::wstring(128, L'p'), 4), ERROR_BAD_PATHNAME, "longer than 512 characters"},
    };
    for (const auto& c : cases) {
        cxtest::DebugCapture capture;
        // The text of the whole registry before the attempt; comparing it afterwards shows that
        // not even the upper levels of a refused path were created.
        const std::string before = cxplat::processRegistryText();
        HKEY key = nullptr;
        EXPECT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, c.path, KEY_ALL_ACCESS, &key), c.expected) << c.what;
        if (c.expected == ERROR_SUCCESS) {
            cxplat::regCloseKey(key);
            // Deletes from the first name down, which removes the levels in between too. For a
            // path without a separator, find returns npos and substr yields the whole path.
            EXPECT_EQ(cxplat::regDeleteTree(HKEY_CURRENT_USER, c.path.substr(0, c.path.find(L'\\'))), ERROR_SUCCESS);
            continue;
        }
        EXPECT_EQ(key, nullptr) << c.what;
        EXPECT_EQ(cxplat::processRegistryText(), before) << c.what;
        // The capture is new in each round, so the one message belongs to this case.
        ASSERT_EQ(capture.count(), 1u) << c.what;
        EXPECT_NE(capture.texts()[0].find(c.said), std::string::npos) << capture.texts()[0];
        EXPECT_LT(capture.texts()[0].size(), 200u) << "the refused path is shown shortened";
    }
    // A key below an open key counts its parent's levels too.
    HKEY deep = create(HKEY_CURRENT_USER, repeated(L"d", 60));
    HKEY key = nullptr;
    EXPECT_EQ(cxplat::regCreateKey(deep, repeated(L"e", 5), KEY_ALL_ACCESS, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(cxplat::regCreateKey(deep, repeated(L"e", 4), KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    cxplat::regCloseKey(key);
    // Value names have a limit of their own, 16383 characters, and exceeding it gives a different
    // result from a key path that is too long.
    EXPECT_EQ(cxplat::regSetDword(deep, std::wstring(16384, L'v'), 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(cxplat::regSetDword(deep, std::wstring(16383, L'v'), 1), ERROR_SUCCESS);
    cxplat::regCloseKey(deep);

    Registry registry;
    // The 66 names include the root, which is not counted, so this is 65 levels below it. The
    // class itself enforces the limit, and the failed call leaves the registry equal to an empty
    // one.
    Registry::KeyPath tooDeep(66, L"x");
    tooDeep[0] = L"HKEY_CURRENT_USER";
    EXPECT_FALSE(registry.createKey(tooDeep));
    EXPECT_EQ(registry, Registry());
}

TEST_F(RegistryFileTest, HandlesFollowWindowsRules)
{
    // Opening never creates: the key is missing until regCreateKey makes it. The disposition then
    // tells a new key from one that was already there.
    HKEY key = nullptr;
    EXPECT_EQ(cxplat::regOpenKey(HKEY_CURRENT_USER, kOptionsKey, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    ASSERT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, kOptionsKey, KEY_ALL_ACCESS, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY again = nullptr;
    // A second handle to the same key with its own access rights. It is limited to reading even
    // though the first handle may write, and it has to be closed separately.
    ASSERT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, kOptionsKey, KEY_READ, &again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    // Access: a key opened for reading takes no values and makes no subkeys.
    EXPECT_EQ(cxplat::regSetDword(again, L"Units", 1), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(cxplat::regCreateKey(again, L"Child", KEY_ALL_ACCESS, &child), ERROR_ACCESS_DENIED);

    // Sizes: asking with too small a buffer tells the size needed.
    ASSERT_EQ(cxplat::regSetString(key, L"Name", L"abc"), ERROR_SUCCESS);
    BYTE small[4];
    DWORD size = sizeof small;
    // "abc" and its terminator take four wchar_t, more than the 4-byte buffer holds. The size
    // variable goes in as the capacity and comes out as the size needed.
    EXPECT_EQ(cxplat::regQueryValue(key, L"Name", nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    // A data buffer without a size pointer is refused, since its capacity would be unknown.
    EXPECT_EQ(cxplat::regQueryValue(key, L"Name", nullptr, small, nullptr), ERROR_INVALID_PARAMETER);

    // Paths: empty names between separators are refused.
    for (const wchar_t* bad : {L"\\Software", L"Software\\\\Corvex", L"Software\\"})
        EXPECT_EQ(cxplat::regOpenKey(HKEY_CURRENT_USER, bad, KEY_READ, &child), ERROR_BAD_PATHNAME) << bad;

    // A deleted key's handles stay valid handles but reach nothing.
    ASSERT_EQ(cxplat::regDeleteTree(HKEY_CURRENT_USER, L"Software\\Corvex"), ERROR_SUCCESS);
    // Deleting the parent's tree took the key away under its open handle. The result differs from
    // that of an invalid handle, and the handle still has to be closed, once; the second close
    // fails.
    EXPECT_EQ(cxplat::regSetDword(key, L"Units", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(cxplat::regCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(cxplat::regCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(cxplat::regCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(cxplat::regCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS); // predefined: stays usable
    EXPECT_EQ(cxplat::regSetDword(HKEY_CURRENT_USER, L"Top", 1), ERROR_SUCCESS);
}

TEST_F(RegistryFileTest, DeletingKeysLeavesTheirParentsAndTheRoots)
{
    const std::wstring clsidKey = L"CLSID\\{6C3A1C2E-0000-4000-8000-00000000000A}";
    HKEY server = create(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32");
    cxplat::regSetString(server, L"ThreadingModel", L"Apartment");
    cxplat::regCloseKey(server);
    // Closing the handle at once does not remove the key; it stays in the registry with no handle
    // open.
    cxplat::regCloseKey(create(HKEY_CLASSES_ROOT, clsidKey + L"\\Programmable"));

    // The order matters: the key is refused while it has subkeys, then one subkey is deleted
    // alone, and the other is still there for regDeleteTree to remove along with the key.
    EXPECT_EQ(cxplat::regDeleteKey(HKEY_CLASSES_ROOT, clsidKey), ERROR_ACCESS_DENIED); // it has subkeys
    EXPECT_EQ(cxplat::regDeleteKey(HKEY_CLASSES_ROOT, clsidKey + L"\\Programmable"), ERROR_SUCCESS);
    EXPECT_EQ(cxplat::regDeleteKey(HKEY_CLASSES_ROOT, clsidKey + L"\\Programmable"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(cxplat::regDeleteTree(HKEY_CLASSES_ROOT, clsidKey), ERROR_SUCCESS);

    // After the restart the result is read from the file, which shows that the deletions were
    // saved. CLSID, created only on the way to the deeper key, remains and is empty.
    restart();
    HKEY clsid = nullptr;
    ASSERT_EQ(cxplat::regOpenKey(HKEY_CLASSES_ROOT, L"CLSID", KEY_READ, &clsid), ERROR_SUCCESS);
    std::wstring name;
    EXPECT_EQ(cxplat::regEnumKey(clsid, 0, &name), ERROR_NO_MORE_ITEMS);
    cxplat::regCloseKey(clsid);
    // For regDeleteKey an empty path under a root is refused, so a root cannot be deleted this
    // way.
    EXPECT_EQ(cxplat::regDeleteKey(HKEY_CLASSES_ROOT, L""), ERROR_BAD_PATHNAME);

    // An empty subkey empties the key itself, which stays.
    HKEY options = create(HKEY_CURRENT_USER, kOptionsKey);
    cxplat::regSetDword(options, L"Units", 1);
    cxplat::regCloseKey(create(options, L"Sub"));
    EXPECT_EQ(cxplat::regDeleteTree(options, L""), ERROR_SUCCESS);
    EXPECT_EQ(cxplat::regEnumValue(options, 0, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(cxplat::regEnumKey(options, 0, &name), ERROR_NO_MORE_ITEMS);
    cxplat::regCloseKey(options);
}

TEST_F(RegistryFileTest, EnumerationIsInNameOrderWithoutRegardToCase)
{
    HKEY key = create(HKEY_CURRENT_USER, L"Order");
    // Created out of order on purpose, so that returning them in order of creation would fail.
    // Each name serves as a subkey and as a value, which are listed separately.
    for (const wchar_t* name : {L"beta", L"Alpha", L"gamma"}) {
        cxplat::regCloseKey(create(key, name));
        cxplat::regSetDword(key, name, 1);
    }
    cxplat::regCloseKey(create(key, L"ALPHA")); // the same key as "Alpha"
    std::vector<std::wstring> keys, values;
    std::wstring name;
    // The index runs up until the call stops succeeding, so the key must not change during the
    // loop: a name added or removed would shift the later ones.
    for (DWORD i = 0; cxplat::regEnumKey(key, i, &name) == ERROR_SUCCESS; ++i)
        keys.push_back(name);
    for (DWORD i = 0; cxplat::regEnumValue(key, i, &name) == ERROR_SUCCESS; ++i)
        values.push_back(name);
    // Three names, not four, and "Alpha" as first written: opening the key as "ALPHA" neither adds
    // a key nor changes the spelling.
    const std::vector<std::wstring> expected{L"Alpha", L"beta", L"gamma"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(values, expected);
    cxplat::regCloseKey(key);
}

TEST(RegistryText, AwkwardNamesAndDataSurviveTheTextForm)
{
    Registry registry;
    // Quotes, a backslash, a tab and a line end all have a meaning in the text format, so they
    // have to be written in a form that parsing turns back into the same characters.
    const Registry::KeyPath key{L"HKEY_CURRENT_USER", L"Key \"quoted\" \\ with\ttab", L"\u00e9\u6f22\n"};
    ASSERT_TRUE(registry.createKey(key));
    // Holds a control character, a lone surrogate, a number beyond the last Unicode code point and
    // DEL. The surrogate and the oversized number have no valid UTF-8 form, yet must survive. The
    // latter fits because wchar_t has 32 bits on this platform.
    const std::wstring odd = std::wstring(L"a\u0001b") + wchar_t(0xD800) + wchar_t(0x110000) + L"\u007f";
    // Turns text into the raw bytes a value stores, with or without a closing zero character,
    // since values do not have to end in one.
    auto bytesOf = [](std::wstring_view text, bool terminate) {
        std::vector<BYTE> bytes((text.size() + (terminate ? 1 : 0)) * sizeof(wchar_t), 0);
        std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
        return bytes;
    };
    registry.setValue(key, L"", {REG_SZ, bytesOf(odd, true)});
    registry.setValue(key, odd, {REG_EXPAND_SZ, bytesOf(L"%PATH%", true)});
    // The length is given because the literal would otherwise end at its inner zero.
    registry.setValue(key, L"inner zero", {REG_SZ, bytesOf(std::wstring(L"a\0b", 3), true)});
    registry.setValue(key, L"no terminator", {REG_SZ, bytesOf(L"abc", false)});
    registry.setValue(key, L"multi", {REG_MULTI_SZ, bytesOf(std::wstring(L"a\0b\0", 4), true)});
    registry.setValue(key, L"q", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}});
    // Data that does not fit the declared type, here two bytes instead of four, has to come back
    // as it was and not be padded.
    registry.setValue(key, L"short dword", {REG_DWORD, {1, 2}});
    registry.setValue(key, L"none", {REG_NONE, {}});

    const Registry back = Registry::parse(registry.format(), "test");
    EXPECT_EQ(back, registry);
    // Also looked up one by one, so the result does not rest on the equality operator alone.
    const Registry::Value* value = back.value(key, odd);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, REG_EXPAND_SZ);
    EXPECT_EQ(value->data, bytesOf(L"%PATH%", true));
    ASSERT_NE(back.value(key, L"short dword"), nullptr);
    EXPECT_EQ(back.value(key, L"short dword")->data, (std::vector<BYTE>{1, 2}));
}

TEST(RegistryText, AFileLoadWouldRefuseIsNeverWritten)
{
    cxtest::TempDirectory directory;
    const std::filesystem::path file = directory.file("registry.cxreg");
    Registry registry;
    const Registry::KeyPath key{L"HKEY_CURRENT_USER", L"Big"};
    ASSERT_TRUE(registry.createKey(key));
    // A good file is saved first, so there are contents that the refused save could have damaged.
    registry.save(file);
    const std::string saved = readFile(file);
    // Two hex digits a byte: half the limit in data is more than the limit in text.
    registry.setValue(key, L"blob", {REG_BINARY, std::vector<BYTE>(Registry::kMaxFileBytes / 2 + 1, 0xAB)});
    try {
        registry.save(file);
        // Reaching this line means that save did not throw, which is recorded as a failure.
        ADD_FAILURE() << "a file larger than load accepts was written";
    } catch (const cxplat::RegistryFileError& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    // The old contents are still complete: the refused save neither emptied the file nor left part
    // of the new text in it.
    EXPECT_EQ(readFile(file), saved);
}

TEST(RegistryText, CorruptTextIsRefusedWithItsLine)
{
    const std::string key = "CXREG 1\nkey \"HKEY_CURRENT_USER\" \"Software\"\n";
    std::string manyNames; // a 16 KB key line
    for (int i = 0; i < 4096; ++i)
        manyNames += " \"a\"";
    struct Case {
        std::string text;
        int line;
    };
    // Some cases sit just past a rule. 4294967296 is one more than a DWORD holds; "hex 3" promises
    // three bytes but three digits are only one and a half; "A" repeats "a" because case is
    // ignored, and the second of the two is blamed. The bytes C0 AF are an overlong form of a
    // slash and ED A0 80 encode a surrogate, both invalid UTF-8. The text with a zero byte passes
    // its length, or the string would stop there.
    const Case cases[] = {
        {"REGEDIT4\n", 1},
        {"# comment\nCXREG 1\nvalue \"a\" dword 1\n", 3},
        {"CXREG 1\nkey \"HKEY_NOWHERE\" \"Software\"\n", 2},
        {"CXREG 1\nkey\n", 2},
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\" \"\"\n", 2},
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\" \"Soft\n", 2},
        {key + "value \"a\" dword 4294967296\n", 3},
        {key + "value \"a\" dword -1\n", 3},
        {key + "value \"a\" qword 0x1G\n", 3},
        {key + "value \"a\" hex 3 0a0\n", 3},
        {key + "value \"a\" hex 3 0g\n", 3},
        {key + "value \"a\" sz \"x\\q\"\n", 3},
        {key + "value \"a\" sz \"x\\u{}\"\n", 3},
        {key + "value \"a\" float 1.5\n", 3},
        {key + "value \"a\" dword 1 2\n", 3},
        {key + "value \"a\" dword 1\nvalue \"A\" dword 2\n", 4},
        {key + "remove \"a\"\n", 3},
        {key + std::string("value \"a\0\" dword 1\n", 20), 3},
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\" \"Soft\xFFware\"\n", 2},
        {key + "value \"\xC0\xAF\" dword 1\n", 3},
        {key + "value \"a\" sz \"\xED\xA0\x80\"\n", 3},
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\"" + manyNames + "\n", 2},
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\" \"" + std::string(16384, 'n') + "\"\n", 2},
        {key + "value \"" + std::string(16384, 'v') + "\" dword 1\n", 3},
    };
    for (const Case& c : cases) {
        try {
            Registry::parse(c.text, "f.cxreg");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const cxplat::RegistryFileError& e) {
            EXPECT_NE(std::string(e.what()).find("f.cxreg, line " + std::to_string(c.line) + ":"), std::string::npos)
                << e.what();
        }
    }
    // Names are refused, never renamed; the reason is said.
    const struct {
        std::string text;
        const char* reason;
    } reasons[] = {
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\" \"Soft\xFFware\"\n", "not valid UTF-8"},
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\"" + manyNames + "\n", "deeper than 64 levels"},
        {"CXREG 1\nkey \"HKEY_CURRENT_USER\" \"" + std::string(300, 'n') + "\"\n", "longer than 255 characters"},
    };
    // The inner handler checks the wording and throws again so that EXPECT_THROW still sees the
    // exception. If the text were accepted, nothing would be thrown and the outer check would
    // fail.
    for (const auto& r : reasons)
        EXPECT_THROW(
            {
                try {
                    Registry::parse(r.text, "f.cxreg");
                } catch (const cxplat::RegistryFileError& e) {
                    EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
                    throw;
                }
            },
            cxplat::RegistryFileError);

    // Blank lines, comments, CR LF line ends and an empty file are fine.
    EXPECT_NO_THROW(Registry::parse("\r\n# a registry\r\nCXREG 1\r\n\r\nkey \"HKEY_LOCAL_MACHINE\" \"X\"\r\n", "f"));
    // Empty text needs no header line and gives the same registry as a newly made one.
    EXPECT_EQ(Registry::parse("", "f"), Registry());
}

} // namespace
