// The parameter-range and boundary tests of cx4::IFacePos: whether a box lies in a face's
// domain or along its boundary, and on which boundary link a point lies.
#include "navigation/IFacePos.h"

#include "cx4/Point"
#include "foundation/Enums.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

constexpr int32_t kOppositeSide[4] = {2, 3, 0, 1};

bool within(double value, double lo, double hi, double tol)
{
    return lo - tol <= value && value <= hi + tol;
}

// Narrows [a, b] (either order) by d at both ends.
void shrinkRange(double& a, double& b, double d)
{
    if (a <= b) {
        a += d;
        b -= d;
    } else {
        a -= d;
        b += d;
    }
}

} // namespace

bool IFacePos::containsBox(ParamBox& box)
{
    const double tol = tolerance();
    if (!isFourSided()) {
        const double sLo = std::min(box.sMin, box.sMax);
        const double sHi = std::max(box.sMin, box.sMax);
        const double tLo = std::min(box.tMin, box.tMax);
        const double tHi = std::max(box.tMin, box.tMax);
        // Side by side in units of the side length: within one side's strip and at most half
        // deep, or within its first half and at most a full side deep.
        const double length = getSideLength(0);
        if (!(length > 0.0))
            return false;
        const double k = std::trunc(sLo / length);
        const double a = sLo / length - k;
        const double b = sHi / length - k;
        const double c = tLo / length;
        const double d = tHi / length;
        return (a >= -tol && b <= tol + 1 && c >= -tol && d <= tol + 0.5) ||
               (a >= -tol && b <= tol + 0.5 && c >= -tol && d <= tol + 1);
    }

    ParamBox face = getParamBox();
    if (face.mAxes != 0) {
        if (face.mAxes == STU_PARAMETER)
            face.mAxes = ST_PARAMETER;
        const ParamBox f = face.compact();
        const bool sOnly = f.mAxes == S_PARAMETER;
        auto cornerInside = [&](double s, double t) {
            return within(s, f.sMin, f.sMax, tol) && (sOnly || within(t, f.tMin, f.tMax, tol));
        };
        if (!cornerInside(box.sMin, box.tMin) || !cornerInside(box.sMax, box.tMax))
            return false;
    }
    if (!mHasReflexCorner)
        return true;
    if (liesOnBoundary(box))
        return true;

    // Count the crossings of a ray from left of the face to the box's centre.
    const double centreS = (box.sMin + box.sMax) / 2;
    const double centreT = (box.tMin + box.tMax) / 2;
    const ParamBox ray(ST_PARAMETER, 2 * face.sMin - face.sMax, centreS, centreT, centreT);
    const bool horizontal = box.tMin == box.tMax;
    const bool vertical = box.sMin == box.sMax;
    // A degenerate box along a link must not count as meeting it.
    if (horizontal)
        shrinkRange(box.sMin, box.sMax, tol * 1.00001);
    else if (vertical)
        shrinkRange(box.tMin, box.tMax, tol * 1.00001);

    int32_t crossings = 0;
    for (int32_t steps = 0; steps < mLinkCount; ++steps) {
        const ParamBox link = linkBoxFromCursor(true);
        const double dt = link.tMax - link.tMin;
        const double ds = link.sMax - link.sMin;
        const bool linkHorizontal = dt == 0.0 || dt <= tol;
        const bool linkVertical = ds == 0.0 || ds <= tol;
        if (((linkHorizontal && vertical) || (linkVertical && horizontal)) &&
            box.overlaps(link, true, tol))
            return false;
        if (linkVertical && ray.overlaps(link, true, tol) &&
            !isNearlyEqual(centreT, link.tMax, tol))
            ++crossings;
    }
    return crossings % 2 == 1;
}

bool IFacePos::liesOnBoundary(const ParamBox& box)
{
    const double tol = tolerance();
    const bool horizontal = box.tMin == box.tMax;
    const bool vertical = box.sMin == box.sMax;
    if (!horizontal && !vertical)
        return false;
    const double sLo = std::min(box.sMin, box.sMax);
    const double sHi = std::max(box.sMin, box.sMax);
    const double tLo = std::min(box.tMin, box.tMax);
    const double tHi = std::max(box.tMin, box.tMax);
    for (int32_t steps = 0; steps < mLinkCount; ++steps) {
        const ParamBox link = linkBoxFromCursor(true);
        if (horizontal && link.tMin == link.tMax && isNearlyEqual(tHi, link.tMin, tol) &&
            link.sMin <= sLo + tol && sHi - tol <= link.sMax)
            return true;
        if (vertical && link.sMin == link.sMax && isNearlyEqual(sLo, link.sMin, tol) &&
            link.tMin <= tLo + tol && tHi - tol <= link.tMax)
            return true;
    }
    return false;
}

bool IFacePos::seekBoundaryPoint(double s, double t, double tol, int32_t side, double* distance)
{
    for (int32_t tried = 0; tried < mLinkCount; ++tried, ++*this) {
        const int32_t linkSide = getSide(0);
        if (side != 4 && linkSide != side)
            continue;
        const Point<2, double, 1> start = getPosAt(0);
        const Point<2, double, 1> end = getPosAt(1);
        const double l = start.x, h = start.y, B = end.y;
        double C = end.x;
        // The link that ends at the origin of an n-gon ends at the far end of its boundary.
        if (!isFourSided() && l > C)
            C = mSideCount * mSideLengths[0];

        bool found = false;
        double along = 0.0;
        if (isNearlyEqual(s, l, tol) && isNearlyEqual(t, h, tol)) {
            found = true;
        } else {
            switch (isFourSided() ? linkSide : 0) {
            case 0:
                found = isNearlyEqual(t, h, tol) && l + tol < s && s < C - tol;
                along = s - l;
                break;
            case 1:
                found = isNearlyEqual(s, l, tol) && h + tol < t && t < B - tol;
                along = t - h;
                break;
            case 2:
                found = isNearlyEqual(t, h, tol) && C + tol < s && s < l - tol;
                along = l - s;
                break;
            case 3:
                found = isNearlyEqual(s, l, tol) && B + tol < t && t < h - tol;
                along = h - t;
                break;
            default: break;
            }
        }
        if (!found)
            continue;
        // Back to knot units on the stretched sides of a non-uniform face.
        if (hasCachedSideLengths() && (linkSide == 1 || linkSide == 2))
            along *= mSideLengths[linkSide] / mSideLengths[kOppositeSide[linkSide]];
        if (distance)
            *distance = along;
        restartAt(0);
        return true;
    }
    restartAt(0);
    return false;
}

} // namespace cx4
