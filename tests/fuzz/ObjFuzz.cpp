// libFuzzer target of the OBJ reader and the import's kernel steps: any bytes are read as OBJ
// text; a mesh that reads is built into a control mesh, checked, and welded where points
// coincide, as File > Open does. Besides crashes, sanitizer reports, hangs and runaway
// allocations it catches a read that says yes to faces naming points it does not hold, and a
// welded surface that does not survive its own text.
#include "SilentOutput.h"
#include "TextRoundTrip.h"
#include "foundation/DebugOutput.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "meshbuild/MeshBuilder.h"
#include "meshbuild/SimpleMesh.h"
#include "repair/FnGuarantee.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Small bounds keep each unit's build and weld within the fuzzer's time: the reader's own
// limits are what the fuzzer should run into.
cx4::ObjReadLimits smallLimits()
{
    cx4::ObjReadLimits limits;
    limits.maxFaces = 64;
    limits.maxPoints = 256;
    limits.maxCorners = 1024;
    limits.maxLineBytes = 4096;
    return limits;
}

bool facesInRange(const cx4::SimpleMesh& mesh)
{
    for (const std::vector<int>& face : mesh.mFaces) {
        if (face.size() < 3)
            return false;
        for (const int index : face)
            if (index < 0 || static_cast<std::size_t>(index) >= mesh.mPoints.size())
                return false;
    }
    return true;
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
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    cx4::SimpleMesh mesh;
    cx4::ObjReadReport report;
    mesh.readObj(text, smallLimits(), report);
    if (report.refused()) {
        if (!mesh.mPoints.empty() || !mesh.mFaces.empty() || report.error.empty())
            __builtin_trap(); // a refused text leaves nothing behind
        return 0;
    }
    if (!facesInRange(mesh))
        __builtin_trap();
    if (mesh.mFaces.empty())
        return 0;

    cx4::CorvexSurface surface;
    try {
        surface.buildFromSimpleMesh(mesh.mPoints, mesh.mFaces);
    } catch (const cxex&) {
        return 0; // a clean refusal
    }
    if (!cx4::checkSurface(surface, cx4::noneStream) || !cx4::FnGuarantee(surface).check1())
        return 0;
    {
        cx4::MeshBuilder builder(surface);
        builder.setWholeLoopRepair(false);
        cx4::TopologyManip manip(surface);
        builder.weldCoincidentVerts(manip, 5e-5);
        manip.commitStep();
    }
    if (!cx4::checkSurface(surface, cx4::noneStream))
        return 0;

    std::string written;
    surface.writeToString(written);
    cxfuzz::trapUnlessTextRoundTrips(written);
    return 0;
}
