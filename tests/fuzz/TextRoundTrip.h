// The fuzz targets' round trip of a model's text: what a model wrote must read back and write
// again to the same text, or the fuzzer is stopped on the input.
#pragma once

#include "surface/CorvexSurface.h"

#include <string>

namespace cxfuzz {

// Traps unless written reads back into a surface that writes the same text again.
inline void trapUnlessTextRoundTrips(const std::string& written)
{
    cx4::CorvexSurface again;
    if (!again.readFromString(written))
        __builtin_trap();
    std::string rewritten;
    again.writeToString(rewritten);
    if (rewritten != written)
        __builtin_trap();
}

} // namespace cxfuzz
