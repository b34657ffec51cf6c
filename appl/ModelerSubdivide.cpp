// The kernel entry of the Subdivide Faces command.
#include "appl/Modeler.h"

#include "foundation/Exception.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"

cx4::TopologyManip cxModeler::SubdivideFaces(cx4::Geometry* cxsurf, const std::set<int>& faces)
{
    if (!cxsurf)
        throw "Bad parameter: cxsurf is NULL.";
    auto* surface = dynamic_cast<cx4::CorvexSurface*>(cxsurf);
    if (!surface)
        throw cxex("Faces can only be subdivided on a surface of faces", cxex::InvalidInput);
    cx4::TopologyManip manip(*surface);
    try {
        cx4::TopologyEditor editor(*surface);
        editor.subdivideFaces(manip, std::set<int32_t>(faces.begin(), faces.end()));
        manip.commitStep();
    } catch (...) {
        // No half-subdivided surface without an undo: back to where the call found it.
        manip.rollbackTo({});
        throw;
    }
    return manip;
}
