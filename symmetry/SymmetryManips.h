// The undoable edit records of the symmetry extension: a symmetry's frame, its isolated faces,
// its reflection partners, and the removal of a whole symmetry. The symmetry accessor and the
// symmetry upkeep build them and hand them to cx4::TopologyManip::addManip.
#pragma once

#include "surface/GeometryManip.h"
#include "symmetry/SymmetryBase.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace cx4 {

// Records naming a symmetry by its index do nothing when the list has no symmetry there.
class SetSymmetryPlaneManip final : public GeometryManip {
public:
    SetSymmetryPlaneManip(const SymmetryFrame& oldPlane, const SymmetryFrame& newPlane,
                          int32_t symmetry)
        : mOldPlane(oldPlane), mNewPlane(newPlane), mSymmetry(symmetry)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    SymmetryFrame mOldPlane;
    SymmetryFrame mNewPlane;
    int32_t mSymmetry;
};

// A face of -1 changes nothing.
class SetFaceIsolatedManip final : public GeometryManip {
public:
    SetFaceIsolatedManip(int32_t face, bool wasIsolated, bool isolate, int32_t symmetry)
        : mFace(face), mWasIsolated(wasIsolated), mIsolate(isolate), mSymmetry(symmetry)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mFace;
    bool mWasIsolated;
    bool mIsolate;
    int32_t mSymmetry;
};

// Forward removes the first (or last) symmetry and keeps a copy of it; backward puts a copy of
// that back at the same end. Clones of the record share the kept copy.
class RemoveSymmetryManip final : public GeometryManip {
public:
    explicit RemoveSymmetryManip(bool last) : mLast(last) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    const SymmetryBase* keptSymmetry() const { return mKept.get(); }

private:
    std::shared_ptr<const SymmetryBase> mKept;
    bool mLast;
};

// Sets the partner of one edge (IndexType 0), face (1) or vertex (3) in the next copy
// (forward flag) or the previous one: the new partner forward, the old one backward.
template <int32_t IndexType>
class SetTopoReflectionManip final : public GeometryManip {
public:
    SetTopoReflectionManip(int32_t element, int32_t oldPartner, int32_t newPartner,
                           bool forwardPartner, int32_t symmetry)
        : mElement(element), mOldPartner(oldPartner), mNewPartner(newPartner),
          mForwardPartner(forwardPartner), mSymmetry(symmetry)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mElement;
    int32_t mOldPartner;
    int32_t mNewPartner;
    bool mForwardPartner;
    int32_t mSymmetry;
    // What undo sets back, learnt when the change is first applied: the stored state, which a
    // mirror keeps as one partner and a root mark whichever direction the change names.
    int32_t mRestorePartner = -1;
    bool mRestoreForward = false;
    bool mRestoreKnown = false;
};

using SetEdgeReflectionManip = SetTopoReflectionManip<0>;
using SetFaceReflectionManip = SetTopoReflectionManip<1>;
using SetVertReflectionManip = SetTopoReflectionManip<3>;

extern template class SetTopoReflectionManip<0>;
extern template class SetTopoReflectionManip<1>;
extern template class SetTopoReflectionManip<3>;

} // namespace cx4
