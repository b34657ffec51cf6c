// The grip extension (type id 0): a geometry's control points in a list of stable slots, and
// the odd-grip map when grips do not simply follow vertices. Grip accessors, grip edit records
// and grip edits reach it; the model text, merges and the edit transaction drive it.
#pragma once

#include "cx4/Point"
#include "foundation/ElementList.h"
#include "grips/OddGripMap.h"
#include "surface/Extension.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace cx4 {

class Geometry;

// What the rest of the kernel sees of the grip extension besides the Extension operations.
// Without an odd-grip map grip i is the primary grip of vertex i.
class ExGripBase : public Extension {
public:
    using Extension::Extension;

    // Stores the pointer and takes ownership of it; a map held before is NOT deleted: the
    // caller decides (takeOddGripMap hands it over first).
    virtual void setOddGripMap(OddGripMap* map) = 0;
    virtual OddGripMap* oddGripMap() = 0;
    virtual const OddGripMap* oddGripMap() const = 0;
    // The same map under the name the grip accessors and edits use.
    OddGripMap* getOddGripMap() { return oddGripMap(); }
    const OddGripMap* getOddGripMap() const { return oddGripMap(); }

    // The map, handed to the caller; the extension is left without one.
    std::unique_ptr<OddGripMap> takeOddGripMap();
    // Deletes the map held now and takes the new one (null: none).
    void replaceOddGripMap(std::unique_ptr<OddGripMap> map);
};

template <typename PointT, int32_t TypeId>
class ExGripTemplate final : public ExGripBase {
public:
    explicit ExGripTemplate(Geometry* owner) : ExGripBase(owner) {}
    // A copy of source's grips (slots, deletion marks, generation) and map for newOwner.
    ExGripTemplate(Geometry* newOwner, const ExGripTemplate& source);
    ~ExGripTemplate() override;

    ElementList<PointT>& grips() { return mGrips; }
    const ElementList<PointT>& grips() const { return mGrips; }

    int32_t typeId() const override { return TypeId; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }

    // Map lines first, then one "0g" line per slot: bare for a deleted slot, else x y z w.
    void writeText(std::ostream& os, const std::string& separator) const override;
    void readText(const std::string& keyword, std::istream& rest) override;
    void readTextTokens(std::string_view keyword, TextTokens& rest) override;

    // Sets "grip_offset" (and "0ogm" when the merge creates the map).
    void appendFrom(const Extension& source, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;

    // Vertices deleted in the step and not re-created lose their compound grips, recorded so
    // that undoing the step gives them back.
    void onCommitStep(TopologyManip& manip, ChangeCursor& cursor) override;
    // Carries grip positions and grip-vertex bindings from old indices to new ones, as edit
    // records of manip. Entries move simultaneously: swaps and chains come out right.
    void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew) override;

    bool refersTo(TopoI element) const override;
    TopoI indexEnd(int32_t indexType) const override;
    TopoI nextFreeIndex(TopoI after) const override;
    int32_t ownIndexTypeCount() const override { return 1; }
    int32_t ownIndexType(int32_t n) const override;

    void setOddGripMap(OddGripMap* map) override { mOddGripMap = map; }
    OddGripMap* oddGripMap() override { return mOddGripMap; }
    const OddGripMap* oddGripMap() const override { return mOddGripMap; }

private:
    void readGripLine(TextTokens& rest);
    void readMapLine(TextTokens& rest);
    void remapPositions(TopologyManip& manip, const std::map<TopoI, TopoI>& entries);
    void remapVertices(TopologyManip& manip, const std::map<TopoI, TopoI>& entries);
    void remapGrips(TopologyManip& manip, const std::map<TopoI, TopoI>& entries);
    void remapCompoundGrips(TopologyManip& manip, const std::map<TopoI, TopoI>& entries);

    ElementList<PointT> mGrips;
    OddGripMap* mOddGripMap = nullptr; // owned; null: grips follow vertices one to one
};

using ExGrip = ExGripTemplate<Point<3, double, 1>, 0>;
extern template class ExGripTemplate<Point<3, double, 1>, 0>;

// The geometry's grip extension (type id 0); null when it has none.
ExGrip* findGripExtension(Geometry& geometry);
const ExGrip* findGripExtension(const Geometry& geometry);

} // namespace cx4
