/*
 * Applies and undoes an element's membership in a geometry set. Both records go through
 * changeMembership and differ only in which direction means joining; each holds just the set and
 * the element's index.
 */
#include "grips/GeometrySetManips.h"

#include "foundation/Assert.h"
#include "grips/ExGeometrySet.h"
#include "surface/Geometry.h"

#include <ostream>

namespace cx4 {

namespace {

void changeMembership(Geometry& geometry, int32_t set, TopoI index, bool member, const char* function)
{
    // Looked up on each apply, since the records keep no pointer to the extension. Without one,
    // the assertion names the calling record and nothing changes.
    ExGeometrySet* sets = findGeometrySets(geometry);
    if (!sets) {
        assertFailed("The geometry has no geometry-set extension", __FILE__, __LINE__, function,
                     "findGeometrySets(geometry)");
        return;
    }
    if (member)
        sets->addMember(set, index);
    else
        sets->removeMember(set, index);
}

} // namespace

void CreateGeometryTopoManip::apply(Geometry& geometry, bool forward)
{
    changeMembership(geometry, mSet, mIndex, forward, "cx4::CreateGeometryTopoManip::apply");
}

std::unique_ptr<GeometryManip> CreateGeometryTopoManip::clone() const
{
    return std::make_unique<CreateGeometryTopoManip>(*this);
}

std::ostream& CreateGeometryTopoManip::print(std::ostream& os) const
{
    // The cast prints the set as unsigned: -1 would appear as 4294967295.
    return os << "CreateGeometryTopoManip( Set=" << static_cast<uint32_t>(mSet) << ", Index=" << mIndex << " )";
}

void DeleteGeometryTopoManip::apply(Geometry& geometry, bool forward)
{
    // The direction is negated, so forward removes the element and backward adds it.
    changeMembership(geometry, mSet, mIndex, !forward, "cx4::DeleteGeometryTopoManip::apply");
}

std::unique_ptr<GeometryManip> DeleteGeometryTopoManip::clone() const
{
    return std::make_unique<DeleteGeometryTopoManip>(*this);
}

std::ostream& DeleteGeometryTopoManip::print(std::ostream& os) const
{
    return os << "DeleteGeometryTopoManip( Set=" << static_cast<uint32_t>(mSet) << ", Index=" << mIndex << " )";
}

} // namespace cx4
