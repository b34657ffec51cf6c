/*
 * Checks the exception type that carries a message and a numeric code. Its text may begin with a
 * code and a marker, which the constructor splits off; that code then replaces the one passed as
 * argument and decides the error name in the full message. Two parameter tables cover the
 * splitting and the names, and the single tests join both steps and throw the type for real.
 */
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <type_traits>

namespace {

// Held as a std::string so that "3" + kMarker + "Bad face" concatenates; two character arrays
// could not be added.
const std::string kMarker(cxex::kCodeMarker);

struct ConstructionCase {
    // Also becomes the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* label;
    std::string text;
    // The fallback code, used when the text brings no readable one.
    int code;
    std::string expectedMessage;
    int32_t expectedCode;
};

// Prints the label in place of the whole record.
void PrintTo(const ConstructionCase& c, std::ostream* os) { *os << c.label; }

class ExceptionConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(ExceptionConstruction, SplitsAnEmbeddedCodeFromTheMessage)
{
    const ConstructionCase& c = GetParam();
    const cxex ex(c.text, c.code);
    EXPECT_EQ(ex.getMessage(), c.expectedMessage);
    EXPECT_EQ(ex.getCode(), c.expectedCode);
}

// "3", the marker and "Bad face" with argument 10 give code 3 and message "Bad face". Leading
// digits are enough, so "8abc" counts as 8. An empty, non-numeric or overflowing prefix keeps the
// argument, yet the prefix and marker are still removed from the message. Without a full marker
// the text stays whole.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExceptionConstruction,
    ::testing::Values(
        ConstructionCase{"NoMarker", "Face index out of range in ff tag", 10,
                         "Face index out of range in ff tag", 10},
        ConstructionCase{"EmbeddedCodeWins", "3" + kMarker + "Bad face", 10, "Bad face", 3},
        ConstructionCase{"LeadingBlankSkipped", " 7" + kMarker + "x", 0, "x", 7},
        ConstructionCase{"EmptyMessage", "9" + kMarker, 0, "", 9},
        ConstructionCase{"OnlyFirstMarkerCounts", "2" + kMarker + "a" + kMarker + "b", 0,
                         "a" + kMarker + "b", 2},
        ConstructionCase{"SignedCode", "-4" + kMarker + "m", 0, "m", -4},
        ConstructionCase{"TrailingJunkAfterNumberIgnored", "8abc" + kMarker + "m", 0, "m", 8},
        ConstructionCase{"EmptyPrefixKeepsArgument", kMarker + "m", 4, "m", 4},
        ConstructionCase{"NonNumericPrefixKeepsArgument", "x1" + kMarker + "m", 6, "m", 6},
        ConstructionCase{"OverflowingPrefixKeepsArgument", "99999999999" + kMarker + "m", 1, "m", 1},
        ConstructionCase{"PartialMarkerIsText", std::string("5!\x17", 3) + "m", 2,
                         std::string("5!\x17", 3) + "m", 2},
        ConstructionCase{"OutOfTableCodeCarried", "plain", INT_MIN, "plain", INT_MIN}),
    [](const auto& info) { return std::string(info.param.label); });

struct NameCase {
    int code;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.code; }

class ExceptionNames : public ::testing::TestWithParam<NameCase> {};

// Codes without an entry, such as 5, 11 or negative ones, share the name "Unknown error value" and
// must not index outside the table.
TEST_P(ExceptionNames, NameAndFullMessageFollowTheTable)
{
    const cxex ex("msg", GetParam().code);
    EXPECT_EQ(ex.getErrorName(), GetParam().name);
    EXPECT_EQ(ex.getFullMessage(), std::string("msg (") + GetParam().name + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ExceptionNames,
    ::testing::Values(NameCase{0, "No Error"}, NameCase{1, "Invalid Index"},
                      NameCase{2, "Invalid Degree"}, NameCase{3, "Invalid Operation"},
                      NameCase{4, "Invalid Input"}, NameCase{5, "Unknown error value"},
                      NameCase{6, "Out of Bounds"}, NameCase{7, "High Multiplicity"},
                      NameCase{8, "Unhandled Case"}, NameCase{9, "Not Manifold"},
                      NameCase{10, "Generic Error: No further information"},
                      NameCase{11, "Unknown error value"}, NameCase{-1, "Unknown error value"},
                      NameCase{INT_MAX, "Unknown error value"}),
    [](const auto& info) {
        // Test names cannot contain a minus sign, so -1 becomes "Minus1". Widening before the
        // negation keeps it defined even for INT_MIN.
        const int code = info.param.code;
        return code < 0 ? "Minus" + std::to_string(-static_cast<long long>(code))
                        : "Code" + std::to_string(code);
    });

TEST(Exception, FullMessageOfDecodedTexts)
{
    EXPECT_EQ(cxex("Not a valid sawtooth configuration", cxex::InvalidInput).getFullMessage(),
              "Not a valid sawtooth configuration (Invalid Input)");
    // The embedded 3 wins over 10, so the name is the one for code 3. An empty message still gets
    // the blank before the bracket, as the next check shows.
    EXPECT_EQ(cxex("3" + kMarker + "Bad face", 10).getFullMessage(),
              "Bad face (Invalid Operation)");
    EXPECT_EQ(cxex("9" + kMarker, 0).getFullMessage(), " (Not Manifold)");
}

TEST(Exception, IsThrownAndCaughtByValueWithoutAStandardBase)
{
    // A handler for std::exception will not catch this type, so callers have to name cxex.
    static_assert(!std::is_base_of_v<std::exception, cxex>);
    try {
        throw cxex("1" + kMarker + "bad index", cxex::GenericError);
    } catch (const cxex& caught) {
        // The copy must hold its own message and the decoded code 1, not the GenericError that was
        // passed.
        const cxex copy = caught;
        EXPECT_EQ(copy.mCode, cxex::InvalidIndex);
        EXPECT_EQ(copy.mMessage, "bad index");
        // Leaves the test on success, so FAIL is reached only if no handler ran.
        return;
    }
    FAIL() << "cxex not caught";
}

} // namespace
