// The user-knot extension (type id 106): one knot per edge that the user set, kept apart from
// the edge's current interval so that it survives the edits that split, join, copy and delete
// edges. It follows every edit through the change log; each change is a SetUserKnotManip of
// the open transaction, so undo and redo need nothing of it.
#pragma once

#include "surface/EdgeKnots.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class ExUserKnots final : public ExUserKnotsBase {
public:
    explicit ExUserKnots(Geometry* owner) : ExUserKnotsBase(owner) {}
    ExUserKnots(Geometry* newOwner, const ExUserKnots& source) : ExUserKnotsBase(newOwner)
    {
        mKnots = source.mKnots;
    }

    // -1.0 past the end or for an edge below 0.
    double userKnot(int32_t edge) const;
    // The only way an edit changes a knot: a record of manip, none when the value is there
    // already (a NaN always records). Edge -1 is no edge: nothing.
    void setUserKnot(TopologyManip& manip, int32_t edge, double value);
    // For the edit record only: no record, the list grows with -1.0 as needed.
    void storeKnot(int32_t edge, double value);
    void shrinkTo(int64_t size)
    {
        if (size >= 0 && static_cast<uint64_t>(size) < mKnots.size())
            mKnots.resize(static_cast<size_t>(size));
    }

    int64_t memoryUsage() const override
    {
        return static_cast<int64_t>(mKnots.capacity() * sizeof(double));
    }
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }

    void writeText(std::ostream& os, const std::string& separator) const override;
    void readTextTokens(std::string_view keyword, TextTokens& rest) override;
    bool checkValid(std::ostream& report) const override;
    void appendFrom(const Extension& source, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;
    void onScopeEnd(TopologyManip& manip, ChangeCursor& cursor) override;
    void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew) override;
};

// The geometry's user-knot extension; null when it has none.
ExUserKnots* findUserKnots(Geometry& geometry);

} // namespace cx4
