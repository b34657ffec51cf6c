// Compound-grip reshaping (grips) asks whether a symmetry is active before it reshapes the
// images of a spoke; the images themselves come from the symmetric-image lists, which install
// their own hook.
#include "grips/GripServices.h"
#include "symmetry/FnSymmetry.h"

namespace cx4 {

namespace {

bool anyGripSymmetryActive(const Geometry& geometry)
{
    return FnSymmetry(const_cast<Geometry&>(geometry)).isSymmetryActive(0);
}

struct InstallGripSymmetryActive {
    InstallGripSymmetryActive() { installGripSymmetryActive(&anyGripSymmetryActive); }
} installGripSymmetryActiveOnce;

} // namespace

} // namespace cx4
