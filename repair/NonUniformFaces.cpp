// Answers the patch code's question for non-uniform faces (the grip element construction's
// route) from the guarantee cache.
#include "patches/PatchServices.h"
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
