// The kernel's small named value sets (compass directions, element index types, parameter
// axes, box sides) with their print names, and the tables that turn directions by quarter
// turns. Records hold these as plain int32; debug prints and model text use the names.
#pragma once

#include "foundation/GripPos.h"

#include <cstdint>
#include <iosfwd>

namespace cx4 {

class TextTokens;

// The compass values 0-3 go round in one sense: +1 (mod 4) is a quarter turn, +2 reverses.
enum Direction : int32_t {
    NORTH = 0,
    EAST = 1,
    SOUTH = 2,
    WEST = 3,
    UP = 4,
    DOWN = 5,
    INVALID_DIRECTION = 6,
};

// The kind of element a typed index (cx4::TopoI) names. 6 and 7 have no name.
enum ElementIndexType : int32_t {
    EDGE_INDEX_TYPE = 0,
    FACE_INDEX_TYPE = 1,
    LINK_INDEX_TYPE = 2,
    VERT_INDEX_TYPE = 3,
    GRIP_INDEX_TYPE = 4,
    PATCH_INDEX_TYPE = 5,
    ELEM_INDEX_TYPE = 8,
    UV_INDEX_TYPE = 9, // texture coordinates (ExUV); printed as its number
};

// A set of parameter axes: bit 0 S, bit 1 T, bit 2 U.
enum ParameterSet : int32_t {
    NO_PARAMETER = 0,
    S_PARAMETER = 1,
    T_PARAMETER = 2,
    ST_PARAMETER = 3,
    U_PARAMETER = 4,
    SU_PARAMETER = 5,
    TU_PARAMETER = 6,
    STU_PARAMETER = 7,
};

// A side of a box or face.
enum BoxSide : int32_t {
    BOTTOM = 0,
    RIGHT = 1,
    TOP = 2,
    LEFT = 3,
    BACK = 4,
    FORWARD = 5,
};

// Half turn of directions 0-5 (UP and DOWN swap).
inline constexpr int32_t kOppositeDirection[6] = {2, 3, 0, 1, 5, 4};
// Quarter turns of the compass directions 0-3.
inline constexpr int32_t kNextDirection[4] = {1, 2, 3, 0};
inline constexpr int32_t kPrevDirection[4] = {3, 0, 1, 2};

// Each writes the value's name; a value without one as its unsigned 32-bit decimal.
std::ostream& operator<<(std::ostream& out, ElementIndexType value);
std::ostream& operator<<(std::ostream& out, ParameterSet value);
std::ostream& operator<<(std::ostream& out, BoxSide value);
std::ostream& operator<<(std::ostream& out, Direction value);
// Reads what operator<< writes for an index type, from the tokens of a line: white space
// skipped, a decimal number (int32 or uint32 range, the latter wrapped; beyond it the tokens
// fail), or a name by its first letter (F L V G P, E then D for edges and L for elems), the
// rest of the word skipped. False, with value and tokens left as they were, for a word that
// names no type.
bool readElementIndexType(TextTokens& tokens, ElementIndexType& value);
// The same names from a stream: a word starting with a letter that names no type (or "E" not
// followed by D or L) is skipped and leaves value as it was; any other character stops the read
// with value and stream untouched.
std::istream& operator>>(std::istream& is, ElementIndexType& value);
// The name that operator<< prints; null for a value without one (printed as a number).
const char* directionName(Direction value);

// turns is taken modulo 4 (negative counts backwards); 1 looks up kPrevDirection, 3
// kNextDirection, 2 kOppositeDirection, 0 passes any value through. A direction the table
// does not cover gives an assertion report and INVALID_DIRECTION.
int32_t rotateDirection(int32_t direction, int32_t turns);
// As above when forward; otherwise the two quarter turns exchange their tables.
int32_t rotateDirection(int32_t direction, int32_t turns, bool forward);

// index 0-7 is a layer (0-3 or 4-7) and a direction in it; turns the direction, keeps the
// layer. An index outside 0-7 gives an assertion report and comes back unchanged.
int32_t rotateLayeredIndex(int32_t index, int32_t turns, bool forward);

// out = in turned count sector steps about its vertex: forward (S+1, J, -I), backward
// (S-1, -J, I), sectors modulo valence (non-negative; valence 0 gives sector 0). A count of
// 0 or less leaves the copy unchanged. Returns out; out and in may be the same object.
GripPos& rotateGripPos(GripPos& out, const GripPos& in, int32_t valence, int32_t count,
                       bool forward);

} // namespace cx4
