// libFuzzer target of the model text reader: any bytes go through Geometry::readFromString.
// Besides crashes, sanitizer reports and runaway allocations it catches models that do not
// survive their own text: what was read must write a text that reads back to the same state.
#include "foundation/Exception.h"
#include "platform/DebugOutput.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

namespace {

// Skipped-line warnings and assertion reports would drown the fuzzer's own output.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

NullBuffer gNull;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::cout.rdbuf(&gNull);
    cxplat::setDebugOutputSink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    cx4::CorvexSurface surface;
    try {
        if (!surface.readFromString(text))
            return 0;
    } catch (const cxex&) {
        return 0; // a clean refusal
    }

    std::string written;
    surface.writeToString(written);
    cx4::CorvexSurface again;
    if (!again.readFromString(written))
        __builtin_trap();
    std::string rewritten;
    again.writeToString(rewritten);
    if (rewritten != written || cx4::surfaceDump(again) != cx4::surfaceDump(surface))
        __builtin_trap();
    return 0;
}
