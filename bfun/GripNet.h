// The blending function of a grip inside a star region in Bezier form: the 7 x 7 scalar net
// over the two-by-two block of bicubic patches that meet at the grip, built with knot-interval
// weighted rules from the grip's knots mapped into the region's parameter grid.
#pragma once

#include "cx4/KnotVector"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;

// The parts of a star region's parameter grid the net reads: mCountS x mCountT nodes, node
// (column, row) at column + row * mCountS, and the column and row whose nodes carry the T and
// S knots.
struct GripNetPlane {
    int32_t mCountS = 0;
    int32_t mCountT = 0;
    int32_t mOriginS = 0;
    int32_t mOriginT = 0;
    std::vector<double> mNodeS;
    std::vector<double> mNodeT;

    // Counts that are not negative and node arrays that hold them.
    bool isWhole() const
    {
        if (mCountS < 0 || mCountT < 0)
            return false;
        const size_t n = static_cast<size_t>(mCountS) * static_cast<size_t>(mCountT);
        return mNodeS.size() >= n && mNodeT.size() >= n;
    }
    double nodeS(int32_t column, int32_t row) const { return mNodeS[column + row * mCountS]; }
    double nodeT(int32_t column, int32_t row) const { return mNodeT[column + row * mCountS]; }
    // The first column whose S knot (row mOriginT) is not below s - tol; mCountS for none
    // (also when the plane is not whole or its origin row is off it).
    int32_t findColumnS(double s, double tol) const;
    // The first row whose T knot (column mOriginS) is not below t - tol; mCountT for none.
    int32_t findRowT(double t, double tol) const;
};

// A position on the net (x, y in 0..6) or on the knot grid (0..4), with a heading: 0 north
// (y + 1), 1 east (x + 1), 2 south (y - 1), 3 west (x - 1).
struct NetPos {
    int32_t x = 0;
    int32_t y = 0;
    int32_t direction = 0;

    NetPos stepped(int32_t heading) const;
    static int32_t left(int32_t heading) { return (heading + 3) % 4; }
    static int32_t right(int32_t heading) { return (heading + 1) % 4; }
};

struct GripNetBuilder {
    // 0-2: S knots along knot rows y = 1, 2, 3; 3-5: T knots along knot columns x = 1, 2, 3.
    // Five knots each once built.
    KnotVectorBase<1> mKnots[6];
    Geometry* mSurface = nullptr;

    // Fills the six vectors from the grip's knot vector placed in the plane. A grip with fewer
    // than two intervals on a side of its anchor leaves them empty.
    void buildKnots(uint32_t grip, const GripNetPlane& plane);
    // The same from a knot vector at hand; tol is the snapping distance to grid knots.
    void buildKnots(const KnotVector& knots, const GripNetPlane& plane, double tol);
    // True when every vector holds the five knots the rules read.
    bool hasKnots() const;
};

// The knot at a knot-grid position read along its heading; a vector that is not there reads
// 0.0 with an assertion report.
double gripNetKnotAt(const GripNetBuilder& builder, const NetPos& p);
double gripNetFaceValue(const GripNetBuilder& builder, const NetPos& knot);
void gripNetEdgeValues(const GripNetBuilder& builder, const NetPos& knot, const NetPos& corner, double net[49]);
double gripNetCornerValue(const GripNetBuilder& builder, const NetPos& knot, const NetPos& corner,
                          const double net[49]);

// Fills the net (coefficient (x, y) at y * 7 + x, the grip's at (3, 3)) from knots already built.
// Without five knots in every vector the net is all zero.
void computeGripNetFromKnots(const GripNetBuilder& builder, double net[49]);
// Builds the knots of the grip in the plane, then the net.
void computeGripNet(GripNetBuilder& builder, uint32_t grip, const GripNetPlane& plane, double net[49]);

} // namespace cx4
