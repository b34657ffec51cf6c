/*
 * Mirrors and turns row-major grids in place and reads element indices from a stream. reorientGrid
 * treats a turn as a permutation of positions given by turnedPosition and moves the values along
 * its cycles, so no second grid is needed.
 */
#include "foundation/GridUtils.h"

#include "cx4/mini_vector"

#include <cctype>
#include <utility>

namespace cx4 {

void reverseRows(double* values, int32_t rowLength, int32_t rowCount)
{
    // With an odd length the middle value stays put: five values swap 0 with 4 and 1 with 3.
    const int32_t half = rowLength / 2;
    for (int32_t r = 0; r < rowCount; ++r) {
        double* row = values + static_cast<int64_t>(r) * rowLength;
        for (int32_t j = 0; j < half; ++j)
            std::swap(row[j], row[rowLength - 1 - j]);
    }
}

namespace {

// Gives the new position of the value at p. For odd turns the result is laid out with rows of
// length h, so in a grid 3 wide and 2 high, position 1 goes to 3 after one turn.
int64_t turnedPosition(int64_t p, int64_t w, int64_t h, int32_t turns)
{
    const int64_t x = p % w;
    const int64_t y = p / w;
    switch (turns) {
    case 1: return (h - 1 - y) + x * h;
    case 2: return (w - 1 - x) + (h - 1 - y) * w;
    case 3: return y + (w - 1 - x) * h;
    default: return p;
    }
}

} // namespace

void reorientGrid(double* values, int32_t width, int32_t height, int32_t turns)
{
    const int64_t w = width;
    const int64_t h = height;
    const int64_t count = w * h;
    // Must precede the cycle walk, which divides by the width.
    if (width <= 0 || height <= 0)
        return;
    turns = ((turns % 4) + 4) % 4;

    // Follow each cycle of the permutation once, from its smallest position.
    mini_vector<int64_t, 8> cycle;
    int64_t moved = 0;
    // Stops as soon as all values are placed. For width 3, height 2 and one turn, the cycles are
    // 0, 1, 3 and 2, 5, 4; start 1 is skipped because its walk reaches 0.
    for (int64_t start = 0; start < count && moved < count; ++start) {
        cycle.clear();
        cycle.push_back(start);
        bool handled = false;
        for (int64_t p = start;;) {
            const int64_t q = turnedPosition(p, w, h, turns);
            if (q == start)
                break;
            if (q < start) {
                handled = true;
                break;
            }
            cycle.push_back(q);
            p = q;
        }
        if (handled)
            continue;
        const int64_t last = static_cast<int64_t>(cycle.size()) - 1;
        // The last value belongs at the start, so it is saved before the others shift one place
        // along the cycle, from the back to avoid overwriting unread ones.
        const double kept = values[cycle.data()[last]];
        for (int64_t i = last; i >= 1; --i)
            values[cycle.data()[i]] = values[cycle.data()[i - 1]];
        values[start] = kept;
        moved += last + 1;
    }
}

std::istream& readIndex(std::istream& is, uint32_t& out)
{
    using Traits = std::istream::traits_type;
    for (Traits::int_type c = is.peek(); c != Traits::eof() && std::isspace(c); c = is.peek())
        is.get();
    if (is.peek() == '-') {
        out = static_cast<uint32_t>(-1);
        // Drops the '-' and the character after it without looking at that character.
        is.ignore(2);
        return is;
    }
    is >> out;
    return is;
}

} // namespace cx4
