// libFuzzer target of the model text reader: any bytes go through Geometry::readFromString.
// Besides crashes, sanitizer reports and runaway allocations it catches models that do not
// survive their own text: what was read must write a text that reads back to the same state.
// Every surface that reads goes through the validity check, and one that passes through the
// walks the check is the gate of, the guarantee classification among them: whatever the
// check lets by must be safe to walk.
#include "SilentOutput.h"
#include "foundation/DebugOutput.h"
#include "foundation/Exception.h"
#include "foundation/LimitedReport.h"
#include "foundation/Logging.h"
#include "navigation/IFacePos.h"
#include "navigation/VertCompass.h"
#include "repair/BoundaryGaps.h"
#include "repair/FaceDisparity.h"
#include "repair/FnGuarantee.h"
#include "repair/ModelTextCheck.h"
#include "repair/SurfaceCheck.h"
#include "surface/ElementHandles.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

// Every guarantee the cache answers, and the element lists it keeps.
void classifySoundSurface(cx4::CorvexSurface& surface)
{
    cx4::FnGuarantee guarantee(surface);
    for (int32_t bit = 1; bit <= 2048; bit <<= 1)
        static_cast<void>(guarantee.isGuaranteed(bit));
    static_cast<void>(guarantee.hasZeroIntervalEdges());
    static_cast<void>(guarantee.hasNunurbsFaces());
    std::vector<int32_t> nGons;
    guarantee.collectNGonFaces(nGons);
}

// Valences and compasses of the vertices, sides and disparities of the faces, rings of the
// edges, and the compound-grip spokes at the boundary.
void walkSoundSurface(const cx4::CorvexSurface& surface)
{
    for (uint32_t v = 0; v < surface.verts().size(); ++v) {
        if (!surface.verts().isLive(v))
            continue;
        const int32_t vert = static_cast<int32_t>(v);
        const cx4::VertHandle handle(vert, &surface);
        if (handle.valence() < 0 || handle.compassCount() < 0)
            __builtin_trap();
        const int32_t direction = surface.verts()[v].OrientDirection;
        if (direction >= 0 && direction <= 3 && surface.verts()[v].OrientLink != -1) {
            cx4::VertCompass compass(&surface, vert);
            for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass)
                static_cast<void>(compass.getCompass());
        }
        static_cast<void>(cx4::hasSpokesOffEdge(surface, vert));
        std::set<int> open;
        cx4::collectOpenSpokes(surface, vert, open);
    }
    for (uint32_t f = 0; f < surface.faces().size(); ++f) {
        if (!surface.faces().isLive(f))
            continue;
        cx4::IFacePos face(&surface, static_cast<int32_t>(f));
        for (int32_t k = 0; k < face.getLinkCount(); ++k, ++face)
            static_cast<void>(face.getSide());
        static_cast<void>(cx4::getFaceDisparity(surface, static_cast<int32_t>(f)));
    }
    for (uint32_t e = 0; e < surface.edges().size(); ++e) {
        if (!surface.edges().isLive(e))
            continue;
        const cx4::EdgeHandle edge(static_cast<int32_t>(e), &surface);
        if (edge.getLinkCount() < 0 || edge.getFaceCount() > edge.getLinkCount())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cxfuzz::silenceStandardOutput(false);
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

    const bool sound = cx4::checkSurface(surface, cx4::noneStream);
    if (sound)
        walkSoundSurface(surface);

    // The road of cxm and File > Open: the same read with the lines of its records, the
    // check's sentences tied to them, all of it bounded whatever the text.
    {
        cx4::CorvexSurface lined;
        const cx4::ModelTextCheck model = cx4::readModelText(lined, text, true);
        const std::size_t kinds = cx4::LimitedReport::kKindLimit;
        if (!model.read || model.sound != sound || model.unreadNumbers.size() > 21 ||
            model.problems.size() > kinds * (cx4::LimitedReport::kLinesPerKind + 1) + 1)
            __builtin_trap();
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

    // After the round trip: the guarantee cache it creates writes no text but is a change.
    if (sound)
        classifySoundSurface(surface);
    return 0;
}
