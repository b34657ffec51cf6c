/*
 * Checks how the enums print, how directions and grip positions turn, and how index types are read
 * back from text. Printing and parsing mirror each other: a named value uses its name, another
 * value its unsigned 32-bit number. The rotation tests also install a DebugCapture, since bad
 * input is reported on the debug channel and answered with a fallback value instead of an
 * exception. Most tests are tables of cases, with loops where a rule holds over a small range.
 */
#include "foundation/Enums.h"

#include "fixtures/DebugCapture.h"
#include "foundation/TextTokens.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

namespace {

using namespace cx4;

} // namespace

namespace cx4 {
// It has to live in cx4, beside GripPos, because googletest finds it by argument-dependent lookup.
// Without it a failure would show raw bytes.
void PrintTo(const GripPos& p, std::ostream* os)
{
    *os << "{" << p.Sector << ", " << p.I << ", " << p.J << "}";
}
} // namespace cx4

namespace {

// The enum's own type picks the stream operator, so callers have to cast: a plain int32_t would
// print as a number.
template <class Enum>
std::string printed(Enum value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(EnumNames, EveryNamedValuePrintsItsNameAndOthersTheirUnsignedNumber)
{
    const char* directions[] = {"NORTH", "EAST", "SOUTH", "WEST", "UP", "DOWN",
                                "INVALID_DIRECTION"};
    for (int32_t v = 0; v < 7; ++v)
        EXPECT_EQ(printed(Direction(v)), directions[v]);
    // Seven is the first value past the table. -1 prints as 4294967295 because the number is shown
    // as unsigned.
    EXPECT_EQ(printed(Direction(7)), "7");
    EXPECT_EQ(printed(Direction(-1)), "4294967295");

    // The names have a gap: 6 and 7 name no type and print as digits, while 8 is ELEM_INDEX_TYPE.
    const char* types[] = {"EDGE_INDEX_TYPE", "FACE_INDEX_TYPE",  "LINK_INDEX_TYPE",
                           "VERT_INDEX_TYPE", "GRIP_INDEX_TYPE",  "PATCH_INDEX_TYPE",
                           "6",               "7",                "ELEM_INDEX_TYPE",
                           "9"};
    for (int32_t v = 0; v < 10; ++v)
        EXPECT_EQ(printed(ElementIndexType(v)), types[v]);

    // The position is a bit set with S = 1, T = 2 and U = 4, so SU_PARAMETER is 1 + 4 = 5.
    const char* axes[] = {"NO_PARAMETER", "S_PARAMETER",  "T_PARAMETER",  "ST_PARAMETER",
                          "U_PARAMETER",  "SU_PARAMETER", "TU_PARAMETER", "STU_PARAMETER", "8"};
    for (int32_t v = 0; v < 9; ++v)
        EXPECT_EQ(printed(ParameterSet(v)), axes[v]);

    const char* sides[] = {"BOTTOM", "RIGHT", "TOP", "LEFT", "BACK", "FORWARD", "6"};
    for (int32_t v = 0; v < 7; ++v)
        EXPECT_EQ(printed(BoxSide(v)), sides[v]);
    EXPECT_EQ(printed(BoxSide(INT_MIN)), "2147483648");
}

TEST(EnumNames, PrintingAddsNothingAroundTheName)
{
    std::ostringstream out;
    out << NORTH << '|' << SU_PARAMETER << '|' << GRIP_INDEX_TYPE << '|' << FORWARD;
    EXPECT_EQ(out.str(), "NORTH|SU_PARAMETER|GRIP_INDEX_TYPE|FORWARD");
}

TEST(DirectionTables, QuarterTurnsAndHalfTurnsAgree)
{
    // The four compass directions form a ring, where next adds 1, previous adds 3 and opposite
    // adds 2, modulo 4. UP and DOWN lie outside it and have only each other as opposites.
    for (int32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(kNextDirection[d], (d + 1) % 4);
        EXPECT_EQ(kPrevDirection[d], (d + 3) % 4);
        EXPECT_EQ(kOppositeDirection[d], (d + 2) % 4);
        EXPECT_EQ(kPrevDirection[kNextDirection[d]], d);
    }
    EXPECT_EQ(kOppositeDirection[UP], DOWN);
    EXPECT_EQ(kOppositeDirection[DOWN], UP);
}

// One turn and its result. The direction is a plain integer so that a case can also hold values
// outside the enum, such as -7.
struct RotationCase {
    int32_t direction;
    int32_t turns;
    bool forward;
    int32_t expected;
};

void PrintTo(const RotationCase& c, std::ostream* os)
{
    *os << Direction(c.direction) << " turned " << c.turns << (c.forward ? " forward" : " back");
}

class DirectionRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(DirectionRotation, TurnsByTheTables)
{
    const RotationCase& c = GetParam();
    // Installed before the calls so that the count at the end proves that valid turns report
    // nothing.
    cxtest::DebugCapture reports;
    EXPECT_EQ(rotateDirection(c.direction, c.turns, c.forward), c.expected);
    // The two-argument call has to mean forward, so it is compared with the same result.
    if (c.forward) {
        EXPECT_EQ(rotateDirection(c.direction, c.turns), c.expected);
    }
    EXPECT_EQ(reports.count(), 0u);
}

// A forward turn steps to the previous direction: NORTH (0) becomes WEST (3). Turns count modulo
// 4, so 5 acts as 1, -1 as 3, and INT_MIN, a multiple of 4, as none. UP and DOWN accept half
// turns, so DOWN turned 6 times is UP. A whole turn returns its input unchanged, even -7.
INSTANTIATE_TEST_SUITE_P(
    Table, DirectionRotation,
    ::testing::Values(RotationCase{NORTH, 1, true, WEST}, RotationCase{NORTH, 3, true, EAST},
                      RotationCase{NORTH, -1, true, EAST}, RotationCase{NORTH, -3, true, WEST},
                      RotationCase{NORTH, 5, true, WEST}, RotationCase{EAST, 2, true, WEST},
                      RotationCase{WEST, -2, true, EAST}, RotationCase{UP, 2, true, DOWN},
                      RotationCase{DOWN, 6, true, UP}, RotationCase{UP, 0, true, UP},
                      RotationCase{INVALID_DIRECTION, 4, true, INVALID_DIRECTION},
                      RotationCase{-7, -4, true, -7}, RotationCase{SOUTH, INT_MIN, true, SOUTH},
                      RotationCase{NORTH, 1, false, EAST}, RotationCase{SOUTH, 3, false, EAST},
                      RotationCase{WEST, -1, false, SOUTH}, RotationCase{SOUTH, 2, false, NORTH},
                      RotationCase{UP, 8, false, UP}));

TEST(DirectionRotation, DirectionsOutsideATableAreReportedAsInvalid)
{
    struct Case {
        int32_t direction;
        int32_t turns;
    };
    // UP and DOWN have no quarter turn, and values outside the tables have no half turn either.
    // Both senses are tried, and each call makes one report, hence two per case.
    for (const Case c : {Case{UP, 1}, Case{DOWN, 3}, Case{INVALID_DIRECTION, 1},
                         Case{INVALID_DIRECTION, 2}, Case{-1, 2}, Case{INT_MAX, -1}}) {
        cxtest::DebugCapture reports;
        EXPECT_EQ(rotateDirection(c.direction, c.turns), INVALID_DIRECTION);
        EXPECT_EQ(rotateDirection(c.direction, c.turns, false), INVALID_DIRECTION);
        ASSERT_EQ(reports.count(), 2u);
        // rfind with position 0 tests for a prefix, so whatever follows the tab is not compared.
        EXPECT_EQ(reports.texts()[0].rfind("Failed Assert: Direction cannot be turned.\t", 0), 0u);
    }
}

TEST(LayeredIndexRotation, TurnsWithinItsLayer)
{
    // An index is 4 * layer + direction. Index 5 is layer 1, EAST; one forward turn gives NORTH in
    // the same layer, which is 4.
    EXPECT_EQ(rotateLayeredIndex(5, 1, true), 4);
    EXPECT_EQ(rotateLayeredIndex(2, 2, false), 0);
    EXPECT_EQ(rotateLayeredIndex(4, 1, false), 5);
    EXPECT_EQ(rotateLayeredIndex(7, 3, true), 4);
    EXPECT_EQ(rotateLayeredIndex(3, 0, true), 3);
    for (int32_t index = 0; index < 8; ++index)
        for (int32_t turns = -4; turns <= 4; ++turns)
            EXPECT_EQ(rotateLayeredIndex(index, turns, true) / 4, index / 4);

    cxtest::DebugCapture reports;
    // Only 0 to 7 are valid. Other values come back unchanged, with one report each.
    EXPECT_EQ(rotateLayeredIndex(8, 1, true), 8);
    EXPECT_EQ(rotateLayeredIndex(-1, 2, false), -1);
    EXPECT_EQ(reports.count(), 2u);
}

TEST(GripPosRotation, StepsSectorsAndTurnsTheSpokeSteps)
{
    GripPos out;
    // One forward step adds 1 to the sector, modulo the sector count, and maps (I, J) to (J, -I).
    // So sector 4 of 5 wraps to 0 and (2, 1) becomes (1, -2); the next line undoes it.
    EXPECT_EQ(rotateGripPos(out, GripPos{4, 2, 1}, 5, 1, true), (GripPos{0, 1, -2}));
    EXPECT_EQ(rotateGripPos(out, GripPos{0, 1, -2}, 5, 1, false), (GripPos{4, 2, 1}));
    EXPECT_EQ(rotateGripPos(out, GripPos{1, 2, 3}, 5, 2, true), (GripPos{3, -2, -3}));
    EXPECT_EQ(rotateGripPos(out, GripPos{1, 2, 3}, 5, 3, false), (GripPos{3, 3, -2}));

    const GripPos start{2, 3, 1};
    EXPECT_EQ(rotateGripPos(out, start, 4, 4, true), start);
    EXPECT_EQ(rotateGripPos(out, start, 3, 0, true), start);
    // A negative count does nothing here, whereas rotateDirection takes it as turning the other
    // way.
    EXPECT_EQ(rotateGripPos(out, start, 3, -2, false), start);
    // With no sectors to count modulo, the sector becomes 0, while (3, 1) still turns into (1,
    // -3).
    EXPECT_EQ(rotateGripPos(out, start, 0, 1, true), (GripPos{0, 1, -3}));

    // Many steps at once equal as many single steps.
    GripPos stepped = start;
    // Input and output are the same object, so the function must not read a field it has already
    // overwritten. Eleven steps back from sector 2 of 7 end in sector 5.
    for (int step = 0; step < 11; ++step)
        rotateGripPos(stepped, stepped, 7, 1, false);
    EXPECT_EQ(rotateGripPos(out, start, 7, 11, false), stepped);
}

TEST(GripPosRotation, ExtremeInputsStayDefined)
{
    // INT_MAX leaves 3 modulo 4, which gives the three quarter turns. Neither the sum of sector
    // and steps nor the negation of INT_MIN fits in 32 bits, so both need care.
    GripPos out;
    // Three quarter turns of (INT_MIN, 0); the sector is (2 * INT_MAX) mod 5.
    EXPECT_EQ(rotateGripPos(out, GripPos{INT_MAX, INT_MIN, 0}, 5, INT_MAX, true),
              (GripPos{4, 0, INT_MIN}));

    cxtest::DebugCapture reports;
    // A negative sector count returns the position unchanged and makes one report.
    EXPECT_EQ(rotateGripPos(out, GripPos{1, 1, 1}, -3, 1, true), (GripPos{1, 1, 1}));
    EXPECT_EQ(reports.count(), 1u);
}

} // namespace

// What the printer writes reads back from a line's tokens; a word that names no type is
// refused and leaves the tokens where they were.
TEST(Enums, IndexTypesReadFromTokens)
{
    struct Case {
        const char* text;
        bool read;
        int32_t type;
        const char* rest;
    };
    const Case cases[] = {
        {"EDGE_INDEX_TYPE 3", true, 0, " 3"}, {"ELEM_INDEX_TYPE", true, 8, ""},
        {"FACE_INDEX_TYPE", true, 1, ""},     {"  GRIP_INDEX_TYPE", true, 4, ""},
        {"9 1", true, 9, " 1"},               {"4294967295", true, -1, ""},
        {"EX 1", false, 99, "EX 1"},          {"QUUX", false, 99, "QUUX"},
        {"", false, 99, ""},                  {"99999999999", false, 99, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cx4::TextTokens tokens(c.text);
        // 99 names no type, so a refused text is seen to leave the output untouched.
        auto type = static_cast<cx4::ElementIndexType>(99);
        EXPECT_EQ(cx4::readElementIndexType(tokens, type), c.read);
        EXPECT_EQ(static_cast<int32_t>(type), c.type);
        // After a failure the remaining text is not compared; the return value and the type decide
        // such a case.
        if (!tokens.failed())
            EXPECT_EQ(tokens.rest(), c.rest);
    }
}

// The stream form skips a word of letters that names no type but never the word after it.
TEST(Enums, IndexTypesReadFromStreams)
{
    // EX is consumed and leaves " 1", while Q and -1 stay in the stream. 4294967295 wraps to -1,
    // but one more does not fit and leaves the type at 99.
    struct Case {
        const char* text;
        int32_t type;
        const char* rest;
    };
    const Case cases[] = {
        {"EDGE_INDEX_TYPE", 0, ""}, {"FACE_INDEX_TYPE", 1, ""}, {"LINK_INDEX_TYPE 3", 2, " 3"},
        {"VERT_INDEX_TYPE", 3, ""}, {"GRIP_INDEX_TYPE", 4, ""}, {"PATCH_INDEX_TYPE", 5, ""},
        {"ELEM_INDEX_TYPE", 8, ""}, {"EX 1", 99, " 1"},         {"E", 99, ""},
        {"7", 7, ""},               {"Q", 99, "Q"},             {" 4294967295 x", -1, " x"},
        {"4294967296", 99, ""},     {"-1", 99, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream is(c.text);
        auto type = static_cast<cx4::ElementIndexType>(99);
        is >> type;
        EXPECT_EQ(static_cast<int32_t>(type), c.type);
        // A failed or exhausted read leaves state bits that would make getline fail at once.
        is.clear();
        std::string rest;
        // No text holds a null character, so using it as the delimiter reads everything that is
        // left.
        std::getline(is, rest, '\0');
        EXPECT_EQ(rest, c.rest);
    }
}
