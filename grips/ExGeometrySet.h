// The geometry-set extension (type id 100002): selection sets of mesh elements kept with a
// surface. Slot 0 is the root set (edges at first; the NURBS conversion cuts along its
// edges), the other slots are the user's named sets. Deleted elements leave every set and the
// new halves of split edges and faces join the sets of the element they came from, each
// change a record of the open transaction.
#pragma once

#include "surface/Extension.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace cx4 {

class ExGeometrySet final : public Extension {
public:
    static constexpr int32_t kTypeId = 100002;
    // Set numbers from a file beyond this are refused: a line names a slot, and each slot
    // below it is made.
    static constexpr int64_t kMaxSetCount = 100000;

    struct UserSet {
        std::string Name;      // empty for the root set
        int32_t IndexType = -1; // -1: a removed set that keeps its slot
        std::set<int32_t> Members;
    };

    explicit ExGeometrySet(Geometry* owner);
    ExGeometrySet(Geometry* newOwner, const ExGeometrySet& source)
        : Extension(newOwner), mSets(source.mSets)
    {
    }

    int32_t setCount() const { return static_cast<int32_t>(mSets.size()); }
    const UserSet& set(int32_t slot) const { return mSets[static_cast<size_t>(slot)]; }
    // User sets only (slot 1 and up).
    bool hasSet(const std::string& name, int32_t indexType) const;
    void addSetByName(const std::string& name, int32_t indexType);
    // The last slot is popped; one in the middle becomes a removed slot.
    void removeSetByName(const std::string& name, int32_t indexType);
    // False when set is no slot or the element's type is not the set's.
    bool addMember(int32_t set, TopoI element);
    bool removeMember(int32_t set, TopoI element);
    bool isMember(int32_t set, TopoI element) const;
    void setName(int32_t set, const std::string& name);
    void getRootSetMembers(std::set<TopoI>& out) const;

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
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;
    void onScopeEnd(TopologyManip& manip, ChangeCursor& cursor) override;
    void onCommitStep(TopologyManip& manip, ChangeCursor& cursor) override;
    void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew) override;

private:
    bool isLive(TopoI element) const;
    // Records the element's removal from every set of its type that holds it.
    void leaveSets(TopologyManip& manip, TopoI element);
    // Records the new element into every set of its type that holds the old one.
    void followSets(TopologyManip& manip, TopoI from, int32_t created);

    std::vector<UserSet> mSets;
    uint64_t mRefusedLines = 0; // while reading
};

// The geometry's geometry-set extension; null when it has none.
ExGeometrySet* findGeometrySets(Geometry& geometry);

} // namespace cx4
