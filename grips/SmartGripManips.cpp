/*
 * Replays edits of the smart-grip set in either direction. The two records are mirror images that
 * share one helper: each turns its direction into a "should be a member" flag, and the helper
 * inserts or erases the grip. The records keep only the grip number, so they look the extension up
 * in the geometry on every apply.
 */
#include "grips/SmartGripManips.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/ExSmartGrip.h"
#include "surface/Geometry.h"
#include "surface/TopoI.h"

#include <ostream>

namespace cx4 {

namespace {

// The extension's creation and removal are records of the same transaction, ordered around
// these; a geometry without it is reported and left alone.
void changeMembership(Geometry& geometry, int32_t grip, bool member, const char* function)
{
    ExSmartGrip* smartGrips = findSmartGripExtension(geometry);
    if (!smartGrips) {
        // The caller passes its own name, so the report names the record that failed and not this
        // helper.
        assertFailed("The geometry has no smart-grip extension", __FILE__, __LINE__, function,
                     "findSmartGripExtension(geometry)");
        return;
    }
    if (member)
        smartGrips->insert(grip);
    else
        smartGrips->erase(grip);
}

} // namespace

void CreateSmartGripManip::apply(Geometry& geometry, bool forward)
{
    changeMembership(geometry, mGrip, forward, "cx4::CreateSmartGripManip::apply");
}

std::unique_ptr<GeometryManip> CreateSmartGripManip::clone() const
{
    return std::make_unique<CreateSmartGripManip>(*this);
}

std::ostream& CreateSmartGripManip::print(std::ostream& os) const
{
    return os << "CreateSmartGripManip( Index=" << TopoI{mGrip, GRIP_INDEX_TYPE} << " )";
}

void DeleteSmartGripManip::apply(Geometry& geometry, bool forward)
{
    // The negated direction makes this the inverse of creation: forward gives member = false and
    // erases, backward gives true and inserts.
    changeMembership(geometry, mGrip, !forward, "cx4::DeleteSmartGripManip::apply");
}

std::unique_ptr<GeometryManip> DeleteSmartGripManip::clone() const
{
    return std::make_unique<DeleteSmartGripManip>(*this);
}

std::ostream& DeleteSmartGripManip::print(std::ostream& os) const
{
    return os << "DeleteSmartGripManip( Index=" << TopoI{mGrip, GRIP_INDEX_TYPE} << " )";
}

} // namespace cx4
