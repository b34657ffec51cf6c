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

    // Moves pos one grip in compass direction d (NORTH 0 .. WEST 3) of a regular vertex,
    // sectors counted modulo 4, and returns it. A step off the sector's first spoke passes
    // into the next sector, one off its second spoke into the previous one. Other directions
    // leave pos as it is.
    static GripPos& step(GripPos& pos, int32_t d)
    {
        if (d < 0 || d > 3)
            return pos;
        const auto quarter = [](int32_t k) { return ((k % 4) + 4) % 4; };
        switch (quarter(d + quarter(pos.Sector))) {
        case 0: ++pos.I; break;
        case 1: --pos.J; break;
        case 2: --pos.I; break;
        default: ++pos.J; break;
        }
        if (pos.I < 0)
            pos = {quarter(pos.Sector + 1), pos.J, -pos.I};
        if (pos.J < 0)
            pos = {quarter(pos.Sector - 1), -pos.J, pos.I};
        return pos;
    }
};

} // namespace cx4
