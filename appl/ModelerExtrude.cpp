// The kernel entry of the Extrude Faces command and of the Ctrl-drag of the triad.
#include "appl/Modeler.h"

#include "foundation/Exception.h"
#include "meshbuild/FaceExtruder.h"
#include "surface/CorvexSurface.h"

cx4::TopologyManip cxModeler::ExtrudeFaces(cx4::Geometry* cxsurf, const std::set<int>& faces)
{
    if (!cxsurf)
        throw "Bad parameter: cxsurf is NULL.";
    auto* surface = dynamic_cast<cx4::CorvexSurface*>(cxsurf);
    if (!surface)
        throw cxex("Faces can only be extruded on a surface of faces", cxex::InvalidInput);
    cx4::TopologyManip manip(*surface);
    try {
        cx4::FaceExtruder extruder(*surface);
        extruder.extrudeFaces(manip, std::set<int32_t>(faces.begin(), faces.end()));
        manip.commitStep();
    } catch (...) {
        // No half-extruded surface without an undo: back to where the call found it.
        manip.rollbackTo({});
        throw;
    }
    return manip;
}
