/*
 * Connects the repair classes to the code below them through function pointers, and finds the
 * edges that symmetry makes images of one edge. A static object installs the adapters during
 * static initialization; those that repair build a TopologyRepair for the one call, so no repair
 * state passes from one call to the next. The symmetry lookup goes the other way: it calls a
 * function that another subsystem puts in the slot, and throws if one is needed while the slot is
 * empty.
 */
#include "repair/RepairServices.h"

#include "foundation/Exception.h"
#include "refine/MeshRepairServices.h"
#include "repair/ExGuarantee.h"
#include "repair/FaceDisparity.h"
#include "repair/FnGuarantee.h"
#include "repair/TopologyRepair.h"
#include "surface/CorvexSurface.h"

#include <string>

namespace cx4 {

namespace {

// Function-local, so installations from static objects never meet an unset slot.
SymmetricEdgesFn& symmetricEdgesSlot()
{
    static SymmetricEdgesFn fn = nullptr;
    return fn;
}

// Handing back the old pointer lets a caller put it back later.
template <typename Fn>
Fn replace(Fn& slot, Fn fn)
{
    const Fn previous = slot;
    slot = fn;
    return previous;
}

[[noreturn]] void missing(const char* service, const char* subsystem)
{
    throw cxex(std::string("The ") + service + " (" + subsystem +
                   ") is not available in this build of the kernel",
               cxex::InvalidOperation);
}

// Follows Opp from the edge's link and stops at the first link with a face. A dead edge, a dead
// link on the way or a full turn without a face gives false.
bool hasFaceLink(const CorvexSurface& surface, int32_t edge)
{
    const auto& links = surface.links();
    if (!surface.edges().isLive(static_cast<uint32_t>(edge)))
        return false;
    const int32_t first = surface.edges()[edge].Link;
    int32_t link = first;
    // A ring holds at most every link of the surface.
    for (uint64_t n = 0; n < links.size() && links.isLive(static_cast<uint32_t>(link)); ++n) {
        if (links[link].Face != -1)
            return true;
        link = links[link].Opp;
        if (link == first)
            break;
    }
    return false;
}

void repairOrientationOf(CorvexSurface& surface, TopologyManip& manip, int32_t vert, const std::set<int32_t>& seeds)
{
    TopologyRepair(surface).repairVertOrientation(manip, vert, seeds);
}

bool bezierEndVertsClean(CorvexSurface& surface)
{
    // The two sets are cached, so they are refreshed before being read; otherwise the answer could
    // describe an earlier state of the surface.
    ExGuarantee& guarantee = FnGuarantee(surface).getExtension();
    guarantee.refreshVertCaches();
    return guarantee.mNonManifoldVerts.empty() && guarantee.mBezierEndVerts.empty();
}

void repairBoundaryEdgesOf(CorvexSurface& surface, TopologyManip& manip, const std::set<int32_t>& edges,
                           std::set<int32_t>& touched, bool wholeLoops)
{
    TopologyRepair repair(surface);
    // Set before repairEdges runs, since the repair object carries the option as a field and not
    // as an argument.
    repair.mWholeLoops = wholeLoops;
    repair.repairEdges(manip, edges);
    // Adds to what the caller already holds in touched, so several repairs can gather into one
    // set.
    touched.insert(repair.mTouchedVerts.begin(), repair.mTouchedVerts.end());
}

void repairLinkLoopOf(CorvexSurface& surface, TopologyManip& manip, int32_t link)
{
    TopologyRepair(surface).repairLinkLoop(manip, link, true);
}

// The topology editor, the removals and the insertion planner, below repair, reach these through
// refine/MeshRepairServices.h.
struct InstallEditorRepairs {
    InstallEditorRepairs()
    {
        installVertOrientationRepair(&repairOrientationOf);
        installFaceDisparity(&getFaceDisparity);
        installBezierEndVertsClean(&bezierEndVertsClean);
        installBoundaryEdgeRepair(&repairBoundaryEdgesOf);
        installLinkLoopRepair(&repairLinkLoopOf);
    }
} installEditorRepairsOnce;

} // namespace

SymmetricEdgesFn installSymmetricEdges(SymmetricEdgesFn fn) { return replace(symmetricEdgesSlot(), fn); }

void collectSymmetricEdges(const CorvexSurface& surface, int32_t edge, std::set<int32_t>& out)
{
    if (!hasFaceLink(surface, edge))
        return;
    // Tested before the slot, so a surface without active symmetry works even when no symmetry
    // function is installed.
    if (!isAnySymmetryActive(surface)) {
        out.insert(edge);
        return;
    }
    if (!symmetricEdgesSlot())
        missing("symmetric images of an edge", "symmetry");
    symmetricEdgesSlot()(surface, edge, out);
    // Keeps the edge in its own class whatever the installed function inserted; in a set a second
    // insertion changes nothing.
    out.insert(edge);
}

} // namespace cx4
