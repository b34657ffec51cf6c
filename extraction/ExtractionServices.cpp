// Installs the older mesh's extractions of types 0 and 1 into its calculation (legacy/ calls
// up only through the installed services). Type 1's preparation round the stars belongs with
// its caps, not built yet: it changes nothing here.
#include "extraction/BezierExtractor.h"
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

const struct Installer {
    Installer()
    {
        installBezierExtraction(&runType0);
        installSupportExtraction(&runType1);
    }
} gInstaller;

} // namespace
} // namespace cx
