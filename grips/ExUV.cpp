/*
 * Holds UV references for links, and reads, writes, checks, merges and truncates them. Two lists
 * work together: mLinkUV gives a link's UV index or -1, and mUVs holds the points with their
 * reference counts. Reading fills both lists with the counts at zero; afterRead then drops entries
 * that name no live UV and counts the rest, so it must run once, after the last line. A merge
 * through appendFrom records where the new UVs begin, and truncateTo needs that offset to take the
 * merge back.
 */
#include "grips/ExUV.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/TextTokens.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"

#include <ostream>

namespace cx4 {

namespace {

Extension* createUVs(Geometry* owner) { return new ExUV(owner); }

Extension* copyUVs(Geometry* newOwner, const Extension& source)
{
    const auto* uvs = dynamic_cast<const ExUV*>(&source);
    if (!uvs)
        throw cxex("Only a UV extension can be copied as one", cxex::InvalidInput);
    return new ExUV(newOwner, *uvs);
}

// The two words are the ones writeText emits and readTextTokens accepts; a change to one must be
// made in all three places.
const RegisterExtension registerUVs(ExUV::kTypeId, &createUVs, &copyUVs, "100001uvr 100001uv");

} // namespace

ExUV* findUVExtension(Geometry& geometry)
{
    return dynamic_cast<ExUV*>(geometry.findExtension(ExUV::kTypeId));
}

void ExUV::storeLinkUV(int32_t link, int32_t uv)
{
    if (link < 0)
        return;
    // Slots opened by the growth get -1, so links in between stay without a UV: storing link 5 in
    // a list of 3 gives 6 entries, with 3 and 4 at -1. No reference count changes here; the caller
    // pairs this with addRef.
    if (static_cast<uint64_t>(link) >= mLinkUV.size())
        mLinkUV.resize(static_cast<size_t>(link) + 1, -1);
    mLinkUV[static_cast<size_t>(link)] = uv;
}

int64_t ExUV::memoryUsage() const
{
    return static_cast<int64_t>(mUVs.items().capacity() * sizeof(UVData) +
                                mLinkUV.capacity() * sizeof(int32_t) +
                                42 * mUVs.deleted().size());
}

void ExUV::writeText(std::ostream& os, const std::string& separator) const
{
    // Trailing -1 entries are left out because links past the end have no UV anyway. The list 4,
    // -1, 7, -1 writes three lines, the second a bare word that keeps link 2 in its place.
    size_t linkEnd = mLinkUV.size();
    while (linkEnd > 0 && mLinkUV[linkEnd - 1] == -1)
        --linkEnd;
    for (size_t i = 0; i < linkEnd; ++i) {
        if (mLinkUV[i] == -1)
            os << "100001uvr" << separator;
        else
            os << "100001uvr " << static_cast<uint32_t>(mLinkUV[i]) << separator;
    }
    // Deleted slots are written as bare words, since link entries name UVs by slot number and
    // closing the gaps would shift them.
    for (uint32_t j = 0; j < mUVs.size(); ++j) {
        if (!mUVs.isLive(j))
            os << "100001uv" << separator;
        else
            os << "100001uv " << mUVs[j].U << ' ' << mUVs[j].V << separator;
    }
}

void ExUV::readTextTokens(std::string_view keyword, TextTokens& rest)
{
    // Positional: every line takes its slot, also when its numbers do not read (-1, a
    // deleted slot), or every later line would land on another link or UV.
    if (keyword == "100001uvr") {
        // A bare word or a leading minus leaves all bits set, which the cast below turns into -1,
        // the mark for no UV.
        uint32_t uv = 0xFFFFFFFFu;
        if (!rest.atEnd() && rest.peek() != '-' && !rest.readUInt32(uv))
            uv = 0xFFFFFFFFu;
        // Kept as read; afterRead compares it unsigned with the UV list.
        mLinkUV.push_back(static_cast<int32_t>(uv));
    } else if (keyword == "100001uv") {
        double u = 0.0;
        double v = 0.0;
        // The count starts at 0 even for a UV that links name, because afterRead adds one for each
        // of them.
        if (rest.atEnd() || !rest.readDouble(u) || !rest.readDouble(v))
            mUVs.appendDeleted();
        else
            mUVs.createAt(static_cast<uint32_t>(mUVs.size()), UVData{u, v, 0});
    }
}

void ExUV::afterRead()
{
    for (int32_t& entry : mLinkUV) {
        // Unsigned: a value of 2^31 or more read from the file is no UV, not a negative one.
        const uint32_t uv = static_cast<uint32_t>(entry);
        if (mUVs.isLive(uv))
            ++mUVs[uv].RefCount;
        else
            entry = -1;
    }
}

bool ExUV::checkValid(std::ostream& report) const
{
    // With no surface behind the extension, s is null and every link that has a UV is reported as
    // not existing.
    const CorvexSurface* s = mSurface && mSurface->isSurface() ? &asSurface(*mSurface) : nullptr;
    bool ok = true;
    // The references are counted afresh from the link list, one counter per slot, to be compared
    // with the stored counts. The check goes on after a finding, so one run reports them all.
    std::vector<int32_t> counts(static_cast<size_t>(mUVs.size()), 0);
    for (size_t i = 0; i < mLinkUV.size(); ++i) {
        const int32_t u = mLinkUV[i];
        if (u == -1)
            continue;
        if (!s || !s->links().isLive(static_cast<uint32_t>(i))) {
            report << "Link " << i << " has an attached UV but does not exist." << std::endl;
            ok = false;
        } else if (s->links()[static_cast<uint32_t>(i)].Face == -1) {
            report << "Link " << i << " has an invalid face and an attached UV." << std::endl;
            ok = false;
        }
        if (!isLiveUV(u)) {
            report << "Link " << i << " refers to non-existent UV " << static_cast<uint32_t>(u)
                   << std::endl;
            ok = false;
        } else {
            ++counts[static_cast<size_t>(u)];
        }
    }
    for (uint32_t j = 0; j < mUVs.size(); ++j) {
        if (!mUVs.isLive(j))
            continue;
        // A live UV that no link names but whose stored count is 2 gets both this message and the
        // next.
        if (counts[j] == 0) {
            report << "UV " << j << " exists but has no references to it (orphaned UV)" << std::endl;
            ok = false;
        }
        if (counts[j] != mUVs[j].RefCount) {
            report << "UV " << j << " has a reference counter of " << mUVs[j].RefCount << " but "
                   << counts[j] << " actual reference(s)." << std::endl;
            ok = false;
        }
    }
    return ok;
}

void ExUV::appendFrom(const Extension& source, OffsetMap& offsets)
{
    const auto* other = dynamic_cast<const ExUV*>(&source);
    if (!other)
        throw cxex("UVs can only be merged from a UV extension", cxex::InvalidInput);
    const ExUV copy(mSurface, *other); // source may be this
    // Taken before the append, and counted in slots, deleted ones included: with 5 slots here, the
    // source's UV 2 becomes 7. It is stored in offsets for truncateTo.
    const int32_t uvOffset = static_cast<int32_t>(mUVs.size());
    offsets[makeKey("uv_offset")] = uvOffset;
    mUVs.append(copy.mUVs);
    const int32_t linkOffset = requireMergeOffset(offsets, "link_offset");
    // Brings the list to exactly the first merged link, so that source link 0 lands on linkOffset:
    // 6 entries and an offset of 10 add four times -1.
    mLinkUV.resize(static_cast<size_t>(std::max(linkOffset, 0)), -1);
    for (const int32_t entry : copy.mLinkUV)
        mLinkUV.push_back(entry == -1 ? -1 : uvOffset + entry);
}

void ExUV::truncateTo(const OffsetMap& offsets)
{
    const int32_t uvOffset = requireMergeOffset(offsets, makeKey("uv_offset").c_str());
    const int32_t linkOffset = requireMergeOffset(offsets, "link_offset");
    mLinkUV.resize(static_cast<size_t>(std::max(linkOffset, 0)), -1);
    // An offset at or past the end leaves nothing to cut, and the test keeps the list from
    // growing.
    if (uvOffset >= 0 && static_cast<uint64_t>(uvOffset) < mUVs.size())
        mUVs.resize(static_cast<uint64_t>(uvOffset));
}

bool ExUV::refersTo(TopoI element) const
{
    return element.type == UV_INDEX_TYPE && isLiveUV(element.index);
}

TopoI ExUV::indexEnd(int32_t indexType) const
{
    // One past the last slot, deleted ones included; index types other than UV have none here,
    // hence 0.
    if (indexType == UV_INDEX_TYPE)
        return {static_cast<int32_t>(mUVs.size()), UV_INDEX_TYPE};
    return {0, indexType};
}

TopoI ExUV::nextFreeIndex(TopoI after) const
{
    if (after.type != UV_INDEX_TYPE)
        return {-1, after.type};
    return {static_cast<int32_t>(mUVs.nextFreeIndex(static_cast<uint32_t>(after.index))),
            UV_INDEX_TYPE};
}

int32_t ExUV::ownIndexType(int32_t) const { return UV_INDEX_TYPE; }

} // namespace cx4
