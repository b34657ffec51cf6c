/*
 * Tests the add-in's update check from end to end: the encoding of the request, the decision
 * whether a check is due, the asking of a scripted loopback server, and what is done with its
 * reply. The tests on encoding, parsing and address rules call the functions directly. Those on
 * the registry, clock or network use a fixture that replaces process-wide state (registry, time,
 * volume serial, language, environment), so each test sets what it needs before it connects. A
 * whole check runs inside connect(), which takes the server from CX_UPDATE_SERVER; tests of
 * deadlines instead connect the client of an unconnected add-in themselves and call
 * CheckForUpdate() on the simulated clock. Results are read from the add-in, the stored
 * LastUpdateCheck value, the server's record of the request and the logs of message boxes and
 * opened addresses.
 */
#include "AddinFixture.h"

#include "addin/AddinFiles.h"
#include "addin/Md5.h"
#include "addin/SwAddin.h"
#include "addin/UpdateCheck.h"
#include "platform/ComObject.h"
#include "platform/Registry.h"
#include "platform/WinShimsClock.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsShell.h"
#include "platform/WinShimsModules.h"
#include "platform/WinShimsSystemInfo.h"
#include "platform/WinShimsText.h"

#include "fixtures/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace addintest {
namespace {

using namespace std::string_literals;
using cxtest::ScriptedServer;

// Compared with the caption of each logged box, so boxes with other captions are not counted as
// offers.
constexpr wchar_t kUpdateCaption[] = L"Quarlo for SolidWorks Update available";
// The check's own deadline plus the one poll interval that may follow it.
constexpr long kLongestCheckMs = 6000 + 10;

// Sets an environment variable for the life of the guard and restores it afterwards.
class EnvironmentSetting {
public:
    // Only the pointer to the name is kept, so the name must outlive the guard; the tests pass
    // string literals.
    EnvironmentSetting(const char* name, const std::optional<std::string>& value) : mName(name)
    {
        // The old value is copied before apply() runs, because the text getenv points to may
        // change with the next setenv or unsetenv.
        if (const char* old = std::getenv(name))
            mOld = old;
        apply(value);
    }
    // An empty mOld means the variable was not set, and it is then removed again rather than left
    // as an empty string.
    ~EnvironmentSetting() { apply(mOld); }
    // A copy would restore the old value a second time, possibly over a newer setting.
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    void apply(const std::optional<std::string>& value)
    {
        if (value)
            setenv(mName, value->c_str(), 1);
        else
            unsetenv(mName);
    }
    const char* mName;
    std::optional<std::string> mOld;
};

// Seconds since 1970 of noon on the given day of the year (0 for 1 January), local time.
int64_t localNoonOf(int year, int dayOfYear)
{
    // The month stays January and mktime carries the surplus days over: day 100 becomes 101
    // January, which is 11 April in an ordinary year and 10 April in a leap year.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mday = dayOfYear + 1;
    local.tm_hour = 12;
    // Lets mktime find out whether summer time applies on that day. With noon as the hour, an
    // error of one hour would still leave the day right.
    local.tm_isdst = -1;
    return int64_t(std::mktime(&local));
}

int localYearOf(int64_t seconds)
{
    const std::time_t time = std::time_t(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    return local.tm_year + 1900;
}

// A year whose days all lie well past the three days after the build.
int yearAfterBuild() { return localYearOf(GetBuildTime()) + 2; }

// Returns the raw bytes whatever their type, so a test can tell a value left alone from one
// rewritten. A missing key and a missing value both give nullopt.
std::optional<std::vector<BYTE>> storedLastUpdateCheck()
{
    HKEY key = nullptr;
    if (cxplat::regOpenKey(HKEY_CURRENT_USER, kAddinRegistryKey, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // Room for more than the 8 bytes that are the longest value stored here. The size goes in as
    // the capacity and comes back as the length, to which the vector is then cut.
    std::vector<BYTE> data(16);
    DWORD size = DWORD(data.size());
    const LSTATUS status = cxplat::regQueryValue(key, L"LastUpdateCheck", nullptr, data.data(), &size);
    cxplat::regCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

// Returns void because ASSERT_EQ leaves the function with a plain return. A failure there ends
// this helper only; the calling test goes on.
void storeLastUpdateCheck(DWORD type, std::vector<BYTE> data)
{
    HKEY key = nullptr;
    ASSERT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, kAddinRegistryKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(cxplat::regSetValue(key, L"LastUpdateCheck", type, data.data(), DWORD(data.size())), ERROR_SUCCESS);
    cxplat::regCloseKey(key);
}

// Least significant byte first, as a REG_DWORD lies in memory: 360 is 0x168 and gives 68 01 00 00.
std::vector<BYTE> dwordBytes(DWORD value)
{
    return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

// The pointers lead into the message box log itself, so use them before the dialogs are reset or
// another box is logged.
std::vector<const cxplat::MessageBoxRecord*> updateBoxes()
{
    std::vector<const cxplat::MessageBoxRecord*> boxes;
    for (const cxplat::MessageBoxRecord& box : cxplat::messageBoxLog())
        if (box.caption == kUpdateCaption)
            boxes.push_back(&box);
    return boxes;
}

// Bytes that are no text: zeros, controls and bytes of no character set.
std::string garbage(size_t length)
{
    // The seed is fixed, so every run gets the same bytes and a failure can be repeated. The
    // unsigned arithmetic wraps around by design.
    std::string bytes(length, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30 of the state, since the low bits of such a generator repeat after
        // short periods.
        c = char(state >> 23);
    }
    return bytes;
}

// An empty registry in memory, no update server, the real clocks and machine, and a
// volume serial and language that the request shows.
class UpdateCheckTest : public AddinFixture {
protected:
    UpdateCheckTest()
    {
        cxplat::useRegistryFile({});
        // The tests expect this serial in the request as cdab3412, its bytes from the lowest to
        // the highest.
        cxplat::setVolumeSerialNumber(L"C:\\", 0x1234ABCD);
        cxplat::setUserDefaultLangId(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT));
    }
    ~UpdateCheckTest() override
    {
        // Clock, time and serial belong to the process, not to the fixture, and would otherwise
        // reach into later tests.
        cxplat::useSimulatedClock(false);
        cxplat::setCurrentTime(std::nullopt);
        cxplat::setVolumeSerialNumber(L"C:\\", std::nullopt);
    }

    // Connects through the host with the server as the update server, on a day when the
    // check is due (no check remembered, long after the build).
    HRESULT connectWithServer(const ScriptedServer& server)
    {
        // emplace destroys an earlier guard first, which restores the variable, and only then
        // saves and sets it. Repeated calls within one test therefore still end with the value
        // from before the test. The variable must be set before connect(), during which the check
        // reads it.
        serverSetting.emplace("CX_UPDATE_SERVER", server.address());
        cxplat::setCurrentTime(localNoonOf(yearAfterBuild(), 100));
        return connect();
    }

    // A new add-in object that is not connected; its client is driven by the test.
    cxplat::ComPtr<cxSwAddin> looseAddin()
    {
        // Such an object has not been through connect(), so its check has not run yet and neither
        // the due date nor CX_UPDATE_SERVER plays a part.
        cxplat::ComPtr<cxSwAddin> addin = cxplat::makeComObject<cxSwAddin>();
        EXPECT_TRUE(addin);
        return addin;
    }

    // Connects the client and pumps (in real time) until the server's first bytes came.
    static void connectAndAwaitBytes(cxTcpClient& client, const ScriptedServer& server)
    {
        // The bytes have to be there before the simulated clock takes over; otherwise the result
        // would depend on how quickly the server answers in real time. The wait gives up after 3
        // real seconds.
        client.connect("127.0.0.1", server.port());
        const auto start = std::chrono::steady_clock::now();
        while (client.available() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
            client.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(client.available(), 0u) << "the server's first bytes never came";
    }

    // Runs the check on the simulated clock; the milliseconds it took there.
    static long checkOnSimulatedClock(cxSwAddin& addin)
    {
        // The clock is switched before the first reading and switched back after the last, so that
        // both readings come from the same clock and their difference means something.
        cxplat::useSimulatedClock(true);
        const long start = cxplat::processClock();
        addin.CheckForUpdate();
        const long elapsed = cxplat::processClock() - start;
        cxplat::useSimulatedClock(false);
        return elapsed;
    }

    // With SystemRoot unset the system root falls back to C:\, whose serial the constructor sets,
    // so the request does not depend on the machine's environment.
    EnvironmentSetting noSystemRoot{"SystemRoot", std::nullopt};
    // Stays empty until connectWithServer fills it; tests that choose the server themselves use a
    // local guard instead.
    std::optional<EnvironmentSetting> serverSetting;
};

// ---------------------------------------------------------------------------------------
// What the request carries

TEST(UpdateRequestEncoding, UrlEscapeKeepsOnlyTheSafeCharacters)
{
    // A blank becomes %20 and not a plus sign, while a plus sign itself passes unchanged. Hex
    // digits are lower case. The s suffix keeps the zero byte in "\0x", which is two bytes long
    // and gives "%00x".
    const struct {
        std::string bytes;
        std::string escaped;
    } cases[] = {
        {"a b", "a%20b"},
        {"/", "%2f"},
        {"$-_.+!*'(),", "$-_.+!*'(),"},
        {"AZaz09", "AZaz09"},
        {"%&=?:#~\"\\", "%25%26%3d%3f%3a%23%7e%22%5c"},
        {"\x80\xff\x01", "%80%ff%01"},
        {"\0x"s, "%00x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEscape(c.bytes), c.escaped) << c.bytes;
}

TEST(UpdateRequestEncoding, HexEncodeWritesLowerCaseHighHalfFirst)
{
    EXPECT_EQ(HexEncode("\x0D\xF0\xAD\xDE"), "0df0adde");
    // Without the s suffix the literal would end at its leading zero byte and the case would test
    // an empty string.
    EXPECT_EQ(HexEncode("\0\x10\xff"s), "0010ff");
    EXPECT_EQ(HexEncode(""), "");
}

TEST(UpdateRequestEncoding, Md5GivesTheReferenceDigests)
{
    // MD5 works on blocks of 64 bytes and keeps the last 8 for the length. The 56 letters plus the
    // one mandatory padding byte make 57, more than the 56 that fit before the length, so a second
    // block is needed.
    const struct {
        std::string message;
        std::string digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Padding that spills into a second block.
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexEncode(cxMd5::toBytes(cxMd5::of(c.message))), c.digest) << c.message;
}

TEST(UpdateRequestEncoding, Md5InPiecesEqualsMd5OfTheWhole)
{
    const std::string message = garbage(1000);
    // The sizes lie around the 64-byte block: one byte short, exact and one over, besides single
    // bytes and one big piece with a single byte left. substr shortens the last piece; with 63 it
    // holds 1000 - 15 * 63 = 55 bytes.
    for (const size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(999)}) {
        cxMd5 md5;
        for (size_t at = 0; at < message.size(); at += piece)
            md5.update(std::string_view(message).substr(at, piece));
        EXPECT_EQ(md5.finish(), cxMd5::of(message)) << "pieces of " << piece;
    }
    // finish starts a new message.
    cxMd5 md5;
    md5.update("abc");
    md5.finish();
    md5.update("a");
    EXPECT_EQ(HexEncode(cxMd5::toBytes(md5.finish())), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(UpdateRequestEncoding, PathRootOfDrivesSharesAndPosixPaths)
{
    // A root ends with a backslash even where the path has none, as "E:" shows, and the drive
    // letter keeps its case. An empty result means there is no root: a relative path, a digit as
    // drive, or a server without a share.
    const struct {
        std::wstring path;
        std::wstring root;
    } cases[] = {
        {L"C:\\Windows\\", L"C:\\"},
        {L"d:\\", L"d:\\"},
        {L"E:", L"E:\\"},
        {L"\\\\server\\share\\Windows\\", L"\\\\server\\share\\"},
        {L"\\\\server\\share", L"\\\\server\\share\\"},
        {L"\\\\server", L""},
        {L"/usr/share", L"/"},
        {L"Windows\\", L""},
        {L"1:\\", L""},
        {L"", L""},
        // Only the first 260 characters count.
        {std::wstring(260, L'x') + L"C:\\", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPathRoot(c.path), c.root) << cxplat::toUtf8(c.path);
}

TEST_F(UpdateCheckTest, VolumeSerialIsSentLeastSignificantByteFirst)
{
    EXPECT_EQ(GetSystemRootPath(), L"C:\\");
    // 0x1234ABCD is sent as the bytes cd ab 34 12.
    EXPECT_EQ(HexEncode(GetSystemVolumeSerial()), "cdab3412");

    // The volume of SystemRoot answers when it can ...
    EnvironmentSetting root("SystemRoot", "D:\\Windows");
    // The variable has no trailing backslash; the function adds it.
    EXPECT_EQ(GetSystemRootPath(), L"D:\\Windows\\");
    cxplat::setVolumeSerialNumber(L"D:\\", 0x01020304);
    EXPECT_EQ(HexEncode(GetSystemVolumeSerial()), "04030201");
    // ... and C:\ when it cannot.
    cxplat::setVolumeSerialNumber(L"D:\\", std::nullopt);
    EXPECT_EQ(HexEncode(GetSystemVolumeSerial()), "cdab3412");
}

TEST_F(UpdateCheckTest, LanguageCodeIsTheLocalesIsoName)
{
    EXPECT_EQ(GetLocaleLanguageCode(), "de");
}

TEST_F(UpdateCheckTest, DigestOfTheModuleFileAndOfAnUnreadableOne)
{
    // The fixture's module file holds "module".
    EXPECT_EQ(GetAddinFileMD5(), cxMd5::toBytes(cxMd5::of("module")));

    // A module whose file is gone gives no digest, and keeps giving none once it is back.
    cxtest::TempDirectory elsewhere;
    const std::filesystem::path missing = elsewhere.file("cxSwAddinU.dll");
    cxplat::registerModule(missing.wstring());
    // Makes sure the lookup now leads to the missing file; otherwise the empty digest below would
    // prove nothing about unreadable files.
    ASSERT_EQ(GetModuleFilePath(GetAddinModuleName()), missing.wstring());
    EXPECT_EQ(GetAddinFileMD5(), "");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the next digest is asked for.
    std::ofstream(missing, std::ios::binary) << "module";
    EXPECT_EQ(GetAddinFileMD5(), "");
    cxplat::ComPtr<cxSwAddin> addin = looseAddin();
    // Without a digest the hash parameter stays in the query with an empty value instead of being
    // dropped.
    EXPECT_NE(addin->BuildUpdateQuery("").find("&hash=&h1="), std::string::npos);
}

TEST(UpdateBuildTime, ParsesTheStampAsLocalTime)
{
    // The expected time is built from its parts with mktime, where months count from 0, so 3 is
    // April. Both sides thus use the machine's own time zone.
    std::tm local{};
    local.tm_year = 2011 - 1900;
    local.tm_mon = 3;
    local.tm_mday = 8;
    local.tm_hour = 12;
    local.tm_min = 35;
    local.tm_sec = 1;
    local.tm_isdst = -1;
    const int64_t expected = int64_t(std::mktime(&local));
    // The day may be padded with a blank or a zero, and the label in front may be absent.
    EXPECT_EQ(ParseBuildTime("Internal Apr  8 2011 - 12:35:01"), expected);
    EXPECT_EQ(ParseBuildTime("Internal Apr 08 2011 - 12:35:01"), expected);
    EXPECT_EQ(ParseBuildTime("Apr  8 2011 - 12:35:01"), expected);

    // mktime alone would accept some of these by carrying over: 30 February 2011 would become 2
    // March and 24:00:00 the next day's midnight. The parser has to refuse them itself. The last
    // case is as long as a good stamp, with a one-digit hour and a blank at its end.
    for (const char* bad : {"", "Internal Apx  8 2011 - 12:35:01", "Internal pr  8 2011 - 12:35:01",
                            "Internal Feb 30 2011 - 12:35:01", "Internal Apr  0 2011 - 12:35:01",
                            "Internal Apr  8 2011 - 24:00:00", "Internal Apr  8 2011 - 12:60:00",
                            "Internal Apr  8 2011 12:35:01", "InternalApr  8 2011 - 12:35:01",
                            "Internal Apr  8 20x1 - 12:35:01", "Internal Apr  8 2011 - 1:35:01 "})
        EXPECT_FALSE(ParseBuildTime(bad)) << bad;
}

TEST(UpdateBuildTime, StampIsTheBuildsLabelDateAndTime)
{
    const std::string& stamp = GetBuildStamp();
    // Checked with ASSERT because substr throws when its start lies beyond the end. The label with
    // its blank takes 9 characters and the date 11, so the separator starts at 20.
    ASSERT_EQ(stamp.size(), std::string("Internal Apr  8 2011 - 12:35:01").size()) << stamp;
    EXPECT_EQ(stamp.substr(0, 9), "Internal ");
    EXPECT_EQ(stamp.substr(20, 3), " - ");
    EXPECT_EQ(ParseBuildTime(stamp), GetBuildTime());
    // Built in the past, not in the future.
    EXPECT_LE(GetBuildTime(), int64_t(std::time(nullptr)));
}

// ---------------------------------------------------------------------------------------
// When the check is due

TEST_F(UpdateCheckTest, LastUpdateCheckValues)
{
    // -2 means that no usable day is stored, whether the value is missing or of the wrong size,
    // and the check may still run. It differs from -1, a registry that cannot be used, which stops
    // the check.
    EXPECT_EQ(ReadLastUpdateCheck(), -2) << "missing";
    storeLastUpdateCheck(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ReadLastUpdateCheck(), -2) << "8 bytes";
    storeLastUpdateCheck(REG_BINARY, {1, 2});
    EXPECT_EQ(ReadLastUpdateCheck(), -2) << "2 bytes";
    storeLastUpdateCheck(REG_DWORD, dwordBytes(360));
    EXPECT_EQ(ReadLastUpdateCheck(), 360);
    WriteLastUpdateCheck(17);
    EXPECT_EQ(ReadLastUpdateCheck(), 17);
    EXPECT_EQ(storedLastUpdateCheck(), dwordBytes(17));
}

TEST_F(UpdateCheckTest, UnavailableRegistryMeansNoCheck)
{
    const std::filesystem::path corrupt = installation.file("registry.txt");
    std::ofstream(corrupt) << "this is no registry\n";
    // After the throw the process is left without a usable registry, which is the state the rest
    // of the test needs.
    EXPECT_THROW(cxplat::useRegistryFile(corrupt), cxplat::RegistryFileError);
    EXPECT_EQ(ReadLastUpdateCheck(), -1);

    EnvironmentSetting server("CX_UPDATE_SERVER", "127.0.0.1");
    // Server and date are chosen so that the check would be due; only the registry can be the
    // reason for the refusal.
    cxplat::setCurrentTime(localNoonOf(yearAfterBuild(), 100));
    EXPECT_FALSE(TakeUpdateCheckTurn());
    // Puts a working registry back in place of the unavailable one for whatever runs next.
    cxplat::useRegistryFile({});
}

TEST_F(UpdateCheckTest, CheckIsDueAfterAWeekAndNotWithinOne)
{
    // Only the day of the year is stored, not the year, so the distance counts in both directions
    // and must exceed 7: 100 and 93 are 7 apart and not due, 100 and 92 are 8 apart and due. Day 2
    // after day 360 is 358 apart and due, which covers the turn of the year.
    const struct {
        const char* what;
        std::optional<std::vector<BYTE>> stored;
        int today;
        bool due;
    } cases[] = {
        {"no check remembered", std::nullopt, 2, true},
        {"last check late last year", dwordBytes(360), 2, true},
        {"7 days ago", dwordBytes(93), 100, false},
        {"8 days ago", dwordBytes(92), 100, true},
        {"today", dwordBytes(100), 100, false},
        {"7 days ahead", dwordBytes(107), 100, false},
        {"8 bytes stored", std::vector<BYTE>(8, 0), 100, true},
    };
    EnvironmentSetting server("CX_UPDATE_SERVER", "127.0.0.1");
    for (const auto& c : cases) {
        // Each case starts with an empty registry, because a due check in the case before has
        // stored its day.
        cxplat::useRegistryFile({});
        if (c.stored)
            storeLastUpdateCheck(c.stored->size() == 4 ? REG_DWORD : REG_QWORD, *c.stored);
        cxplat::setCurrentTime(localNoonOf(yearAfterBuild(), c.today));
        // Confirms that the test's and the add-in's day numbers both count from 0; if they
        // differed by one, the 7 and 8 day cases would test the wrong border.
        ASSERT_EQ(CurrentDayOfYear(), c.today);
        EXPECT_EQ(TakeUpdateCheckTurn(), c.due) << c.what;
        // A due check remembers today before anything is asked; one not due changes nothing.
        EXPECT_EQ(storedLastUpdateCheck(), c.due ? dwordBytes(DWORD(c.today)) : c.stored) << c.what;
    }
}

TEST_F(UpdateCheckTest, NoCheckWithinThreeDaysOfTheBuildOrWithoutAServer)
{
    // The border itself counts as late enough: one second less is refused, the exact second is
    // accepted.
    const int64_t threeDaysAfterBuild = GetBuildTime() + cxSwAddin::kUpdateCheckDelaySeconds;
    const struct {
        const char* what;
        std::optional<std::string> server;
        int64_t now;
        bool due;
    } cases[] = {
        {"one second early", "127.0.0.1", threeDaysAfterBuild - 1, false},
        {"before the build", "127.0.0.1", GetBuildTime() - 100000, false},
        {"just in time", "127.0.0.1", threeDaysAfterBuild, true},
        {"no server", std::nullopt, threeDaysAfterBuild, false},
        {"empty server", "", threeDaysAfterBuild, false},
        {"malformed server", "127.0.0.1:http", threeDaysAfterBuild, false},
    };
    for (const auto& c : cases) {
        cxplat::useRegistryFile({});
        // The whole registry text is compared, not just the one value, so even a newly created key
        // would show.
        const std::string untouched = cxplat::processRegistryText();
        EnvironmentSetting server("CX_UPDATE_SERVER", c.server);
        cxplat::setCurrentTime(c.now);
        EXPECT_EQ(TakeUpdateCheckTurn(), c.due) << c.what;
        if (!c.due) {
            EXPECT_EQ(cxplat::processRegistryText(), untouched) << c.what << ": the registry was touched";
        }
    }
}

TEST_F(UpdateCheckTest, UpdateServerSetting)
{
    // Without a port the setting means 80, and a given port must lie between 1 and 65535. A bad
    // port voids the whole setting; "host:" does not fall back to 80.
    const struct {
        std::optional<std::string> setting;
        std::optional<std::string> host;
        int32_t port;
    } cases[] = {
        {std::nullopt, std::nullopt, 0},
        {"", std::nullopt, 0},
        {"updates.example.com", "updates.example.com", 80},
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {"host:65535", "host", 65535},
        {"host:0", std::nullopt, 0},
        {"host:65536", std::nullopt, 0},
        {"host:", std::nullopt, 0},
        {"host:80x", std::nullopt, 0},
        {":80", std::nullopt, 0},
        {"bad host", std::nullopt, 0},
        {"-host", std::nullopt, 0},
        {"a..b", std::nullopt, 0},
        {"http://host", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        EnvironmentSetting setting("CX_UPDATE_SERVER", c.setting);
        const std::optional<cxUpdateServer> server = GetUpdateServer();
        // Has to stop the test on a mismatch, because the lines below read c.host whenever a
        // server came back.
        ASSERT_EQ(server.has_value(), c.host.has_value()) << c.setting.value_or("(unset)");
        if (server) {
            EXPECT_EQ(server->host, *c.host);
            EXPECT_EQ(server->port, c.port);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The reply

TEST(UpdateReply, OnlyWellFormedWebAddressesMayBeOpened)
{
    // An accepted address goes to the shell, which starts programs as readily as it opens pages;
    // hence a bare "httpd.exe" must fail although it begins with "http". The scheme must be in
    // lower case, and blanks, quotes, backslashes, control characters, non-ASCII letters and a
    // user part are refused. The long case has 19 + 2048 = 2067 characters.
    const struct {
        std::wstring url;
        bool safe;
    } cases[] = {
        {L"http://example.com/update.exe", true},
        {L"https://downloads.example.com:8443/a/b?x=1&y=%20#top", true},
        {L"http://example.com", true},
        {L"http://10.0.0.1/setup", true},
        {L"HTTP://example.com/", false},
        {L"httpd.exe", false},
        {L"http:example.com", false},
        {L"http://", false},
        {L"http:///path", false},
        {L"http://x y", false},
        {L"http://example.com/a b", false},
        {L"http://example.com/\"quoted\"", false},
        {L"http://example.com/'", false},
        {L"http://example.com/a\\b", false},
        {L"http://example.com/\tx", false},
        {L"http://example.com/\x7f", false},
        {L"http://example.com/\u00e9", false},
        {L"http://ex\u00e4mple.com/", false},
        {L"http://user@example.com/", false},
        {L"http://example.com:/", false},
        {L"http://example.com:99999/", false},
        {L"http://-example.com/", false},
        {L"http://example..com/", false},
        {L"file:///C:/Windows/System32/calc.exe", false},
        {L"http://example.com/" + std::wstring(2048, L'a'), false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeDownloadUrl(c.url), c.safe) << cxplat::toUtf8(c.url);
}

TEST_F(UpdateCheckTest, RequestLineAsTheServerReceivesIt)
{
    ScriptedServer server(ScriptedServer::fixed("No"));
    ASSERT_EQ(connectWithServer(server), S_OK);

    // The stamp's blanks and colons escaped; the MD5 of the module file "module".
    std::string stamp;
    // Escapes the stamp without calling UrlEscape, so the expectation stays independent of it.
    // "Apr  8 2011 - 12:35:01" becomes "Apr%20%208%202011%20-%2012%3a35%3a01".
    for (const char c : GetBuildStamp())
        stamp += c == ' ' ? "%20" : c == ':' ? "%3a" : std::string(1, c);
    // The digest is sent as 16 raw bytes, escaped only where needed, not as hex text: 4d appears
    // as M and 48 as H, and "%d80" is the byte d8 followed by the character 0. The volume serial,
    // in contrast, is sent as hex. The line carries no HTTP version.
    const std::string expected = "GET /updatecheck/?product=cxfsw&versiondate=" + stamp +
                                 "&hash=%22%88M%b1H%f0%ff%b0%d80%baC%11%02%b0%b5"
                                 "&h1=cdab3412&lo=de\r\n";
    ASSERT_EQ(HexEncode(cxMd5::toBytes(cxMd5::of("module"))), "22884db148f0ffb0d830ba431102b0b5");
    EXPECT_EQ(server.requestLine(), expected);
    // The query comes without its line end, and building it again gives the same text that was
    // sent.
    EXPECT_EQ(cxSwAddin::Instance()->BuildUpdateQuery("GET /updatecheck/") + "\r\n", expected);
    EXPECT_EQ(storedLastUpdateCheck(), dwordBytes(100));
}

TEST_F(UpdateCheckTest, RepliesAndWhatTheyOffer)
{
    const std::string url = "http://example.com/update.exe";
    // Blanks fill the reply exactly up to the read limit, and x's follow up to 70000 bytes. Cut at
    // the limit, the reply is an address with trailing blanks and is offered; if the x's were read
    // too, the blanks would lie inside the text and it would be refused.
    std::string longReply = url + std::string(cxTcpClient::kMaxReadBytes - url.size(), ' ');
    longReply += std::string(70000 - longReply.size(), 'x');
    // Any reply of at least one byte counts as checked, even an unusable one; a connection closed
    // without a byte does not. The reply is taken as a whole and only trimmed at its ends. HTTP
    // headers are not parsed, so a status line before the address means no offer.
    const struct {
        const char* what;
        std::string reply;
        bool checked;
        std::wstring offered;
    } cases[] = {
        {"address in blanks", " \t" + url + " \r\n", true, L"http://example.com/update.exe"},
        {"secure address", "https://example.com/u?v=2", true, L"https://example.com/u?v=2"},
        {"no update", "No", true, L""},
        {"no update, line ended", "No\r\n", true, L""},
        {"status line", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + url, true, L""},
        {"nothing, then closed", "", false, L""},
        {"70000 bytes, the first 65535 an address", longReply, true, L"http://example.com/update.exe"},
        {"a program", "httpd.exe", true, L""},
        {"blank inside", "http://x y", true, L""},
        {"zero byte inside", url + "\0/evil"s, true, L""},
        {"quoted", "\"" + url + "\"", true, L""},
        {"user part", "http://example.com@evil.example/", true, L""},
        {"1 MB of garbage", garbage(1 << 20), true, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The logs belong to the process and would still hold the previous case's box and opened
        // address, which would spoil the counts below.
        cxplat::resetDialogs();
        cxplat::resetShellExecuteLog();
        cxplat::useRegistryFile({});
        ScriptedServer server(ScriptedServer::fixed(c.reply));
        // The check is finished when connect() returns, so the results can be read without
        // waiting.
        ASSERT_EQ(connectWithServer(server), S_OK);
        EXPECT_EQ(cxSwAddin::Instance()->updateChecked(), c.checked);
        EXPECT_EQ(cxSwAddin::Instance()->updateUrl(), c.offered);
        // An offer is answered OK (the default button): the address opens once, as a URL.
        EXPECT_EQ(updateBoxes().size(), c.offered.empty() ? 0u : 1u);
        // ASSERT here, because front() below needs an entry.
        ASSERT_EQ(cxplat::shellExecuteLog().size(), c.offered.empty() ? 0u : 1u);
        if (!c.offered.empty()) {
            const cxplat::ShellExecuteRecord& opened = cxplat::shellExecuteLog().front();
            EXPECT_EQ(opened.file, c.offered);
            EXPECT_EQ(opened.verb, L"");
            EXPECT_EQ(opened.parameters, L"");
            EXPECT_EQ(opened.directory, L"");
            EXPECT_EQ(opened.owner, nullptr);
            EXPECT_EQ(opened.show, SW_SHOWNORMAL);
        }
        // Lets go of the host so that the next case does not meet this one's add-in, whose single
        // check is used up.
        host.reset();
    }
}

TEST_F(UpdateCheckTest, OfferShowsItsBoxAndCancelOpensNothing)
{
    ScriptedServer server(ScriptedServer::fixed("http://example.com/update.exe"));
    // The answer must be queued before connecting, since the box comes up and is answered during
    // connect().
    cxplat::queueMessageBoxAnswer(IDCANCEL);
    ASSERT_EQ(connectWithServer(server), S_OK);
    const auto boxes = updateBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->owner, nullptr);
    EXPECT_EQ(boxes[0]->text, L"Quarlo for SolidWorks Update available.\r\nPlease click OK to download now");
    EXPECT_EQ(boxes[0]->style, MB_OKCANCEL | MB_ICONINFORMATION);
    EXPECT_TRUE(cxplat::shellExecuteLog().empty());
}

TEST_F(UpdateCheckTest, EarlyConnectionOpensNoSocketAndLeavesTheRegistry)
{
    ScriptedServer server(ScriptedServer::fixed("http://example.com/update.exe"));
    EnvironmentSetting setting("CX_UPDATE_SERVER", server.address());
    // One second before the check may run. connectWithServer is not used here because it would set
    // a date on which the check is due.
    cxplat::setCurrentTime(GetBuildTime() + cxSwAddin::kUpdateCheckDelaySeconds - 1);
    const std::string untouched = cxplat::processRegistryText();
    ASSERT_EQ(connect(), S_OK);
    EXPECT_EQ(cxplat::processRegistryText(), untouched);
    EXPECT_EQ(cxSwAddin::Instance()->updateClient().state(), cxTcpClient::Idle);
    EXPECT_FALSE(server.wasContacted());
    EXPECT_TRUE(updateBoxes().empty());
}

// ---------------------------------------------------------------------------------------
// Replies that never end: the check gives up at its deadline (on the simulated clock)

TEST_F(UpdateCheckTest, ReplyCutShortByTheDeadlineOffersNothing)
{
    const struct {
        const char* what;
        ScriptedServer::Reply reply;
    } cases[] = {
        {"address, connection held open", ScriptedServer::heldOpen("http://example.com/update.exe")},
        {"slow drip", ScriptedServer::drip("http://example.com/update.exe", 200)},
        {"endless stream", ScriptedServer::endless("http://example.com/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cxplat::ComPtr<cxSwAddin> addin = looseAddin();
        ScriptedServer server(c.reply);
        connectAndAwaitBytes(addin->updateClient(), server);
        EXPECT_LE(checkOnSimulatedClock(*addin), kLongestCheckMs);
        EXPECT_TRUE(addin->updateChecked());
        EXPECT_EQ(addin->updateUrl(), L"");
        // "GET /updatecheck/" has 17 characters; seeing it proves that the request went out
        // although reply bytes were already waiting.
        EXPECT_EQ(server.requestLine().substr(0, 17), "GET /updatecheck/");
        EXPECT_EQ(addin->updateClient().state(), cxTcpClient::Idle) << "the connection was left open";
    }
}

TEST_F(UpdateCheckTest, SilentServerAndNoConnection)
{
    {
        cxplat::ComPtr<cxSwAddin> addin = looseAddin();
        ScriptedServer server(ScriptedServer::silent());
        // There are no first bytes to wait for here, so the client may still be connecting when
        // the check starts.
        addin->updateClient().connect("127.0.0.1", server.port());
        const long elapsed = checkOnSimulatedClock(*addin);
        // The check must use its full 6000 ms before giving up, and may overrun by no more than
        // one poll interval of 10 ms.
        EXPECT_GE(elapsed, 6000);
        EXPECT_LE(elapsed, kLongestCheckMs);
        EXPECT_FALSE(addin->updateChecked());
        EXPECT_NE(server.requestLine().find("&lo=de\r\n"), std::string::npos);
    }
    {
        // Nothing to wait for: the check returns at once.
        cxplat::ComPtr<cxSwAddin> addin = looseAddin();
        // The client was never connected, so not even one poll interval may pass on the simulated
        // clock.
        EXPECT_EQ(checkOnSimulatedClock(*addin), 0);
        EXPECT_FALSE(addin->updateChecked());
    }
}

TEST_F(UpdateCheckTest, CheckRunsOncePerAddinObject)
{
    cxplat::ComPtr<cxSwAddin> addin = looseAddin();
    {
        // The scope ends the first server before the second starts, so the later connection can
        // only concern the second.
        ScriptedServer server(ScriptedServer::fixed("No"));
        addin->updateClient().connect("127.0.0.1", server.port());
        addin->CheckForUpdate();
        ASSERT_TRUE(addin->updateChecked());
    }
    // This server would offer an update, so the empty address at the end shows that the second
    // call took no reply from it.
    ScriptedServer second(ScriptedServer::fixed("http://example.com/update.exe"));
    addin->updateClient().connect("127.0.0.1", second.port());
    addin->CheckForUpdate();
    EXPECT_EQ(addin->updateUrl(), L"");
}

} // namespace
} // namespace addintest
