/*
 * Applies, copies and prints the undoable edit of one edge's user knot; a geometry without the
 * user-knot extension fails the assertion and is left as it was.
 */
#include "grips/UserKnotManips.h"

#include "foundation/Assert.h"
#include "grips/ExUserKnots.h"
#include "surface/Geometry.h"

#include <ostream>

namespace cx4 {

void SetUserKnotManip::apply(Geometry& geometry, bool forward)
{
    ExUserKnots* knots = findUserKnots(geometry);
    if (!knots) {
        assertFailed("The geometry has no user-knot extension", __FILE__, __LINE__,
                     "cx4::SetUserKnotManip::apply", "findUserKnots(geometry)");
        return;
    }
    knots->storeKnot(mEdge, forward ? mNewKnot : mOldKnot);
    // Only a list too short for the edge is cut back: for edge 5, a size before of 3 shrinks it to
    // 3, a size of 6 leaves it.
    if (!forward && mSizeBefore >= 0 && mSizeBefore <= mEdge)
        knots->shrinkTo(mSizeBefore);
}

std::unique_ptr<GeometryManip> SetUserKnotManip::clone() const
{
    return std::make_unique<SetUserKnotManip>(*this);
}

std::ostream& SetUserKnotManip::print(std::ostream& os) const
{
    return os << "SetUserKnot( Edge=E" << mEdge << " OldKnot=" << mOldKnot
              << " NewKnot=" << mNewKnot << " )";
}

} // namespace cx4
