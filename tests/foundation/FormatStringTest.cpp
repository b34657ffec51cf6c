/*
 * Checks a message builder that cuts a format into segments, fills numbered placeholders with the
 * values streamed into it and prints <null> for those left open. A malformed format is reported on
 * the debug channel and then printed as it was written. The parameter table covers both outcomes
 * for narrow text; the tests after it look at the segments, wide text and the pointer from c_str.
 */
#include "foundation/FormatString.h"

#include "fixtures/ChannelCapture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FormatCase {
    const char* label;
    std::string format;
    // Streamed in order, so the first one fills {0}, the second {1}.
    std::vector<std::string> values;
    std::string result;
    std::string error; // the line on the debug channel, empty when the format is sound
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class FormatStringCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatStringCases, FillsPlaceholdersOrReportsTheFormatError)
{
    const FormatCase& c = GetParam();
    // Installed before the message is built, so that a report made while parsing the format is
    // caught too.
    cxtest::ChannelCapture channels;
    cx::FormatString message(c.format);
    for (const std::string& value : c.values)
        message << value;
    EXPECT_EQ(message.str(), c.result);
    const std::string expectedError =
        c.error.empty() ? "" : "Invalid String Format -- " + c.error + "\n";
    EXPECT_EQ(channels.debugText(), expectedError);
    // A bad format keeps no segments, which is why str() has only the raw format to return. The
    // values streamed in are still counted below.
    if (!c.error.empty()) {
        EXPECT_TRUE(message.segments().empty());
    }
    EXPECT_EQ(message.argCount(), static_cast<int32_t>(c.values.size()));
}

// Numbers are read as decimal, so "{01}" means value 1 and prints "b". Doubled braces stand for
// one: "{{0}}" gives "{0}" and uses no value. 2147483647 is the largest number accepted; one more
// is an invalid parameter. An error late in the text discards the good segments before it, so "{0}
// and {" comes back with {0} unfilled.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatStringCases,
    ::testing::Values(
        FormatCase{"AllBound", "a{0}b{1}c", {"5", "7"}, "a5b7c", ""},
        FormatCase{"UnboundPrintsNull", "a{0}b{1}c", {"5"}, "a5b<null>c", ""},
        FormatCase{"NumbersOutOfOrder", "{1} then {0}", {"x", "y"}, "y then x", ""},
        FormatCase{"RepeatedNumber", "{0}{0}", {"3"}, "33", ""},
        FormatCase{"LeadingZeros", "{01}", {"a", "b"}, "b", ""},
        FormatCase{"EscapedBraces", "{{0}}", {"v"}, "{0}", ""},
        FormatCase{"EscapedClosingFirst", "}}{{", {}, "}{", ""},
        FormatCase{"ExtraValuesIgnored", "n={0}", {"1", "2", "3"}, "n=1", ""},
        FormatCase{"LargestNumber", "[{2147483647}]", {}, "[<null>]", ""},
        FormatCase{"Empty", "", {"1"}, "", ""},
        FormatCase{"LoneClose", "a}b", {}, "a}b", "Unmatched '}'"},
        FormatCase{"CloseAtEnd", "a}", {}, "a}", "Unmatched '}'"},
        FormatCase{"OpenAtEnd", "a{", {}, "a{", "Unmatched '{'"},
        FormatCase{"NumberAtEnd", "a{12", {}, "a{12", "Unmatched '{'"},
        FormatCase{"EmptyPlaceholder", "{}", {}, "{}", "Empty parameter declaration"},
        FormatCase{"LetterPlaceholder", "{x}", {}, "{x}", "Invalid Parameter"},
        FormatCase{"DigitThenLetter", "{1x}", {}, "{1x}", "Invalid Parameter"},
        FormatCase{"NumberTooLarge", "{99999999999}", {}, "{99999999999}", "Invalid Parameter"},
        FormatCase{"JustPastInt32", "{2147483648}", {}, "{2147483648}", "Invalid Parameter"},
        FormatCase{"ErrorAfterGoodSegments", "{0} and {", {"5"}, "{0} and {", "Unmatched '{'"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FormatString, SegmentsOfAPlainTextAndOfPlaceholders)
{
    const cx::FormatString plain("abc");
    ASSERT_EQ(plain.segments().size(), 1u);
    EXPECT_EQ(plain.segments()[0].text, "abc");
    EXPECT_EQ(plain.segments()[0].param, -1);

    // A segment is literal text plus the number of the placeholder after it, or -1 for none: ("a",
    // 1), ("b", 0), ("c", -1).
    cx::FormatString message("a{1}b{0}c");
    ASSERT_EQ(message.segments().size(), 3u);
    EXPECT_EQ(message.segments()[0].param, 1);
    EXPECT_EQ(message.segments()[1].param, 0);
    // The first value is number 0, which belongs to the second segment. It is added to that text,
    // giving "b9", and the placeholder is closed with -1.
    message << 9;
    EXPECT_EQ(message.segments()[1].text, "b9");
    EXPECT_EQ(message.segments()[1].param, -1);

    // Without segments str() falls back to the format, so the 9 bound before no longer shows.
    message.clearSegments();
    EXPECT_EQ(message.str(), "a{1}b{0}c");
}

TEST(FormatString, WideMessagesFormatValuesWithTheWideStream)
{
    cx::FormatString message(
        L"Number of intervals assigned to face {0} do not match the number of edges.  ( {1} != {2} )");
    message << 12 << 3 << 4.5;
    EXPECT_EQ(message.str(),
              L"Number of intervals assigned to face 12 do not match the number of edges.  ( 3 != 4.5 )");

    std::wostringstream out;
    // Streaming the message itself must give the same text as str().
    out << message;
    EXPECT_EQ(out.str(), message.str());

    cx::FormatString partial(L"{0}:{1}");
    partial << L"x";
    EXPECT_STREQ(partial.c_str(), L"x:<null>");
}

TEST(FormatString, CStrKeepsTheLastResult)
{
    cx::FormatString message("v={0}");
    // Read before the next value goes in, and fetched anew afterwards, so the test does not depend
    // on an old pointer staying valid.
    const char* before = message.c_str();
    EXPECT_STREQ(before, "v=<null>");
    message << 7;
    EXPECT_STREQ(message.c_str(), "v=7");
}

} // namespace
