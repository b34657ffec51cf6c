// Tokens read in place and numbers formatted without streams must answer exactly what the
// C-locale streams answer: the same values, the same failures, the same bytes.
#include "foundation/GridUtils.h"
#include "foundation/IndexText.h"
#include "foundation/TextBuffer.h"
#include "foundation/TextTokens.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using cx4::TextTokens;

namespace {

// Every value read until the first failure, from a stream and from the tokens; each entry is
// the value's text (bits for doubles) so that -0 and NaN compare exactly.
template <typename T, typename ReadTokens>
void expectSameReads(const std::string& line, ReadTokens readTokens)
{
    std::vector<std::string> fromStream;
    std::istringstream is(line);
    // Only values read before the first failure are kept. What a stream stores on overflow, the
    // limit of the type, never enters the list.
    for (T value{}; is >> value;) {
        if constexpr (std::is_same_v<T, double>)
            fromStream.push_back(std::to_string(std::bit_cast<uint64_t>(value)));
        else
            fromStream.push_back(std::to_string(value));
    }
    std::vector<std::string> fromTokens;
    TextTokens tokens(line);
    for (T value{}; readTokens(tokens, value);) {
        if constexpr (std::is_same_v<T, double>)
            fromTokens.push_back(std::to_string(std::bit_cast<uint64_t>(value)));
        else
            fromTokens.push_back(std::to_string(value));
    }
    EXPECT_EQ(fromTokens, fromStream) << '"' << line << '"';
    // The loop above ends only on a refused read, so the failure must be recorded even when the
    // line simply ran out after its last number.
    EXPECT_TRUE(tokens.failed());
}

void expectSameAllKinds(const std::string& line)
{
    expectSameReads<double>(line, [](TextTokens& t, double& v) { return t.readDouble(v); });
    expectSameReads<uint32_t>(line, [](TextTokens& t, uint32_t& v) { return t.readUInt32(v); });
    expectSameReads<int32_t>(line, [](TextTokens& t, int32_t& v) { return t.readInt32(v); });
    expectSameReads<int64_t>(line, [](TextTokens& t, int64_t& v) { return t.readInt64(v); });

    // Indices have a reader for streams and one for tokens, so the stream reader serves as the
    // yardstick here.
    std::vector<uint32_t> fromStream;
    std::istringstream is(line);
    for (uint32_t value = 0; cx4::readIndex(is, value);)
        fromStream.push_back(value);
    std::vector<uint32_t> fromTokens;
    TextTokens tokens(line);
    for (uint32_t value = 0; cx4::readIndex(tokens, value);)
        fromTokens.push_back(value);
    EXPECT_EQ(fromTokens, fromStream) << "indices of \"" << line << '"';
}

} // namespace

TEST(TextTokens, NumbersReadAsStreamsReadThem)
{
    // Many entries sit on either side of a limit. Reading stops at the first failure, so the line
    // starting with 4294967295 gives one value as uint32_t, none as int32_t and all four as
    // int64_t. Further numbers on a line are therefore reached only by the types that accept those
    // before them.
    const char* const lines[] = {
        "",        "   ",         "1 2 3",       "\t-1\v+2\f3\r",    "+",           "-",
        "+-1",     "--1",         ".",           "-.5 .5 5.",        "1.5.3",       "1e",
        "1e+",     "1e-5x",       "1E5",         ".e1",              "e5",          "0x10",
        "inf",     "-inf nan",    "1e400",       "-1e400",           "1e-400",      "4.9e-324",
        "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623159e308",
        "0.100000000000000006 1.00000000000000008e-05", "00012 -0",
        "4294967295 4294967296 -4294967295 -4294967296",
        "2147483647 2147483648 -2147483648 -2147483649",
        "9223372036854775807 9223372036854775808 -9223372036854775808 -9223372036854775809",
        "123456789012345678901234567890", "1a2", "- 1", "-12 -", "1 -", "12,5",
        "0.000000000000000000000000000000000000000000000000001e-300",
        "99999999999999999999999999999999999999e-20"};
    for (const char* line : lines)
        expectSameAllKinds(line);
}

TEST(TextTokens, RandomLinesReadAsStreamsReadThem)
{
    // A fixed seed makes the same lines come up in every run, so a failure can be repeated.
    std::mt19937 random(20261213);
    // A character listed more often is drawn more often: zero fills 5 of the 25 places. Signs,
    // points, exponents and blanks are frequent enough to form broken numbers as well as good
    // ones.
    const std::string alphabet = "0123456789000011+-.eE  \tx";
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i)
            line += alphabet[random() % alphabet.size()];
        expectSameAllKinds(line);
    }
}

TEST(TextTokens, WordsAndTheEndOfTheLine)
{
    TextTokens tokens("  0g\t1  ");
    std::string_view word;
    ASSERT_TRUE(tokens.readWord(word));
    EXPECT_EQ(word, "0g");
    // A word ends before the blank that follows it; that blank stays in the rest and is skipped by
    // the next read.
    EXPECT_EQ(tokens.rest(), "\t1  ");
    EXPECT_FALSE(tokens.atEnd());
    ASSERT_TRUE(tokens.readWord(word));
    EXPECT_EQ(word, "1");
    // Two blanks are still left, but trailing blanks count as the end. Reaching the end is not a
    // failure; only the next attempt to read is.
    EXPECT_TRUE(tokens.atEnd());
    EXPECT_FALSE(tokens.failed());
    EXPECT_FALSE(tokens.readWord(word));
    EXPECT_TRUE(tokens.failed());
}

TEST(TextBuffer, DoublesComeOutAsAStreamOfPrecision18WritesThem)
{
    // Covers both sides of the switch between notations: with precision 18, 2.5e17 is written out
    // in full, while 1e18 and 1e-5 take an exponent. Signed zeros, infinities and NaNs have
    // spellings of their own.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  1e-5,
                                  1.0 / 3.0,
                                  2.5e17,
                                  1e18,
                                  123456789012345678.0,
                                  1e-300,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(7);
    // Random bit patterns spread over all exponents, subnormals and NaNs included, but seldom give
    // everyday magnitudes; the second loop adds those.
    for (int n = 0; n < 100000; ++n)
        values.push_back(std::bit_cast<double>(random()));
    std::uniform_real_distribution<double> ordinary(-10.0, 10.0);
    for (int n = 0; n < 20000; ++n)
        values.push_back(ordinary(random));

    std::ostringstream expected;
    expected.precision(18);
    std::ostringstream written;
    {
        // The inner block ends the buffer's life before the stream is compared, so all its text
        // must have reached the stream by then.
        cx4::TextBuffer out(written);
        for (const double value : values) {
            expected << value << '\n';
            out.putDouble(value).endLine("\n");
        }
        out.putUnsigned(std::numeric_limits<uint64_t>::max()).put(' ');
        out.putSigned(std::numeric_limits<int64_t>::min()).put(' ');
        // The same two indices go through the stream form of writeIndex below, so both forms must
        // agree on how negative indices are spelled.
        cx4::writeIndex(out, -1).put(' ');
        cx4::writeIndex(out, -2);
    }
    expected << std::numeric_limits<uint64_t>::max() << ' ' << std::numeric_limits<int64_t>::min()
             << ' ';
    cx4::writeIndex(expected, -1) << ' ';
    cx4::writeIndex(expected, -2);
    EXPECT_EQ(written.str(), expected.str());

    // And each finite one reads back bit for bit.
    std::istringstream lines(written.str());
    std::string line;
    for (const double value : values) {
        // Each value has its own line in the same order, so the line must be taken before
        // non-finite values are skipped, or later values would be checked against the wrong text.
        ASSERT_TRUE(std::getline(lines, line));
        if (!std::isfinite(value))
            continue; // "inf" and "nan" are no numbers to a stream either
        TextTokens tokens(line);
        double back = 0.0;
        ASSERT_TRUE(tokens.readDouble(back)) << line;
        // Comparing bits also tells -0.0 from 0.0, which == treats as equal. An exact return is
        // possible because 17 significant digits already identify a double and 18 are written.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value)) << line;
    }
}
