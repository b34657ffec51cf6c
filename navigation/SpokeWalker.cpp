/*
 * Steps over the grips of a compound grip in a frame fixed to one spoke, using two nested
 * counters: p runs across the spoke, and when it wraps, q moves one row. The constructors,
 * initRange(), setRange() and moveTo() fix the ranges, start and directions; next() does the
 * stepping, and getPos() turns (p, q) into a GripPos for the grip lookup. A caller uses the
 * starting position first, then calls next() until isDone(). DirectedIndex, at the end, is
 * independent of the walker.
 */
#include "navigation/SpokeWalker.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <array>

namespace cx4 {

namespace {

const CompoundGrip& compoundAt(const CorvexSurface* surface, int32_t vert)
{
    return surface ? FnGrip(*surface).getCompoundGrip(vert) : emptyCompoundGrip();
}

// SpokeLengths[k mod V].
int32_t lengthAt(const CompoundGrip& compound, int32_t k)
{
    return compound.spokeLength(wrapIndex(k, compound.Valence));
}

// Whether sector s holds grips but none beyond its first spoke's row at its far corner.
bool sectorEndsEmpty(const CompoundGrip& compound, int32_t sector)
{
    const int32_t s = wrapIndex(sector, compound.Valence);
    return compound.spokeLength(s) > 0 && compound.farCorner(s) == -1;
}

// The sector change rule: a negative I passes into the next sector, then a negative J into
// the previous one.
GripPos withoutNegatives(GripPos pos, int32_t valence)
{
    // With valence 4, (0, -2, 1) becomes (1, 1, 2) and (0, 2, -1) becomes (3, 1, 2).
    if (pos.I < 0)
        pos = {wrapIndex(pos.Sector + 1, valence), pos.J, -pos.I};
    if (pos.J < 0)
        pos = {wrapIndex(pos.Sector - 1, valence), -pos.J, pos.I};
    return pos;
}

} // namespace

SpokeWalker::SpokeWalker(const CorvexSurface* surface, int32_t vert, int32_t spoke, bool falling)
    : mSurface(surface), mVert(vert), mSpoke(spoke)
{
    const CompoundGrip& compound = compoundAt(mSurface, mVert);
    // The row distance must be set before initRange(), which tests it against 0 and copies it into
    // the q range.
    mAlong = compound.Valence == 0 ? 0 : lengthAt(compound, spoke);
    initRange();
    mAcross = falling ? mAcrossMax : mAcrossMin;
    mAcrossFalling = falling;
}

SpokeWalker::SpokeWalker(const CorvexSurface* surface, int32_t vert, int32_t spoke, int32_t p,
                         int32_t q)
    : mSurface(surface), mVert(vert), mSpoke(spoke), mAcross(p), mAlong(q), mAcrossFalling(true)
{
    // p is taken as given, not clamped: isDone() looks only at q, so a start outside the p range
    // does not count as done.
    initRange();
}

SpokeWalker::SpokeWalker(const CorvexSurface* surface, int32_t vert, int32_t face)
    : mSurface(surface), mVert(vert), mSpoke(0)
{
    moveTo(face);
}

void SpokeWalker::clearRange()
{
    mAcrossMin = mAcrossMax = 0;
    mAlongMin = mAlongMax = 0;
}

void SpokeWalker::initRange()
{
    mAlongRising = false;
    const CompoundGrip& compound = compoundAt(mSurface, mVert);
    if (compound.Valence == 0) {
        clearRange();
        return;
    }
    const int32_t s = mSpoke;
    mAcrossMin = -lengthAt(compound, s + 1);
    // At q = 0 the row runs along spokes S + 1 and S - 1 themselves, so an empty sector does not
    // shorten it; only rows further out are cut back to spoke S.
    if (mAlong != 0 && sectorEndsEmpty(compound, s))
        mAcrossMin = 0;
    mAcrossMax = lengthAt(compound, s - 1);
    if (mAlong != 0 && sectorEndsEmpty(compound, s - 1))
        mAcrossMax = 0;
    mAlongMin = mAlongMax = mAlong;
}

void SpokeWalker::setRange(const GripPos& from, const GripPos& to)
{
    const CompoundGrip& compound = compoundAt(mSurface, mVert);
    const int32_t valence = compound.Valence;
    if (valence == 0) {
        mAcross = mAlong = 0;
        clearRange();
        mAlongRising = mAcrossFalling = false;
        return;
    }
    const GripPos a = withoutNegatives(from, valence);
    const GripPos b = withoutNegatives(to, valence);
    // A position has a second name as seen from the next spoke, and positions on either side of a
    // spoke meet only through it. With valence 4, (0, 1, 2) and (1, 2, 1) match as (1, 2, -1) and
    // (1, 2, 1), giving spoke 1, q = 2 and p falling from 1 to -1.
    const auto forms = [&](const GripPos& pos) {
        return std::array<GripPos, 2>{pos, GripPos{wrapIndex(pos.Sector + 1, valence), pos.J, -pos.I}};
    };
    GripPos first = a;
    GripPos last = a;
    bool found = false;
    for (const GripPos& fa : forms(a)) {
        for (const GripPos& fb : forms(b)) {
            if (!found && fa.Sector == fb.Sector && fa.I >= 0 && fb.I >= 0) {
                first = fa;
                last = fb;
                found = true;
            }
        }
    }
    // first and last both still equal a here, so after the report the range is that one position.
    if (!found)
        assertFailed("The two grip positions span no rectangle of one sector", __FILE__, __LINE__,
                     "cx4::SpokeWalker::setRange", "sectors match");

    mSpoke = first.Sector;
    mAcross = -first.J;
    mAlong = first.I;
    mAcrossMin = std::min(-first.J, -last.J);
    mAcrossMax = std::max(-first.J, -last.J);
    mAlongMin = std::min(first.I, last.I);
    mAlongMax = std::max(first.I, last.I);
    mAlongRising = first.I < last.I;
    mAcrossFalling = first.J < last.J;
}

void SpokeWalker::moveTo(int32_t face)
{
    const CompoundGrip& compound = compoundAt(mSurface, mVert);
    const int32_t valence = compound.Valence;
    if (valence == 0) {
        setRange({}, {});
        return;
    }
    VertCompass compass(mSurface, mVert);
    compass.seekFace(face);
    if (compass.isDone()) {
        // Reported by the compass; an empty walk.
        setRange({}, {});
        mAlongMax = -1;
        return;
    }
    const int32_t c = compass.getCompass();
    if (compass.getValenceOffset() == 1) {
        // The face covers two compass slots: its block spans the spoke inside it.
        const int32_t size = compass.getCompassSize();
        // u is the spoke inside the face, e and w those at its sides. With c = 0, size and valence
        // 4, and lengths 2, 3, 1 of spokes 0, 1, 2, the corners (1, 0, 1) and (0, 2, 3) give p
        // from -1 up to 2 and q from 0 up to 3 about spoke 1.
        const int32_t u = wrapIndex(c + 1, size);
        const int32_t w = wrapIndex(u + 1, size);
        const int32_t e = wrapIndex(u - 1, valence);
        // A width of 0 leaves just the row q = 0, along the two side spokes.
        const int32_t width = sectorEndsEmpty(compound, e) ? 0 : lengthAt(compound, e + 1);
        setRange({u, 0, lengthAt(compound, w)}, {e, compound.spokeLength(e), width});
    } else {
        setRange({c, 0, 0}, FnGrip(*mSurface).getSectorCorner(mVert, c));
    }
}

void SpokeWalker::next()
{
    // The position moves before it is looked at, so an empty starting position is the caller's to
    // notice. Later empty ones are skipped, and the loop ends because q moves one way until it
    // leaves its range.
    while (true) {
        if (mAcrossFalling) {
            if (--mAcross < mAcrossMin) {
                mAcross = mAcrossMax;
                mAlong += mAlongRising ? 1 : -1;
            }
        } else if (++mAcross > mAcrossMax) {
            mAcross = mAcrossMin;
            mAlong += mAlongRising ? 1 : -1;
        }
        if (isDone() || getGrip() != -1)
            return;
    }
}

GripPos SpokeWalker::getPos() const
{
    const int32_t valence = compoundAt(mSurface, mVert).Valence;
    if (valence == 0)
        return {};
    // About spoke 1 with valence 4, (p, q) = (2, 3) is (0, 2, 3) and (-1, 0) is (1, 0, 1).
    if (mAcross <= 0)
        return {wrapIndex(mSpoke, valence), mAlong, -mAcross};
    return {wrapIndex(mSpoke - 1, valence), mAcross, mAlong};
}

int32_t SpokeWalker::getGrip() const
{
    if (!mSurface)
        return -1;
    return FnGrip(*mSurface).getGripAt(mVert, getPos());
}

Comb SpokeWalker::getComb() const
{
    // The combination only reads the surface's grips.
    return Comb(const_cast<CorvexSurface*>(mSurface), getGrip(), 1.0);
}

Point<3, double, 1> SpokeWalker::getGripPoint() const
{
    if (!mSurface)
        return {};
    return FnGrip(*mSurface).getGripPoint(getGrip());
}

DirectedIndex& DirectedIndex::advance(int32_t n)
{
    switch (direction) {
    case NORTH: y += n; break;
    case EAST: x += n; break;
    case SOUTH: y -= n; break;
    case WEST: x -= n; break;
    default: break;
    }
    return *this;
}

DirectedIndex& DirectedIndex::turn(int32_t code)
{
    // The sum relies on headings numbered clockwise from 0: WEST with code 1 is (3 + 1) % 4 = 0,
    // NORTH.
    if (code >= 1 && code <= 3 && direction >= 0 && direction <= 3)
        direction = (direction + code) % 4;
    return *this;
}

} // namespace cx4
