/*
 * Pins the exact text of an assertion report: message, file and line, function and failed
 * expression, parted by tabs and ended by a newline. Each test sets up its captures before calling
 * assertFailed, then reads back what arrived; reaching those checks also shows that the call
 * returned.
 */
#include "foundation/Assert.h"

#include "fixtures/ChannelCapture.h"
#include "fixtures/ConsoleCapture.h"
#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

namespace {

TEST(AssertReport, SendsTheWholeReportToTheDebuggerOutputAndReturns)
{
    cxtest::DebugCapture capture;
    cx4::assertFailed("m", "f", 12, "g", "e");
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.texts()[0], "Failed Assert: m\tf:12\tg\tFailed: e\n");
}

TEST(AssertReport, PassesCallerTextsThroughAndWritesNoChannel)
{
    cxtest::DebugCapture capture;
    cxtest::ChannelCapture channels;
    cxtest::ConsoleCapture console;
    cx4::assertFailed("Index out of bounds.", "include/cx4/mini_vector", -1,
                      "cx4::mini_vector<T,N>::operator []", "index < size()");
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.texts()[0],
              "Failed Assert: Index out of bounds.\tinclude/cx4/mini_vector:-1"
              "\tcx4::mini_vector<T,N>::operator []\tFailed: index < size()\n");
    // The joined text is empty only if all three channels are.
    EXPECT_EQ(channels.debugText() + channels.logText() + channels.noneText(), "");
    EXPECT_EQ(console.text(), "");
}

TEST(AssertReport, MissingTextsLeaveTheirPlaceEmpty)
{
    cxtest::DebugCapture capture;
    cx4::assertFailed(nullptr, nullptr, 3, nullptr, nullptr);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.texts()[0], "Failed Assert: \t:3\t\tFailed: \n");
}

// Groups thousands, as some user locales do.
struct GroupingPunct : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(AssertReport, LineStaysPlainDecimalUnderAGroupingGlobalLocale)
{
    // The locale owns the new facet and deletes it with its last copy. Streams created from here
    // on would print 12345 as 12,345 unless given another locale.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
    cxtest::DebugCapture capture;
    cx4::assertFailed("m", "f", 12345, "g", "e");
    // Restored before the checks, because a failing ASSERT_EQ leaves the test at once and would
    // pass the grouping on to later tests.
    std::locale::global(previous);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.texts()[0], "Failed Assert: m\tf:12345\tg\tFailed: e\n");
}

} // namespace
