// Element indices as the model text writes and reads them; the text writer and reader and the
// extensions' line writers and readers share it, so it sits below them all.
#pragma once

#include "foundation/TextBuffer.h"
#include "foundation/TextTokens.h"

#include <cstdint>
#include <ostream>

namespace cx4 {

// -1 as "-1", every other index as an unsigned 32-bit decimal.
inline std::ostream& writeIndex(std::ostream& os, int32_t index)
{
    if (index == -1)
        return os << "-1";
    return os << static_cast<uint32_t>(index);
}

inline TextBuffer& writeIndex(TextBuffer& out, int32_t index)
{
    if (index == -1)
        return out.put("-1");
    return out.putUnsigned(static_cast<uint32_t>(index));
}

// An index as the stream reader readIndex (foundation/GridUtils.h) takes it: a leading '-'
// stands for -1 and takes one more character with it; anything else is an unsigned 32-bit
// number.
inline bool readIndex(TextTokens& tokens, uint32_t& out)
{
    if (tokens.atEnd()) {
        tokens.fail();
        return false;
    }
    if (tokens.peek() == '-') {
        out = static_cast<uint32_t>(-1);
        tokens.skip(2);
        return true;
    }
    return tokens.readUInt32(out);
}

} // namespace cx4
