// The smart-grip extension (type id 50000): the set of grips whose positions follow their
// neighbours. At every commit step each smart grip moves to the point its neighbours imply;
// the smart-grip edit records change the set, the accessor and the mesh builder read it.
#pragma once

#include "surface/Extension.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class Geometry;

class ExSmartGrip final : public Extension {
public:
    static constexpr int32_t kTypeId = 50000;

    explicit ExSmartGrip(Geometry* owner) : Extension(owner) {}
    ExSmartGrip(Geometry* newOwner, const ExSmartGrip& source)
        : Extension(newOwner), mGrips(source.mGrips)
    {
    }

    // Plain set changes, without a record.
    bool contains(int32_t grip) const { return mGrips.count(grip) != 0; }
    bool isEmpty() const { return mGrips.empty(); }
    void insert(int32_t grip) { mGrips.insert(grip); }
    void erase(int32_t grip) { mGrips.erase(grip); }
    const std::set<int32_t>& grips() const { return mGrips; }
    // Every grip of the vertex's compound grip, not its primary grip; nothing for a vertex
    // that is not live or has no compound grip.
    void addVertGrips(int32_t vert);
    // Moves every live smart grip to the point of its combination when it lies farther than
    // the tolerance in some coordinate, as one logged move each. Under a type-39 scope a grip
    // that would move stops being smart instead and keeps its point.
    void updatePositions(TopologyManip& manip);
    // No type-39 record among the transaction's open scopes.
    bool isOutsideType39Scope(const TopologyManip& manip) const;

    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override { return 22 * static_cast<int64_t>(mGrips.size()); }
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }

    void writeText(std::ostream& os, const std::string& separator) const override;
    // Indices from a file are held apart until afterRead checks them against the grips.
    void readTextTokens(std::string_view keyword, TextTokens& rest) override;
    void afterRead() override;
    bool checkValid(std::ostream& report) const override;
    void appendFrom(const Extension& source, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;
    void onCommitStep(TopologyManip& manip, ChangeCursor& cursor) override;
    void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew) override;

private:
    // Members that are no live grip bound to a vertex whose primary grip they are not.
    std::vector<int32_t> membersThatCannotBeSmart() const;

    std::set<int32_t> mGrips;
    // As read, until afterRead: the grips of "50000grip" lines and the vertices of
    // "50000vert" lines.
    std::vector<uint32_t> mReadGrips;
    std::vector<uint32_t> mReadVerts;
};

// The geometry's smart-grip extension; null when it has none.
ExSmartGrip* findSmartGripExtension(Geometry& geometry);

} // namespace cx4
