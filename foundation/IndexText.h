// Element indices as the model text writes them; the text writer and the extensions' line
// writers share it, so it sits below them all.
#pragma once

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

} // namespace cx4
