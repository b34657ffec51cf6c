/*
 * Walks grips, either across the whole grip list or round one vertex. The list walk holds a
 * pointer to the list and steps by index. The vertex walk holds only a slot number and asks the
 * geometry for the compound grip again each time, with the primary grip in the slot after the last
 * entry. The collecting functions and the callback for the change log are loops over the vertex
 * walk.
 */
#include "grips/GripIterator.h"

#include "grips/CompoundGrip.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"
#include "surface/SurfaceServices.h"

#include <vector>

namespace cx4 {

namespace {

// The grips of a vertex as the change log records them with the vertex.
void listVertGrips(const Geometry& geometry, int32_t vert, std::vector<int32_t>& grips)
{
    for (VertGripIterator it(&geometry, vert); !it.atEnd(); ++it)
        grips.push_back(it.grip());
}

// Its constructor runs at static initialisation, so listVertGrips is registered without a call
// from anyone.
const struct InstallVertGrips {
    InstallVertGrips() { installVertGrips(&listVertGrips); }
} installVertGripsOnce;

} // namespace

GripIterator::GripIterator(Geometry* surface, int32_t start) : mSurface(surface)
{
    ExGrip* grips = surface ? findGripExtension(*surface) : nullptr;
    if (!grips)
        return;
    mValid = true;
    mExtension = grips;
    mList = &grips->grips();
    const uint64_t size = mList->size();
    mIndex = start < 0 || static_cast<uint64_t>(start) >= size
                 ? static_cast<uint32_t>(size)
                 : mList->iterateFrom(static_cast<uint32_t>(start)).index();
}

GripIterator& GripIterator::operator++()
{
    if (mList) {
        // The position is kept as a bare index, so each step rebuilds a list iterator from it and
        // stores the new index back.
        PointList::Iterator it = mList->iterateFrom(mIndex);
        ++it;
        mIndex = it.index();
    }
    return *this;
}

VertGripIterator::VertGripIterator(const Geometry* surface, int32_t vert, bool includeEmpty)
    : mSurface(surface), mVert(vert), mIncludeEmpty(includeEmpty)
{
    init();
}

VertGripIterator::VertGripIterator(const VertHandle& vert, bool includeEmpty)
    : VertGripIterator(vert.surface(), vert.index(), includeEmpty)
{
}

void VertGripIterator::init()
{
    const CompoundGrip& compound = mSurface ? FnGrip(*mSurface).getCompoundGrip(mVert)
                                            : emptyCompoundGrip();
    mCount = compound.gripCount() + 1;
    if (!mIncludeEmpty) {
        // With entries 7, -1, 9 the count starts at 4 and drops to 3; the primary slot is not
        // tested.
        for (int32_t e = 0; e < compound.gripCount(); ++e)
            mCount -= compound.getGrip(e) == -1 ? 1 : 0;
    }
    skipEmpty();
}

int32_t VertGripIterator::slotCount() const
{
    // The one slot here holds -1: a skipping walk is at its end at once, one with includeEmpty
    // yields a single -1.
    if (!mSurface)
        return 1;
    return FnGrip(*mSurface).getCompoundGrip(mVert).gripCount() + 1;
}

int32_t VertGripIterator::gripAt(int32_t slot) const
{
    if (!mSurface)
        return -1;
    const FnGrip grips(*mSurface);
    const CompoundGrip& compound = grips.getCompoundGrip(mVert);
    if (slot >= 0 && slot < compound.gripCount())
        return compound.getGrip(slot);
    return grips.getVertGrip(mVert);
}

VertGripIterator& VertGripIterator::operator++()
{
    ++mPos;
    skipEmpty();
    return *this;
}

void VertGripIterator::skipEmpty()
{
    if (mIncludeEmpty)
        return;
    // The bound must stay: past the last slot gripAt keeps answering with the primary grip, so a
    // primary of -1 would loop without end.
    while (mPos < slotCount() && gripAt(mPos) == -1)
        ++mPos;
}

GripPos VertGripIterator::spokePosition() const
{
    if (!mSurface)
        return {};
    const CompoundGrip& compound = FnGrip(*mSurface).getCompoundGrip(mVert);
    if (mPos < 0 || mPos >= compound.gripCount())
        return {};
    int32_t sector = 0;
    int32_t i = 0;
    int32_t j = 0;
    compound.locate(mPos, sector, i, j);
    // The shift by one keeps entries apart from (0, 0, 0), which stands for the primary slot.
    return {sector, i + 1, j};
}

std::vector<int32_t> collectVertGrips(const Geometry* surface, int32_t vert)
{
    std::vector<int32_t> grips;
    appendVertGrips(surface, vert, grips);
    return grips;
}

void appendVertGrips(const Geometry* surface, int32_t vert, std::vector<int32_t>& out)
{
    for (VertGripIterator it(surface, vert); !it.atEnd(); ++it)
        if (it.grip() >= 0)
            out.push_back(it.grip());
}

} // namespace cx4
