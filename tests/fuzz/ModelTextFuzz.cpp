// libFuzzer target of the model text reader: any bytes go through Geometry::readFromString.
// Besides crashes, sanitizer reports and runaway allocations it catches models that do not
// survive their own text: what was read must write a text that reads back to the same state.
#include "foundation/DebugOutput.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// Skipped-line warnings and assertion reports would drown the fuzzer's own output.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

NullBuffer gNull;

// The whole state but the list of extensions present: an extension without data writes no
// line, so one created empty by a line it ignored is rightly gone after a round trip.
std::string stateOf(const cx4::CorvexSurface& surface)
{
    std::istringstream dump(cx4::surfaceDump(surface));
    std::string state;
    for (std::string line; std::getline(dump, line);)
        if (line.rfind("extension ", 0) != 0)
            state += line + "\n";
    return state;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::cout.rdbuf(&gNull);
    cx4::setDebugOutputSink(nullptr);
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
    if (rewritten != written || stateOf(again) != stateOf(surface))
        __builtin_trap();
    return 0;
}
