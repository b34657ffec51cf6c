// Index conventions, side directions and the knot tolerance of the older mesh cx::Corvex: every
// record of the older kernel stores uint32 indices with these none values, and compares knots
// with 1e-10.
#pragma once

#include <cstdint>

namespace cx {

inline constexpr uint32_t NO_VERTEX = 0xffffffffu;
inline constexpr uint32_t FIRST_VIRTUAL_VERTEX = 0xfff80000u;
inline constexpr uint32_t LAST_VIRTUAL_VERTEX = 0xfffffffeu;
inline constexpr uint32_t NO_FACE = 0x00ffffffu;
inline constexpr uint32_t NO_EDGE = 0x00ffffffu;
inline constexpr uint32_t NO_POSITION = 0x00ffffffu;

// Two knot values closer than this are one knot; a value this close to 0 is zero.
inline constexpr double KNOT_TOLERANCE = 1e-10;

// A virtual vertex closes a corner of a virtual face and has no record.
inline constexpr bool isRealVertex(uint32_t v) { return v < FIRST_VIRTUAL_VERTEX; }
inline constexpr bool isVirtualVertex(uint32_t v) { return v >= FIRST_VIRTUAL_VERTEX && v != NO_VERTEX; }

// a == b within the older kernel's knot tolerance.
inline constexpr bool approxEqual(double a, double b)
{
    return a == b || (a >= b - KNOT_TOLERANCE && a <= b + KNOT_TOLERANCE);
}

inline constexpr bool isZeroKnot(double a) { return a <= KNOT_TOLERANCE && a >= -KNOT_TOLERANCE; }

// (u, v) moved by a knot interval k along a face side's direction: 0 +u, 1 +v, 2 -u, 3 -v.
inline constexpr void stepAlongSide(int32_t side, double k, double& u, double& v)
{
    switch (side) {
    case 0: u += k; break;
    case 1: v += k; break;
    case 2: u -= k; break;
    default: v -= k; break;
    }
}

} // namespace cx
