/*
 * Turns a grip's knot intervals into the 7 x 7 Bezier net of its blending function. buildKnots
 * places the five local knots of each direction in the star region's plane and keeps them as three
 * S and three T vectors, and the net is then computed from those vectors alone. The net grows from
 * the inside out: inner coefficients from knot ratios, edges from the inner coefficients on either
 * side, corners from the edges. NetPos carries a position and a heading, so one set of rules
 * serves all four quadrants.
 */
#include "bfun/GripNet.h"

#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "foundation/Assert.h"
#include "foundation/Exception.h"
#include "surface/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cx4 {

// The scan relies on S knots that do not decrease along the row. With knots 0, 1, 3 and s = 2 it
// gives column 2, whose knot is 3, so a caller that wants a match has to compare the distance
// itself, as columnOf in buildKnots does.
int32_t GripNetPlane::findColumnS(double s, double tol) const
{
    if (!isWhole() || mOriginT < 0 || mOriginT >= mCountT)
        return mCountS;
    int32_t c = 0;
    while (c < mCountS && nodeS(c, mOriginT) < s - tol)
        ++c;
    return c;
}

int32_t GripNetPlane::findRowT(double t, double tol) const
{
    if (!isWhole() || mOriginS < 0 || mOriginS >= mCountS)
        return mCountT;
    int32_t r = 0;
    while (r < mCountT && nodeT(mOriginS, r) < t - tol)
        ++r;
    return r;
}

// The step leaves direction alone, so a position can be moved sideways and still be read along its
// old heading.
NetPos NetPos::stepped(int32_t heading) const
{
    static constexpr int32_t kDx[4] = {0, 1, 0, -1};
    static constexpr int32_t kDy[4] = {1, 0, -1, 0};
    return {x + kDx[heading & 3], y + kDy[heading & 3], direction};
}

namespace {

// Local knots at offsets -2..2 from the anchor of one interval list (negative intervals as 0);
// false when the list has fewer than two intervals on a side.
bool localKnots(const double* intervals, int32_t n, double out[5])
{
    // With n = 4 the anchor lies between the second and third interval: {1, 2, 3, 4} gives -3, -2,
    // 0, 3, 7. For odd n the middle interval serves both sides, so 3 is the smallest count that
    // passes.
    if ((n + 1) / 2 < 2)
        return false;
    out[2] = 0.0;
    out[3] = std::max(intervals[n / 2], 0.0);
    out[4] = out[3] + std::max(intervals[n / 2 + 1], 0.0);
    out[1] = -std::max(intervals[(n - 1) / 2], 0.0);
    out[0] = out[1] - std::max(intervals[(n - 1) / 2 - 1], 0.0);
    return true;
}

bool inNet(const NetPos& p)
{
    return p.x >= 0 && p.x <= 6 && p.y >= 0 && p.y <= 6;
}

double netAt(const double net[49], const NetPos& p)
{
    return inNet(p) ? net[p.y * 7 + p.x] : 0.0;
}

double knotInterval(const GripNetBuilder& b, const NetPos& from, int32_t heading)
{
    const NetPos p{from.x, from.y, heading};
    const NetPos q = p.stepped(heading);
    return std::fabs(gripNetKnotAt(b, p) - gripNetKnotAt(b, q));
}

// A quotient of knot spans that are all zero reads 0 instead of NaN.
double spanRatio(double numerator, double denominator)
{
    const double r = numerator / denominator;
    return std::isfinite(r) ? r : 0.0;
}

// Weighted average of two neighbours; equal weights when both spans are zero.
double blend(double a, double weightA, double b, double weightB)
{
    return weightA + weightB > 0 ? (a * weightA + b * weightB) / (weightA + weightB) : (a + b) * 0.5;
}

} // namespace

void GripNetBuilder::buildKnots(uint32_t grip, const GripNetPlane& plane)
{
    if (mSurface == nullptr)
        throw cxex("The grip net needs a surface to read the grip's knots from", cxex::InvalidInput);
    KnotVector knots;
    getGripKnots(*mSurface, grip, knots);
    // An interval not known beyond the first (past a star) repeats the first, as the grip's
    // plain pieces read it: as 0 it would double a knot the plane may not hold.
    completeIntervalsPastStars(*mSurface, grip, knots);
    buildKnots(knots, plane, mSurface->tolerance());
}

void GripNetBuilder::buildKnots(const KnotVector& knots, const GripNetPlane& plane, double tol)
{
    // Cleared first, so that the early return below leaves empty vectors, which hasKnots rejects,
    // and not those of an earlier grip.
    for (KnotVectorBase<1>& k : mKnots)
        k.clear();
    double s[5];
    double t[5];
    const double* d = knots.mIntervals.data();
    if (!localKnots(d, knots.mSCount, s) || !localKnots(d + knots.mSCount, knots.getTCount(), t))
        return;
    const bool planeIsWhole = plane.isWhole();
    auto inside = [&](int32_t column, int32_t row) {
        return planeIsWhole && column < plane.mCountS && row < plane.mCountT;
    };
    // Where the plane has no node for a knot the grip's own knot stands: a region that stops at
    // a star has no columns (rows) before it, and the nodes of a quadrant it does not grow
    // were never placed. Reading the next column's knot, or an unplaced node's DBL_MAX, would
    // repeat knots and flatten the grip's net there.
    auto placed = [&](int32_t column, int32_t row) {
        return inside(column, row) && plane.nodeS(column, row) < DBL_MAX && plane.nodeT(column, row) < DBL_MAX;
    };
    auto columnOf = [&](double x) {
        const int32_t c = plane.findColumnS(x, tol);
        return c < plane.mCountS && std::fabs(plane.nodeS(c, plane.mOriginT) - x) <= tol ? c : plane.mCountS;
    };
    auto rowOf = [&](double x) {
        const int32_t r = plane.findRowT(x, tol);
        return r < plane.mCountT && std::fabs(plane.nodeT(plane.mOriginS, r) - x) <= tol ? r : plane.mCountT;
    };
    // Vector k follows the row of knot t[1 + k], the grip's own row being k = 1. Each knot is read
    // from the node where its column meets that row, so the three vectors can differ.
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t row = rowOf(t[1 + k]);
        for (int32_t l = 0; l < 5; ++l) {
            const int32_t column = columnOf(s[l]);
            insertSorted(mKnots[k].mVec, placed(column, row) ? plane.nodeS(column, row) : s[l], tol);
        }
    }
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t column = columnOf(s[1 + k]);
        for (int32_t l = 0; l < 5; ++l) {
            const int32_t row = rowOf(t[l]);
            insertSorted(mKnots[3 + k].mVec, placed(column, row) ? plane.nodeT(column, row) : t[l], tol);
        }
    }
}

bool GripNetBuilder::hasKnots() const
{
    return std::all_of(std::begin(mKnots), std::end(mKnots), [](const KnotVectorBase<1>& k) { return k.size() == 5; });
}

// At the grip (2, 2) a heading east reads vector 1, index 2, and a heading north vector 4, index
// 2.
double gripNetKnotAt(const GripNetBuilder& builder, const NetPos& p)
{
    const bool alongS = p.direction == 1 || p.direction == 3;
    const int32_t vector = alongS ? p.y - 1 : p.x + 2;
    const int32_t index = alongS ? p.x : p.y;
    if (vector < 0 || vector >= 6 || index < 0) {
        assertFailed("Knot position off the grip's knot grid.", "bfun/GripNet.cpp", __LINE__, "cx4::gripNetKnotAt",
                     "vector in 0..5");
        return 0.0;
    }
    return builder.mKnots[vector][static_cast<uint32_t>(index)];
}

// The four cases are where the grip lies on the patch: at knot, one step ahead, one step right, or
// diagonally opposite. With uniform knots every ratio is 2/3 and the denominator 1, so they give
// 4/9, 2/9, 2/9 and 1/9.
double gripNetFaceValue(const GripNetBuilder& builder, const NetPos& knot)
{
    const int32_t d = knot.direction;
    const int32_t r = NetPos::right(d);
    // The share of the span from one knot behind q to two ahead that lies ahead of q: knots 0, 1,
    // 2, 3 with q at 1 give 2/3.
    auto ratio = [&](NetPos q, int32_t e) {
        q.direction = e;
        const NetPos ahead = q.stepped(e).stepped(e);
        const NetPos behind = q.stepped((e + 2) % 4);
        const double k = gripNetKnotAt(builder, q);
        const double k2 = gripNetKnotAt(builder, ahead);
        const double km = gripNetKnotAt(builder, behind);
        return spanRatio(std::fabs(k - k2), std::fabs(k2 - km));
    };
    const double a = ratio(knot, d);
    const double b = ratio(knot, r);
    const double c = ratio(knot.stepped(r), d);
    const double dd = ratio(knot.stepped(d), r);
    auto isGrip = [](const NetPos& p) { return p.x == 2 && p.y == 2; };
    double numerator = 0.0;
    if (isGrip(knot))
        numerator = b * a;
    else if (isGrip(knot.stepped(d)))
        numerator = (1 - a) * dd;
    else if (isGrip(knot.stepped(r)))
        numerator = (1 - b) * c;
    else
        numerator = (1 - dd) * (1 - c);
    return spanRatio(numerator, (b - dd) * (a - c) + 1);
}

// Fills the two coefficients between corner and the next one, each averaged from its neighbours
// across the edge. Each side is weighted with the interval of the other: with 1 on the left and 3
// on the right, the left value gets 3/4. The second coefficient takes its intervals at the edge's
// far knot.
void gripNetEdgeValues(const GripNetBuilder& builder, const NetPos& knot, const NetPos& corner, double net[49])
{
    const int32_t q = corner.direction;
    const int32_t lq = NetPos::left(q);
    const int32_t rq = NetPos::right(q);
    const bool hasLeft = inNet(corner.stepped(lq));
    const bool hasRight = inNet(corner.stepped(rq));
    const int32_t d = knot.direction;
    NetPos w = knot;
    NetPos e = corner.stepped(q);
    for (int32_t i = 0; i < 2; ++i) {
        const double kl = knotInterval(builder, w, NetPos::left(d));
        const double kr = knotInterval(builder, w, NetPos::right(d));
        const double vl = hasLeft ? netAt(net, e.stepped(lq)) : 0.0;
        const double vr = hasRight ? netAt(net, e.stepped(rq)) : 0.0;
        if (inNet(e))
            net[e.y * 7 + e.x] = blend(vl, kr, vr, kl);
        w = w.stepped(d);
        e = e.stepped(q);
    }
}

// The same average along the heading, from the edge coefficients before and after the corner,
// which have to be final by then.
double gripNetCornerValue(const GripNetBuilder& builder, const NetPos& knot, const NetPos& corner,
                          const double net[49])
{
    const int32_t d = knot.direction;
    const double g1 = knotInterval(builder, knot, d);
    const double g2 = knotInterval(builder, knot, (d + 2) % 4);
    const double l = netAt(net, corner.stepped(corner.direction));
    const double m = netAt(net, corner.stepped((corner.direction + 2) % 4));
    return blend(l, g2, m, g1);
}

void computeGripNetFromKnots(const GripNetBuilder& builder, double net[49])
{
    std::fill(net, net + 49, 0.0);
    if (!builder.hasKnots())
        return;

    // Inner coefficients, one quadrant per pass: north-west, north-east, south-east, south-west.
    int32_t a = 0;
    int32_t b = 0;
    // q walks the quadrant's inner coefficients while w walks the knots round the same patch, so
    // each coefficient meets its nearest knot. In the first pass q goes (2, 4), (1, 4), (1, 5),
    // (2, 5) and w goes (2, 2), (1, 2), (1, 3), (2, 3).
    for (int32_t pass = 0; pass < 4; ++pass) {
        NetPos q = NetPos{3, 3, 0}.stepped(a).stepped(NetPos::left(a));
        q.direction = NetPos::left(a);
        NetPos w{2, 2, NetPos::left(b)};
        for (int32_t i = 0; i < 4; ++i) {
            net[q.y * 7 + q.x] = gripNetFaceValue(builder, w);
            w = w.stepped(w.direction);
            w.direction = NetPos::right(w.direction);
            q = q.stepped(q.direction);
            q.direction = NetPos::right(q.direction);
        }
        a = NetPos::right(a);
        b = NetPos::right(b);
    }

    // Edges, then corners, by the same walk around each quadrant.
    for (int32_t corners = 0; corners < 2; ++corners) {
        // All quadrants finish their edges before a corner is averaged: corner (3, 6) needs edge
        // coefficients from both northern quadrants.
        a = 0;
        b = 0;
        for (int32_t pass = 0; pass < 4; ++pass) {
            NetPos q{3, 3, a};
            NetPos w{2, 2, b};
            for (int32_t i = 0; i < 4; ++i) {
                if (corners == 0)
                    gripNetEdgeValues(builder, w, q, net);
                else
                    net[q.y * 7 + q.x] = gripNetCornerValue(builder, w, q, net);
                // Three net steps cross one patch, as a single knot step does.
                q = q.stepped(q.direction).stepped(q.direction).stepped(q.direction);
                q.direction = NetPos::left(q.direction);
                w = w.stepped(w.direction);
                w.direction = NetPos::left(w.direction);
            }
            a = NetPos::right(a);
            b = NetPos::right(b);
        }
    }
}

void computeGripNet(GripNetBuilder& builder, uint32_t grip, const GripNetPlane& plane, double net[49])
{
    builder.buildKnots(grip, plane);
    computeGripNetFromKnots(builder, net);
}

} // namespace cx4
