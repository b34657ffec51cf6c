// Combinations of geometry evaluate against the grip points through this service.
#include "geometry/GeometryServices.h"
#include "grips/ExGrip.h"

namespace cx4 {

namespace {

const GripPointList* gripPointsOf(const Geometry& geometry)
{
    const ExGrip* grips = findGripExtension(geometry);
    return grips ? &grips->grips() : nullptr;
}

struct InstallGripPoints {
    InstallGripPoints() { installGripPoints(&gripPointsOf); }
} installGripPointsOnce;

} // namespace

} // namespace cx4
