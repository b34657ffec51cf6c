// The undoable edit records of the grip extension: grip points (create, move, delete) and the
// odd-grip map (its creation, grip-vertex bindings, primary grips, compound grips). Grip edits
// and the grip extension build them and hand them to cx4::TopologyManip::addManip. They change
// only the grip extension, never the mesh's elements.
#pragma once

#include "cx4/Point"
#include "grips/CompoundGrip.h"
#include "surface/GeometryManip.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

namespace cx4 {

using GripPoint = Point<3, double, 1>;

// Forward: slot Grip becomes live at Position (revived or grown); backward: erased.
class CreateGrip3dManip final : public GeometryManip {
public:
    CreateGrip3dManip(int32_t grip, const GripPoint& position) : mGrip(grip), mPosition(position) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mGrip;
    GripPoint mPosition;
};

class MoveGrip3dManip final : public GeometryManip {
public:
    MoveGrip3dManip(int32_t grip, const GripPoint& oldPosition, const GripPoint& newPosition)
        : mGrip(grip), mOldPosition(oldPosition), mNewPosition(newPosition)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mGrip;
    GripPoint mOldPosition;
    GripPoint mNewPosition;
};

// Forward: slot Grip erased; backward: live again at OldPosition.
class DeleteGrip3dManip final : public GeometryManip {
public:
    DeleteGrip3dManip(int32_t grip, const GripPoint& oldPosition)
        : mGrip(grip), mOldPosition(oldPosition)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mGrip;
    GripPoint mOldPosition;
};

// Replaces the compound grip of a vertex. Forward also binds every grip of the new compound
// grip to the vertex; backward gives the grips in the undo bindings their previous vertices
// back: {grip, vertex the map gave it when the record was built} for each grip of the new one.
class SetOddCompoundGripManip final : public GeometryManip {
public:
    using Binding = std::pair<int32_t, int32_t>;

    SetOddCompoundGripManip(int32_t vert, std::vector<Binding> undoBindings,
                            const CompoundGrip& oldGrip, const CompoundGrip& newGrip,
                            int32_t gripExtensionId = 0)
        : mVert(vert)
        , mUndoBindings(std::move(undoBindings))
        , mOldGrip(oldGrip)
        , mNewGrip(newGrip)
        , mGripExtensionId(gripExtensionId)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mVert;
    std::vector<Binding> mUndoBindings;
    CompoundGrip mOldGrip;
    CompoundGrip mNewGrip;
    int32_t mGripExtensionId;
};

class SetVertPrimaryGripManip final : public GeometryManip {
public:
    SetVertPrimaryGripManip(int32_t gripExtensionId, int32_t vert, int32_t oldPrimary,
                            int32_t newPrimary)
        : mGripExtensionId(gripExtensionId), mVert(vert), mOldPrimary(oldPrimary),
          mNewPrimary(newPrimary)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mGripExtensionId;
    int32_t mVert;
    int32_t mOldPrimary;
    int32_t mNewPrimary;
};

class SetGripVertManip final : public GeometryManip {
public:
    SetGripVertManip(int32_t grip, int32_t oldVert, int32_t newVert, int32_t gripExtensionId = 0)
        : mGrip(grip), mOldVert(oldVert), mNewVert(newVert), mGripExtensionId(gripExtensionId)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mGrip;
    int32_t mOldVert;
    int32_t mNewVert;
    int32_t mGripExtensionId;
};

// Forward: a new, empty odd-grip map in the grip extension; backward: the extension is left
// without a map, so grips follow vertices one to one again.
class CreateOddGripMapManip final : public GeometryManip {
public:
    explicit CreateOddGripMapManip(int32_t gripExtensionId = 0) : mGripExtensionId(gripExtensionId) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mGripExtensionId;
};

// Forward: every grip live when the record was made becomes the primary grip of the vertex of
// its own number and is bound to it, as the map's absence said; backward: their bindings before.
// One record for the whole mesh (a map made inside an update's scratch edit is rolled back at
// once): a pair of records per grip cost more than the edit that needed the map.
class BindGripsToOwnVertsManip final : public GeometryManip {
public:
    // Reads the live grips and their bindings from geometry's grip extension.
    explicit BindGripsToOwnVertsManip(const Geometry& geometry);
    bool bindsNothing() const { return mBound.empty(); }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    struct Bound {
        int32_t grip;
        int32_t oldPrimary; // of vertex grip
        int32_t oldVert;    // of the grip
    };
    std::vector<Bound> mBound;
};

} // namespace cx4
