// The undoable edit records of the geometry sets (ExGeometrySet): an element joins or leaves
// one set, named by its slot.
#pragma once

#include "surface/GeometryManip.h"
#include "surface/TopoI.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace cx4 {

// Forward: the element joins the set; backward: it leaves it.
class CreateGeometryTopoManip final : public GeometryManip {
public:
    CreateGeometryTopoManip(int32_t set, TopoI index) : mSet(set), mIndex(index) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mSet;
    TopoI mIndex;
};

// Forward: the element leaves the set; backward: it joins it again.
class DeleteGeometryTopoManip final : public GeometryManip {
public:
    DeleteGeometryTopoManip(int32_t set, TopoI index) : mSet(set), mIndex(index) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mSet;
    TopoI mIndex;
};

} // namespace cx4
