/*
 * Answers knot queries for an edge, trying the user-knot extension first and falling back on the
 * edge record.
 */
#include "surface/EdgeKnots.h"

#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/ExtensionHandle.h"

namespace cx4 {

const ExUserKnotsBase* EdgeKnots::extension() const
{
    refreshCachedExtension(*mSurface, mStamp, mExtension);
    return mExtension;
}

double EdgeKnots::knot(int32_t edge) const
{
    if (const ExUserKnotsBase* knots = extension()) {
        const std::vector<double>& values = knots->userKnots();
        // Cast to unsigned, an edge of -1 fails the size test, so no negative index reaches the
        // array.
        if (static_cast<uint32_t>(edge) < values.size() && values[edge] != -1.0)
            return values[edge];
    }
    return EdgeHandle(edge, mSurface).knotInterval();
}

} // namespace cx4
