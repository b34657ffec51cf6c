/*
 * Turns the names of directions and parameter sets, or their numbers, back into enumeration
 * values, from a stream or from the tokens of one line. Each reader looks at the next character
 * before taking it: a digit leads to the number path, otherwise the letters decide. The word is
 * consumed only once it is recognised, so a caller can try something else on input that was not.
 */
#include "textio/ModelTextTokens.h"

#include <cstdint>
#include <istream>
#include <limits>

namespace cx4 {

std::istream& operator>>(std::istream& is, Direction& value)
{
    const int c = peekStreamWord(is);
    if (readStreamEndOrNumber(is, c, value))
        return is;
    switch (c) {
    case 'N': value = NORTH; break;
    case 'E': value = EAST; break;
    case 'S': value = SOUTH; break;
    case 'W': value = WEST; break;
    case 'U': value = UP; break;
    case 'D': value = DOWN; break;
    case 'I': value = INVALID_DIRECTION; break;
    default: return is;
    }
    skipStreamWord(is);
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
        // A leading digit is needed to get here, so the number has no minus sign: the upper limit
        // is the one that can refuse.
        if (number < std::numeric_limits<int32_t>::min() ||
            number > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
            tokens.fail();
            return;
        }
        // The double cast folds the upper half of the uint32 range onto the negative values:
        // 4294967295 becomes -1.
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

std::istream& operator>>(std::istream& is, ParameterSet& value)
{
    const int c = peekStreamWord(is);
    if (readStreamEndOrNumber(is, c, value))
        return is;
    if (c == 'N') {
        skipStreamWord(is);
        value = NO_PARAMETER;
        return is;
    }
    if (c != 'S' && c != 'T' && c != 'U')
        return is;
    int32_t bits = 0;
    // Stops at '_' because the T in "PARAMETER" would otherwise count: "S_PARAMETER" would gain
    // T_PARAMETER. Letters are or-ed in, so their order and repeats do not matter.
    while (is) {
        const int letter = is.peek();
        if (letter == std::istream::traits_type::eof() || letter == '_' ||
            isTextBlank(static_cast<char>(letter)))
            break;
        switch (letter) {
        case 'S': bits |= S_PARAMETER; break;
        case 'T': bits |= T_PARAMETER; break;
        case 'U': bits |= U_PARAMETER; break;
        default: break;
        }
        is.get();
    }
    skipStreamWord(is);
    value = static_cast<ParameterSet>(bits);
    return is;
}

} // namespace cx4
