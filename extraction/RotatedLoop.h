// The shape of a star vertex's neighbourhood, the key of the cap cache: per spoke, in ring
// order, the zero-length steps at its start and the three knot lengths after them, normalised
// so the largest is 1. Keys order by spoke count, the zero counts read from the canonical
// start, then the mean exactly; two keys match when their normalised lengths agree to 1e-10
// read from their own starts (a ring turned or scaled matches).
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

class Corvex;

struct SpokeProfile {
    uint32_t mZeroSteps = 0;
    double mSteps[3] = {0.0, 0.0, 0.0};
};

} // namespace cx

namespace cx4 {

class RotatedLoop {
public:
    static constexpr double kTolerance = 1e-10;

    // Walks every spoke of the star vertex; false (not valid) when a walk leaves the mesh or
    // goes on from another star, every length is 0, or the sector faces or region vertices
    // cannot be listed.
    bool build(const cx::Corvex& mesh, uint32_t vertex);
    // Chooses mStart: the rotation whose zero counts, then step lengths, read smallest.
    void canonicalize();
    // z(i): the zero count of spoke i from the start, i taken modulo the spoke count.
    uint32_t zeroSteps(uint32_t i) const;
    bool operator<(const RotatedLoop& other) const;
    bool matches(const RotatedLoop& other) const;

    std::vector<cx::SpokeProfile> mSpokes;
    double mMean = 0.0;
    uint32_t mStart = 0;
    bool mValid = false;
};

} // namespace cx4
