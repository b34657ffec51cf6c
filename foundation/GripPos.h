// The place of a grip relative to its vertex: sector and steps along the sector's two spokes.
// (0, 0, 0) is the vertex's primary grip. The grip accessors, spoke and grip walkers and the
// direction rotations carry it; it is copied as a plain value.
#pragma once

#include <cstdint>

namespace cx4 {

struct GripPos {
    int32_t Sector = 0;
    int32_t I = 0; // steps along spoke Sector
    int32_t J = 0; // steps along spoke Sector + 1

    friend bool operator==(const GripPos&, const GripPos&) = default;
};

} // namespace cx4
