/*
 * Routes repair calls to functions installed at run time, so callers need no direct dependency on
 * the code that does the work. Each service has one slot, empty at first; installing swaps the
 * slot's content, and a call forwards its arguments and result unchanged. The slot is looked up on
 * every call, so a new installation takes effect at the next one. Calling a service whose slot is
 * empty throws instead of skipping the repair.
 */
#include "refine/MeshRepairServices.h"

#include "foundation/Exception.h"

#include <string>
#include <utility>

namespace cx4 {

namespace {

// Function-local, so installations from static objects never meet an unset slot.
VertOrientationRepairFn& orientationSlot()
{
    static VertOrientationRepairFn fn = nullptr;
    return fn;
}

FaceDisparityFn& disparitySlot()
{
    static FaceDisparityFn fn = nullptr;
    return fn;
}

NGonFacesFn& nGonSlot()
{
    static NGonFacesFn fn = nullptr;
    return fn;
}

GuaranteeEnforcementFn& enforcementSlot()
{
    static GuaranteeEnforcementFn fn = nullptr;
    return fn;
}

BezierEndVertsCleanFn& bezierEndsSlot()
{
    static BezierEndVertsCleanFn fn = nullptr;
    return fn;
}

BoundaryEdgeRepairFn& boundarySlot()
{
    static BoundaryEdgeRepairFn fn = nullptr;
    return fn;
}

LinkLoopRepairFn& loopSlot()
{
    static LinkLoopRepairFn fn = nullptr;
    return fn;
}

// Being noreturn, it lets the services go straight on to the call after their check. The name is
// put into the sentence: "link loop repair" gives "The link loop repair (repair) is not available
// in this build of the kernel".
[[noreturn]] void missing(const char* service)
{
    throw cxex(std::string("The ") + service + " (repair) is not available in this build of the kernel",
               cxex::InvalidOperation);
}

} // namespace

// Hands back the function installed before, null if there was none, so a caller can put its own in
// for a while and then restore the old one. Installing null empties the slot, and the service
// throws again. The other install functions work the same way.
VertOrientationRepairFn installVertOrientationRepair(VertOrientationRepairFn fn)
{
    return std::exchange(orientationSlot(), fn);
}

FaceDisparityFn installFaceDisparity(FaceDisparityFn fn) { return std::exchange(disparitySlot(), fn); }

NGonFacesFn installNGonFaces(NGonFacesFn fn) { return std::exchange(nGonSlot(), fn); }

GuaranteeEnforcementFn installGuaranteeEnforcement(GuaranteeEnforcementFn fn)
{
    return std::exchange(enforcementSlot(), fn);
}

BoundaryEdgeRepairFn installBoundaryEdgeRepair(BoundaryEdgeRepairFn fn) { return std::exchange(boundarySlot(), fn); }
LinkLoopRepairFn installLinkLoopRepair(LinkLoopRepairFn fn) { return std::exchange(loopSlot(), fn); }

BezierEndVertsCleanFn installBezierEndVertsClean(BezierEndVertsCleanFn fn)
{
    return std::exchange(bezierEndsSlot(), fn);
}

// The check comes before anything is passed on, so when the service is absent the exception leaves
// surface and transaction as they were.
void repairVertOrientationService(CorvexSurface& surface, TopologyManip& manip, int32_t vert,
                                  const std::set<int32_t>& seeds)
{
    if (!orientationSlot())
        missing("vertex orientation repair");
    orientationSlot()(surface, manip, vert, seeds);
}

double faceDisparityService(const CorvexSurface& surface, int32_t face)
{
    if (!disparitySlot())
        missing("face knot disparity");
    return disparitySlot()(surface, face);
}

void nGonFacesService(CorvexSurface& surface, std::vector<int32_t>& out)
{
    if (!nGonSlot())
        missing("collection of faces without four corners");
    nGonSlot()(surface, out);
}

// Both the returned bool and status come from the installed function; when none is installed,
// status keeps the caller's value. A null focus is passed on as it is.
bool guaranteeEnforcementService(CorvexSurface& surface, TopologyManip& manip, int32_t& status,
                                 const RefinementFocus* focus)
{
    if (!enforcementSlot())
        missing("guarantee enforcement (cx4::TopologyRepair::enforceGuarantees)");
    return enforcementSlot()(surface, manip, status, focus);
}

bool bezierEndVertsCleanService(CorvexSurface& surface)
{
    if (!bezierEndsSlot())
        missing("guarantee cache query");
    return bezierEndsSlot()(surface);
}

// touched is handed over without being cleared here, so what the caller already holds in it
// reaches the installed function.
void repairBoundaryEdgesService(CorvexSurface& surface, TopologyManip& manip, const std::set<int32_t>& edges,
                                std::set<int32_t>& touched, bool wholeLoops)
{
    if (!boundarySlot())
        missing("boundary edge repair");
    boundarySlot()(surface, manip, edges, touched, wholeLoops);
}

void repairLinkLoopService(CorvexSurface& surface, TopologyManip& manip, int32_t link)
{
    if (!loopSlot())
        missing("link loop repair");
    loopSlot()(surface, manip, link);
}

} // namespace cx4
