// A parameter box of the older kernel in a face's (s, t) frame: an s-interval (kind 0,
// t0 = t1), a t-interval (kind 1, s0 = s1) or a full box (kind 2). Apart from cx4::ParamBox of
// the current kernel.
#pragma once

#include "legacy/LegacyIndices.h"

#include <algorithm>
#include <cstdint>

namespace cx {

struct ParamBox {
    enum Kind : int32_t { S_INTERVAL = 0, T_INTERVAL = 1, BOTH = 2 };

    ParamBox() = default;
    // Stored as given, kind 2.
    ParamBox(double s0In, double s1In, double t0In, double t1In)
        : s0(s0In)
        , s1(s1In)
        , t0(t0In)
        , t1(t1In)
    {
    }
    // Each axis from a pair in either order.
    static ParamBox ordered(double sa, double sb, double ta, double tb, int32_t kind)
    {
        ParamBox box(std::min(sa, sb), std::max(sa, sb), std::min(ta, tb), std::max(ta, tb));
        box.kind = kind;
        return box;
    }

    // Inclusive, widened by the knot tolerance, on the axes the kind reads (an s-interval
    // reads s only, a t-interval t only).
    bool contains(double s, double t) const { return contains(s, t, kind); }
    // As contains, on the axes of the given kind.
    bool contains(double s, double t, int32_t axes) const
    {
        const bool inS = s >= s0 - KNOT_TOLERANCE && s <= s1 + KNOT_TOLERANCE;
        const bool inT = t >= t0 - KNOT_TOLERANCE && t <= t1 + KNOT_TOLERANCE;
        return axes == S_INTERVAL ? inS : axes == T_INTERVAL ? inT : inS && inT;
    }
    // Inside and farther than the knot tolerance from every bound the kind reads.
    bool containsStrictly(double s, double t) const { return containsStrictly(s, t, kind); }
    bool containsStrictly(double s, double t, int32_t axes) const
    {
        const auto inside = [](double x, double lo, double hi) {
            return x > lo && !approxEqual(x, lo) && x < hi && !approxEqual(x, hi);
        };
        const bool inS = inside(s, s0, s1);
        const bool inT = inside(t, t0, t1);
        return axes == S_INTERVAL ? inS : axes == T_INTERVAL ? inT : inS && inT;
    }

    bool operator==(const ParamBox&) const = default;

    double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0;
    int32_t kind = BOTH;
};

} // namespace cx
