/*
 * Lengthens and shortens the spokes of a vertex's compound grip, with the edits going through the
 * given TopologyManip. resizeSpoke does the index work: it lays out a new compound grip, carries
 * over the grips that still fit, deletes the others and creates the missing ones on top of their
 * nearest neighbour. reshapeSpoke grows a spoke row by row and has GripCombBuilder place each new
 * row. reshapeSpokeSymmetric brings the spoke and its symmetric images to one target length, and
 * resetSpokesBesideEdge uses it to set the spokes next to an edge to length 1.
 */
#include "grips/FnGrip.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/GripCombBuilder.h"
#include "grips/GripServices.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cx4 {

namespace {

// Model text drops a compound grip with a longer spoke, so none is made here.
constexpr int64_t kSpokeLengthLimit = 800;
// The blending-function extension: its functions round a reshaped vertex are rebuilt.
constexpr int32_t kBFunExtensionId = 100000;

// Spoke s of the compound grip; 0 without one.
int32_t spokeLengthOf(const CompoundGrip& compound, int32_t spoke)
{
    if (compound.Valence == 0)
        return 0;
    // Adding 0 serves only to wrap the index: spoke -1 of a four-spoke grip reads spoke 3.
    return compound.spokeLength(cyclicAdd(spoke, compound.Valence, 0));
}

// Whether slot c lies on the compass's current link or inside the span it covers.
bool linkCovers(VertCompass& compass, int32_t c, int32_t size)
{
    // The offset counts the slots a link covers beyond its own. At slot 2 of 4, offset 0 covers
    // slot 2, offset 1 covers 2 and 3, and offset 2 covers 2, 3 and 0.
    const int32_t index = compass.getCompass();
    const int32_t offset = compass.getValenceOffset();
    return index == c || (offset >= 1 && c == cyclicAdd(index, size, 1)) ||
           (offset >= 2 && c == cyclicAdd(index, size, 2));
}

} // namespace

// A negative delta shortens the spoke. sectorFaceless speaks for the sector that starts at the
// spoke, prevSectorFaceless for the one before it; in such a sector no new grips are made off the
// spokes. A created grip only copies the position of an existing one, so a caller that wants a
// smooth layout has to place it afterwards.
void FnGrip::resizeSpoke(TopologyManip& manip, int32_t vert, int32_t valence, int32_t spoke,
                         int32_t delta, bool sectorFaceless, bool prevSectorFaceless)
{
    if (delta == 0 || valence <= 0)
        return;
    // A copy, so that the old shape stays readable while the new one is built and set.
    const CompoundGrip old = getCompoundGrip(vert);
    const bool hadCompound = old.Valence != 0;
    if (hadCompound && old.Valence != valence) {
        assertFailed("The compound grip does not match the vertex's valence", __FILE__, __LINE__,
                     "cx4::FnGrip::resizeSpoke", "compound.Valence == valence");
        return;
    }
    spoke = cyclicAdd(spoke, valence, 0);

    std::vector<int32_t> lengths(static_cast<size_t>(valence), 0);
    // Widths are taken before any edit, since they bound the columns in which old grips can be
    // found and deleted.
    std::vector<int32_t> oldColumns(static_cast<size_t>(valence), 1);
    for (int32_t s = 0; s < valence; ++s) {
        lengths[static_cast<size_t>(s)] = spokeLengthOf(old, s);
        oldColumns[static_cast<size_t>(s)] = getSectorWidth(vert, s);
    }
    const std::vector<int32_t> oldLengths = lengths;
    // The sum is 64-bit so that a large delta cannot overflow, and it stops at 0: length 2 with
    // delta -5 becomes 0. The limit is checked before the first edit, so the exception leaves the
    // grips as they were; 799 is the longest spoke that passes.
    const int64_t grown = std::max<int64_t>(int64_t{lengths[static_cast<size_t>(spoke)]} + delta, 0);
    if (grown >= kSpokeLengthLimit)
        throw cxex("A compound grip cannot have a spoke of " + std::to_string(grown) +
                       " grips; spokes stay below " + std::to_string(kSpokeLengthLimit),
                   cxex::OutOfBounds);
    lengths[static_cast<size_t>(spoke)] = static_cast<int32_t>(grown);

    CompoundGrip fresh;
    fresh.assign(lengths);
    const auto lengthAt = [valence](const std::vector<int32_t>& l, int32_t s) {
        return l[static_cast<size_t>(cyclicAdd(s, valence, 0))];
    };

    // No spoke is left, so the grips of the old rows all go. Rows count from 1, and row 0 is not
    // visited.
    if (fresh.Valence == 0) {
        for (int32_t h = 0; h < valence; ++h)
            for (int32_t i = 1; i <= lengthAt(oldLengths, h); ++i)
                for (int32_t j = 0; j < oldColumns[static_cast<size_t>(h)]; ++j)
                    deleteGrip(manip, getGripAt(vert, h, i, j));
    } else {
        const int32_t prevSector = cyclicAdd(spoke, valence, -1);
        // Sector h has its rows along spoke h and its columns towards spoke h + 1, so one changed
        // spoke alters two sectors. With four spokes of length 1, growing spoke 0 to 2 adds slots
        // (2,0) and (2,1) in sector 0 and slot (1,2) in sector 3. The loops cover the old and the
        // new extent together, so that surplus grips are met as well as missing ones.
        for (int32_t h = 0; h < valence; ++h) {
            const int32_t oldI = lengthAt(oldLengths, h);
            const int32_t oldJ = lengthAt(oldLengths, h + 1);
            const int32_t newI = lengthAt(lengths, h);
            const int32_t newJ = lengthAt(lengths, h + 1);
            const int32_t columns = oldColumns[static_cast<size_t>(h)];
            const int32_t rows = std::max(oldI, newI);
            const int32_t span = std::max(columns, newJ + 1);
            for (int32_t i = 1; i <= rows; ++i) {
                for (int32_t j = 0; j < span; ++j) {
                    const bool inNew = i <= newI && j <= newJ;
                    const bool inOld = hadCompound && i <= oldI && j <= oldJ;
                    // A slot outside the new shape has no entry in the fresh grip, so the step
                    // ends here.
                    if (!inNew) {
                        deleteGrip(manip, getGripAt(vert, h, i, j));
                        continue;
                    }
                    int32_t entry = -1;
                    if (inOld) {
                        // A grip in both shapes keeps its index, and with it its position.
                        entry = getGripAt(vert, h, i, j);
                    } else if (j == 0 || !((h == spoke && sectorFaceless) ||
                                           (h == prevSector && prevSectorFaceless))) {
                        // Clamping leads to the closest old slot: with one old row, new slot (2,1)
                        // copies (1,1). Column 0 is the spoke itself and is filled even beside a
                        // faceless sector; the other columns there keep -1.
                        const int32_t nearest =
                            getGripAt(vert, h, std::min(i, oldI), std::min(j, columns - 1));
                        entry = -1;
                        createGripAtComb(manip, Comb(mSurface, nearest, 1.0), -1, entry);
                    }
                    // The compound grip's own rows count from 0 while getGripAt counts from 1,
                    // hence i - 1.
                    fresh.setGrip(fresh.entryIndex(h, i - 1, j), entry);
                }
            }
        }
    }
    // Set only after the loops, because getGripAt reads the slots through the compound grip the
    // surface still holds.
    setCompoundGrip(manip, vert, fresh);
    if (mSurface->findExtension(kBFunExtensionId) != nullptr)
        logVertChange(asSurface(*mSurface), manip, vert);
}

void FnGrip::resizeSpoke(TopologyManip& manip, const VertHandle& vert, int32_t spoke,
                         int32_t delta, bool sectorFaceless, bool prevSectorFaceless)
{
    resizeSpoke(manip, vert.index(), vert.compassCount(), spoke, delta, sectorFaceless,
                prevSectorFaceless);
}

void FnGrip::reshapeSpoke(TopologyManip& manip, const VertHandle& vert, int32_t spoke,
                          int32_t count)
{
    // Shortening creates no grips, so neither the border flags nor the placement below are needed.
    if (count <= 0) {
        resizeSpoke(manip, vert, spoke, count, false, false);
        return;
    }
    const int32_t valence = vert.compassCount();
    if (valence <= 0)
        return;
    spoke = cyclicAdd(spoke, valence, 0);
    const CorvexSurface& surface = asSurface(*mSurface);
    const GripCombBuilder builder(surface);

    // A spoke on the border: no interior grips in the sector outside the surface.
    bool sectorFaceless = false;
    bool prevSectorFaceless = false;
    VertCompass compass(&surface, vert.index());
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        // If no link starts at the spoke's slot, both flags stay false and the sectors on either
        // side are filled.
        if (compass.getCompass() != spoke)
            continue;
        if (compass.getEdge().isBoundary()) {
            prevSectorFaceless = compass.getFaceIndex(-1) == -1;
            sectorFaceless = compass.getFaceIndex(0) == -1;
        }
        break;
    }

    // One row per round, so that each row is in its proper place before the next one copies from
    // it. A count of 3 makes three rounds.
    for (int32_t step = 0; step < count; ++step) {
        resizeSpoke(manip, vert, spoke, 1, sectorFaceless, prevSectorFaceless);
        // The row just added, placed from the primary grips round the vertex.
        for (SpokeWalker row(&surface, vert.index(), spoke, true); !row.isDone(); row.next()) {
            const int32_t grip = row.getGrip();
            // Slots left empty in a faceless sector hold -1 and have nothing to place.
            if (grip != -1)
                setGripToComb(manip, grip, builder.gripCombForced(grip));
        }
    }
}

void FnGrip::reshapeSpokeSymmetric(TopologyManip& manip, const VertHandle& vert, int32_t spoke,
                                   int32_t count)
{
    if (!isGripSymmetryActive(*mSurface)) {
        reshapeSpoke(manip, vert, spoke, count);
        return;
    }
    const CorvexSurface& surface = asSurface(*mSurface);
    // A target length rather than a difference, since the images may start from other lengths. For
    // length 1 and count 2 the target is 3: an image with 0 grows by 3, and one already at 3 is
    // skipped. That also prevents a second growth if the same spoke comes up again.
    const int32_t target = count + spokeLengthOf(getCompoundGrip(vert.index()), spoke);

    VertCompass compass(&surface, vert.index());
    const int32_t size = compass.getCompassSize();
    if (!compass.isValid() || size <= 0)
        return;
    const int32_t c = cyclicAdd(spoke, size, 0);
    bool found = false;
    // The compass moves on only while nothing is found, so it stays on the covering link for the
    // code below.
    for (int32_t k = 0; k < compass.getLinkCount() && !found; ++k) {
        if (linkCovers(compass, c, size))
            found = true;
        else
            ++compass;
    }
    if (!found) {
        assertFailed("No link covers the spoke's compass slot", __FILE__, __LINE__,
                     "cx4::FnGrip::reshapeSpokeSymmetric", "found");
        return;
    }

    const LinkHandle link = compass.getLink();
    const bool ownEdge = compass.getCompass() == c;
    // Names the spoke by vertex, edge and face, which can be carried over to the images. A spoke
    // on its own edge takes the face of the edge's first link, or the opposite face when that one
    // is outside. A spoke inside a face is named by an edge next to it: under offset 2 from slot
    // 0, slot 1 keeps the link's edge and slot 2 takes the previous link's.
    GripFlag flag{vert.index(), link.edge().index(), link.face().index()};
    if (ownEdge) {
        const LinkHandle first = link.edge().firstLink();
        flag.face = first.face().index() != -1 ? first.face().index() : first.opp().face().index();
    } else if (link.valenceOffset() != 1 &&
               cyclicAdd(c, size, -compass.getCompass()) != 1) {
        // The spoke nearest the slot is that of the next link round the vertex.
        flag.edge = link.prev().edge().index();
    }
    std::vector<GripFlag> images;
    collectGripFlagImages(surface, flag, !ownEdge, images);

    for (const GripFlag& image : images) {
        const VertHandle at(image.vert, &surface);
        if (at.direction() == INVALID_DIRECTION)
            continue;
        VertCompass round(&surface, image.vert);
        round.seekEdge(image.edge);
        if (round.isDone())
            continue; // reported by the compass: the image's edge does not leave its vertex
        int32_t imageSpoke = round.getCompass();
        if (!ownEdge) {
            const int32_t imageSize = round.getCompassSize();
            // The spoke lies one slot beside the image's edge, and a mirrored image can have it on
            // the other side, so the face decides. With the edge at slot 0 of 4, the spoke is slot
            // 3 if the face comes before the edge, otherwise slot 1.
            imageSpoke = round.getFaceIndex(-1) == image.face ? cyclicAdd(imageSpoke, imageSize, -1)
                                                              : cyclicAdd(imageSpoke, imageSize, 1);
        }
        const int32_t now = spokeLengthOf(getCompoundGrip(image.vert), imageSpoke);
        if (now != target)
            reshapeSpoke(manip, at, imageSpoke, target - now);
    }
}

void FnGrip::resetSpokesBesideEdge(TopologyManip& manip, const VertHandle& vert, int32_t edge)
{
    const CorvexSurface& surface = asSurface(*mSurface);
    VertCompass compass(&surface, vert.index());
    compass.seekEdge(edge);
    if (compass.isDone())
        return; // reported by the compass: the edge does not leave the vertex
    const int32_t m = compass.getCompass();
    const int32_t size = compass.getCompassSize();
    // A side of the edge without a face is left alone.
    const bool faceBefore = compass.getFaceIndex(-1) != -1;
    const bool faceAfter = compass.getFaceIndex(0) != -1;
    if (faceBefore) {
        const int32_t s = cyclicAdd(m, size, -1);
        // The count is the distance to length 1: a spoke of 3 gets -2, an empty one gets +1.
        reshapeSpokeSymmetric(manip, vert, s, 1 - spokeLengthOf(getCompoundGrip(vert.index()), s));
    }
    if (faceAfter) {
        const int32_t s = cyclicAdd(m, size, 1);
        // The length is read again here, because the symmetric reshape above may already have
        // changed this spoke.
        reshapeSpokeSymmetric(manip, vert, s, 1 - spokeLengthOf(getCompoundGrip(vert.index()), s));
    }
}

} // namespace cx4
