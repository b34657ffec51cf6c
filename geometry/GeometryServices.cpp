#include "geometry/GeometryServices.h"

#include "foundation/Exception.h"

#include <string>
#include <utility>

namespace cx4 {

namespace {

// Function-local, so an installation from a static object never meets an unbuilt slot.
GripPointsFn& installedGripPoints()
{
    static GripPointsFn fn = nullptr;
    return fn;
}

} // namespace

GripPointsFn installGripPoints(GripPointsFn fn) { return std::exchange(installedGripPoints(), fn); }

const GripPointList* findGripPoints(const Geometry& geometry)
{
    if (!installedGripPoints())
        throw cxex(std::string("The grip points of a geometry (grips) are not available in this ")
                       + "build of the kernel",
                   cxex::InvalidOperation);
    return installedGripPoints()(geometry);
}

} // namespace cx4
