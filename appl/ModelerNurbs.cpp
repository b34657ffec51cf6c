// The NURBS surfaces of a feature's surface for its host bodies: the guarantees the
// conversion needs, the knot repair that may give them, and the conversion itself.
#include "appl/Modeler.h"

#include "bfun/FnBFun.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/FnNurbs.h"
#include "refine/ExactRefinement.h"
#include "repair/FnGuarantee.h"
#include "repair/KnotRepair.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <string>

namespace {

// Why the blending-function update refused, by its answer; the update's own line, when it
// ran afresh, names the place.
std::string refusalReason(int32_t answer)
{
    switch (answer) {
    case cx4::kIntervalTooSmall: return "an edge is below the size limit or the refinement could not finish";
    case cx4::kEnforcementFailed: return "guarantee enforcement failed";
    case 4: return "a vertex is not manifold";
    case 5: return "the knot intervals round a face do not match";
    case 6: return "an edge has a knot interval of 0";
    case 7: return "a vertex has a compass of two directions";
    default: return "answer " + std::to_string(answer);
    }
}

} // namespace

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
            && !guarantee.hasNunurbsFaces()) {
            // The update first, on the surface as the user has it: the region search's scratch
            // edits would make it run (and refuse) once more. A refused surface converts to
            // nothing; the layouts laid before it are stale.
            const int32_t answer = cx4::FnBFun(&surface).update();
            if (answer != 0) {
                cx4::debugStream << "NURBS conversion: the surface is refused: " << refusalReason(answer)
                                 << "; no NURBS surfaces are made." << std::endl;
                held = {};
            } else {
                built = cx4::FnNurbs(&surface).convert(held);
            }
        } else {
            held = {};
        }
    } catch (const cxex& e) {
        cx4::debugStream << "NURBS conversion failed: " << e.getFullMessage() << "; no NURBS surfaces are made."
                         << std::endl;
        held = {};
        built = 0;
    } catch (...) {
        held = {};
        built = 0;
    }
    manip.commitStep();
    if (!held.surfaces.empty())
        cx4::getFacePatchLayouts(surface);
    return built;
}
