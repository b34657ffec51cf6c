#include "surface/ListChecks.h"

#include "foundation/ElementList.h"
#include "grips/ExGrip.h"
#include "surface/CorvexSurface.h"

#include <ostream>

namespace cx4 {

bool checkSurfaceListMarks(std::ostream& out, const CorvexSurface& surface)
{
    return ElementList<LinkData>::checkDeletedMarks(out, surface.links(), "links")
        && ElementList<EdgeData>::checkDeletedMarks(out, surface.edges(), "edges")
        && ElementList<VertData>::checkDeletedMarks(out, surface.verts(), "vertices")
        && ElementList<FaceData>::checkDeletedMarks(out, surface.faces(), "faces");
}

bool checkGripListMarks(std::ostream& out, const Geometry& geometry)
{
    const ExGrip* grips = findGripExtension(geometry);
    if (grips == nullptr)
        return true;
    using GripList = ElementList<Point<3, double, 1>>;
    return GripList::checkDeletedMarks(out, grips->grips(), "grips");
}

} // namespace cx4
