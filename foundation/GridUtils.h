// Small grid and index routines shared by several subsystems: in-place mirroring and quarter
// turns of row-major grids of doubles (Bezier coefficient grids of blending functions), and
// the text form of typed element indices (debug prints, model text reading).
#pragma once

#include "surface/TopoI.h"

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

// The type letter and the index: V12, E-1, F4294967294; a type without a letter prints as
// "*<type>,<index>".
std::ostream& operator<<(std::ostream& os, const TopoI& element);

// Reads an element index of model text: a leading '-' stands for -1 and consumes one more
// character; anything else is read as an unsigned 32-bit number.
std::istream& readIndex(std::istream& is, uint32_t& out);

} // namespace cx4
