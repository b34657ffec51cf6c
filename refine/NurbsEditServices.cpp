// The topology editor's edits that the NURBS conversion makes while it cuts a surface into
// rectangular regions, installed for it.
#include "nurbs/NurbsServices.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

namespace {

void insertEdgeRun(TopologyManip& manip, CorvexSurface& surface, int32_t face)
{
    TopologyEditor(surface).subdivideFaceAtCenter(manip, face);
}

int32_t connectWalkers(TopologyManip& manip, CorvexSurface& surface, int32_t vert, int32_t face)
{
    TopologyEditor editor(surface);
    editor.extendCorner(manip, vert, face);
    return editor.mLastEdge;
}

int32_t ensureVertAt(TopologyManip& manip, CorvexSurface& surface, MeshWalker& walker)
{
    TopologyEditor editor(surface);
    editor.cutAcrossFace(manip, walker);
    return editor.mLastEdge;
}

struct InstallNurbsEdits {
    InstallNurbsEdits()
    {
        NurbsServices services = nurbsServices();
        services.insertEdgeRun = &insertEdgeRun;
        services.connectWalkers = &connectWalkers;
        services.ensureVertAt = &ensureVertAt;
        installNurbsServices(services);
    }
} installNurbsEditsOnce;

} // namespace

} // namespace cx4
