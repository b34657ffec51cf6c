// The NURBS surfaces of a feature's surface for its host bodies: the guarantees the
// conversion needs, the knot repair that may give them, and the conversion itself.
#include "appl/Modeler.h"

#include "nurbs/FacePatchLayout.h"
#include "nurbs/FnNurbs.h"
#include "repair/FnGuarantee.h"
#include "repair/KnotRepair.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

namespace {

// One NURBS surface per rectangular region of faces.
std::vector<cxModeler::NurbsSurface> convertRegions(cx4::CorvexSurface& surface)
{
    cx4::FnNurbs nurbs(&surface);
    const std::size_t count = nurbs.update().size();
    std::vector<cxModeler::NurbsSurface> surfaces(count);
    for (std::size_t j = 0; j < count; ++j)
        nurbs.getSurface(static_cast<uint32_t>(j), surfaces[j]);
    return surfaces;
}

} // namespace

std::vector<cxModeler::NurbsSurface> cxModeler::ConvertToNurbs(cx4::CorvexSurface& surface)
{
    if (surface.isEmpty())
        return {};
    // The conversion edits on scratch transactions it takes back: the surface then is as it
    // was, and lines of unread extension types still fit it, unless the knot repair kept a
    // change (the version moved).
    const int32_t version = surface.version();
    const bool linesCurrent = !surface.unreadLines().empty() && !surface.unreadLinesStale();
    struct KeepLinesCurrent {
        cx4::CorvexSurface& surface;
        int32_t version;
        bool linesCurrent;
        ~KeepLinesCurrent()
        {
            if (linesCurrent && surface.version() == version)
                surface.markUnreadLinesCurrent();
        }
    } keepLinesCurrent{surface, version, linesCurrent};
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
