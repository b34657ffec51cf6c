/*
 * Performs and undoes the append of one geometry to another, and finds the shared record of that
 * append again from a change record's extension data, so that followers of the log can read the
 * same source and offsets.
 */
#include "surface/AppendRecord.h"

#include "foundation/Assert.h"
#include "surface/ChangeCursor.h"
#include "surface/Geometry.h"

#include <ostream>

namespace cx4 {

AppendedGeometry* appendedGeometryOf(void* data)
{
    auto* append = static_cast<AppendedGeometry*>(data);
    return append != nullptr && append->tag == AppendedGeometry::kTag ? append : nullptr;
}

AppendedGeometry* appendedGeometryAt(ChangeCursor& cursor, const char* follower)
{
    Extension* extension = nullptr;
    void* data = nullptr;
    cursor.currentExtension(extension, data);
    AppendedGeometry* append = appendedGeometryOf(data);
    if (!append || !append->source) {
        assertFailed("An append record names no appended surface", __FILE__, __LINE__, follower,
                     "appendedGeometryOf(data)");
        return nullptr;
    }
    return append;
}

// The offsets filled in going forward are what the undo truncates by, so a backward call relies on
// an earlier forward one.
void AppendGeometryManip::apply(Geometry& geometry, bool forward)
{
    if (!mAppend || !mAppend->source)
        return;
    if (forward) {
        geometry.appendGeometry(*mAppend->source, mAppend->offsets);
        geometry.appendExtensions(*mAppend->source, mAppend->offsets);
        // Without grips on either side no grip extension stored it.
        mAppend->offsets.try_emplace("grip_offset", 0);
    } else {
        // Undone in the opposite order to the append: extensions first, then the geometry.
        geometry.removeAppendedExtensions(*mAppend->source, mAppend->offsets);
        geometry.removeAppended(mAppend->offsets);
    }
}

std::unique_ptr<GeometryManip> AppendGeometryManip::clone() const
{
    // Copies the shared pointer, not the geometry. The copy constructor is private, so
    // std::make_unique could not call it.
    return std::unique_ptr<GeometryManip>(new AppendGeometryManip(*this));
}

std::ostream& AppendGeometryManip::print(std::ostream& os) const
{
    os << "AppendGeometryManip";
    if (mAppend)
        for (const auto& [key, value] : mAppend->offsets)
            os << " " << key << "=" << value;
    return os;
}

} // namespace cx4
