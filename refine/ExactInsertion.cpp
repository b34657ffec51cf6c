/*
 * Sets up and winds down the refinement engine and strips symmetry from the surface it works on;
 * the refinement steps themselves are not here.
 */
#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "foundation/Logging.h"
#include "grips/GripServices.h"
#include "refine/RefineServices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <ostream>

namespace cx4 {

namespace {

constexpr int32_t kReflectionData = 104;
constexpr int32_t kSymmetryExtension = 105;

} // namespace

const VertHandle ExactInsertion::NullVertHandle{};

// The surface is borrowed, never deleted here, and the combination cache is tied to the same one.
ExactInsertion::ExactInsertion(CorvexSurface* surface) : mSurface(surface), mCombCache(surface) {}

ExactInsertion::~ExactInsertion()
{
    // Grips still deferred go back on the queue, for later passes to list as dependents.
    undeferAll();
}

double ExactInsertion::tolerance() const
{
    return mSurface->tolerance();
}

void ExactInsertion::disableSymmetry(TopologyManip& manip)
{
    if (reflectionHasSymmetry(*mSurface)) {
        debugStream << "Exact insertion does not support symmetry.  Symmetry has been disabled" << std::endl;
        if (reflectionHasSymmetry(*mSurface))
            manip.deleteExtension(kReflectionData);
    }
    // Tested apart from the reflection data, so either can go without the other; an extension that
    // is present but inactive stays, and no message is printed for this one.
    if (mSurface->findExtension(kSymmetryExtension) && isGripSymmetryActive(*mSurface))
        manip.deleteExtension(kSymmetryExtension);
}

} // namespace cx4
