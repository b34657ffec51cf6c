/*
 * Reads the UVs of links through a pointer cached against the surface's change counter, and writes
 * them as records on the caller's TopologyManip. The writers call ensure first, so the extension
 * exists before a record refers to it.
 */
#include "grips/FnUV.h"

#include "grips/ExUV.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"

#include <memory>

namespace cx4 {

ExUV* FnUV::get() const
{
    if (mSurface->changeCounter() != mStamp) {
        mStamp = mSurface->changeCounter();
        mExtension = findUVExtension(*mSurface);
    }
    return mExtension;
}

int32_t FnUV::getLinkUV(int32_t link) const
{
    const ExUV* uvs = get();
    return uvs ? uvs->linkUV(link) : -1;
}

UVPos FnUV::getUVPos(int32_t uv) const
{
    const ExUV* uvs = get();
    // A missing extension or a UV that is not live gives a default UVPos.
    if (!uvs || !uvs->isLiveUV(uv))
        return {};
    const UVData& data = uvs->uvs()[static_cast<uint32_t>(uv)];
    return {data.U, data.V};
}

UVPos FnUV::getLinkUVPos(int32_t link) const { return getUVPos(getLinkUV(link)); }

ExUV* FnUV::ensure(TopologyManip& manip)
{
    if (!get())
        manip.createExtension(ExUV::kTypeId);
    return get();
}

void FnUV::setUVPos(TopologyManip& manip, int32_t uv, UVPos pos)
{
    ensure(manip);
    // The record carries the old position along with the new one.
    manip.addManip(std::make_unique<SetUVManip>(uv, getUVPos(uv), pos));
}

void FnUV::setLinkUV(TopologyManip& manip, int32_t link, int32_t uv)
{
    const int32_t current = getLinkUV(link);
    if (current == uv)
        return;
    ExUV* uvs = ensure(manip);
    manip.addManip(std::make_unique<SetLinkUVManip>(link, uv, current,
                                                    static_cast<int64_t>(uvs->linkUVs().size())));
    // Fetched again after the link's record, so that the reference count no longer includes this
    // link.
    uvs = get();
    if (current != -1 && uvs->isLiveUV(current) &&
        uvs->uvs()[static_cast<uint32_t>(current)].RefCount == 0)
        manip.addManip(std::make_unique<DeleteUVManip>(current, getUVPos(current)));
}

int32_t FnUV::createUV(TopologyManip& manip, UVPos pos, int32_t hint)
{
    const ExUV* uvs = ensure(manip);
    int32_t index = hint;
    // A hint of -1 turns into the largest uint32_t, from which the search yields the lowest free
    // slot. A hint that is already live moves on to the next free one.
    if (hint == -1 || uvs->isLiveUV(hint))
        index = static_cast<int32_t>(uvs->uvs().nextFreeIndex(static_cast<uint32_t>(hint)));
    manip.addManip(std::make_unique<CreateUVManip>(index, pos));
    return index;
}

} // namespace cx4
