/*
 * Converts small enum values to and from text and turns directions, layered indices and grip
 * positions by quarter turns. The printing operators pick a name in a switch and leave the output
 * to writeName, so values without a name still print as a number that the index type readers
 * accept. The turning functions reduce the turn count first and then use lookup tables, with
 * rotateLayeredIndex built on rotateDirection, while rotateGripPos does its own arithmetic.
 * Nothing is kept between calls.
 */
#include "foundation/Enums.h"

#include "foundation/Assert.h"
#include "foundation/TextTokens.h"

#include <istream>
#include <ostream>

namespace cx4 {

namespace {

// A null name selects the numeric form. The cast makes negative values print as large unsigned
// numbers, so -1 comes out as 4294967295.
std::ostream& writeName(std::ostream& out, const char* name, int32_t value)
{
    if (name)
        return out << name;
    return out << static_cast<uint32_t>(value);
}

// Brings any turn count into 0-3. The remainder keeps the sign of turns, so -1 gives -1 and then
// 3, which is three turns one way for one turn the other way.
int32_t normalizeTurns(int32_t turns)
{
    const int32_t t = turns % 4;
    return t < 0 ? t + 4 : t;
}

// size is the length of the table passed in and decides which directions are legal: UP (4) is
// found in the six-entry half-turn table but reported for a four-entry quarter-turn table.
int32_t lookUp(const int32_t* table, int32_t size, int32_t direction)
{
    if (direction < 0 || direction >= size) {
        assertFailed("Direction cannot be turned.", "foundation/Enums.cpp", __LINE__,
                     "cx4::rotateDirection", "direction >= 0 && direction < tableSize");
        return INVALID_DIRECTION;
    }
    return table[direction];
}

// Wraps instead of overflowing for INT32_MIN, like the two's-complement negation it stands for.
int32_t negate(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

} // namespace

std::ostream& operator<<(std::ostream& out, ElementIndexType value)
{
    const char* name = nullptr;
    switch (value) {
    case EDGE_INDEX_TYPE: name = "EDGE_INDEX_TYPE"; break;
    case FACE_INDEX_TYPE: name = "FACE_INDEX_TYPE"; break;
    case LINK_INDEX_TYPE: name = "LINK_INDEX_TYPE"; break;
    case VERT_INDEX_TYPE: name = "VERT_INDEX_TYPE"; break;
    case GRIP_INDEX_TYPE: name = "GRIP_INDEX_TYPE"; break;
    case PATCH_INDEX_TYPE: name = "PATCH_INDEX_TYPE"; break;
    case ELEM_INDEX_TYPE: name = "ELEM_INDEX_TYPE"; break;
    case UV_INDEX_TYPE: break; // the model text writes this one as its number
    }
    return writeName(out, name, value);
}

// Works on a copy of the result and looks ahead at the word, so value is assigned and the word
// consumed only once a type has been recognised.
bool readElementIndexType(TextTokens& tokens, ElementIndexType& value)
{
    if (tokens.atEnd())
        return false;
    const int c = tokens.peek();
    if (c >= '0' && c <= '9') {
        int64_t number = 0;
        if (!tokens.readInt64(number))
            return false;
        // The upper bound is that of uint32 because writeName prints negative values in that form;
        // 4294967295 wraps back to -1 here.
        if (number > static_cast<int64_t>(UINT32_MAX)) {
            tokens.fail();
            return false;
        }
        value = static_cast<ElementIndexType>(static_cast<int32_t>(static_cast<uint32_t>(number)));
        return true;
    }
    ElementIndexType read = value;
    // Only E needs a second letter, to tell edges from elems. A lone "E" yields a one-character
    // view that matches neither and is refused.
    const std::string_view word = tokens.rest().substr(0, 2);
    switch (c) {
    case 'F': read = FACE_INDEX_TYPE; break;
    case 'L': read = LINK_INDEX_TYPE; break;
    case 'V': read = VERT_INDEX_TYPE; break;
    case 'G': read = GRIP_INDEX_TYPE; break;
    case 'P': read = PATCH_INDEX_TYPE; break;
    case 'E':
        if (word == "ED")
            read = EDGE_INDEX_TYPE;
        else if (word == "EL")
            read = ELEM_INDEX_TYPE;
        else
            return false;
        break;
    default: return false;
    }
    std::string_view skipped;
    tokens.readWord(skipped);
    value = read;
    return true;
}

// The number and end-of-input cases are settled before the letters. Unlike the token reader, this
// one cannot look two characters ahead, so an E is taken from the stream before its second letter
// is examined.
std::istream& operator>>(std::istream& is, ElementIndexType& value)
{
    const int c = peekStreamWord(is);
    if (readStreamEndOrNumber(is, c, value))
        return is;
    switch (c) {
    case 'F': value = FACE_INDEX_TYPE; break;
    case 'L': value = LINK_INDEX_TYPE; break;
    case 'V': value = VERT_INDEX_TYPE; break;
    case 'G': value = GRIP_INDEX_TYPE; break;
    case 'P': value = PATCH_INDEX_TYPE; break;
    case 'E': {
        is.get();
        const int second = is.peek();
        if (second == 'D')
            value = EDGE_INDEX_TYPE;
        else if (second == 'L')
            value = ELEM_INDEX_TYPE;
        // With neither D nor L, value keeps its old content, but the rest of the word is still
        // skipped below because the E is already gone.
        break;
    }
    default: return is;
    }
    skipStreamWord(is);
    return is;
}

std::ostream& operator<<(std::ostream& out, ParameterSet value)
{
    const char* name = nullptr;
    switch (value) {
    case NO_PARAMETER: name = "NO_PARAMETER"; break;
    case S_PARAMETER: name = "S_PARAMETER"; break;
    case T_PARAMETER: name = "T_PARAMETER"; break;
    case ST_PARAMETER: name = "ST_PARAMETER"; break;
    case U_PARAMETER: name = "U_PARAMETER"; break;
    case SU_PARAMETER: name = "SU_PARAMETER"; break;
    case TU_PARAMETER: name = "TU_PARAMETER"; break;
    case STU_PARAMETER: name = "STU_PARAMETER"; break;
    }
    return writeName(out, name, value);
}

std::ostream& operator<<(std::ostream& out, BoxSide value)
{
    const char* name = nullptr;
    switch (value) {
    case BOTTOM: name = "BOTTOM"; break;
    case RIGHT: name = "RIGHT"; break;
    case TOP: name = "TOP"; break;
    case LEFT: name = "LEFT"; break;
    case BACK: name = "BACK"; break;
    case FORWARD: name = "FORWARD"; break;
    }
    return writeName(out, name, value);
}

// INVALID_DIRECTION has a name of its own; null is returned just for numbers outside the
// enumeration, and callers must check for it before using the result as text.
const char* directionName(Direction value)
{
    switch (value) {
    case NORTH: return "NORTH";
    case EAST: return "EAST";
    case SOUTH: return "SOUTH";
    case WEST: return "WEST";
    case UP: return "UP";
    case DOWN: return "DOWN";
    case INVALID_DIRECTION: return "INVALID_DIRECTION";
    }
    return nullptr;
}

std::ostream& operator<<(std::ostream& out, Direction value)
{
    return writeName(out, directionName(value), value);
}

int32_t rotateDirection(int32_t direction, int32_t turns)
{
    return rotateDirection(direction, turns, true);
}

// One forward turn takes NORTH (0) to WEST (3) through kPrevDirection, and three take it to EAST
// (1). Half turns ignore forward, since both senses end at the same place. With zero turns the
// direction is not checked at all, so even an invalid one comes back unchanged.
int32_t rotateDirection(int32_t direction, int32_t turns, bool forward)
{
    switch (normalizeTurns(turns)) {
    case 1: return lookUp(forward ? kPrevDirection : kNextDirection, 4, direction);
    case 2: return lookUp(kOppositeDirection, 6, direction);
    case 3: return lookUp(forward ? kNextDirection : kPrevDirection, 4, direction);
    default: return direction;
    }
}

int32_t rotateLayeredIndex(int32_t index, int32_t turns, bool forward)
{
    if (index < 0 || index > 7) {
        assertFailed("Layered index out of range.", "foundation/Enums.cpp", __LINE__,
                     "cx4::rotateLayeredIndex", "index >= 0 && index < 8");
        return index;
    }
    // Taking the layer off leaves a direction of 0-3, which both kinds of table cover, so the
    // lookup cannot fail here. Index 6 with one forward turn becomes direction 2, turns to 1 and
    // returns as 5.
    const int32_t layer = index >= 4 ? 4 : 0;
    return rotateDirection(index - layer, turns, forward) + layer;
}

GripPos& rotateGripPos(GripPos& out, const GripPos& in, int32_t valence, int32_t count,
                       bool forward)
{
    // The copy comes first so that each early return below hands back a complete position.
    out = in;
    if (count <= 0)
        return out;
    if (valence < 0) {
        assertFailed("Negative valence.", "foundation/Enums.cpp", __LINE__, "cx4::rotateGripPos",
                     "valence >= 0");
        return out;
    }

    // Sector steps add up modulo the valence and (I, J) turns with period 4, so the count is
    // applied at once rather than step by step.
    if (valence == 0) {
        out.Sector = 0;
    } else {
        // Summed in 64 bits because sector plus count can exceed int32. Sector 1 moved back 7 at
        // valence 5 gives -6, remainder -1, and so sector 4.
        const int64_t moved = static_cast<int64_t>(in.Sector) + (forward ? count : -int64_t(count));
        const int64_t sector = moved % valence;
        out.Sector = static_cast<int32_t>(sector < 0 ? sector + valence : sector);
    }
    // Four steps restore (I, J), so the remainder is enough. A count of 7 forward makes three
    // steps: (2, 1) becomes (1, -2), (-2, -1) and then (-1, 2). Both old values are saved first,
    // as each new one depends on the other.
    for (int32_t step = 0; step < count % 4; ++step) {
        const int32_t i = out.I;
        const int32_t j = out.J;
        out.I = forward ? j : negate(j);
        out.J = forward ? negate(i) : i;
    }
    return out;
}

} // namespace cx4
