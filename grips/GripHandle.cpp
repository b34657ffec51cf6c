/*
 * Answers questions about one grip in two ways: the point and the validity come from the handle's
 * own extension lookup, while the vertex queries build a temporary FnGrip on the geometry for each
 * call.
 */
#include "grips/GripHandle.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

Point<3, double, 1> GripHandle::point() const
{
    const ExGrip* grips = extension();
    // The cast turns a negative index into a huge one, so this single comparison rejects both ends
    // of the range.
    if (grips == nullptr || static_cast<uint32_t>(mIndex) >= grips->grips().size()) {
        assertFailed("The grip is not a slot of the grip list", __FILE__, __LINE__,
                     "cx4::GripHandle::point", "index < grip count");
        return {};
    }
    return grips->grips()[static_cast<uint32_t>(mIndex)];
}

bool GripHandle::isValid() const
{
    const ExGrip* grips = extension();
    return grips != nullptr && grips->refersTo({mIndex, GRIP_INDEX_TYPE});
}

// The vertex queries belong to the grip accessor; without a geometry there is no grip
// extension to ask.
VertHandle GripHandle::vert() const
{
    const int32_t vert = mGeometry ? FnGrip(*mGeometry).getGripVert(mIndex) : -1;
    return {vert, dynamic_cast<const CorvexSurface*>(mGeometry)};
}

GripPos GripHandle::gripPos() const
{
    return mGeometry ? FnGrip(*mGeometry).getGripPos(mIndex) : GripPos{};
}

bool GripHandle::isPrimary() const
{
    // Without a geometry only index -1 counts as primary.
    return mGeometry ? FnGrip(*mGeometry).isPrimaryGrip(mIndex) : mIndex == -1;
}

} // namespace cx4
