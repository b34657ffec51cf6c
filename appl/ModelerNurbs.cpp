// The NURBS surfaces of a feature's surface for its host bodies: the guarantees the
// conversion needs, the knot repair that may give them, and the conversion itself.
#include "appl/Modeler.h"

#include "foundation/Exception.h"
#include "nurbs/FacePatchLayout.h"
#include "repair/FnGuarantee.h"
#include "repair/KnotRepair.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

namespace {

// The conversion's regions; throws until the NURBS conversion is part of the build.
std::vector<cxModeler::NurbsSurface> convertRegions(cx4::CorvexSurface&)
{
    throw cxex("The NURBS conversion (nurbs) is not available in this build of the kernel", cxex::InvalidOperation);
}

} // namespace

std::vector<cxModeler::NurbsSurface> cxModeler::ConvertToNurbs(cx4::CorvexSurface& surface)
{
    if (surface.isEmpty())
        return {};
    cx4::FnGuarantee guarantee(surface);
    cx4::KnotRepair repair(surface);
    // The repair is no undo step: the transaction goes without being kept.
    cx4::TopologyManip manip(surface);
    if (!guarantee.check4())
        repair.run(manip);
    std::vector<NurbsSurface> regions;
    try {
        if (guarantee.check4() && guarantee.check1() && !guarantee.hasZeroIntervalEdges()
            && !guarantee.hasNunurbsFaces())
            regions = convertRegions(surface);
    } catch (...) {
        regions.clear();
    }
    manip.commitStep();
    if (!regions.empty())
        cx4::getFacePatchLayouts(surface);
    return regions;
}
