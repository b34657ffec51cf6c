// The edit records of a surface's own data: creation and deletion of mesh elements, single
// fields of their records, end conditions, poke points, cap type, star smoothness and the
// extension map. cx4::TopologyManip builds one per change; undo and redo replay them.
#pragma once

#include "surface/ElementData.h"
#include "surface/GeometryManip.h"

#include <cstdint>
#include <memory>
#include <set>

namespace cx4 {

class Extension;

// Element kinds of the creation and deletion records.
struct VertKind {
    using Record = VertData;
};
struct EdgeKind {
    using Record = EdgeData;
};
struct LinkKind {
    using Record = LinkData;
};
struct FaceKind {
    using Record = FaceData;
};

// Forward: the kind's list createAt(Index, default record); backward: erase(Index).
template <typename Kind>
class CreateElementManip final : public GeometryManip {
public:
    explicit CreateElementManip(int32_t index) : mIndex(index) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    int32_t index() const { return mIndex; }

private:
    int32_t mIndex;
};

// Forward: erase(Index); backward: createAt(Index, OldData), the record as it was.
template <typename Kind>
class DeleteElementManip final : public GeometryManip {
public:
    using Record = typename Kind::Record;
    DeleteElementManip(int32_t index, const Record& oldData) : mIndex(index), mOldData(oldData) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    int32_t index() const { return mIndex; }
    const Record& oldData() const { return mOldData; }

private:
    int32_t mIndex;
    Record mOldData;
};

using CreateVertManip = CreateElementManip<VertKind>;
using CreateEdgeManip = CreateElementManip<EdgeKind>;
using CreateLinkManip = CreateElementManip<LinkKind>;
using CreateFaceManip = CreateElementManip<FaceKind>;
using DeleteVertManip = DeleteElementManip<VertKind>;
using DeleteEdgeManip = DeleteElementManip<EdgeKind>;
using DeleteLinkManip = DeleteElementManip<LinkKind>;
using DeleteFaceManip = DeleteElementManip<FaceKind>;

extern template class CreateElementManip<VertKind>;
extern template class CreateElementManip<EdgeKind>;
extern template class CreateElementManip<LinkKind>;
extern template class CreateElementManip<FaceKind>;
extern template class DeleteElementManip<VertKind>;
extern template class DeleteElementManip<EdgeKind>;
extern template class DeleteElementManip<LinkKind>;
extern template class DeleteElementManip<FaceKind>;

// Single fields of element records.
struct EdgeChildField { using Value = int32_t; };   // edge Link
struct IntervalField { using Value = double; };     // edge KnotInterval
struct LinkEdgeField { using Value = int32_t; };
struct LinkFaceField { using Value = int32_t; };
struct NextLinkField { using Value = int32_t; };
struct PrevLinkField { using Value = int32_t; };
struct NeighborLinkField { using Value = int32_t; }; // link Opp
struct LinkVertField { using Value = int32_t; };
struct LinkFlagsField { using Value = uint32_t; };   // the whole word
struct FaceOriginField { using Value = int32_t; };
struct FaceFlagsField { using Value = uint32_t; };   // the whole word

// Forward stores the new value into the field of element Index, backward the old one.
template <typename Field>
class SetFieldManip final : public GeometryManip {
public:
    using Value = typename Field::Value;
    SetFieldManip(int32_t index, Value oldValue, Value newValue)
        : mIndex(index), mOld(oldValue), mNew(newValue)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    int32_t index() const { return mIndex; }
    Value oldValue() const { return mOld; }
    Value newValue() const { return mNew; }

private:
    int32_t mIndex;
    Value mOld;
    Value mNew;
};

using SetEdgeChildManip = SetFieldManip<EdgeChildField>;
using SetIntervalManip = SetFieldManip<IntervalField>;
using SetLinkEdgeManip = SetFieldManip<LinkEdgeField>;
using SetLinkFaceManip = SetFieldManip<LinkFaceField>;
using SetNextLinkManip = SetFieldManip<NextLinkField>;
using SetPrevLinkManip = SetFieldManip<PrevLinkField>;
using SetNeighborLinkManip = SetFieldManip<NeighborLinkField>;
using SetLinkVertManip = SetFieldManip<LinkVertField>;
using SetLinkFlagsManip = SetFieldManip<LinkFlagsField>;
using SetFaceOriginManip = SetFieldManip<FaceOriginField>;
using SetFaceFlagsManip = SetFieldManip<FaceFlagsField>;

extern template class SetFieldManip<EdgeChildField>;
extern template class SetFieldManip<IntervalField>;
extern template class SetFieldManip<LinkEdgeField>;
extern template class SetFieldManip<LinkFaceField>;
extern template class SetFieldManip<NextLinkField>;
extern template class SetFieldManip<PrevLinkField>;
extern template class SetFieldManip<NeighborLinkField>;
extern template class SetFieldManip<LinkVertField>;
extern template class SetFieldManip<LinkFlagsField>;
extern template class SetFieldManip<FaceOriginField>;
extern template class SetFieldManip<FaceFlagsField>;

// A vertex's OrientLink and OrientDirection together.
class SetVertOrientManip final : public GeometryManip {
public:
    SetVertOrientManip(int32_t index, int32_t oldLink, int32_t newLink, int32_t oldDir,
                       int32_t newDir)
        : mIndex(index), mOldLink(oldLink), mNewLink(newLink), mOldDir(oldDir), mNewDir(newDir)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mIndex;
    int32_t mOldLink;
    int32_t mNewLink;
    int32_t mOldDir;
    int32_t mNewDir;
};

// An edge's end-condition knot; -1.0 stands for none (the entry is removed).
class SetEndConditionManip final : public GeometryManip {
public:
    SetEndConditionManip(int32_t index, double oldKnot, double newKnot)
        : mIndex(index), mOldKnot(oldKnot), mNewKnot(newKnot)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    int32_t index() const { return mIndex; }
    double oldKnot() const { return mOldKnot; }
    double newKnot() const { return mNewKnot; }

private:
    int32_t mIndex;
    double mOldKnot;
    double mNewKnot;
};

// A vertex's poke-point links; an empty set stands for none (the entry is removed).
class SetPokePointManip final : public GeometryManip {
public:
    SetPokePointManip(int32_t index, std::set<int32_t> oldLinks, std::set<int32_t> newLinks)
        : mIndex(index), mOldLinks(std::move(oldLinks)), mNewLinks(std::move(newLinks))
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mIndex;
    std::set<int32_t> mOldLinks;
    std::set<int32_t> mNewLinks;
};

class SetCapTypeManip final : public GeometryManip {
public:
    SetCapTypeManip(int32_t oldType, int32_t newType) : mOldType(oldType), mNewType(newType) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mOldType;
    int32_t mNewType;
};

class SetStarSmoothnessManip final : public GeometryManip {
public:
    SetStarSmoothnessManip(int32_t oldSmoothness, int32_t newSmoothness)
        : mOldSmoothness(oldSmoothness), mNewSmoothness(newSmoothness)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mOldSmoothness;
    int32_t mNewSmoothness;
};

// Forward installs a new, empty extension of the type; backward deletes the one held there.
// Data of the extension is restored by the later records that wrote it.
class CreateExtensionManip final : public GeometryManip {
public:
    explicit CreateExtensionManip(int32_t typeId) : mTypeId(typeId) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mTypeId;
};

// Forward takes the extension out of the map and keeps it; backward puts it back.
class DeleteExtensionManip final : public GeometryManip {
public:
    explicit DeleteExtensionManip(int32_t typeId);
    ~DeleteExtensionManip() override;
    void apply(Geometry& geometry, bool forward) override;
    // The clone holds its own copy of the kept extension.
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    const Extension* heldExtension() const { return mHeld.get(); }

private:
    int32_t mTypeId;
    std::unique_ptr<Extension> mHeld;
};

} // namespace cx4
