/*
 * Checks the small system services of the platform layer: file attributes, text conversion, the
 * module registry, language and volume queries, clocks and shell requests. Several of them keep
 * process-wide overrides, such as a simulated clock, a fixed time, a default language or a
 * scripted volume serial. Tests that set one withdraw it before they end, mostly by passing
 * nullopt, so that later tests see the real values. Modules are cleared by a fixture instead, and
 * the shell log is reset at both ends of its test.
 */
#include "platform/WinShimsClock.h"
#include "platform/WinShimsFiles.h"
#include "platform/WinShimsModules.h"
#include "platform/WinShimsShell.h"
#include "platform/WinShimsSystemInfo.h"
#include "platform/WinShimsText.h"

#include "fixtures/TempDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ShimsFiles, AttributesTellFilesFromFoldersAndMissingPaths)
{
    cxtest::TempDirectory directory;
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before its attributes are read.
    std::ofstream(directory.file("model.cxm")) << "#CX0200\n";
    const std::wstring folder = cxplat::fromUtf8(directory.path().string());
    EXPECT_EQ(cxplat::getFileAttributes(folder) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    const DWORD file = cxplat::getFileAttributes(folder + L"/model.cxm");
    // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before a single attribute
    // bit means anything.
    EXPECT_NE(file, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(file & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(cxplat::getFileAttributes(folder + L"/missing.cxm"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(cxplat::getFileAttributes(L""), INVALID_FILE_ATTRIBUTES);
    // The explicit length keeps the embedded null in the string. Cut at the null, the path would
    // be just "a"; the whole name must be refused.
    EXPECT_EQ(cxplat::getFileAttributes(std::wstring(L"a\0b", 3)), INVALID_FILE_ATTRIBUTES);
}

TEST(ShimsText, Utf8RoundTripsAndReplacesWhatItCannotCarry)
{
    EXPECT_EQ(cxplat::toUtf8(L"d\u00e9j\u00e0 \u6f22 \U0001F600"), "d\xC3\xA9j\xC3\xA0 \xE6\xBC\xA2 \xF0\x9F\x98\x80");
    EXPECT_EQ(cxplat::fromUtf8("d\xC3\xA9j\xC3\xA0 \xE6\xBC\xA2 \xF0\x9F\x98\x80"), L"d\u00e9j\u00e0 \u6f22 \U0001F600");
    // A lone surrogate is not a character, so it becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(cxplat::toUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(cxplat::fromUtf8("a\xC3"), L"a\uFFFD");            // cut short
    // Each rejected byte gives its own replacement character, so two bad bytes yield two and the
    // three-byte surrogate below yields three.
    EXPECT_EQ(cxplat::fromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD");     // overlong
    EXPECT_EQ(cxplat::fromUtf8("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD"); // a surrogate
    EXPECT_TRUE(cxplat::equalsIgnoringCase(L"Software\\Corvex", L"SOFTWARE\\corvex"));
    EXPECT_FALSE(cxplat::equalsIgnoringCase(L"\u00e9", L"\u00c9")); // ASCII letters only
    // With case ignored the first two letters tie and c sorts before d.
    EXPECT_LT(cxplat::compareIgnoringCase(L"abc", L"ABD"), 0);
}

class ShimsModules : public ::testing::Test {
protected:
    // The registry is shared by the process, so modules left by a test that stopped early are
    // dropped here.
    void TearDown() override { cxplat::unregisterAllModules(); }
};

TEST_F(ShimsModules, TheAddinFindsItsModuleByFileName)
{
    const HMODULE addin = cxplat::registerModule(L"/opt/corvex/cxSwAddinU.dll");
    ASSERT_NE(addin, nullptr);
    EXPECT_LE(reinterpret_cast<uintptr_t>(addin), 0xFFFFFFFFu); // survives a 32-bit cast
    // The lookup uses the file name alone and ignores case, though the module was registered with
    // a full path.
    EXPECT_EQ(cxplat::getModuleHandle(L"CXSWADDINU.DLL"), addin);
    EXPECT_EQ(cxplat::getModuleHandle(L"cxSwAddinResU.dll"), nullptr);
    EXPECT_EQ(cxplat::moduleFilePath(addin), L"/opt/corvex/cxSwAddinU.dll");

    wchar_t buffer[260];
    EXPECT_EQ(cxplat::getModuleFileName(addin, buffer, 260), 26u);
    EXPECT_EQ(std::wstring(buffer), L"/opt/corvex/cxSwAddinU.dll");
    wchar_t small[8];
    // A result equal to the buffer size signals a cut path. The eight places hold seven characters
    // and the terminator, hence "/opt/co".
    EXPECT_EQ(cxplat::getModuleFileName(addin, small, 8), 8u); // cut: size returned
    EXPECT_EQ(std::wstring(small), L"/opt/co");
    EXPECT_EQ(cxplat::getModuleFileName(reinterpret_cast<HMODULE>(uintptr_t(999)), buffer, 260), 0u);
    EXPECT_GT(cxplat::getModuleFileName(nullptr, buffer, 260), 0u); // the program itself

    // Loading it again from elsewhere keeps the handle.
    EXPECT_EQ(cxplat::registerModule(L"C:\\Program Files\\cxSwAddinU.dll"), addin);
    EXPECT_EQ(cxplat::moduleFilePath(addin), L"C:\\Program Files\\cxSwAddinU.dll");
    // A path ending in a slash has no file name to register under.
    EXPECT_EQ(cxplat::registerModule(L"/opt/corvex/"), nullptr);
    EXPECT_TRUE(cxplat::unregisterModule(addin));
    EXPECT_EQ(cxplat::getModuleHandle(L"cxSwAddinU.dll"), nullptr);
}

TEST(ShimsSystemInfo, LanguagesOfLocaleNames)
{
    struct Case {
        const char* locale;
        LANGID id;
        const wchar_t* iso;
    };
    // A language id holds the primary language in its low ten bits and the sublanguage above them.
    // The C locale and the unlisted sv_SE both fall back to 0x0409, US English.
    const Case cases[] = {
        {"de_DE.UTF-8", MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), L"de"},
        {"pt_BR", MAKELANGID(LANG_PORTUGUESE, 1), L"pt"},
        {"pt_PT.UTF-8", MAKELANGID(LANG_PORTUGUESE, 2), L"pt"},
        {"zh_CN.UTF-8", MAKELANGID(LANG_CHINESE, 2), L"zh"},
        {"zh_TW", MAKELANGID(LANG_CHINESE, 1), L"zh"},
        {"C", 0x0409, L"en"},
        {"sv_SE", 0x0409, L"en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cxplat::langIdOfLocaleName(c.locale), c.id) << c.locale;
        // The id is forced so that the language name can be checked without depending on the
        // machine's own locale.
        cxplat::setUserDefaultLangId(c.id);
        EXPECT_EQ(cxplat::getUserDefaultLangId(), c.id);
        EXPECT_EQ(cxplat::localeLanguageName(), c.iso) << c.locale;
    }
    cxplat::setUserDefaultLangId(std::nullopt);
    // 0x0816 splits into 0x16 in the low ten bits and 0x0816 >> 10 = 2.
    EXPECT_EQ(PRIMARYLANGID(0x0816), 0x16);
    EXPECT_EQ(SUBLANGID(0x0816), 2);
}

TEST(ShimsSystemInfo, VolumeSerialsComeFromTheScriptOrTheFileSystem)
{
    DWORD serial = 0;
    EXPECT_TRUE(cxplat::getVolumeSerialNumber(L"C:\\", &serial)); // the volume of "/"
    EXPECT_FALSE(cxplat::getVolumeSerialNumber(L"Q:\\", &serial));
    EXPECT_FALSE(cxplat::getVolumeSerialNumber(L"/no/such/folder", &serial));

    // Set with a lower-case drive letter and read back with an upper-case one, so the script must
    // match drives without regard to case.
    cxplat::setVolumeSerialNumber(L"c:\\", 0x1234ABCD);
    EXPECT_TRUE(cxplat::getVolumeSerialNumber(L"C:\\", &serial));
    EXPECT_EQ(serial, 0x1234ABCDu);
    cxplat::setVolumeSerialNumber(L"C:\\", std::nullopt);
    cxplat::setVolumeSerialNumber(L"Q:\\", 7);
    EXPECT_TRUE(cxplat::getVolumeSerialNumber(L"Q:\\", &serial));
    EXPECT_EQ(serial, 7u);
    // Withdrawing the script makes the drive unknown again, as it was at the start.
    cxplat::setVolumeSerialNumber(L"Q:\\", std::nullopt);
    EXPECT_FALSE(cxplat::getVolumeSerialNumber(L"Q:\\", &serial));
}

TEST(ShimsClock, TheSimulatedClockMovesOnlyBySleeping)
{
    cxplat::useSimulatedClock(true);
    const long start = cxplat::processClock();
    // A six-second wait in ten-millisecond sleeps, as the update check waits, takes no time.
    int sleeps = 0;
    // A tick is one millisecond here: each sleep adds 10, so the loop ends after 600 rounds at
    // exactly start + 6000. The extra 5 below then gives start + 6005.
    while (cxplat::processClock() < start + 6 * cxplat::kProcessClockTicksPerSecond) {
        cxplat::sleepMs(10);
        ++sleeps;
    }
    EXPECT_EQ(sleeps, 600);
    cxplat::advanceSimulatedClock(5);
    EXPECT_EQ(cxplat::processClock(), start + 6005);
    cxplat::useSimulatedClock(false);

    // Back on the real clock only the order can be checked: two readings may be equal but must not
    // go backwards.
    const long real = cxplat::processClock();
    EXPECT_GE(real, 0);
    EXPECT_GE(cxplat::processClock(), real);

    cxplat::setCurrentTime(1302265301); // 8 April 2011
    EXPECT_EQ(cxplat::currentTime(), 1302265301);
    cxplat::setCurrentTime(std::nullopt);
    EXPECT_GT(cxplat::currentTime(), 1302265301);
}

TEST(ShimsShell, RequestsAreRecordedAndNeverLaunched)
{
    cxplat::resetShellExecuteLog();
    testing::internal::CaptureStderr();
    const HINSTANCE result = cxplat::shellExecute(nullptr, L"", L"http://example.invalid/download", L"", L"", SW_SHOWNORMAL);
    const std::string printed = testing::internal::GetCapturedStderr();
    // ShellExecute reports success with a value above 32, and callers test for that.
    EXPECT_GT(reinterpret_cast<uintptr_t>(result), 32u);
    ASSERT_EQ(cxplat::shellExecuteLog().size(), 1u);
    EXPECT_EQ(cxplat::shellExecuteLog()[0].file, L"http://example.invalid/download");
    EXPECT_EQ(cxplat::shellExecuteLog()[0].show, SW_SHOWNORMAL);
    EXPECT_NE(printed.find("not launched"), std::string::npos);
    // An empty target gives 2, the code for a file not found, and adds no entry to the log.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cxplat::shellExecute(nullptr, L"open", L"", L"", L"", 1)), 2u);
    EXPECT_EQ(cxplat::shellExecuteLog().size(), 1u);
    cxplat::resetShellExecuteLog();
}

} // namespace
