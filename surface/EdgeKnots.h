// The knot interval that counts for an edge: the user knot kept for it by the user-knot
// extension (type id 106) when there is one, else the edge's own interval. Blending
// functions, knot inference and NURBS conversion read edge knots through cx4::EdgeKnots.
#pragma once

#include "surface/Extension.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// What the kernel reads of the user-knot extension; the extension itself derives from it.
// One user knot per edge, -1.0 for none. The array may be shorter than the edge list: edges
// past its end have none.
class ExUserKnotsBase : public Extension {
public:
    static constexpr int32_t kTypeId = 106;

    using Extension::Extension;

    int32_t typeId() const override { return kTypeId; }
    const std::vector<double>& userKnots() const { return mKnots; }

protected:
    std::vector<double> mKnots;
};

class EdgeKnots {
public:
    explicit EdgeKnots(const CorvexSurface& surface) : mSurface(&surface) {}

    // The user knot when the extension holds one for the edge (a NaN counts as one), else
    // the edge's KnotInterval.
    double knot(int32_t edge) const;
    // Looked up again when the surface's change counter moved; null without the extension.
    const ExUserKnotsBase* extension() const;

private:
    const CorvexSurface* mSurface;
    mutable int32_t mStamp = 0;
    mutable const ExUserKnotsBase* mExtension = nullptr;
};

} // namespace cx4
