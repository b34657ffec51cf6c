/*
 * Checks helpers that reverse rows and turn a grid in quarter steps, both in place, and a reader
 * for unsigned indices. Grids are filled with 0, 1, 2 and so on, so each value names the cell it
 * came from. Fixed results pin the sense of the turn, and a plain copying version then confirms
 * many more shapes. The reader's tests check the value, the stream state and the text left unread.
 */
#include "foundation/GridUtils.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <numeric>
#include <sstream>
#include <vector>

namespace {

using V = std::vector<double>;

V iota(int n)
{
    // Parentheses give n elements; braces would make a vector holding the single value n.
    V v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0.0);
    return v;
}

// Takes the grid by value, so the caller's stays as it was. After an odd number of turns the
// result is to be read with width and height swapped.
V turned(V grid, int32_t width, int32_t height, int32_t turns)
{
    cx4::reorientGrid(grid.data(), width, height, turns);
    return grid;
}

// The same turn computed naively into a second grid.
V turnedByCopy(const V& grid, int32_t w, int32_t h, int32_t turns)
{
    // Writing to a second grid means that no cell is overwritten before it is read, which the
    // in-place version has to ensure by itself.
    V out(grid.size());
    for (int32_t p = 0; p < w * h; ++p) {
        const int32_t x = p % w, y = p / w;
        // The target position. In a 3 x 2 grid turned once, cell 0 goes to (2 - 1 - 0) + 0 * 2 =
        // 1.
        int32_t q = p;
        switch (turns) {
        case 1: q = (h - 1 - y) + x * h; break;
        case 2: q = (w - 1 - x) + (h - 1 - y) * w; break;
        case 3: q = y + (w - 1 - x) * h; break;
        }
        out[static_cast<std::size_t>(q)] = grid[static_cast<std::size_t>(p)];
    }
    return out;
}

} // namespace

TEST(ReverseRows, ReversesEachRowInPlace)
{
    V v = iota(10);
    cx4::reverseRows(v.data(), 5, 2);
    EXPECT_EQ(v, (V{4, 3, 2, 1, 0, 9, 8, 7, 6, 5}));

    v = iota(6);
    cx4::reverseRows(v.data(), 2, 3);
    EXPECT_EQ(v, (V{1, 0, 3, 2, 5, 4}));

    // Rows of one cell, no rows and a negative row count all have to leave the data alone.
    for (auto [length, rows] : {std::pair{1, 4}, std::pair{4, 0}, std::pair{4, -1}}) {
        V same = iota(4);
        cx4::reverseRows(same.data(), length, rows);
        EXPECT_EQ(same, iota(4));
    }
}

TEST(ReorientGrid, LettersExample)
{
    // (a b c / d e f) as 0..5.
    EXPECT_EQ(turned(iota(6), 3, 2, 1), (V{3, 0, 4, 1, 5, 2}));
    // A half turn equals reading the cells backwards and keeps the 3 x 2 shape. The quarter turn
    // above gives rows of two, starting with 3 0, the left column read upwards.
    EXPECT_EQ(turned(iota(6), 3, 2, 2), (V{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(turned(iota(6), 3, 2, 3), (V{2, 5, 1, 4, 0, 3}));
}

TEST(ReorientGrid, FourByThree)
{
    EXPECT_EQ(turned(iota(12), 4, 3, 0), iota(12));
    EXPECT_EQ(turned(iota(12), 4, 3, 1), (V{8, 4, 0, 9, 5, 1, 10, 6, 2, 11, 7, 3}));
    EXPECT_EQ(turned(iota(12), 4, 3, 2), (V{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(turned(iota(12), 4, 3, 3), (V{3, 7, 11, 2, 6, 10, 1, 5, 9, 0, 4, 8}));
}

TEST(ReorientGrid, MatchesACopyingTurnForManyShapes)
{
    // Shapes with long cycles (6 x 2 is one cycle through all 12 positions) and fixed points.
    for (int32_t w = 1; w <= 7; ++w)
        for (int32_t h = 1; h <= 7; ++h)
            for (int32_t turns = 0; turns < 4; ++turns) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " turns " << turns);
                EXPECT_EQ(turned(iota(w * h), w, h, turns), turnedByCopy(iota(w * h), w, h, turns));
            }
}

TEST(ReorientGrid, FourQuarterTurnsGiveTheGridBack)
{
    V g = iota(6 * 2);
    // Each quarter turn swaps width and height, so the calls alternate between 6 x 2 and 2 x 6.
    // Passing the old shape again would move the wrong cells.
    cx4::reorientGrid(g.data(), 6, 2, 1);
    cx4::reorientGrid(g.data(), 2, 6, 1);
    cx4::reorientGrid(g.data(), 6, 2, 1);
    cx4::reorientGrid(g.data(), 2, 6, 1);
    EXPECT_EQ(g, iota(12));
}

TEST(ReorientGrid, DegenerateAndOutOfRangeArguments)
{
    V one{7};
    for (int32_t turns = 0; turns < 4; ++turns) {
        cx4::reorientGrid(one.data(), 1, 1, turns);
        EXPECT_EQ(one, V{7});
    }
    // A null pointer goes with an empty or negative size, so the function has to return before it
    // touches the data.
    cx4::reorientGrid(nullptr, 0, 5, 1);
    cx4::reorientGrid(nullptr, 5, 0, 1);
    cx4::reorientGrid(nullptr, -3, 2, 1);
    // Turns beyond 0..3 count modulo 4.
    EXPECT_EQ(turned(iota(6), 3, 2, 5), turned(iota(6), 3, 2, 1));
    // In C++ -1 % 4 is -1, so a negative count has to be brought into 0 to 3 first; here it
    // becomes 3.
    EXPECT_EQ(turned(iota(6), 3, 2, -1), turned(iota(6), 3, 2, 3));
}

TEST(ReadIndex, Table)
{
    // -1 and -7 both read as 0xFFFFFFFF, so -7 is not wrapped to 4294967289. Reading stops at the
    // first character that is no digit, as in "17x".
    struct Case {
        const char* input;
        bool ok;
        uint32_t value;
        const char* rest;
    } cases[] = {
        {"  42", true, 42, ""},
        {"-1 5", true, 0xFFFFFFFFu, " 5"},
        {"-7", true, 0xFFFFFFFFu, ""},
        {"\t\n17x", true, 17, "x"},
        {"4294967295", true, 0xFFFFFFFFu, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream is(c.input);
        uint32_t value = 0;
        cx4::readIndex(is, value);
        EXPECT_EQ(!is.fail(), c.ok);
        EXPECT_EQ(value, c.value);
        is.clear();
        // Reads the buffer directly and skips no blanks, so the " 5" after -1 keeps its space.
        std::string rest(std::istreambuf_iterator<char>(is), {});
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(ReadIndex, FailsOnNonNumbers)
{
    // 4294967296 is one more than 32 bits can hold and has to fail like text without digits.
    for (const char* input : {"x1", "", "   ", "4294967296"}) {
        std::istringstream is(input);
        uint32_t value = 0;
        cx4::readIndex(is, value);
        EXPECT_TRUE(is.fail()) << input;
    }
}

TEST(ReadIndex, ReadsAWholeLine)
{
    std::istringstream is("3 -1 12\n");
    uint32_t a = 0, b = 0, c = 0;
    // The innermost call runs first and returns the stream to the next, so a, b and c are filled
    // from left to right.
    cx4::readIndex(cx4::readIndex(cx4::readIndex(is, a), b), c);
    EXPECT_FALSE(is.fail());
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(static_cast<int32_t>(b), -1);
    EXPECT_EQ(c, 12u);
}
