// The UV extension (type id 100001): texture coordinates on face corners. A UV is a 2-D point
// in a list of its own; every link (one corner of one face) may name one, several links may
// share one. Each UV counts the links that name it and lives exactly as long as one does.
// The UV edits and the upkeep after topology edits are records of the open transaction
// (UVManips.h, FnUV.h), so undo and redo restore UVs and counts exactly.
#pragma once

#include "foundation/ElementList.h"
#include "surface/Extension.h"

#include <cstdint>
#include <vector>

namespace cx4 {

struct UVData {
    double U = 0.0;
    double V = 0.0;
    int32_t RefCount = 0; // links whose entry names this UV
};

class ExUV final : public Extension {
public:
    static constexpr int32_t kTypeId = 100001;

    explicit ExUV(Geometry* owner) : Extension(owner) {}
    ExUV(Geometry* newOwner, const ExUV& source)
        : Extension(newOwner), mLinkUV(source.mLinkUV), mUVs(source.mUVs)
    {
    }

    // Indexed by link, -1 for none; links past its end have none.
    const std::vector<int32_t>& linkUVs() const { return mLinkUV; }
    int32_t linkUV(int32_t link) const
    {
        return link >= 0 && static_cast<uint64_t>(link) < mLinkUV.size() ? mLinkUV[static_cast<size_t>(link)] : -1;
    }
    const ElementList<UVData>& uvs() const { return mUVs; }
    bool isLiveUV(int32_t uv) const { return uv >= 0 && mUVs.isLive(static_cast<uint32_t>(uv)); }

    // For the edit records only: plain changes, counts kept by the caller's pairs.
    void storeLinkUV(int32_t link, int32_t uv);
    void shrinkLinks(uint64_t size)
    {
        if (size < mLinkUV.size())
            mLinkUV.resize(static_cast<size_t>(size));
    }
    void addRef(int32_t uv, int32_t delta)
    {
        if (isLiveUV(uv))
            mUVs[static_cast<uint32_t>(uv)].RefCount += delta;
    }
    ElementList<UVData>& uvList() { return mUVs; }

    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }

    void writeText(std::ostream& os, const std::string& separator) const override;
    void readTextTokens(std::string_view keyword, TextTokens& rest) override;
    void afterRead() override;
    bool checkValid(std::ostream& report) const override;
    void appendFrom(const Extension& source, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;
    // The upkeep (UVUpkeep.cpp).
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;
    void onScopeEnd(TopologyManip& manip, ChangeCursor& cursor) override;
    void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew) override;

    bool refersTo(TopoI element) const override;
    TopoI indexEnd(int32_t indexType) const override;
    TopoI nextFreeIndex(TopoI after) const override;
    int32_t ownIndexTypeCount() const override { return 1; }
    int32_t ownIndexType(int32_t) const override;

private:
    std::vector<int32_t> mLinkUV;
    ElementList<UVData> mUVs;
};

// The geometry's UV extension; null when it has none.
ExUV* findUVExtension(Geometry& geometry);

} // namespace cx4
