// Answers the element construction's question for non-uniform faces from the guarantee cache.
#include "patches/GripElems.h"
#include "repair/ExGuarantee.h"
#include "repair/FnGuarantee.h"

namespace cx4 {

namespace {

bool guaranteeHasNonUniformFaces(Geometry& surface)
{
    ExGuarantee& guarantee = FnGuarantee(surface).getExtension();
    guarantee.refreshFaceCaches();
    return !guarantee.mNunurbsFaces.empty();
}

struct InstallNonUniformFaces {
    InstallNonUniformFaces() { installNonUniformFacesQuery(&guaranteeHasNonUniformFaces); }
} const installNonUniformFacesOnce;

} // namespace

} // namespace cx4
