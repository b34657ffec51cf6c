// Small grid and index routines shared by several subsystems: in-place mirroring and quarter
// turns of row-major grids of doubles (Bezier coefficient grids of blending functions), and
// the reading of element indices in model text.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace cx4 {

// Reverses each of rowCount consecutive rows of rowLength values in place.
void reverseRows(double* values, int32_t rowLength, int32_t rowCount);

// Turns a width x height row-major grid in place by `turns` quarter turns (taken modulo 4);
// afterwards the caller swaps its width and height for odd turns. One turn moves the value in
// column x of row y to column (height - 1 - y) of row x.
void reorientGrid(double* values, int32_t width, int32_t height, int32_t turns);

// Reads an element index of model text: a leading '-' stands for -1 and consumes one more
// character; anything else is read as an unsigned 32-bit number.
std::istream& readIndex(std::istream& is, uint32_t& out);

} // namespace cx4
