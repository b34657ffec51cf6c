// The fuzz targets' standard output (and error): discarded, as line reports, warnings and
// assertion reports would drown the fuzzer's own output.
#pragma once

#include <iostream>
#include <streambuf>

namespace cxfuzz {

// Sends standard output, and standard error when errorsToo, nowhere from here on.
inline void silenceStandardOutput(bool errorsToo)
{
    class NullBuffer : public std::streambuf {
    protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
    };
    static NullBuffer nothing;
    std::cout.rdbuf(&nothing);
    if (errorsToo)
        std::cerr.rdbuf(&nothing);
}

} // namespace cxfuzz
