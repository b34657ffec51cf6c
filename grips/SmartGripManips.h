// The undoable edit records of the smart-grip set: a grip becomes smart or stops being smart.
// The smart-grip accessor builds them and hands them to cx4::TopologyManip::addManip.
#pragma once

#include "surface/GeometryManip.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace cx4 {

// Forward: the grip joins the smart-grip set; backward: it leaves it.
class CreateSmartGripManip final : public GeometryManip {
public:
    explicit CreateSmartGripManip(int32_t grip) : mGrip(grip) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mGrip;
};

// Forward: the grip leaves the smart-grip set; backward: it joins it again.
class DeleteSmartGripManip final : public GeometryManip {
public:
    explicit DeleteSmartGripManip(int32_t grip) : mGrip(grip) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

private:
    int32_t mGrip;
};

} // namespace cx4
