// The undoable edit record of one user knot (cx4::ExUserKnots).
#pragma once

#include "surface/GeometryManip.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace cx4 {

// Forward: the edge's user knot becomes newKnot (the list grows with -1.0 to reach it);
// backward: oldKnot again, and the list shrinks back to sizeBefore when the record grew it, so
// that undo gives back the text before.
class SetUserKnotManip final : public GeometryManip {
public:
    SetUserKnotManip(int32_t edge, double oldKnot, double newKnot, int64_t sizeBefore = -1)
        : mEdge(edge), mOldKnot(oldKnot), mNewKnot(newKnot), mSizeBefore(sizeBefore)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mEdge;
    double mOldKnot;
    double mNewKnot;
    int64_t mSizeBefore; // -1: unknown, the list keeps its size
};

} // namespace cx4
