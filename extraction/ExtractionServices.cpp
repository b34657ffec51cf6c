// Installs the older mesh's extractions of types 0 and 1, and type 1's preparation round the
// extraordinary vertices, into its calculation (legacy/ calls up only through the installed
// services).
#include "extraction/BezierExtractor.h"
#include "extraction/ExtractionPrep.h"
#include "extraction/SupportExtractor.h"
#include "legacy/Corvex.h"
#include "legacy/LegacyServices.h"

namespace cx {
namespace {

void runType0(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces)
{
    BezierExtractor extractor(mesh, mesh.mSubdivisionCount);
    if (faces == nullptr)
        extractor.addAll();
    else
        extractor.addFaces(vertices != nullptr ? *vertices : std::set<uint32_t>{}, *faces);
}

void runType1(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces)
{
    SupportExtractor extractor(mesh);
    if (faces == nullptr)
        extractor.runAll();
    else
        extractor.runFaces(vertices != nullptr ? *vertices : std::set<uint32_t>{}, *faces);
}

void prepareType1(Corvex& mesh)
{
    ExtractionPrep prep(mesh);
    prep.run();
}

const struct Installer {
    Installer()
    {
        installBezierExtraction(&runType0);
        installSupportExtraction(&runType1);
        installExtractionPrep(&prepareType1);
    }
} gInstaller;

} // namespace
} // namespace cx
