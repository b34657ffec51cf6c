/*
 * Compares grips by one affine coordinate, keeping the looked-up grip extension between calls
 * because a sort asks for it many times.
 */
#include "grips/GripCoordLess.h"

#include "grips/ExGrip.h"
#include "surface/Geometry.h"

namespace cx4 {

double GripCoordLess::coordinate(uint32_t grip) const
{
    if (!mGeometry)
        return 0.0;
    if (mStamp == 0 || mStamp != mGeometry->changeCounter()) {
        mGrips = findGripExtension(*mGeometry);
        mStamp = mGeometry->changeCounter();
    }
    Point<3, double, 1> p{0, 0, 0, 0};
    if (mGrips && grip < mGrips->grips().size())
        p = mGrips->grips()[grip];
    const double c = mAxis == 0 ? p.x : mAxis == 1 ? p.y : p.z;
    // A point (6, 0, 0, 2) compares by x = 3; weight 0 is left undivided.
    return (p.w != 0.0 && p.w != 1.0) ? c / p.w : c;
}

bool GripCoordLess::operator()(uint32_t a, uint32_t b) const
{
    return coordinate(a) < coordinate(b);
}

} // namespace cx4
