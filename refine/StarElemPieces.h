// Small helpers of the star-region Elem corrector: offsets in a grip's frame, origins moved
// by them, the compass directions of a regular vertex and the weight comparison.
#pragma once

#include "bfun/ElementRecords.h"
#include "foundation/Enums.h"

#include <cmath>
#include <cstdint>

namespace cx4 {

struct PieceOffset {
    double a = 0.0;
    double b = 0.0;
};

// The parameter offset of length x towards a direction (NORTH +t, EAST +s, SOUTH -t, WEST -s).
inline PieceOffset directionOffset(int32_t direction, double x)
{
    switch (direction) {
    case NORTH:
        return {0.0, x};
    case EAST:
        return {x, 0.0};
    case SOUTH:
        return {0.0, -x};
    case WEST:
        return {-x, 0.0};
    default:
        return {};
    }
}

// The direction of compass index c of a regular vertex: NORTH, WEST, SOUTH, EAST.
inline int32_t compassDirection(int32_t c)
{
    static constexpr int32_t kDirections[4] = {NORTH, WEST, SOUTH, EAST};
    return kDirections[((c % 4) + 4) % 4];
}

// The origin moved by (a, b) turned by its quarter turns, and turned t further; turns -1
// (or an origin without turns) gives the invalid origin, which no face accepts.
inline ElemOrigin composeOrigin(const ElemOrigin& o, double a, double b, int32_t t = 0)
{
    if (o.turn > 3 || t < 0)
        return ElemOrigin{o.u, o.v, 0xFFFFFFFFu};
    double x = a;
    double y = b;
    switch (o.turn) {
    case 1:
        x = b, y = -a;
        break;
    case 2:
        x = -a, y = -b;
        break;
    case 3:
        x = -b, y = a;
        break;
    default:
        break;
    }
    return ElemOrigin{o.u + x, o.v + y, static_cast<uint32_t>((static_cast<int32_t>(o.turn) + t) % 4)};
}

inline ElemOrigin shifted(const ElemOrigin& o, const PieceOffset& d) { return composeOrigin(o, d.a, d.b); }

// Weights of a grip agree when equal or within 1e-11.
inline bool sameWeight(double a, double b) { return a == b || std::fabs(a - b) <= 1e-11; }

} // namespace cx4
