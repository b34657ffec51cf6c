/*
 * Keeps a position in step with the link cursor inherited from IFace, so that a walk round a face
 * yields parameters, side lengths and boxes. The constructor fills mSideLengths where a face needs
 * them; after that stepForward and stepBack add or take off one knot interval per link, while
 * jumpCursor loads a stored sum from mIndex. Queries share that one cursor and some leave it on
 * another link, so those bound to the iteration position call syncCursor first.
 */
#include "navigation/IFacePos.h"

#include "foundation/Enums.h"
#include "navigation/FaceLinkIndex.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace cx4 {

namespace {

// Unit steps of the four sides of a face's index space.
constexpr double kSideDx[4] = {1.0, 0.0, -1.0, 0.0};
constexpr double kSideDy[4] = {0.0, 1.0, 0.0, -1.0};
constexpr int32_t kOppositeSide[4] = {2, 3, 0, 1};

// Kahan's running sum of one value, as CompensatedParam keeps it for each coordinate.
double compensatedAdd(CompensatedParam& sum, double value)
{
    sum += Point<3, double, 0>{value, 0.0, 0.0};
    return sum.s;
}

} // namespace

IFacePos::IFacePos(const CorvexSurface* surface, int32_t face, int32_t startSide)
    : IFace(surface, face, startSide)
{
    // The position has to be the origin before initSideLengths, because its walk adds to mPos
    // through stepForward.
    resetPosition(0.0);
    initSideLengths();
}

bool IFacePos::isNonUniform() const { return (faceOrNone(mSurface, mFace).Flags & kFaceNunurbs) != 0; }

// A scaled face is four-sided, so the first two conditions exclude each other: the sum exceeds 1
// just when a reflex corner meets one of them. A uniform four-sided face with a reflex corner
// scores 1 and stays mapped.
bool IFacePos::isUnmapped() const
{
    return int{!isFourSided()} + int{isScaled()} + int{mHasReflexCorner} > 1;
}

double IFacePos::tolerance() const { return mSurface ? mSurface->tolerance() : 0.0; }

void IFacePos::resetPosition(double x)
{
    mPos = CompensatedParam{};
    mPos.s = x;
    mPos.u = 1.0;
}

double IFacePos::scaledInterval(int32_t side) const
{
    double k = linkKnotInterval(mSurface, mLink);
    if (hasCachedSideLengths() && (side == 1 || side == 2)) {
        // A side of length 0 holds only zero intervals: nothing to stretch.
        const double own = mSideLengths[side];
        // Side 1 is stretched to side 3 and side 2 to side 0, so that opposite steps cancel and a
        // lap closes at the origin. With side 0 of length 4 and side 2 of length 2, an interval of
        // 1 on side 2 steps 1 * (4 / 2) = 2.
        k = own == 0.0 ? 0.0 : k * (mSideLengths[kOppositeSide[side]] / own);
    }
    return k;
}

void IFacePos::jumpCursor(int32_t linkPos)
{
    IFace::jumpCursor(linkPos);
    mPos = mIndex->starts[static_cast<size_t>(indexPos(linkPos))];
}

void IFacePos::stepForward()
{
    if (mLinkCount == 0)
        return;
    if (isFourSided()) {
        // The interval belongs to the link being left, so it is added before the base class moves
        // mLink and mSide on.
        const double k = scaledInterval(mSide);
        mPos += Point<3, double, 0>{kSideDx[mSide] * k, kSideDy[mSide] * k, 0.0};
        IFace::stepForward();
        return;
    }
    const double k = linkKnotInterval(mSurface, mLink);
    IFace::stepForward();
    if (cursorAtOrigin())
        resetPosition(0.0);
    else
        mPos += Point<3, double, 0>{k, 0.0, 0.0};
}

void IFacePos::stepBack()
{
    if (mLinkCount == 0)
        return;
    // stepForward restarts x at 0 on the origin, and this undoes it: with 5 sides of length 2, x
    // turns from 0 into 10, and a last link of interval 1 then starts at 9.
    if (!isFourSided() && cursorAtOrigin())
        resetPosition(mSideCount * mSideLengths[0]);
    IFace::stepBack();
    if (isFourSided()) {
        const double k = scaledInterval(mSide);
        mPos += Point<3, double, 0>{-kSideDx[mSide] * k, -kSideDy[mSide] * k, 0.0};
    } else {
        mPos += Point<3, double, 0>{-linkKnotInterval(mSurface, mLink), 0.0, 0.0};
    }
}

void IFacePos::initSideLengths()
{
    std::fill(std::begin(mSideLengths), std::end(mSideLengths), -1.0);
    if (isFourSided()) {
        if (!isNonUniform())
            return;
        // The slots stay -1.0 while summing, so the steps are not scaled yet.
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        int32_t steps = 0;
        for (int32_t i = 0; i < 4; ++i) {
            CompensatedParam sum;
            while (mSide == i && steps++ < mLinkCount) {
                compensatedAdd(sum, linkKnotInterval(mSurface, mLink));
                stepForward();
            }
            sums[i] = sum.s;
        }
        std::copy(std::begin(sums), std::end(sums), std::begin(mSideLengths));
        // The unscaled lap need not end where it began: sides of 4, 3, 2 and 3 leave x at 4 - 2 =
        // 2. That remainder would shift each later position.
        resetPosition(0.0);
        return;
    }
    // Every other face gets the length of side 0, also where it is unmapped: later work
    // divides by it. Slot 3 accumulates the overflow of carried iso-segments.
    CompensatedParam sum;
    for (int32_t steps = 0; mSide == 0 && steps < mLinkCount; ++steps) {
        compensatedAdd(sum, linkKnotInterval(mSurface, mLink));
        stepForward();
    }
    mSideLengths[0] = sum.s;
    mSideLengths[3] = 0.0;
}

Point<2, double, 1> IFacePos::getPosAt(int32_t offset)
{
    syncCursor(offset);
    if (isUnmapped())
        return Point<2, double, 1>::kZero;
    return cursorPosition();
}

Point<2, double, 1> IFacePos::affineCursorPosition() const
{
    if (isUnmapped())
        return Point<2, double, 1>::kZero;
    Point<2, double, 1> p = cursorPosition();
    if (p.w != 0.0 && p.w != 1.0) {
        p.x /= p.w;
        p.y /= p.w;
    }
    return p;
}

double IFacePos::getSideLength(int32_t offset)
{
    if (isUnmapped() || mHasReflexCorner) {
        // Every run of the side counts.
        const int32_t target = wrapIndex(mSide + offset, mSideCount);
        CompensatedParam sum;
        // A reflex corner can split a side into separate runs, so the whole boundary is tested.
        // Stepping back mLinkCount times returns the cursor to the link it came from.
        for (int32_t steps = 0; steps < mLinkCount; ++steps) {
            if (mSide == target)
                compensatedAdd(sum, linkKnotInterval(mSurface, mLink));
            stepBack();
        }
        return sum.s;
    }
    if (!isFourSided())
        return mSideLengths[0];
    if (hasCachedSideLengths())
        return mSideLengths[wrapIndex(mSide + offset, 4)];
    moveToSide(offset);
    const int32_t side = mSide;
    if (mIndex) {
        // Where the sum below leaves the cursor: on the first link of the next side.
        jumpCursor(wrapIndex(mIndex->sideStart[(side + 1) & 3] - mStartPos, mLinkCount));
        return mIndex->sideLengths[side];
    }
    double sum = 0.0;
    for (int32_t steps = 0; steps < mLinkCount; ++steps) {
        sum += linkKnotInterval(mSurface, mLink);
        stepForward();
        if (mSide != side)
            break;
    }
    return sum;
}

ParamBox IFacePos::getParamBox()
{
    if (isUnmapped())
        return ParamBox();
    if (!isFourSided())
        return ParamBox(ST_PARAMETER, 0.0, mSideCount * mSideLengths[0], 0.0, mSideLengths[0]);
    if (mHasReflexCorner) {
        // The origin is itself a link start, so beginning with a zero box adds no foreign point.
        // The starts alone suffice because links run parallel to the axes.
        ParamBox box(ST_PARAMETER, 0.0, 0.0, 0.0, 0.0);
        for (int32_t steps = 0; steps < mLinkCount; ++steps) {
            const Point<2, double, 1> p = affineCursorPosition();
            box.sMin = std::min(box.sMin, p.x);
            box.sMax = std::max(box.sMax, p.x);
            box.tMin = std::min(box.tMin, p.y);
            box.tMax = std::max(box.tMax, p.y);
            stepForward();
        }
        return box;
    }
    if (hasCachedSideLengths())
        return ParamBox(ST_PARAMETER, 0.0, mSideLengths[0], 0.0, mSideLengths[3]);
    // The far corner: the first link of side 2.
    if (mIndex) {
        jumpCursor(wrapIndex(mIndex->sideStart[2] - mStartPos, mLinkCount));
    } else if (mSide < 2) {
        for (int32_t steps = 0; mSide != 2 && steps < mLinkCount; ++steps)
            stepForward();
    } else {
        // Coming backwards, side 2 is entered at its last link, so reaching the side is not
        // enough; the link kind decides where to stop.
        for (int32_t steps = 0; !(mSide == 2 && linkKindAtCursor() == 0) && steps < mLinkCount;
             ++steps)
            stepBack();
    }
    const Point<2, double, 1> far = affineCursorPosition();
    return ParamBox(ST_PARAMETER, 0.0, far.x, 0.0, far.y);
}

// Each call uses up one link, so mLinkCount calls trace the boundary once; containsBox and
// liesOnBoundary rely on that.
ParamBox IFacePos::linkBoxFromCursor(bool sorted)
{
    const Point<2, double, 1> p0 = affineCursorPosition();
    stepForward();
    Point<2, double, 1> p1 = affineCursorPosition();
    // The link that ends at the origin of an n-gon ends at the far end of its boundary.
    if (!isFourSided() && p0.x > p1.x)
        p1.x = mSideCount * mSideLengths[0];
    // Sides 2 and 3 run towards smaller coordinates. Sorting hides that, while the unsorted box
    // keeps the direction, which getEdgeFrameOnFace needs.
    if (sorted)
        return ParamBox(ST_PARAMETER, std::min(p0.x, p1.x), std::max(p0.x, p1.x),
                        std::min(p0.y, p1.y), std::max(p0.y, p1.y));
    return ParamBox(ST_PARAMETER, p0.x, p1.x, p0.y, p1.y);
}

ParamBox IFacePos::getSegmentBox(bool sorted)
{
    if (isUnmapped())
        return ParamBox();
    syncCursor(0);
    return linkBoxFromCursor(sorted);
}

Point<2, double, 1> IFacePos::getPointAlongLink(double t)
{
    syncCursor(0);
    if (isUnmapped())
        return Point<2, double, 1>::kZero;
    const double k = linkKnotInterval(mSurface, mLink);
    if (hasCachedSideLengths()) {
        const Point<2, double, 1> p0 = cursorPosition();
        stepForward();
        const Point<2, double, 1> p1 = cursorPosition();
        // A link without length has only its start.
        if (k == 0.0)
            return p0;
        // t counts in unscaled knot units while both ends are scaled, hence the interpolation: an
        // interval of 1 drawn from (4, 3) to (2, 3) puts t = 0.5 at x = 3.
        return {(p0.x * (k - t) + p1.x * t) / k, (p0.y * (k - t) + p1.y * t) / k,
                (p0.w * (k - t) + p1.w * t) / k};
    }
    const double dx = isFourSided() ? kSideDx[mSide] * t : t;
    const double dy = isFourSided() ? kSideDy[mSide] * t : 0.0;
    // Subtracting the error terms applies the correction that the compensated sum still holds
    // back.
    return {mPos.s - mPos.errS + dx, mPos.t - mPos.errT + dy, mPos.u - mPos.errU};
}

Point<2, double, 1> IFacePos::getEdgePointPos(int32_t vert, double t)
{
    syncCursor(0);
    if (linkOrNone(mSurface, mLink).Vert == vert)
        return getPointAlongLink(t);
    return getPointAlongLink(linkKnotInterval(mSurface, mLink) - t);
}

int32_t IFacePos::getSideAtCoordinate(double x) const
{
    // The tolerance moves a point just short of a corner onto the next side. With 5 sides of
    // length 2 and no tolerance, x = 5 lies on side 2, and x = 10 gives 5, capped to side 4. A
    // side of length 0 can make the quotient NaN, which would pass both range checks and reach the
    // cast.
    const double q = (x + tolerance()) / mSideLengths[0];
    const int32_t last = mSideCount - 1;
    if (std::isnan(q))
        return 0;
    if (q >= last)
        return last;
    if (q <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(std::trunc(q));
}

bool hasUnevenSides(const CorvexSurface& surface, int32_t face, bool junctions)
{
    const IFacePos box(&surface, face);
    // Without junctions the face must have exactly four links. The cache test keeps out uniform
    // faces and n-gons, whose slots do not hold four side lengths.
    if (!(junctions ? box.isFourSided() : box.getLinkCount() == 4) || !box.hasCachedSideLengths())
        return false;
    const double tol = surface.tolerance();
    return std::fabs(box.sideLength(0) - box.sideLength(2)) > tol || std::fabs(box.sideLength(1) - box.sideLength(3)) > tol;
}

bool vertTouchesUnevenFace(const CorvexSurface& surface, int32_t vert)
{
    // Faces with split sides do not count here, since junctions keeps its default of false; places
    // round the vertex with face -1 are skipped.
    VertCompass round(&surface, vert);
    for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round)
        if (round.getFaceIndex() != -1 && hasUnevenSides(surface, round.getFaceIndex()))
            return true;
    return false;
}

} // namespace cx4
