/*
 * Applies and undoes edits to the UV list and to the links' references into it. Position and
 * reference count are handled by different records: creation and restoration give a UV count 0,
 * and only the link record changes counts. Every apply first fetches the extension and leaves the
 * geometry alone when there is none.
 */
#include "grips/UVManips.h"

#include "foundation/Assert.h"
#include "grips/ExUV.h"
#include "surface/Geometry.h"

#include <ostream>

namespace cx4 {

namespace {

// A missing extension is reported under the caller's name and null is returned, so each caller
// must test the result.
ExUV* uvsOf(Geometry& geometry, const char* function)
{
    ExUV* uvs = findUVExtension(geometry);
    if (!uvs)
        assertFailed("The geometry has no UV extension", __FILE__, __LINE__, function,
                     "findUVExtension(geometry)");
    return uvs;
}

// -1, or the index as an unsigned decimal.
std::ostream& printIndex(std::ostream& os, int32_t index)
{
    if (index == -1)
        return os << -1;
    // A negative index other than -1 prints as a large number: -2 appears as 4294967294.
    return os << static_cast<uint32_t>(index);
}

std::ostream& operator<<(std::ostream& os, const UVPos& pos) { return os << pos.U << ' ' << pos.V; }

void createAt(ExUV& uvs, int32_t index, const UVPos& pos)
{
    if (index >= 0)
        uvs.uvList().createAt(static_cast<uint32_t>(index), UVData{pos.U, pos.V, 0});
}

void eraseAt(ExUV& uvs, int32_t index)
{
    // The live test turns erasing a missing or already erased UV into a no-op.
    if (uvs.isLiveUV(index))
        uvs.uvList().erase(static_cast<uint32_t>(index));
}

} // namespace

void SetLinkUVManip::apply(Geometry& geometry, bool forward)
{
    ExUV* uvs = uvsOf(geometry, "cx4::SetLinkUVManip::apply");
    if (!uvs)
        return;
    // Undo is the same operation with the two UVs exchanged, so one code path serves both
    // directions.
    const int32_t to = forward ? mNewUV : mOldUV;
    const int32_t from = forward ? mOldUV : mNewUV;
    // A link past the end already reads as having no UV, so storing -1 there would change nothing.
    // Returning here also leaves the counts untouched.
    if (mLink < 0 || (static_cast<uint64_t>(mLink) >= uvs->linkUVs().size() && to == -1))
        return;
    uvs->storeLinkUV(mLink, to);
    uvs->addRef(from, -1);
    uvs->addRef(to, 1);
    // With 4 entries before, setting link 6 grew the array, and undo cuts it back to 4. For link 2
    // nothing grew, 4 <= 2 fails and the size stays.
    if (!forward && mSizeBefore >= 0 && mSizeBefore <= mLink)
        uvs->shrinkLinks(static_cast<uint64_t>(mSizeBefore));
}

std::unique_ptr<GeometryManip> SetLinkUVManip::clone() const
{
    return std::make_unique<SetLinkUVManip>(*this);
}

std::ostream& SetLinkUVManip::print(std::ostream& os) const
{
    os << "SetLinkUVManip( Link=";
    printIndex(os, mLink) << " NewUV=";
    printIndex(os, mNewUV) << " OldUV=";
    return printIndex(os, mOldUV) << " )";
}

void CreateUVManip::apply(Geometry& geometry, bool forward)
{
    if (ExUV* uvs = uvsOf(geometry, "cx4::CreateUVManip::apply"))
        forward ? createAt(*uvs, mIndex, mPos) : eraseAt(*uvs, mIndex);
}

std::unique_ptr<GeometryManip> CreateUVManip::clone() const
{
    return std::make_unique<CreateUVManip>(*this);
}

std::ostream& CreateUVManip::print(std::ostream& os) const
{
    os << "CreateUVManip( Index=U";
    return printIndex(os, mIndex) << " Pos=" << mPos << " )";
}

void DeleteUVManip::apply(Geometry& geometry, bool forward)
{
    // Undo passes through createAt, so the UV returns at its old index, where the link records can
    // refer to it again.
    if (ExUV* uvs = uvsOf(geometry, "cx4::DeleteUVManip::apply"))
        forward ? eraseAt(*uvs, mIndex) : createAt(*uvs, mIndex, mOldPos);
}

std::unique_ptr<GeometryManip> DeleteUVManip::clone() const
{
    return std::make_unique<DeleteUVManip>(*this);
}

std::ostream& DeleteUVManip::print(std::ostream& os) const
{
    os << "DeleteUVManip( Index=U";
    return printIndex(os, mIndex) << " OldPos=" << mOldPos << " )";
}

void SetUVManip::apply(Geometry& geometry, bool forward)
{
    ExUV* uvs = uvsOf(geometry, "cx4::SetUVManip::apply");
    if (!uvs || !uvs->isLiveUV(mIndex))
        return;
    // Taken by reference, so writing U and V alone leaves the stored reference count as it is.
    UVData& uv = uvs->uvList()[static_cast<uint32_t>(mIndex)];
    const UVPos& pos = forward ? mNewPos : mOldPos;
    uv.U = pos.U;
    uv.V = pos.V;
}

std::unique_ptr<GeometryManip> SetUVManip::clone() const { return std::make_unique<SetUVManip>(*this); }

std::ostream& SetUVManip::print(std::ostream& os) const
{
    os << "SetUVManip( Index=U";
    return printIndex(os, mIndex) << " OldPos=" << mOldPos << " NewPos=" << mNewPos << " )";
}

} // namespace cx4
