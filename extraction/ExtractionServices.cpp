// Installs the older mesh's extraction of type 0 into its calculation (legacy/ calls up only
// through the installed service).
#include "extraction/BezierExtractor.h"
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

const struct Installer {
    Installer() { installBezierExtraction(&runType0); }
} gInstaller;

} // namespace
} // namespace cx
