/*
 * Keeps one function pointer for the symmetry query and guards its use: a surface without
 * extension 104 gets false before the pointer is looked at, so a missing installation matters only
 * to surfaces that carry the data.
 */
#include "refine/RefineServices.h"

#include "foundation/Exception.h"
#include "surface/Geometry.h"

#include <utility>

namespace cx4 {

namespace {

constexpr int32_t kReflectionData = 104;

// Function-local, so installations from static objects never meet an unbuilt slot.
ReflectionSymmetryFn& reflectionSlot()
{
    static ReflectionSymmetryFn fn = nullptr;
    return fn;
}

} // namespace

ReflectionSymmetryFn installReflectionSymmetry(ReflectionSymmetryFn fn)
{
    // exchange hands back the former pointer, so a caller can put it back later.
    return std::exchange(reflectionSlot(), fn);
}

bool reflectionHasSymmetry(const Geometry& surface)
{
    if (!surface.findExtension(kReflectionData))
        return false;
    if (!reflectionSlot())
        throw cxex("The reflection symmetry query (symmetry) is not available in this build of the kernel",
                   cxex::InvalidOperation);
    return reflectionSlot()(surface);
}

} // namespace cx4
