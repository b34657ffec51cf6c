// libFuzzer target of the old model text readers: the first byte picks "#CX0101", "#CX0102"
// or the headerless text, the rest is the file's body. Besides crashes, sanitizer reports,
// hangs and runaway allocations it catches a read that ends with records the walks cannot
// follow: every mesh that reads is walked round each face and each vertex. A text that reads
// is then converted as the surface reader converts it, and the converted model must survive
// its own text: written, read back and written again, the same text.
#include "SilentOutput.h"
#include "TextRoundTrip.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/OldTextReport.h"
#include "legacy/SlotIterator.h"
#include "surface/CorvexSurface.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void walkEverything(const cx::Corvex& mesh)
{
    for (cx::FaceIterator it(mesh, 0); !it.done(); it.advance())
        for (cx::AroundFaceIterator round(*it, mesh); !round.done(); round.advance())
            static_cast<void>(round.vertex());
    for (cx::VertexIterator it(mesh, 0); !it.done(); it.advance())
        for (cx::AroundVertexIterator ring(*it, mesh); !ring.done(); ring.advance())
            static_cast<void>(ring.faceAt());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        cxfuzz::silenceStandardOutput(true);
        return true;
    }();
    static_cast<void>(quiet);
    if (size == 0)
        return 0;
    static const char* const kHeaders[3] = {"#CX0101", "#CX0102", ""};
    std::string text = kHeaders[data[0] % 3];
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    cx::Corvex mesh;
    cx::OldTextReport report;
    std::istringstream is(text);
    try {
        if (!mesh.readText(is, report))
            return 0;
        walkEverything(mesh);
    } catch (const cxex&) {
        return 0; // a refusal is a sound answer to a broken file
    }

    std::string written;
    try {
        cx4::CorvexSurface surface;
        if (!surface.readFromString(text))
            return 0; // too short for the surface reader to take as a model
        surface.writeToString(written);
    } catch (const cxex&) {
        return 0; // a mesh the conversion cannot follow is refused, also a sound answer
    }
    cxfuzz::trapUnlessTextRoundTrips(written);
    return 0;
}
