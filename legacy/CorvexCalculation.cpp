// The surface calculation entry of cx::Corvex: picks the extraction pipeline by the mesh's
// extraction type and runs it over the whole mesh or only over what changed.
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "legacy/Corvex.h"
#include "legacy/LegacyServices.h"

#include <ostream>

namespace cx {
namespace {

void runExtraction(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces)
{
    if (mesh.mExtractionType == 1) {
        runExtractionPrep(mesh);
        runSupportExtraction(mesh, vertices, faces);
    }
    else if (mesh.mExtractionType == 0)
        runBezierExtraction(mesh, vertices, faces);
    else
        throw cxex("Unsupported extraction type!", cxex::InvalidInput);
}

void writeError(const std::string& text)
{
    for (const char c : text)
        errorStream << static_cast<wchar_t>(static_cast<unsigned char>(c));
    errorStream << std::endl;
}

} // namespace

void Corvex::calculateSurface()
{
    if (mAllFacesDirty) {
        clearRelations();
        runExtraction(*this, nullptr, nullptr);
    } else {
        cx4::sorted_vector<uint32_t> faces;
        for (const uint32_t f : mDirtyFaces) {
            if (isFaceValid(f))
                faces.insert(f);
        }
        std::set<uint32_t> vertices;
        for (const uint32_t f : faces)
            faceVertices(f, vertices);
        for (const uint32_t v : vertices)
            vertexFaces(v, faces);
        for (const uint32_t f : faces)
            faceVertices(f, vertices);
        for (const uint32_t f : faces)
            removeFaceRelations(f);
        const std::vector<uint32_t> list(faces.begin(), faces.end());
        runExtraction(*this, &vertices, &list);
    }
    mDirtyFaces.clear();
    mAllFacesDirty = false;
    releaseAllFaceData();
}

void Corvex::calculateSurfaceSafely()
{
    if (mCalculating)
        return;
    mCalculationFailed = true;
    mCalculating = true;
    // The guard goes down on every way out, a passed-on exception included: a guard left
    // set would keep every later calculation from running.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{mCalculating};
    if (!needsCalculation()) {
        mCalculationFailed = false;
        return;
    }
    try {
        calculateSurface();
        mCalculationFailed = false;
    } catch (const cxex& e) {
        if (e.getCode() == 11)
            throw;
        writeError("During surface calculation: " + e.getFullMessage());
    } catch (...) {
        writeError("General error while calculating surface. You may need to restart the program. This is a bug.");
    }
}

} // namespace cx
