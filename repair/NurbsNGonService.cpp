// The guarantee cache's list of faces without four corners, installed for the NURBS conversion.
#include "nurbs/NurbsServices.h"
#include "repair/FnGuarantee.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

namespace {

void collectNGonFaces(CorvexSurface& surface, std::vector<int32_t>& out)
{
    FnGuarantee(surface).collectNGonFaces(out);
}

struct InstallNurbsNGonFaces {
    InstallNurbsNGonFaces()
    {
        NurbsServices services = nurbsServices();
        services.collectNGonFaces = &collectNGonFaces;
        installNurbsServices(services);
    }
} installNurbsNGonFacesOnce;

} // namespace

} // namespace cx4
