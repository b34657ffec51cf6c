/*
 * Joins the verdicts of four list checks with &&, so true means that all four lists passed, and
 * one call can report on at most one failing list.
 */
#include "surface/ListChecks.h"

#include "foundation/ElementList.h"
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

} // namespace cx4
