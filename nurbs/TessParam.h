// A sample point (u, v) of the tessellation: in a patch's unit square once meshed, in the knot
// values of its grid while the boundary is walked.
#pragma once

namespace cx4 {

struct TessParam {
    double u = 0.0;
    double v = 0.0;

    bool operator==(const TessParam&) const = default;
};

} // namespace cx4
