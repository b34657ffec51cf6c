#include "textio/ModelTextTokens.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace cx4 {

namespace {

using Traits = std::istream::traits_type;

bool isBlank(Traits::int_type c)
{
    return c != Traits::eof() && std::isspace(static_cast<unsigned char>(Traits::to_char_type(c)));
}

bool isDigit(Traits::int_type c)
{
    return c != Traits::eof() && std::isdigit(static_cast<unsigned char>(Traits::to_char_type(c)));
}

// The next character after white space; eof on a failed stream or at the end.
Traits::int_type peekToken(std::istream& is)
{
    if (!is)
        return Traits::eof();
    Traits::int_type c = is.peek();
    while (isBlank(c)) {
        is.get();
        c = is.peek();
    }
    return c;
}

void skipWord(std::istream& is)
{
    while (is) {
        const Traits::int_type c = is.peek();
        if (c == Traits::eof() || isBlank(c))
            return;
        is.get();
    }
}

// A number of the int32 or the uint32 range, the latter wrapped: the writer prints values
// without a name as unsigned decimals, and these must read back as they were.
template <typename Enum>
void readNumber(std::istream& is, Enum& value)
{
    long long number = 0;
    if (!(is >> number))
        return;
    if (number < std::numeric_limits<int32_t>::min() ||
        number > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
        is.setstate(std::ios_base::failbit);
        return;
    }
    value = static_cast<Enum>(static_cast<int32_t>(static_cast<uint32_t>(number)));
}

// Every token reader starts so: nothing at the end, and a plain number in place of a name.
template <typename Enum>
bool readEndOrNumber(std::istream& is, Traits::int_type c, Enum& value)
{
    if (c == Traits::eof())
        return true;
    if (!isDigit(c))
        return false;
    readNumber(is, value);
    return true;
}

} // namespace

std::istream& operator>>(std::istream& is, Direction& value)
{
    const Traits::int_type c = peekToken(is);
    if (readEndOrNumber(is, c, value))
        return is;
    switch (Traits::to_char_type(c)) {
    case 'N': value = NORTH; break;
    case 'E': value = EAST; break;
    case 'S': value = SOUTH; break;
    case 'W': value = WEST; break;
    case 'U': value = UP; break;
    case 'D': value = DOWN; break;
    case 'I': value = INVALID_DIRECTION; break;
    default: return is;
    }
    skipWord(is);
    return is;
}

void readDirection(TextTokens& tokens, Direction& value)
{
    if (tokens.atEnd())
        return;
    const int c = tokens.peek();
    if (c >= '0' && c <= '9') {
        int64_t number = 0;
        if (!tokens.readInt64(number))
            return;
        if (number < std::numeric_limits<int32_t>::min() ||
            number > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
            tokens.fail();
            return;
        }
        value = static_cast<Direction>(static_cast<int32_t>(static_cast<uint32_t>(number)));
        return;
    }
    switch (c) {
    case 'N': value = NORTH; break;
    case 'E': value = EAST; break;
    case 'S': value = SOUTH; break;
    case 'W': value = WEST; break;
    case 'U': value = UP; break;
    case 'D': value = DOWN; break;
    case 'I': value = INVALID_DIRECTION; break;
    default: return;
    }
    std::string_view word;
    tokens.readWord(word);
}

std::istream& operator>>(std::istream& is, ElementIndexType& value)
{
    const Traits::int_type c = peekToken(is);
    if (readEndOrNumber(is, c, value))
        return is;
    switch (Traits::to_char_type(c)) {
    case 'F': value = FACE_INDEX_TYPE; break;
    case 'L': value = LINK_INDEX_TYPE; break;
    case 'V': value = VERT_INDEX_TYPE; break;
    case 'G': value = GRIP_INDEX_TYPE; break;
    case 'P': value = PATCH_INDEX_TYPE; break;
    case 'E': {
        is.get();
        const Traits::int_type second = is.peek();
        if (second == Traits::to_int_type('D'))
            value = EDGE_INDEX_TYPE;
        else if (second == Traits::to_int_type('L'))
            value = ELEM_INDEX_TYPE;
        break;
    }
    default: return is;
    }
    skipWord(is);
    return is;
}

std::istream& operator>>(std::istream& is, ParameterSet& value)
{
    const Traits::int_type c = peekToken(is);
    if (readEndOrNumber(is, c, value))
        return is;
    const char first = Traits::to_char_type(c);
    if (first == 'N') {
        skipWord(is);
        value = NO_PARAMETER;
        return is;
    }
    if (first != 'S' && first != 'T' && first != 'U')
        return is;
    int32_t bits = 0;
    while (is) {
        const Traits::int_type letter = is.peek();
        if (letter == Traits::eof() || isBlank(letter) || letter == Traits::to_int_type('_'))
            break;
        switch (Traits::to_char_type(letter)) {
        case 'S': bits |= S_PARAMETER; break;
        case 'T': bits |= T_PARAMETER; break;
        case 'U': bits |= U_PARAMETER; break;
        default: break;
        }
        is.get();
    }
    skipWord(is);
    value = static_cast<ParameterSet>(bits);
    return is;
}

} // namespace cx4
