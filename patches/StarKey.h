// The configuration of knot intervals around a star vertex as one grip sees it, scaled to a
// largest value of 1. Star pieces depend only on these numbers, so a solution found for one
// key serves every (grip, vertex) pair whose key equals it.
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// The intervals along one spoke, from the star vertex outward.
struct StarSpoke {
    uint8_t mZeroCount = 0;  // zero-length intervals stepped over first
    double mFirst = 0.0;     // the first interval longer than the tolerance
    double mSecond = 0.0;    // the interval after it
};

struct StarKey {
    const CorvexSurface* mSurface = nullptr;
    // 0: the grip's vertex is not regular; 1: it lies on a spoke; 2: diagonally across a face.
    // Also the number of extras in use.
    int32_t mMode = 0;
    double mExtras[2] = {-1.0, -1.0};
    std::vector<StarSpoke> mSpokes;
    // Zero until computed, so an unfinished key never carries a stale or undefined mean.
    double mMean = 0.0;
    // The spoke comparisons start at; the spoke count while unset.
    uint8_t mStartSpoke = 0;
    bool mComplete = false;

    // Fills the key for the grip around star vertex vert; false, leaving the key unfinished
    // (no mean, not usable), when a spoke runs out before an interval above the tolerance.
    bool build(CorvexSurface& surface, int32_t grip, int32_t vert);
    // Mode-0 start: the spoke with fewest zero intervals, then largest first, then largest
    // second interval; the earliest surviving candidate on a tie.
    void chooseStartSpoke();
    // Divides the used extras and every spoke interval by the largest of them. A key whose
    // values are all zero is left as it is rather than divided by zero.
    void normalize();
    // The mean interval over the used extras and every spoke (zero intervals counted).
    void computeMean();
    // The used extras and all spoke values and the mean are finite.
    bool isFinite() const;
    // Complete and finite: the only keys that may be stored or looked up.
    bool isUsable() const { return mComplete && isFinite(); }

    // Exact equality of everything the solution depends on, spokes compared from each key's
    // own start spoke.
    static bool equals(const StarKey& a, const StarKey& b);
};

} // namespace cx4
