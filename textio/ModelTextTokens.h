// Tokens of the model text: element indices written as the text writes them, and readers of
// the enumerations that appear by name (directions, parameter sets; index types read beside
// their printer in foundation/Enums.h).
// The surface text reader and the extensions' line readers use them.
#pragma once

#include "foundation/Enums.h"
#include "foundation/IndexText.h"
#include "foundation/TextTokens.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace cx4 {

// Each skips white space first. A token starting with a digit is a decimal number taken as the
// value (any number of the int32 or uint32 range; beyond it the stream fails). Otherwise the
// name's first letter decides and the rest of the word is skipped; a character that starts no
// name leaves the value and the stream as they were.
//   Direction: N E S W U D I.
//   ParameterSet: a run of S, T and U letters up to white space or '_' ("STU_PARAMETER" is 7);
//   a word starting with N is NO_PARAMETER.
std::istream& operator>>(std::istream& is, Direction& value);
std::istream& operator>>(std::istream& is, ParameterSet& value);
// The same direction reader on the tokens of a line.
void readDirection(TextTokens& tokens, Direction& value);

inline ParameterSet operator&(ParameterSet a, ParameterSet b)
{
    return static_cast<ParameterSet>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}

inline ParameterSet operator|(ParameterSet a, ParameterSet b)
{
    return static_cast<ParameterSet>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}

} // namespace cx4
