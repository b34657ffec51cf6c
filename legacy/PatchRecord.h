// A face region's parameter ranges with a 4 x 4 block of Bezier coefficients: the per-entry
// lists of the type-0 Bezier extraction keep these.
#pragma once

#include <array>
#include <vector>

namespace cx {

struct PatchRecord {
    double s0 = 0.0, s1 = 0.0;
    double t0 = 0.0, t1 = 0.0;
    std::array<double, 16> mCoefficients{};
};

inline void appendPatchRecord(std::vector<PatchRecord>& list, double s0, double s1, double t0, double t1,
                              const std::array<double, 16>& coefficients)
{
    list.push_back({s0, s1, t0, t1, coefficients});
}

} // namespace cx
