// Goes once round one patch, counter-clockwise from its lower-left corner, stopping wherever a
// patch corner lies on its boundary: its own corners, those of the neighbouring patches of its
// grid and, along the face's edges, those of the patches of the faces across. The tessellation
// samples each such segment alike, so that neighbours meet, also across face edges.
#pragma once

#include "nurbs/TessParam.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;
class PatchHandle;

class PatchSideWalker {
public:
    // Patch corners beyond this many segments are not looked for; the tessellation then takes
    // the plain grid.
    static constexpr int32_t kMaxSegments = 1024;

    PatchSideWalker(Geometry* surface, int32_t patch);

    // Back on the lower corner, before the first segment.
    void restart(Geometry* surface);
    void restart() { restart(mSurface); }
    // Over one boundary segment; nothing once done.
    void advance();
    bool done() const { return mDone; }
    // Quarter turns so far: the current segment lies on side side() mod 4 in walk order
    // (0 SOUTH, 1 EAST, 2 NORTH, 3 WEST); -1 before the first segment.
    int32_t side() const { return mSide; }
    // In the knot values of the patch's grid; the unit square for a patch in no grid.
    TessParam position() const;
    TessParam localPosition() const;
    TessParam lowerCorner() const { return mLower; }
    TessParam upperCorner() const { return mUpper; }
    // Whether the stops were cut at kMaxSegments.
    bool capped() const { return mCapped; }

private:
    struct Stop {
        TessParam at;
        int32_t side;
    };
    // A stop to be: its side and its coordinate along that side; a corner of this grid's
    // patches, or one of a face across, which yields to a corner near it.
    struct Candidate {
        int32_t side;
        double along;
        bool own;
    };

    // False when every cell beyond the patch's sides holds a patch of its grid.
    bool collectGridCorners(const PatchHandle& patch);
    void collectNeighbourCorners(const PatchHandle& patch, double tol);
    void orderStops(double tol);

    int32_t mPatch;
    Geometry* mSurface = nullptr;
    std::vector<Stop> mStops;
    std::vector<Candidate> mCandidates;
    std::size_t mNext = 0;
    int32_t mSide = -1;
    bool mDone = false;
    bool mCapped = false;
    TessParam mLower;
    TessParam mUpper;
};

} // namespace cx4
