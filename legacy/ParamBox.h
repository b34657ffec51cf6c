// A parameter box of the older kernel: [s0, s1] x [t0, t1] read along s only (kind 0), t only
// (kind 1) or both (kind 2). Apart from cx4::ParamBox of the current kernel.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstdint>

namespace cx {

struct ParamBox {
    enum Kind : int32_t { S_ONLY = 0, T_ONLY = 1, BOTH = 2 };

    // Inclusive, widened by the knot tolerance, on the axes the kind reads.
    bool contains(double s, double t) const
    {
        const bool inS = s >= s0 - KNOT_TOLERANCE && s <= s1 + KNOT_TOLERANCE;
        const bool inT = t >= t0 - KNOT_TOLERANCE && t <= t1 + KNOT_TOLERANCE;
        return kind == S_ONLY ? inS : kind == T_ONLY ? inT : inS && inT;
    }

    bool operator==(const ParamBox&) const = default;

    double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0;
    int32_t kind = BOTH;
};

} // namespace cx
