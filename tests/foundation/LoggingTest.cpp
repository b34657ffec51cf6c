/*
 * Checks the text channels: streams that gather what is written and pass it to an output function
 * on each flush or on destruction. The wide channels print whole console lines, while the narrow
 * ones pass their text unchanged to replaceable hooks for the console, a log file or nothing. The
 * hooks, the environment variable naming the log and the list of recorded texts are global to the
 * process, so tests set the state they rely on first, and captures and settings put it back when
 * their scope ends.
 */
#include "foundation/Logging.h"

#include "fixtures/ChannelCapture.h"
#include "fixtures/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Refers to a global stream without owning it; the name is there for the failure trace.
struct WideChannel {
    const char* name;
    std::wostream& stream;
};

// Leaves out the none channel, which prints nothing and has its own test.
std::vector<WideChannel> printingWideChannels()
{
    return {{"exception", cx::exceptionStream}, {"debug", cx::debugStream},
            {"warning", cx::warningStream},     {"error", cx::errorStream},
            {"info", cx::infoStream},           {"popup", cx::popupStream},
            {"log", cx::logStream}};
}

TEST(WideChannels, EachPrintsOneConsoleLinePerFlush)
{
    for (const WideChannel& channel : printingWideChannels()) {
        SCOPED_TRACE(channel.name);
        cxtest::ConsoleCapture console;
        // The newline of std::endl is dropped and the console line adds its own, so one newline
        // comes out and not two.
        channel.stream << L"abc" << std::endl;
        EXPECT_EQ(console.text(), "abc\n");

        // A text without newline still ends its line; inner newlines stay.
        console.clear();
        channel.stream << L"a\nb" << 7 << std::flush;
        EXPECT_EQ(console.text(), "a\nb7\n");

        // Only one trailing newline is dropped: an empty line follows.
        console.clear();
        channel.stream << L"abc\n" << std::endl;
        EXPECT_EQ(console.text(), "abc\n\n");
    }
}

TEST(WideChannels, CodePointsOutsideAsciiPrintAsQuestionMarks)
{
    cxtest::ConsoleCapture console;
    // Each code point gives one question mark, since wchar_t holds 0x1F600 in a single unit on
    // this platform.
    cx::errorStream << L"caf" << wchar_t(233) << wchar_t(0x1F600) << L"." << std::endl;
    EXPECT_EQ(console.text(), "caf??.\n");
}

TEST(WideChannels, NoneChannelNeverPrints)
{
    cxtest::ConsoleCapture console;
    cx::noneStream << L"hidden" << std::endl;
    cx::noneStream << L"unflushed";
    cx::noneStream.flush();
    EXPECT_EQ(console.text(), "");
}

// The output function is a template argument and cannot carry state, so it records into this
// global; the tests using it clear it first.
std::vector<std::wstring> gHandedOver;
void recordWide(const wchar_t* text) { gHandedOver.emplace_back(text); }

TEST(DebugBuffer, HandsOverEachFlushOnceAndNothingWhenEmpty)
{
    gHandedOver.clear();
    cx::basic_dostream<wchar_t, recordWide> stream;
    stream << L"one" << L" piece";
    EXPECT_TRUE(gHandedOver.empty());
    stream.flush();
    // The buffer is empty again by now, so this flush must not call the output function, not even
    // with an empty text.
    stream.flush();
    ASSERT_EQ(gHandedOver.size(), 1u);
    EXPECT_EQ(gHandedOver[0], L"one piece");

    stream << L"next" << std::endl;
    ASSERT_EQ(gHandedOver.size(), 2u);
    EXPECT_EQ(gHandedOver[1], L"next\n");
}

TEST(DebugBuffer, DestructionHandsOverUnflushedText)
{
    gHandedOver.clear();
    {
        cx::basic_dostream<wchar_t, recordWide> stream;
        stream << L"tail";
    }
    ASSERT_EQ(gHandedOver.size(), 1u);
    EXPECT_EQ(gHandedOver[0], L"tail");
}

// Throws an int, which a handler for std::exception alone would not catch.
void throwingOutput(const char*) { throw 42; }

TEST(DebugBuffer, DestructionSwallowsAnExceptionOfTheOutputFunction)
{
    // The optional lets the destructor run inside the check below. An exception leaving a
    // destructor would end the process, so it has to be caught within.
    auto stream = std::make_optional<cx4::basic_dostream<char, throwingOutput>>();
    *stream << "text";
    EXPECT_NO_THROW(stream.reset());
}

TEST(DebugBuffer, NullOutputFunctionDiscards)
{
    cx4::basic_dostream<char, nullptr> stream;
    stream << "dropped" << std::endl;
    // Discarding must count as success: a failed state would make later writes to the stream do
    // nothing.
    EXPECT_TRUE(stream.good());
}

TEST(NarrowChannels, DebugChannelWritesToTheConsoleUnchanged)
{
    cx4::resetOutputHooks();
    cxtest::ConsoleCapture console;
    cx4::debugStream << "x" << std::flush;
    // Unlike the wide channels, the narrow one adds no newline at a flush.
    EXPECT_EQ(console.text(), "x");
    cx4::debugStream << "y" << std::endl;
    EXPECT_EQ(console.text(), "xy\n");
}

TEST(NarrowChannels, NoneChannelDiscardsByDefault)
{
    cx4::resetOutputHooks();
    cxtest::ConsoleCapture console;
    cx4::noneStream << "hidden" << std::endl;
    EXPECT_EQ(console.text(), "");
}

TEST(NarrowChannels, HooksRedirectAndNullHooksDiscard)
{
    cx4::resetOutputHooks();
    {
        cxtest::ChannelCapture channels;
        cx4::debugStream << "d" << std::flush;
        cx4::logStream << "l" << std::endl;
        cx4::noneStream << "n" << std::flush;
        EXPECT_EQ(channels.debugText(), "d");
        EXPECT_EQ(channels.logText(), "l\n");
        EXPECT_EQ(channels.noneText(), "n");
    }
    // The end of the capture's scope must have put the default hooks back.
    EXPECT_EQ(cx4::gDebugHook, &cx4::writeDebugToConsole);
    EXPECT_EQ(cx4::gLogHook, &cx4::appendToDebugLog);
    EXPECT_EQ(cx4::gNoneHook, &cx4::discardOutput);

    cxtest::ConsoleCapture console;
    cx4::gDebugHook = nullptr;
    cx4::debugStream << "lost" << std::endl;
    cx4::resetOutputHooks();
    // Text flushed into a null hook is gone: it must not wait in the buffer and appear once a hook
    // is set again.
    cx4::debugStream << std::flush;
    EXPECT_EQ(console.text(), "");
}

// Points CX_DEBUG_LOG at a path for the life of the object.
class DebugLogSetting {
public:
    explicit DebugLogSetting(const std::string& path)
    {
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("CX_DEBUG_LOG"))
            mOld = old;
        setenv("CX_DEBUG_LOG", path.c_str(), 1);
    }
    ~DebugLogSetting()
    {
        if (mOld)
            setenv("CX_DEBUG_LOG", mOld->c_str(), 1);
        else
            unsetenv("CX_DEBUG_LOG");
    }

private:
    // Empty when the variable was not set before, in which case the destructor removes it instead
    // of restoring a value.
    std::optional<std::string> mOld;
};

// Gives an empty string when the file cannot be opened, so a missing log shows as a text mismatch.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios_base::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NarrowChannels, LogChannelAppendsEachFlushToTheDebugLog)
{
    cx4::resetOutputHooks();
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("cx_log_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "debug.log";
    // The channel appends, so a file left from an earlier run would spoil the comparison.
    std::filesystem::remove(file);
    {
        DebugLogSetting setting(file.string());
        EXPECT_EQ(cx4::debugLogPath(), file.string());
        cx4::logStream << "first" << std::endl;
        cx4::logStream << "second" << std::flush;
        // The stream is still alive here, so each flush must have reached the file by itself.
        EXPECT_EQ(readFile(file), "first\nsecond");
    }
    std::filesystem::remove_all(dir);
}

TEST(NarrowChannels, UnopenableDebugLogDropsTheTextSilently)
{
    cx4::resetOutputHooks();
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / "cx_no_such_dir_for_log" / "debug.log";
    DebugLogSetting setting(missing.string());
    EXPECT_NO_THROW(cx4::logStream << "text" << std::endl);
    // The lost write must not leave the stream failed, or the channel would stay silent after the
    // path became usable.
    EXPECT_TRUE(cx4::logStream.good());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(NarrowChannels, DebugLogDefaultsToTheHostPath)
{
    DebugLogSetting setting("");
    EXPECT_EQ(cx4::debugLogPath(), "C:/temp/corvex_debug.log");
}

} // namespace
