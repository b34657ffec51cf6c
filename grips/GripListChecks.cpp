/*
 * Hands the grip list to the element list's own mark check under the name "grips"; a geometry
 * without grips passes with nothing written.
 */
#include "grips/GripListChecks.h"

#include "foundation/ElementList.h"
#include "grips/ExGrip.h"

#include <ostream>

namespace cx4 {

bool checkGripListMarks(std::ostream& out, const Geometry& geometry)
{
    const ExGrip* grips = findGripExtension(geometry);
    if (grips == nullptr)
        return true;
    using GripList = ElementList<Point<3, double, 1>>;
    return GripList::checkDeletedMarks(out, grips->grips(), "grips");
}

} // namespace cx4
