#include "grips/FnGrip.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"

namespace cx4 {

namespace {

// SpokeLengths[k mod V].
int32_t lengthAt(const CompoundGrip& compound, int32_t k)
{
    // Wrapping lets callers pass spoke - 1 or sector + 1 directly; they rule out valence 0 first,
    // as there is nothing to wrap into.
    return compound.spokeLength(wrapIndex(k, compound.Valence));
}

} // namespace

ExGrip* FnGrip::getExtension() const
{
    // The pointer is looked up again only when the surface's change counter has moved. A null
    // result is cached in the same way.
    if (mSurface->changeCounter() != mStamp) {
        mStamp = mSurface->changeCounter();
        mExtension = findGripExtension(*mSurface);
    }
    return mExtension;
}

OddGripMap* FnGrip::oddGripMap() const
{
    ExGrip* grips = getExtension();
    return grips ? grips->oddGripMap() : nullptr;
}

int32_t FnGrip::getGripCount() const
{
    const ExGrip* grips = getExtension();
    return grips ? static_cast<int32_t>(grips->grips().size()) : 0;
}

bool FnGrip::isGripAlive(int32_t grip) const
{
    const ExGrip* grips = getExtension();
    return grips && grips->grips().isLive(static_cast<uint32_t>(grip));
}

FnGrip::GripPoint FnGrip::getGripPoint(int32_t grip) const
{
    const ExGrip* grips = getExtension();
    // The cast turns -1 into 4294967295, so a negative index fails the same bound test and yields
    // a default point. Whether the grip is live is not asked.
    if (!grips || static_cast<uint64_t>(static_cast<uint32_t>(grip)) >= grips->grips().size())
        return {};
    return grips->grips()[static_cast<uint32_t>(grip)];
}

int32_t FnGrip::getGripVert(int32_t grip) const
{
    const ExGrip* grips = getExtension();
    if (!grips)
        return -1;
    const OddGripMap* map = grips->oddGripMap();
    return map ? map->gripVert(grip) : grip;
}

int32_t FnGrip::getVertGrip(int32_t vert) const
{
    const ExGrip* grips = getExtension();
    if (!grips || vert == -1)
        return -1;
    const OddGripMap* map = grips->oddGripMap();
    return map ? map->vertPrimaryGrip(vert) : vert;
}

FnGrip::GripPoint FnGrip::getVertPoint(int32_t vert) const
{
    return getGripPoint(getVertGrip(vert));
}

bool FnGrip::isPrimaryGrip(int32_t grip) const
{
    const int32_t vert = getGripVert(grip);
    // A grip without a vertex is not primary, except -1 itself, which matches the -1 that
    // getVertGrip gives for no vertex.
    if (vert == -1)
        return grip == -1;
    const OddGripMap* map = oddGripMap();
    return grip == (map ? map->vertPrimaryGrip(vert) : vert);
}

const CompoundGrip& FnGrip::getCompoundGrip(int32_t vert) const
{
    const OddGripMap* map = oddGripMap();
    return map ? map->compoundGrip(vert) : emptyCompoundGrip();
}

int32_t FnGrip::getVertGripCount(int32_t vert) const
{
    // The compound grip does not hold the primary grip, so one is added; a vertex without a
    // compound grip has 1.
    return getCompoundGrip(vert).gripCount() + 1;
}

int32_t FnGrip::getSpokeSize(int32_t vert, int32_t spoke) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    return compound.Valence == 0 ? 1 : lengthAt(compound, spoke) + 1;
}

int32_t FnGrip::getSectorWidth(int32_t vert, int32_t sector) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return 1;
    // The width is the number of J columns. A sector whose spoke has grips but no far corner keeps
    // only the column on the spoke; otherwise a next spoke of length 2 gives 3 columns, J from 0
    // to 2.
    if (lengthAt(compound, sector) > 0 && compound.farCorner(wrapIndex(sector, compound.Valence)) == -1)
        return 1;
    return lengthAt(compound, sector + 1) + 1;
}

int32_t FnGrip::getSectorSpan(int32_t vert, int32_t spoke) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return 1;
    int32_t span = getSectorWidth(vert, spoke);
    // The sector before the spoke counts only when its width matches the spoke's size. Its side
    // then adds its own spoke's length without counting the shared column twice: a width of 3 and
    // a previous length of 1 give a span of 4.
    if (getSectorWidth(vert, spoke - 1) == getSpokeSize(vert, spoke))
        span += lengthAt(compound, spoke - 1);
    return span;
}

int32_t FnGrip::getSpanOffset(int32_t vert, const GripPos& pos, int32_t spoke, bool fromFar) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    const int32_t valence = compound.Valence;
    if (valence == 0)
        return 0;
    const int32_t s = wrapIndex(spoke, valence);
    const int32_t prev = wrapIndex(s - 1, valence);
    const int32_t next = wrapIndex(s + 1, valence);
    const int32_t beforePrev = wrapIndex(prev - 1, valence);
    int32_t t = 0;
    if (pos.I != 0 || pos.J != 0) {
        const int32_t sector = wrapIndex(pos.Sector, valence);
        // The order decides when a small valence makes sectors coincide: with valence 3,
        // beforePrev is also next and is read as next.
        if (sector == s)
            t = -pos.J;
        else if (sector == next)
            t = -pos.I;
        else if (sector == prev)
            t = pos.I;
        else if (sector == beforePrev)
            t = pos.J;
        else
            assertFailed("The grip position lies in no sector beside the spoke", __FILE__,
                         __LINE__, "cx4::FnGrip::getSpanOffset", "sector next to spoke");
    }
    // Counts from the next spoke's side. With width 3 and previous length 1, J = 2 in the spoke's
    // sector gives t = -2 and offset 0 here, but 3 from the other side; the two add up to the span
    // less one.
    if (fromFar)
        return t + getSectorWidth(vert, s) - 1;
    // When the previous sector does not match the spoke's size, its side has no columns to count
    // and the offset starts at the spoke itself.
    if (getSectorWidth(vert, prev) != getSpokeSize(vert, s))
        return -t;
    return compound.spokeLength(prev) - t;
}

bool FnGrip::isValidGripPos(int32_t vert, int32_t sector, int32_t i, int32_t j) const
{
    if (i < 0 || j < 0)
        return false;
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return i == 0 && j == 0;
    return sector >= 0 && sector < compound.Valence && i - 1 < compound.spokeLength(sector) &&
           j < lengthAt(compound, sector + 1) + 1;
}

GripPos FnGrip::getSpokeEnd(int32_t vert, int32_t spoke) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return {};
    // Only the length lookup wraps; the spoke goes into the position as given.
    return {spoke, lengthAt(compound, spoke), 0};
}

GripPos FnGrip::getSectorCorner(int32_t vert, int32_t sector) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return {sector, 0, 0};
    // With width 1 the corner is simply the end of the spoke; with length 2 and width 3 it is I =
    // 2, J = 2.
    return {sector, lengthAt(compound, sector), getSectorWidth(vert, sector) - 1};
}

GripPos FnGrip::getPrevSectorCorner(int32_t vert, int32_t sector) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return {};
    return getSectorCorner(vert, wrapIndex(sector - 1, compound.Valence));
}

GripPos FnGrip::getGripPos(int32_t grip) const
{
    const int32_t vert = getGripVert(grip);
    // The default position stands for the primary grip, but it is also what a failed search below
    // returns.
    if (grip == getVertGrip(vert))
        return {};
    const CompoundGrip& compound = getCompoundGrip(vert);
    for (int32_t s = 0; s < compound.Valence; ++s) {
        const int32_t length = compound.spokeLength(s);
        const int32_t columns = compound.columnCount(s);
        for (int32_t i = 1; i <= length; ++i) {
            for (int32_t j = 0; j < columns; ++j) {
                if (compound.getGrip(compound.entryIndex(s, i - 1, j)) == grip)
                    return {s, i, j};
            }
        }
    }
    return {};
}

int32_t FnGrip::getGripAt(int32_t vert, int32_t sector, int32_t i, int32_t j) const
{
    // Answered before the range check, so the primary grip is found under any sector number.
    if (i == 0 && j == 0)
        return getVertGrip(vert);
    if (!isValidGripPos(vert, sector, i, j))
        return -1;
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (i > 0)
        return compound.getGrip(compound.entryIndex(sector, i - 1, j));
    // (S, 0, J): J steps out on spoke S + 1, held by the next sector.
    const int32_t next = wrapIndex(sector + 1, compound.Valence);
    // For example, J = 2 reads row 1, column 0 of the next sector, the same grip as I = 2, J = 0
    // there.
    return compound.getGrip(compound.entryIndex(next, j - 1, 0));
}

int32_t FnGrip::getSpokeEndGrip(int32_t vert, int32_t spoke) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return getVertGrip(vert);
    const int32_t s = wrapIndex(spoke, compound.Valence);
    // On a spoke of length 0 this asks for I = 0, J = 0 and so returns the primary grip.
    return getGripAt(vert, s, compound.spokeLength(s), 0);
}

int32_t FnGrip::getSectorCornerGrip(int32_t vert, int32_t sector) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return getVertGrip(vert);
    return getGripAt(vert, getSectorCorner(vert, wrapIndex(sector, compound.Valence)));
}

int32_t FnGrip::getPrevSectorCornerGrip(int32_t vert, int32_t sector) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return getVertGrip(vert);
    return getSectorCornerGrip(vert, wrapIndex(sector - 1, compound.Valence));
}

int32_t FnGrip::getGripOffsetAlongEdge(int32_t grip, int32_t edge) const
{
    const int32_t vert = getGripVert(grip);
    if (!hasCompoundGrip(vert))
        return 0;
    const CorvexSurface& surface = asSurface(*mSurface);
    VertCompass compass(&surface, vert);
    compass.seekEdge(edge);
    if (compass.isDone())
        return 0; // reported by the compass: the edge does not leave the vertex
    const int32_t spoke = compass.getCompass();
    const int32_t ownLink = edgeOrNone(surface, edge).Link;
    // When the edge's own link names this vertex, the offset counts from the next spoke's side; at
    // the edge's other end it counts from the previous spoke's side.
    const bool first = linkOrNone(surface, ownLink).Vert == vert;
    return getSpanOffset(vert, getGripPos(grip), spoke, first);
}

int32_t FnGrip::getEdgeSector(int32_t grip, int32_t edge) const
{
    const int32_t vert = getGripVert(grip);
    const int32_t valence = getCompoundValence(vert);
    if (valence == 0)
        return 0;
    const CorvexSurface& surface = asSurface(*mSurface);
    VertCompass compass(&surface, vert);
    compass.seekEdge(edge);
    if (compass.isDone())
        return 0; // reported by the compass: the edge does not leave the vertex
    // The compass number serves as the sector number, since sector S begins at spoke S.
    return wrapIndex(compass.getCompass(), valence);
}

int32_t directionToCompass(int32_t direction)
{
    // Keeps the index within the four entries of the table.
    if (direction < 0 || direction > 3)
        return INVALID_DIRECTION;
    return kCompassOfDirection[direction];
}

int32_t cyclicAdd(int32_t a, int32_t n, int32_t b)
{
    if (n <= 0)
        return 0;
    // The sum is formed in 64 bits so that it cannot overflow. The remainder takes the sign of the
    // sum, so a negative one is lifted by n: 0 and -1 with n = 5 give -1, then 4.
    const int64_t sum = (int64_t{a} + b) % n;
    return static_cast<int32_t>(sum < 0 ? sum + n : sum);
}

} // namespace cx4
