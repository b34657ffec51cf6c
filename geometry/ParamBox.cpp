/*
 * Implements interval arithmetic on boxes of up to three parameter axes. Loops reach an axis
 * through rangeOf, which hands back pointers to its bounds, and through kAxisBits, which tells
 * whether mAxes uses it. The point, diagonal and extent queries first call compact, so that they
 * need to look only at the leading axes. Touching is decided in a chain: touches reads the box
 * from sharedBoundary, which itself builds on overlaps and intersect. Empty ranges pass through
 * min, max and comparisons without special cases, because their min lies above their max.
 */
#include "geometry/ParamBox.h"

#include "foundation/Enums.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

constexpr int32_t kS = S_PARAMETER;
constexpr int32_t kT = T_PARAMETER;
constexpr int32_t kU = U_PARAMETER;
// The index order must match rangeOf, as every axis loop here uses the same k for both.
constexpr int32_t kAxisBits[3] = {kS, kT, kU};

// The (min, max) members of axis k (0 S, 1 T, 2 U), const or not as the box is.
template <class Box>
auto rangeOf(Box& b, int k)
{
    // Pointers, not copies, so that callers can write through them into the box. For a const box
    // decltype makes them pointers to const. They are valid only as long as the box itself.
    struct {
        decltype(&b.sMin) min;
        decltype(&b.sMax) max;
    } r{k == 0 ? &b.sMin : k == 1 ? &b.tMin : &b.uMin, k == 0 ? &b.sMax : k == 1 ? &b.tMax : &b.uMax};
    return r;
}

void grow(double& min, double& max, double v)
{
    // Two separate tests, not an else-if: the first value put into an empty range must become both
    // its min and its max.
    if (v < min)
        min = v;
    if (v > max)
        max = v;
}

bool within(double v, double min, double max, double tol, bool inclusive)
{
    // With [0, 1] and tol 0.1 the inclusive test accepts -0.1 to 1.1, the strict one only values
    // between 0.1 and 0.9. Strictly, a range no longer than twice the tolerance accepts nothing. A
    // NaN fails both.
    return inclusive ? (min - tol <= v && v <= max + tol) : (min + tol < v && v < max - tol);
}

bool isDegenerate(double min, double max, double tol)
{
    return isNearlyEqual(min, max, tol);
}

} // namespace

ParamBox::ParamBox(int32_t axes, double min0, double max0, double min1, double max1, double min2,
                   double max2)
    : mAxes(axes)
{
    const double mins[3] = {min0, min1, min2};
    const double maxs[3] = {max0, max1, max2};
    // pair counts the used axes, not k: axes S and U with (0, 1, 2, 3) put [0, 1] into S and [2,
    // 3] into U, while T keeps its empty default.
    int pair = 0;
    for (int k = 0; k < 3; ++k) {
        if (axes & kAxisBits[k]) {
            auto r = rangeOf(*this, k);
            *r.min = mins[pair];
            *r.max = maxs[pair];
            ++pair;
        }
    }
}

void ParamBox::assignRect(const ParamRect& rect)
{
    sMin = rect.sMin;
    sMax = rect.sMax;
    tMin = rect.tMin;
    tMax = rect.tMax;
    mAxes = kS | kT;
}

ParamRect ParamBox::toRect() const
{
    switch (mAxes) {
    case kS | kU: return {sMin, sMax, uMin, uMax};
    case kT | kU: return {tMin, tMax, uMin, uMax};
    default: return {sMin, sMax, tMin, tMax};
    }
}

void ParamBox::expand(double s, double t, double u)
{
    grow(sMin, sMax, s);
    grow(tMin, tMax, t);
    grow(uMin, uMax, u);
}

void ParamBox::expandByPoint(const Point<3, double, 1>& p)
{
    // A zero weight is taken undivided, which avoids a division by zero.
    if (p.w == 0 || p.w == 1)
        expand(p.x, p.y, p.z);
    else
        expand(p.x / p.w, p.y / p.w, p.z / p.w);
}

void ParamBox::expandInPlane(double a, double b)
{
    switch (mAxes) {
    case kS | kU:
        grow(sMin, sMax, a);
        grow(uMin, uMax, b);
        break;
    case kT | kU:
        grow(tMin, tMax, a);
        grow(uMin, uMax, b);
        break;
    // Boxes of one axis or of all three also end here, so their U range does not grow.
    default:
        grow(sMin, sMax, a);
        grow(tMin, tMax, b);
        break;
    }
}

void ParamBox::merge(const ParamBox& other)
{
    for (int k = 0; k < 3; ++k) {
        // Axes this box does not use are left as they are, even if the other box has a range
        // there.
        if (!(mAxes & kAxisBits[k]))
            continue;
        auto r = rangeOf(*this, k);
        auto o = rangeOf(other, k);
        *r.min = std::min(*r.min, *o.min);
        *r.max = std::max(*r.max, *o.max);
    }
}

ParamBox ParamBox::intersect(const ParamBox& other) const
{
    // Starting from a copy keeps this box's mAxes. On an axis where the other box is empty the
    // result becomes empty too, and disjoint ranges such as [0, 1] and [2, 3] give [2, 1].
    ParamBox result = *this;
    for (int k = 0; k < 3; ++k) {
        auto r = rangeOf(result, k);
        auto o = rangeOf(other, k);
        *r.min = std::max(*r.min, *o.min);
        *r.max = std::min(*r.max, *o.max);
    }
    return result;
}

void ParamBox::clipTowards(ParamRect& rect, double s, double t, double tol)
{
    auto outside = [tol](double v) { return v > tol || v < -tol; };
    // The separate zero test accepts an exact zero even when tol is negative.
    auto inside = [tol](double v) { return v == 0.0 || (-tol <= v && v <= tol); };
    if (outside(rect.sMin) && outside(rect.sMax) && outside(rect.tMin) && outside(rect.tMax) &&
        inside(s) && inside(t)) {
        rect = ParamRect{};
        return;
    }
    // A bound only ever moves inwards: for S in [-1, 1], s = 0.3 lowers sMax to 0.3 and s = -0.3
    // raises sMin to -0.3. An s within tol of zero leaves the S range alone, and T is handled
    // independently.
    if (s > tol) {
        if (s < rect.sMax)
            rect.sMax = s;
    } else if (s < -tol) {
        if (s > rect.sMin)
            rect.sMin = s;
    }
    if (t > tol) {
        if (t < rect.tMax)
            rect.tMax = t;
    } else if (t < -tol) {
        if (t > rect.tMin)
            rect.tMin = t;
    }
}

double ParamBox::getSide(int32_t side) const
{
    switch (side) {
    case NORTH: return tMax;
    case EAST: return sMax;
    case SOUTH: return tMin;
    case WEST: return sMin;
    case UP: return uMax;
    case DOWN: return uMin;
    default: return 0.0;
    }
}

double ParamBox::getMax(int32_t axes) const
{
    switch (axes) {
    case kS: return sMax;
    case kT: return tMax;
    case kU: return uMax;
    case kS | kT: return std::max(sMax, tMax);
    case kS | kU: return std::max(sMax, uMax);
    case kT | kU: return std::max(tMax, uMax);
    // An axis holding the empty range contributes -DBL_MAX here, so it cannot beat a real bound.
    default: return std::max(std::max(sMax, tMax), uMax);
    }
}

double ParamBox::getMin(int32_t axes) const
{
    switch (axes) {
    case kS: return sMin;
    case kT: return tMin;
    case kU: return uMin;
    case kS | kT: return std::min(sMin, tMin);
    case kS | kU: return std::min(sMin, uMin);
    case kT | kU: return std::min(tMin, uMin);
    default: return std::min(std::min(sMin, tMin), uMin);
    }
}

Point<3, double, 1> ParamBox::getCenter() const
{
    // On an empty axis the two bounds cancel, which gives a centre coordinate of 0.
    return {(sMin + sMax) * 0.5, (tMin + tMax) * 0.5, (uMin + uMax) * 0.5, 1.0};
}

int32_t ParamBox::getDimension() const
{
    return ((mAxes & kS) ? 1 : 0) + ((mAxes & kT) ? 1 : 0) + ((mAxes & kU) ? 1 : 0);
}

ParamBox ParamBox::compact() const
{
    switch (mAxes) {
    case kT: return ParamBox(kS, tMin, tMax);
    case kU: return ParamBox(kS, uMin, uMax);
    case kS | kU: return ParamBox(kS | kT, sMin, sMax, uMin, uMax);
    case kT | kU: return ParamBox(kS | kT, tMin, tMax, uMin, uMax);
    // S, ST, STU and the box without axes already have their used axes in front.
    default: return *this;
    }
}

double ParamBox::getDiagonal() const
{
    const ParamBox c = compact();
    const double ds = c.sMax - c.sMin;
    const double dt = c.tMax - c.tMin;
    // On an empty axis this difference overflows to minus infinity, so the switch must keep unused
    // axes out of the sum.
    const double du = c.uMax - c.uMin;
    switch (c.getDimension()) {
    case 1: return ds;
    case 2: return std::sqrt(ds * ds + dt * dt);
    case 3: return std::sqrt(ds * ds + dt * dt + du * du);
    default: return 0.0;
    }
}

double ParamBox::getMaxExtent() const
{
    const ParamBox c = compact();
    double extent = 0.0;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        if (!(c.mAxes & kAxisBits[k]))
            continue;
        auto r = rangeOf(c, k);
        const double e = *r.max - *r.min;
        // The first used axis replaces the initial 0.0 outright, so a box whose ranges are all
        // inverted reports a negative extent instead of 0. Without axes the result stays 0.
        extent = any ? std::max(extent, e) : e;
        any = true;
    }
    return extent;
}

bool ParamBox::inRange(double value, int32_t axis, double tol, bool inclusive) const
{
    switch (axis) {
    case kS: return within(value, sMin, sMax, tol, inclusive);
    case kT: return within(value, tMin, tMax, tol, inclusive);
    case kU: return within(value, uMin, uMax, tol, inclusive);
    default: return false;
    }
}

bool ParamBox::containsPoint(double s, double t, double u, double tol, bool inclusive) const
{
    // A box without axes sets no limit, so every point is inside.
    if (mAxes == 0)
        return true;
    if (mAxes == (kS | kT | kU))
        return within(s, sMin, sMax, tol, inclusive) && within(t, tMin, tMax, tol, inclusive) &&
               within(u, uMin, uMax, tol, inclusive);
    // After compacting, the first coordinate is tested against the first used axis: for an SU box,
    // t is compared with the U range. Coordinates beyond the box's dimension are ignored.
    const ParamBox c = compact();
    if (c.mAxes == kS)
        return within(s, c.sMin, c.sMax, tol, inclusive);
    return within(s, c.sMin, c.sMax, tol, inclusive) && within(t, c.tMin, c.tMax, tol, inclusive);
}

bool ParamBox::containsPointST(double s, double t, double tol, bool inclusive) const
{
    ParamBox plane = *this;
    // Dropping U from a full box keeps the placeholder 0.0 below from being tested against its U
    // range.
    if (plane.mAxes == (kS | kT | kU))
        plane.mAxes = kS | kT;
    return plane.containsPoint(s, t, 0.0, tol, inclusive);
}

bool ParamBox::containsAffine(const Point<2, double, 1>& p, double tol) const
{
    double s = p.x;
    double t = p.y;
    if (p.w != 0.0 && p.w != 1.0) {
        s /= p.w;
        t /= p.w;
    }
    return containsPointST(s, t, tol, true);
}

bool ParamBox::equals(const ParamBox& other, double tol) const
{
    for (int k = 0; k < 3; ++k) {
        // The other box's axes are not compared, so the result can depend on which box is asked.
        if (!(mAxes & kAxisBits[k]))
            continue;
        auto r = rangeOf(*this, k);
        auto o = rangeOf(other, k);
        if (!isNearlyEqual(*r.min, *o.min, tol) || !isNearlyEqual(*r.max, *o.max, tol))
            return false;
    }
    return true;
}

bool ParamBox::overlaps(const ParamBox& other, bool inclusive, double tol) const
{
    for (int k = 0; k < 3; ++k) {
        if (!(mAxes & other.mAxes & kAxisBits[k]))
            continue;
        auto r = rangeOf(*this, k);
        auto o = rangeOf(other, k);
        // Ranges [0, 1] and [1, 2] overlap inclusively at tol 0, but not strictly, since 1 < 1
        // fails.
        const bool ok = inclusive ? (*r.min <= *o.max + tol && *o.min <= *r.max + tol)
                                  : (*r.min < *o.max - tol && *o.min < *r.max - tol);
        if (!ok)
            return false;
    }
    return true;
}

ParamBox ParamBox::sharedBoundary(const ParamBox& other, double tol) const
{
    const ParamBox empty(mAxes);
    if (!overlaps(other, true, tol))
        return empty;

    const int32_t common = mAxes & other.mAxes;
    int flatAxes = 0;
    for (int k = 0; k < 3; ++k) {
        if (!(common & kAxisBits[k]))
            continue;
        auto r = rangeOf(*this, k);
        auto o = rangeOf(other, k);
        // Only axes where at least one box is flat go on. There the boxes must agree in their min
        // or their max, so a box flat at 0.5 inside [0, 1] shares no boundary. Flatness on two or
        // more axes is refused as well.
        if (!isDegenerate(*r.min, *r.max, tol) && !isDegenerate(*o.min, *o.max, tol))
            continue;
        ++flatAxes;
        const bool minsAgree = isNearlyEqual(*r.min, *o.min, tol);
        if (!minsAgree && !isNearlyEqual(getMax(kAxisBits[k]), other.getMax(kAxisBits[k]), tol))
            return empty;
    }
    if (flatAxes >= 2)
        return empty;

    const ParamBox meet = intersect(other);
    int commonCount = 0;
    int properCount = 0;
    for (int k = 0; k < 3; ++k) {
        if (!(common & kAxisBits[k]))
            continue;
        ++commonCount;
        auto r = rangeOf(meet, k);
        if (!isDegenerate(*r.min, *r.max, tol))
            ++properCount;
    }
    // Exactly one common axis may be flat in the intersection. Squares [0, 1] x [0, 1] and [1, 2]
    // x [0, 1] meet in [1, 1] x [0, 1]: two common axes, one proper, so the edge is returned. An
    // area in common has two proper axes and a corner none, and both give the empty box.
    return commonCount == properCount + 1 ? meet : empty;
}

bool ParamBox::touches(const ParamBox& other, double tol) const
{
    const ParamBox shared = sharedBoundary(other, tol);
    const int32_t common = mAxes & other.mAxes;
    for (int k = 0; k < 3; ++k) {
        if (!(common & kAxisBits[k]))
            continue;
        auto r = rangeOf(shared, k);
        // The empty box fails this, as DBL_MAX exceeds -DBL_MAX, while a piece inverted by no more
        // than tol passes. With no common axis the loop tests nothing and the answer is true.
        if (!(*r.min <= *r.max + tol))
            return false;
    }
    return true;
}

} // namespace cx4
