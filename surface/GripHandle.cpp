/*
 * Answers questions about one slot of a geometry's grip list, read through the ExGrip extension.
 * vertIndex() and primaryGripOf() translate between grip and vertex numbers: without an OddGripMap
 * a number passes through unchanged, with one the map answers. vert(), isPrimary() and gripPos()
 * build on these two, so the missing map is handled in one way for them.
 */
#include "surface/GripHandle.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/CompoundGrip.h"
#include "grips/OddGripMap.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

Point<3, double, 1> GripHandle::point() const
{
    const ExGrip* grips = extension();
    // The cast also catches a negative index: -1 becomes 4294967295 and fails the same comparison.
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

int32_t GripHandle::vertIndex() const
{
    const ExGrip* grips = extension();
    if (grips == nullptr)
        return -1;
    const OddGripMap* map = grips->oddGripMap();
    return map == nullptr ? mIndex : map->gripVert(mIndex);
}

int32_t GripHandle::primaryGripOf(int32_t vert) const
{
    // vertIndex() gives -1 when there is no extension, so isPrimary() passes this return with an
    // extension to read.
    if (vert == -1)
        return -1;
    const OddGripMap* map = extension()->oddGripMap();
    return map == nullptr ? vert : map->vertPrimaryGrip(vert);
}

VertHandle GripHandle::vert() const
{
    return {vertIndex(), dynamic_cast<const CorvexSurface*>(mGeometry)};
}

bool GripHandle::isPrimary() const
{
    const int32_t vert = vertIndex();
    if (vert == -1)
        return mIndex == -1;
    return mIndex == primaryGripOf(vert);
}

GripPos GripHandle::gripPos() const
{
    const ExGrip* grips = extension();
    if (grips == nullptr)
        return {};
    const int32_t vert = vertIndex();
    if (mIndex == primaryGripOf(vert) || grips->oddGripMap() == nullptr)
        return {};
    const CompoundGrip& compound = grips->oddGripMap()->compoundGrip(vert);
    const int32_t valence = compound.Valence;
    const std::vector<int32_t>& data = compound.Data;
    // The layout comes from files too: read only entries that lie inside Data.
    if (valence <= 0 || data.size() < 2 * static_cast<size_t>(valence))
        return {};
    // Data starts with one length per sector, then the starts of sectors 1 onwards, then the
    // grids. With valence 3 and lengths 2, 1, 1, sector 0 starts at 6, and i=2, j=1 reads entry
    // 6+1+2=9.
    for (int32_t s = 0; s < valence; ++s) {
        const int64_t length = data[s];
        const int64_t across = data[(s + 1) % valence];
        const int64_t start = s == 0 ? 2 * int64_t{valence} : data[valence + s - 1];
        for (int64_t i = 1; i <= length; ++i) {
            for (int64_t j = 0; j <= across; ++j) {
                const int64_t entry = start + (i - 1) + j * length;
                if (entry < 0 || static_cast<uint64_t>(entry) >= data.size())
                    break;
                if (data[static_cast<size_t>(entry)] == mIndex)
                    return {s, static_cast<int32_t>(i), static_cast<int32_t>(j)};
            }
        }
    }
    return {};
}

} // namespace cx4
