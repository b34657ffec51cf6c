/*
 * Keeps one process-wide table of function pointers and forwards the conversion's calls through
 * it. Each forwarder checks its own pointer at the moment of the call, so a table may be partly
 * filled and only a call to a service that is absent throws.
 */
#include "nurbs/NurbsServices.h"

#include "foundation/Exception.h"

#include <string>

namespace cx4 {

namespace {

// Function-local, so installations from static objects never meet an unbuilt table.
NurbsServices& installed()
{
    static NurbsServices services;
    return services;
}

// The message is built around the argument, so pass a phrase that can follow "The". It does not
// return, so the forwarders need no else branch after calling it.
[[noreturn]] void missing(const char* service)
{
    throw cxex(std::string("The ") + service + " is not available in this build of the kernel",
               cxex::InvalidOperation);
}

} // namespace

NurbsServices installNurbsServices(const NurbsServices& services)
{
    // Must be a copy: installed() returns a reference, and the assignment below would overwrite
    // what it refers to.
    const NurbsServices previous = installed();
    installed() = services;
    return previous;
}

const NurbsServices& nurbsServices() { return installed(); }

void collectNGonFacesForNurbs(CorvexSurface& surface, std::vector<int32_t>& out)
{
    if (!installed().collectNGonFaces)
        missing("list of faces without four corners (cx4::FnGuarantee::collectNGonFaces, repair)");
    installed().collectNGonFaces(surface, out);
}

void insertEdgeRunForNurbs(TopologyManip& manip, CorvexSurface& surface, int32_t face)
{
    if (!installed().insertEdgeRun)
        missing("face division (cx4::TopologyEditor::subdivideFaceAtCenter, refinement)");
    installed().insertEdgeRun(manip, surface, face);
}

int32_t connectWalkersForNurbs(TopologyManip& manip, CorvexSurface& surface, int32_t vert, int32_t face)
{
    if (!installed().connectWalkers)
        missing("corner extension (cx4::TopologyEditor::extendCorner, refinement)");
    return installed().connectWalkers(manip, surface, vert, face);
}

int32_t ensureVertAtForNurbs(TopologyManip& manip, CorvexSurface& surface, MeshWalker& walker)
{
    if (!installed().ensureVertAt)
        missing("cut across a face (cx4::TopologyEditor::cutAcrossFace, refinement)");
    return installed().ensureVertAt(manip, surface, walker);
}

} // namespace cx4
