/*
 * Pins down how an index and type pair is ordered, compared and printed. The order decides where
 * pairs land in sorted containers, and the text form appears in record printouts.
 */
#include "surface/TopoI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string text(cx4::TopoI t)
{
    std::ostringstream os;
    os << t;
    return os.str();
}

} // namespace

TEST(TopoI, OrdersByTypeSignedThenByIndexUnsigned)
{
    std::vector<cx4::TopoI> keys{{-1, 3}, {7, 3}, {0, 3}, {5, -1}, {2, 0}, {-1, 0}, {-2, 0}};
    std::sort(keys.begin(), keys.end());
    // Type decides first, so type -1 leads although its index is 5. Within type 0 the indices
    // compare as unsigned, which puts -2 and -1 after 2.
    const std::vector<cx4::TopoI> expected{{5, -1}, {2, 0}, {-2, 0}, {-1, 0},
                                           {0, 3},  {7, 3}, {-1, 3}};
    EXPECT_EQ(keys, expected);

    EXPECT_EQ((cx4::TopoI{4, 1}), (cx4::TopoI{4, 1}));
    EXPECT_NE((cx4::TopoI{4, 1}), (cx4::TopoI{4, 2}));
    EXPECT_FALSE((cx4::TopoI{4, 1}) < (cx4::TopoI{4, 1}));
    EXPECT_EQ(cx4::TopoI{}, (cx4::TopoI{-1, -1}));

    // As map keys: index -1 of a type comes after its real indices.
    const std::map<cx4::TopoI, int> byKey{{{-1, 1}, 0}, {{3, 1}, 1}};
    EXPECT_EQ(byKey.begin()->first, (cx4::TopoI{3, 1}));
}

TEST(TopoIPrinting, LettersAndIndices)
{
    // A type without a letter prints as a star, the type and the index. After a letter, -1 keeps
    // its sign, but -2 comes out unsigned.
    struct Case {
        cx4::TopoI t;
        const char* want;
    } cases[] = {
        {{12, 3}, "V12"},         {{-1, 0}, "E-1"},       {{7, 7}, "*7,7"},
        {{2, -3}, "*-3,2"},       {{-2, 1}, "F4294967294"}, {{0, 2}, "L0"},
        {{5, 4}, "G5"},           {{6, 5}, "P6"},         {{1, 6}, "X1"},
        {{2, 8}, "T2"},           {{3, 9}, "U3"},         {{4, 10}, "*10,4"},
        {{-1, 15}, "*15,-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.t), c.want);
}

TEST(TopoIPrinting, WidthAppliesAsTheCallerSetsIt)
{
    std::ostringstream os;
    // The width is used up by the letter alone: V is padded to three characters and 12 follows
    // unpadded.
    os << std::setw(3) << cx4::TopoI{12, 3} << "|";
    EXPECT_EQ(os.str(), "  V12|");
}
