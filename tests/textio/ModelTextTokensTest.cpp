// Token readers of the enumerations in model text, and the index writer.
#include "textio/ModelTextTokens.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace cx4;

namespace {

struct TokenCase {
    const char* text;
    int32_t expected; // the value after reading, starting from `start`
    const char* rest; // what the stream still holds
};

template <typename Enum>
void checkCases(const TokenCase* cases, std::size_t count, Enum start)
{
    for (std::size_t i = 0; i < count; ++i) {
        const TokenCase& c = cases[i];
        std::istringstream is(c.text);
        Enum value = start;
        is >> value;
        EXPECT_EQ(static_cast<int32_t>(value), c.expected) << '"' << c.text << '"';
        is.clear();
        std::string rest;
        std::getline(is, rest, '\0');
        EXPECT_EQ(rest, c.rest) << '"' << c.text << '"';
    }
}

} // namespace

TEST(ModelTextTokens, DirectionNamesLettersAndNumbers)
{
    const TokenCase cases[] = {
        {"NORTH", 0, ""},          {"EAST 5", 1, " 5"},     {"  SOUTH", 2, ""},
        {"W", 3, ""},              {"UP\r", 4, "\r"},       {"DOWN", 5, ""},
        {"INVALID_DIRECTION", 6, ""}, {"Nonsense x", 0, " x"}, {"2", 2, ""},
        {"12 x", 12, " x"},        {"4294967295", -1, ""},  {"x", 99, "x"},
        {"north", 99, "north"},    {"-1", 99, "-1"},        {"", 99, ""},
        {"99999999999", 99, ""},
    };
    checkCases(cases, std::size(cases), static_cast<Direction>(99));
}

TEST(ModelTextTokens, ParameterSetLetterRuns)
{
    const TokenCase cases[] = {
        {"NO_PARAMETER", 0, ""},  {"S_PARAMETER", 1, ""},  {"T_PARAMETER 2", 2, " 2"},
        {"ST_PARAMETER", 3, ""},  {"U_PARAMETER", 4, ""},  {"SU_PARAMETER", 5, ""},
        {"TU_PARAMETER", 6, ""},  {"STU_PARAMETER", 7, ""}, {"SXT", 3, ""},
        {"TS_PARAM_S", 3, ""},    {"5", 5, ""},            {"X", 99, "X"},
    };
    checkCases(cases, std::size(cases), static_cast<ParameterSet>(99));
}

TEST(ModelTextTokens, ParameterSetsCombineBitwise)
{
    EXPECT_EQ(S_PARAMETER | T_PARAMETER, ST_PARAMETER);
    EXPECT_EQ(STU_PARAMETER & SU_PARAMETER, SU_PARAMETER);
    EXPECT_EQ(S_PARAMETER & T_PARAMETER, NO_PARAMETER);
}

TEST(ModelTextTokens, IndicesWriteMinusOneAndOtherwiseUnsigned)
{
    std::ostringstream os;
    writeIndex(os, -1) << ' ';
    writeIndex(os, 0) << ' ';
    writeIndex(os, -2) << ' ';
    writeIndex(os, 2147483647);
    EXPECT_EQ(os.str(), "-1 0 4294967294 2147483647");
}

TEST(ModelTextTokens, DirectionsReadFromLineTokensAsFromStreams)
{
    const char* const lines[] = {"NORTH 5", "  EAST", "SOUTHERLY 1", "W", "UP", "DOWN x", "I",
                                 "INVALID_DIRECTION 3", "Q 1", "7 NORTH", "4294967295",
                                 "4294967296", "-1", "+2", "", "   ", "N-E", "2147483648 W"};
    for (const char* line : lines) {
        std::istringstream is(line);
        Direction fromStream = SOUTH;
        is >> fromStream;
        const bool streamGood = !is.fail();
        int32_t nextFromStream = -99;
        if (!(is >> nextFromStream))
            nextFromStream = -99; // a failed read leaves no value worth comparing

        TextTokens tokens(line);
        Direction fromTokens = SOUTH;
        readDirection(tokens, fromTokens);
        EXPECT_EQ(static_cast<int32_t>(fromTokens), static_cast<int32_t>(fromStream)) << line;
        EXPECT_EQ(!tokens.failed(), streamGood) << line;
        int32_t nextFromTokens = -99;
        if (!tokens.readInt32(nextFromTokens))
            nextFromTokens = -99;
        EXPECT_EQ(nextFromTokens, nextFromStream) << line;
    }
}
