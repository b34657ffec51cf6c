/*
 * Answers geometric questions about a segment, which is a range mLo to mHi either along an edge or
 * on a line of constant S or T inside a face. The kind decides how mElement is read, as an edge
 * index or a face index, so the methods branch on it before looking anything up. Comparisons allow
 * the surface's tolerance, and ranges may run backwards where both ends are tested or sorted
 * first.
 */
#include "patches/IsoSegment.h"

#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

bool within(double x, double y, double tol) { return x == y || (y - tol <= x && x <= y + tol); }

// Sides of a face as its corners count them: a reflex corner takes one back.
int32_t countSides(IFace& face)
{
    // Kinds other than 0 and 2 leave the count alone: five links of kind 0 and one of kind 2 make
    // 4 sides.
    int32_t sides = 0;
    for (int32_t n = 0; n < face.getLinkCount(); ++n) {
        const int32_t kind = face.getLinkKind(n);
        if (kind == 0)
            ++sides;
        else if (kind == 2)
            --sides;
    }
    return sides;
}

} // namespace

bool IsoSegment::touchesVertex(int32_t vert) const
{
    if (vert < 0 || !isOnEdge() || mSurface == nullptr || !isLiveEdge(*mSurface, mElement))
        return false;
    const CorvexSurface& s = *mSurface;
    const double tol = s.tolerance();
    const EdgeData& edge = s.edges()[static_cast<uint32_t>(mElement)];
    const LinkData& first = linkOrNone(s, edge.Link);
    // Positions on the edge run from 0 at its link's vertex to the knot interval at the next
    // link's. A miss here falls through to the far end, since a closed edge can have the same
    // vertex at both.
    if (first.Vert == vert && (mLo <= tol || mHi <= tol))
        return true;
    const double k = edge.KnotInterval;
    return linkOrNone(s, first.Next).Vert == vert && (mLo >= k - tol || mHi >= k - tol);
}

bool IsoSegment::overlapsBox(const ParamBox& box) const
{
    const double tol = mSurface ? mSurface->tolerance() : 0.0;
    const double lo = std::min(mLo, mHi);
    const double hi = std::max(mLo, mHi);
    if (mKind == kOnEdge && mElement != -1) {
        if (!within(box.tMin, 0.0, tol) && !within(box.tMax, 0.0, tol))
            return false;
        return std::max(mLo, box.sMin) < std::min(mHi, box.sMax) - tol;
    }
    if (mKind == kConstantS) {
        if (!within(mValue, box.sMin, tol) && !within(mValue, box.sMax, tol))
            return false;
        // The shared stretch must be longer than the tolerance, so meeting end to end is no
        // overlap: 0 to 2 against a box from 2 to 3 fails.
        return std::min(hi, box.tMax) - tol > std::max(lo, box.tMin);
    }
    if (!within(mValue, box.tMin, tol) && !within(mValue, box.tMax, tol))
        return false;
    return std::min(hi, box.sMax) - tol > std::max(lo, box.sMin);
}

bool IsoSegment::isOutsideFace() const
{
    if (mSurface == nullptr || mKind == kOnEdge || mElement == -1)
        return false;
    // A missing face is reported for itself by the boundary check.
    if (!isLiveFace(*mSurface, mElement))
        return false;
    // No range with a NaN lies in a face.
    if (std::isnan(mLo) || std::isnan(mHi) || std::isnan(mValue))
        return true;

    const double tol = mSurface->tolerance();
    IFacePos face(mSurface, mElement, 0);
    const int32_t n = countSides(face);
    const bool constantS = mKind == kConstantS;
    const double aS = constantS ? mValue : mLo;
    const double aT = constantS ? mLo : mValue;
    const double bS = constantS ? mValue : mHi;
    const double bT = constantS ? mHi : mValue;

    if (n == 4) {
        ParamBox box(ST_PARAMETER, std::min(aS, bS), std::max(aS, bS), std::min(aT, bT),
                     std::max(aT, bT));
        return !face.containsBox(box);
    }

    // Without four sides, S runs on from sector to sector, each as long as side 0: with length 2,
    // s = 5 lies in sector 2 at local s = 1.
    const double e = face.getSideLength(0);
    if (mValue < -tol || mLo < -tol || mHi < -tol)
        return true;
    // The sector of a point, worked out in double and clamped before it becomes an integer: a
    // side of length 0 or a huge coordinate must not reach an out-of-range conversion.
    const auto sector = [&](double s) -> int32_t {
        if (!(e > 0.0))
            return 0;
        const double q = std::trunc((s + tol) / e);
        const double last = std::max(n - 1, 0);
        if (!(q > 0.0))
            return 0;
        return static_cast<int32_t>(std::min(q, last));
    };
    // The lower sector serves both ends, so a segment ending on a sector's border stays in it,
    // while one running past the border is outside.
    const int32_t k = std::min(sector(aS), sector(bS));
    const auto outside = [&](double s, double t) {
        const double sP = s - k * e;
        // Past the middle in both directions a point belongs to no corner of the sector.
        return sP > e + tol || t > e + tol || (sP > e / 2 + tol && t > e / 2 + tol);
    };
    return outside(aS, aT) || outside(bS, bT);
}

FaceHandle IsoSegment::getFaceHandle() const
{
    // On an edge mElement is an edge index and would name an unrelated face.
    if (mKind == kOnEdge || mElement == -1)
        return {-1, nullptr};
    return {mElement, mSurface};
}

} // namespace cx4
