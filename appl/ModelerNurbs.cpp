// The NURBS surfaces of a feature's surface for its host bodies: the guarantees the
// conversion needs, the knot repair that may give them, and the conversion itself.
#include "appl/Modeler.h"

#include "nurbs/FacePatchLayout.h"
#include "nurbs/FnNurbs.h"
#include "repair/FnGuarantee.h"
#include "repair/KnotRepair.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

std::vector<cxModeler::NurbsSurface> cxModeler::ConvertToNurbs(cx4::CorvexSurface& surface)
{
    cx4::FnNurbs::Converted converted;
    ConvertToNurbs(surface, converted);
    return std::move(converted.surfaces);
}

std::size_t cxModeler::ConvertToNurbs(cx4::CorvexSurface& surface, cx4::FnNurbs::Converted& held)
{
    if (surface.isEmpty()) {
        held = {};
        return 0;
    }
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
    std::size_t built = 0;
    try {
        // One NURBS surface per rectangular region of faces.
        if (guarantee.check4() && guarantee.check1() && !guarantee.hasZeroIntervalEdges()
            && !guarantee.hasNunurbsFaces())
            built = cx4::FnNurbs(&surface).convert(held);
        else
            held = {};
    } catch (...) {
        held = {};
        built = 0;
    }
    manip.commitStep();
    if (!held.surfaces.empty())
        cx4::getFacePatchLayouts(surface);
    return built;
}
