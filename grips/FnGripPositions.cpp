/*
 * Works out where an oriented vertex with a four-spoke compound grip sits, as a weighted
 * combination of grips, and measures the spokes and sectors round a vertex. getVertPosition
 * evaluates getVertComb for such a vertex and takes getVertPoint otherwise. getVertComb settles on
 * the primary grip, on the mean of two grips along the boundary, or on interiorVertComb for a
 * vertex off the boundary. The edge queries turn an edge into a compass slot at each end, then
 * read spans or spoke lengths there. The surface is read, not changed.
 */
#include "grips/FnGrip.h"

#include "foundation/Enums.h"
#include "navigation/MeshAccess.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <set>

namespace cx4 {

namespace {

bool isOdd(int32_t n) { return n % 2 != 0; }

} // namespace

// Only an oriented vertex with a four-spoke compound grip has a position of its own.
bool FnGrip::isFourSpokeVertex(int32_t vert) const
{
    if (getCompoundValence(vert) != 4)
        return false;
    const VertData& data = vertOrNone(asSurface(*mSurface), vert);
    return data.OrientDirection != INVALID_DIRECTION && data.OrientLink != -1;
}

Comb FnGrip::getVertComb(int32_t vert) const
{
    const Comb primary(mSurface, getVertGrip(vert), 1.0);
    if (!isFourSpokeVertex(vert))
        return primary;
    const CorvexSurface& surface = asSurface(*mSurface);
    VertCompass compass(&surface, vert);
    // Face -1 is the outside of the surface, so this branch is for boundary vertices. Valence
    // offsets 0 and 2 on the outside link settle for the primary grip; the rest go on to the tests
    // below.
    if (compass.containsFace(-1)) {
        compass.seekFace(-1);
        const int32_t offset = compass.getValenceOffset();
        if (offset == 0 || offset == 2)
            return primary;
    }
    // A grid with a middle grip: the primary grip is that grip.
    if (isOdd(getSectorSpan(vert, 0)) && isOdd(getSectorSpan(vert, 1)))
        return primary;
    if (!compass.findBoundary())
        return interiorVertComb(vert);

    // At the boundary: the middle of the row of grips along it.
    compass.seekFace(-1);
    // The spoke one slot after the outside sector. The index wraps over the four spokes, so slot 3
    // leads to spoke 0.
    const int32_t spoke = wrapIndex(compass.getCompass() + 1, getCompoundValence(vert));
    const int32_t span = getSectorSpan(vert, spoke);
    if (isOdd(span))
        return primary;
    SpokeWalker walker(&surface, vert, spoke, true);
    // An even row has two middle grips, and span / 2 - 1 steps reach the first of them. A span of
    // 4 takes one step and averages the second and third grips; a span of 2 takes none and
    // averages the first and second.
    for (int32_t k = 0; k < span / 2 - 1; ++k)
        walker.next();
    Comb middle = walker.getComb();
    walker.next();
    middle += walker.getComb();
    // Two unit weights were added, so halving brings the total weight back to one.
    return middle / 2.0;
}

// The mean of the central grips of the blocks across spokes 0-1 and 2-3, each grip once.
Comb FnGrip::interiorVertComb(int32_t vert) const
{
    const CorvexSurface& surface = asSurface(*mSurface);
    std::set<int32_t> central;
    // Positions past the end of a walk and slots without a grip (-1) are skipped, so they do not
    // count in the mean.
    const auto take = [&](const SpokeWalker& walker) {
        if (!walker.isDone() && walker.getGrip() != -1)
            central.insert(walker.getGrip());
    };
    for (const int32_t spoke : {0, 2}) {
        const int32_t across = getSectorSpan(vert, spoke);
        const int32_t along = getSectorSpan(vert, spoke + 1);
        const SpokeWalker start(&surface, vert, spoke, true);
        // Finds the middle row, and the loop adds the row below it when the count is even. If
        // start.along() is 3, an along of 3 visits row 2 alone, while an along of 4 visits rows 2
        // and 1. Rows below 0 are not visited.
        const int32_t middleRow = start.along() - (along - 1) / 2;
        for (int32_t row = middleRow; row >= std::max(0, middleRow - (isOdd(along) ? 0 : 1));
             --row) {
            SpokeWalker walker(&surface, vert, spoke, start.across(), row);
            // The same rule across the row: 5 grips take two steps to the single middle one, 4
            // grips take one step and then the following grip is taken too.
            for (int32_t k = 0; k < (across - 1) / 2; ++k)
                walker.next();
            take(walker);
            if (!isOdd(across)) {
                walker.next();
                take(walker);
            }
        }
    }
    // With no central grip found the primary grip stands in, which also keeps the division below
    // away from zero.
    if (central.empty())
        return Comb(mSurface, getVertGrip(vert), 1.0);
    Comb sum(mSurface);
    for (const int32_t grip : central)
        sum += Comb(mSurface, grip, 1.0);
    return sum / static_cast<double>(central.size());
}

FnGrip::GripPoint FnGrip::getVertPosition(int32_t vert) const
{
    if (isFourSpokeVertex(vert))
        return getVertComb(vert).evaluate();
    return getVertPoint(vert);
}

int32_t FnGrip::edgeSpokeAt(int32_t edge, int32_t vert, bool wide) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    if (compound.Valence == 0)
        return 1;
    const CorvexSurface& surface = asSurface(*mSurface);
    VertCompass compass(&surface, vert);
    compass.seekEdge(edge);
    if (compass.isDone())
        return 1; // reported by the compass: the edge does not leave the vertex
    const int32_t spoke = compass.getCompass();
    if (!wide)
        return getSectorSpan(vert, spoke);

    const auto length = [&](int32_t k) { return compound.spokeLength(wrapIndex(k, compound.Valence)); };
    // The wide count is the two neighbouring spokes plus one: lengths 2 and 1 give 4. The lambda
    // wraps the slots, so spoke 0 has the last spoke as a neighbour.
    int32_t count = length(spoke - 1) + length(spoke + 1) + 1;
    // An explicit end condition of 0.0 adds one when the spoke on the chosen side is empty.
    // Lengths 0 and 2 then give 4 instead of 3, but only if the empty spoke is the one picked.
    if (surface.hasEndCondition(edge) && surface.endCondition(edge) == 0.0) {
        const bool faceless = linkOrNone(surface, compass.getLinkIndex()).Face == -1;
        const int32_t size = compass.getCompassSize();
        const int32_t beside = wrapIndex(faceless ? spoke + 1 : spoke - 1, size);
        if (length(beside) == 0)
            ++count;
    }
    return count;
}

// The second end comes before the first in the parameter list. The first end is the vertex of the
// edge's own link, the second the vertex of the link after it.
void FnGrip::getEdgeSpoke(int32_t edge, int32_t& countAtSecondEnd, int32_t& countAtFirstEnd,
                          bool wide) const
{
    const CorvexSurface& surface = asSurface(*mSurface);
    const LinkData& own = linkOrNone(surface, edgeOrNone(surface, edge).Link);
    countAtFirstEnd = edgeSpokeAt(edge, own.Vert, wide);
    countAtSecondEnd = edgeSpokeAt(edge, linkOrNone(surface, own.Next).Vert, wide);
}

int32_t FnGrip::getEdgeSpokeMax(int32_t edge, bool wide) const
{
    int32_t second = 0;
    int32_t first = 0;
    getEdgeSpoke(edge, second, first, wide);
    return std::max(first, second);
}

int32_t FnGrip::getEdgeSpokeMin(int32_t edge, bool wide) const
{
    int32_t second = 0;
    int32_t first = 0;
    getEdgeSpoke(edge, second, first, wide);
    return std::min(first, second);
}

bool FnGrip::hasInteriorCompoundGrips(int32_t vert) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    const int32_t valence = compound.Valence;
    if (valence == 0)
        return false;
    const auto length = [&](int32_t k) { return compound.spokeLength(wrapIndex(k, valence)); };
    // A sector has interior grips once both spokes that bound it have length. The wrap pairs the
    // last spoke with spoke 0.
    for (int32_t s = 0; s < valence; ++s) {
        if (length(s) > 0 && length(s + 1) > 0)
            return true;
    }
    // A spoke that runs into a face at a T-junction. Only a vertex with a regular orientation
    // has a compass to walk.
    const CorvexSurface& surface = asSurface(*mSurface);
    const VertData& data = vertOrNone(surface, vert);
    if (data.OrientDirection < NORTH || data.OrientDirection > WEST ||
        !isLiveLink(surface, data.OrientLink))
        return false;
    VertCompass compass(&surface, vert);
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        // With a valence offset of 1 the link also covers the slot after its own, where no edge
        // leaves; grips on that spoke lie inside the face.
        if (compass.getValenceOffset() == 1 && length(compass.getCompass() + 1) > 0)
            return true;
    }
    return false;
}

bool FnGrip::hasWideSector(int32_t vert) const
{
    const CompoundGrip& compound = getCompoundGrip(vert);
    // Rows times columns must exceed one: a single grip (1 * 1) is not wide, two rows of one
    // column are. An empty spoke gives 0, and without a compound grip the loop does not run.
    for (int32_t s = 0; s < compound.Valence; ++s)
        if (compound.spokeLength(s) * getSectorWidth(vert, s) > 1)
            return true;
    return false;
}

} // namespace cx4
