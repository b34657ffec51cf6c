/*
 * Records the grips round one vertex as values (points and smart flags of the vertex, its spokes
 * and the sectors between them) and writes them back after the topology round the vertex has
 * changed. The constructor captures the ring, keyed by compass slot, with the edge and face index
 * met at each slot. Between capture and apply, a caller can mirror the record or rename edges and
 * faces in it. apply walks the current compass, finds the recorded edges and faces again by index,
 * and sends grips to the slots where they now lie, lengthening spokes that are too short. The
 * surface is held by pointer, so it must outlive the ring.
 */
#include "meshbuild/VertexRing.h"

#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/FnSmartGrip.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>

namespace cx4 {

namespace {

// Brings k into 0..n-1 for negative k too: wrap(-1, 4) has remainder -1 and gives 3. An n of zero
// or less gives 0 instead of dividing by zero, so callers may pass the valence of a vertex without
// a compound grip.
int32_t wrap(int64_t k, int32_t n)
{
    if (n <= 0)
        return 0;
    const int64_t r = k % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

// Grips on the spoke of compass slot s; none without a compound grip.
int32_t spokeLength(const FnGrip& grips, int32_t vert, int32_t s)
{
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    return compound.Valence == 0 ? 0 : compound.spokeLength(wrap(s, compound.Valence));
}

// The link positions round the vertex (compass order from the orientation link), with the
// compass slot, edge and face of each.
struct CompassLinks {
    // Parallel vectors with one entry per link. A link covers offset + 1 consecutive slots
    // starting at slot, so there can be fewer entries than size, which counts slots.
    std::vector<int32_t> slot, edge, face, offset;
    int32_t size = 0;
};

CompassLinks readCompass(const CorvexSurface& surface, int32_t vert)
{
    CompassLinks out;
    VertCompass compass(&surface, vert);
    out.size = compass.getCompassSize();
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        out.slot.push_back(compass.getCompass());
        out.edge.push_back(compass.getEdgeIndex());
        out.face.push_back(compass.getFaceIndex());
        out.offset.push_back(compass.getValenceOffset());
    }
    return out;
}

// For each recorded entry in slot order: the link position whose value matches, searching on
// from where the previous search stopped; an entry not met within one turn becomes -1.
std::vector<int32_t> refind(std::vector<int32_t>& entries, const std::vector<int32_t>& values,
                            int32_t& at)
{
    // The search starts at the last match itself, not after it, so a face recorded in several
    // neighbouring slots finds the same link each time. A failed search leaves at where it was.
    const auto n = static_cast<int32_t>(values.size());
    std::vector<int32_t> found(entries.size(), -1);
    for (size_t j = 0; j < entries.size(); ++j) {
        if (entries[j] == -1 || n == 0) {
            // Entries are cleared in place, so afterwards an entry other than -1 guarantees a
            // valid position at the same index of found; apply indexes with it unchecked.
            entries[j] = -1;
            continue;
        }
        int32_t t = 0;
        while (t < n && values[static_cast<size_t>(wrap(at + t, n))] != entries[j])
            ++t;
        if (t == n) {
            entries[j] = -1;
            continue;
        }
        at = wrap(at + t, n);
        found[j] = at;
    }
    return found;
}

template <typename T>
void reverseFromOne(std::vector<T>& v)
{
    if (v.size() > 1)
        std::reverse(v.begin() + 1, v.end());
}

} // namespace

VertexRing::VertexRing(const VertHandle& vert)
    : mSurface(const_cast<CorvexSurface*>(vert.surface())), mVert(vert.index())
{
    capture();
}

void VertexRing::capture()
{
    // The handle is const while apply has to change the surface, hence the const_cast in the
    // initializer.
    const VertHandle vert{mVert, mSurface};
    vert.updateValence();
    mSlotCount = vert.compassCount();
    const FnGrip grips(*mSurface);
    mVertPoint = grips.getVertPoint(mVert);
    // A negative count would turn into a huge size in the conversion to size_t.
    const auto k = static_cast<size_t>(std::max(mSlotCount, 0));
    mSlotEdges.resize(k, -1);
    mSlotFaces.resize(k, -1);
    mSpokePoints.resize(k);
    mSpokeSmart.resize(k);
    mSectorPoints.resize(k);
    mSectorSmart.resize(k);
    if (vert.direction() == INVALID_DIRECTION || mSlotCount <= 0)
        return;

    const FnSmartGrip smart(*mSurface);
    const CompoundGrip& compound = grips.getCompoundGrip(mVert);
    const CompassLinks links = readCompass(*mSurface, mVert);
    for (size_t p = 0; p < links.slot.size(); ++p) {
        const int32_t c = wrap(links.slot[p], mSlotCount);
        mSlotEdges[static_cast<size_t>(c)] = links.edge[p];
        // The edge belongs to the link's first slot, but the face is entered in every slot the
        // link covers. With slot 1 and offset 1, slots 1 and 2 both get the face, and slot 2 keeps
        // edge -1 unless another link starts there.
        for (int32_t t = 0; t <= links.offset[p]; ++t) {
            const auto s = static_cast<size_t>(wrap(c + t, mSlotCount));
            mSlotFaces[s] = links.face[p];
            // Without a compound grip there are no spoke or sector grips (and no valence to
            // take the slot modulo).
            if (compound.Valence == 0)
                continue;
            const int32_t sector = wrap(static_cast<int32_t>(s), compound.Valence);
            const int32_t length = compound.spokeLength(sector);
            for (int32_t i = 1; i <= length; ++i) {
                const int32_t grip = grips.getGripAt(mVert, sector, i, 0);
                mSpokePoints[s].push_back(grips.getGripPoint(grip));
                mSpokeSmart[s].push_back(smart.isSmartGrip(grip));
            }
            // The sector's rows run along the next spoke, so its length is the row count; a sector
            // without a far corner has no inner grips. Points are stored row by row, grip (i, j)
            // at (j - 1) * length + (i - 1), the layout that reverse and writeSector rely on.
            const int32_t rows =
                compound.farCorner(sector) == -1 ? 0 : compound.spokeLength(wrap(sector + 1, compound.Valence));
            for (int32_t j = 1; j <= rows; ++j) {
                for (int32_t i = 1; i <= length; ++i) {
                    const int32_t grip = grips.getGripAt(mVert, sector, i, j);
                    mSectorPoints[s].push_back(grips.getGripPoint(grip));
                    mSectorSmart[s].push_back(smart.isSmartGrip(grip));
                }
            }
        }
    }
}

void VertexRing::reverse()
{
    if (mSlotCount <= 1)
        return;
    // Spoke 0 stays in place while the sectors reverse entirely, because sector s lies between
    // spokes s and s + 1. With four slots the spokes become 0 3 2 1 and the sectors 3 2 1 0: the
    // new sector 0 lies between old spokes 0 and 3, which is old sector 3.
    std::reverse(mSlotFaces.begin(), mSlotFaces.end());
    reverseFromOne(mSlotEdges);
    reverseFromOne(mSpokePoints);
    reverseFromOne(mSpokeSmart);
    std::reverse(mSectorPoints.begin(), mSectorPoints.end());
    std::reverse(mSectorSmart.begin(), mSectorSmart.end());
    // A mirrored sector's two spokes exchange roles: its grid is transposed.
    for (size_t s = 0; s < mSectorPoints.size(); ++s) {
        // The spokes are already reversed here, so c is the new row length and d, the new row
        // count, was the old row length. With c = 2 and d = 3, new index 2 (r = 1, l = 0) takes
        // old index 1.
        const size_t c = mSpokePoints[s].size();
        const size_t d = c == 0 ? 0 : mSectorPoints[s].size() / c;
        std::vector<GripPoint> points(mSectorPoints[s].size());
        std::vector<bool> smart(mSectorSmart[s].size());
        for (size_t r = 0; r < d; ++r) {
            for (size_t l = 0; l < c; ++l) {
                points[r * c + l] = mSectorPoints[s][l * d + r];
                smart[r * c + l] = mSectorSmart[s][l * d + r];
            }
        }
        mSectorPoints[s] = std::move(points);
        mSectorSmart[s] = std::move(smart);
    }
}

// Renames a recorded edge, for instance when another one takes its place. It has to happen before
// apply, which matches by index and drops the spokes of edges it cannot find.
void VertexRing::replaceEdge(int32_t gone, int32_t keep)
{
    std::replace(mSlotEdges.begin(), mSlotEdges.end(), gone, keep);
}

// The same for faces, in every slot that holds gone, so that a face spanning several slots keeps
// its full count for the comparison in apply.
void VertexRing::replaceFace(int32_t gone, int32_t keep)
{
    std::replace(mSlotFaces.begin(), mSlotFaces.end(), gone, keep);
}

void VertexRing::apply(TopologyManip& manip)
{
    const VertHandle vert{mVert, mSurface};
    FnGrip grips(*mSurface);
    // Without a direction there are no spokes to restore: capture takes over the current vertex
    // point and slot count, and the compound grip is removed.
    if (vert.direction() == INVALID_DIRECTION) {
        capture();
        grips.removeCompoundGrip(manip, mVert);
        return;
    }
    const CompassLinks links = readCompass(*mSurface, mVert);
    const int32_t m = links.size;
    int32_t at = 0;
    const std::vector<int32_t> edgeAt = refind(mSlotEdges, links.edge, at);
    // Called for its effect on mSlotFaces, where faces no longer round the vertex become -1. The
    // search carries on from the last edge found. Since both calls clear entries, apply uses up
    // part of the record.
    refind(mSlotFaces, links.face, at);

    grips.moveGripLogged(manip, grips.getVertGrip(mVert), mVertPoint);
    if (mSlotCount == 0 || m <= 0)
        return;

    FnSmartGrip smart(*mSurface);
    for (size_t j = 0; j < mSlotEdges.size(); ++j) {
        if (mSlotEdges[j] == -1)
            continue;
        const int32_t s = links.slot[static_cast<size_t>(edgeAt[j])];
        for (size_t k = 1; k <= mSpokePoints[j].size(); ++k) {
            // k rises by one, so the spoke is lengthened step by step as needed. Length and
            // valence are read anew on each pass because reshaping can change them.
            if (spokeLength(grips, mVert, s) < static_cast<int32_t>(k))
                grips.reshapeSpoke(manip, VertHandle{mVert, mSurface}, s, 1);
            const int32_t grip = grips.getGripAt(mVert, wrap(s, grips.getCompoundValence(mVert)),
                                                 static_cast<int32_t>(k), 0);
            if (grip == -1)
                continue;
            grips.moveGripLogged(manip, grip, mSpokePoints[j][k - 1]);
            smart.setSmartGrip(manip, grip, mSpokeSmart[j][k - 1]);
        }
    }

    // Sectors between two spokes found again whose recorded and current distances agree.
    const int32_t n = mSlotCount;
    for (int32_t f = 0; f < n; ++f) {
        if (mSlotEdges[static_cast<size_t>(f)] == -1)
            continue;
        // Finds the next spoke that was met again, going round the compass; j comes back to f when
        // there is no other, and the slot == end test then skips it.
        int32_t j = wrap(f + 1, n);
        while (j != f && mSlotEdges[static_cast<size_t>(j)] == -1)
            j = wrap(j + 1, n);
        int32_t slot = links.slot[static_cast<size_t>(edgeAt[static_cast<size_t>(f)])];
        const int32_t end = links.slot[static_cast<size_t>(edgeAt[static_cast<size_t>(j)])];
        // Equal distances mean that no slot was added or removed between the two spokes. With n =
        // 4 and m = 5, recorded spokes 1 and 3 now at slots 2 and 4 are two apart both times, so
        // recorded sector 1 goes to slot 2 and sector 2 to slot 3.
        if (wrap(j - f, n) != wrap(end - slot, m) || slot == end)
            continue;
        for (int32_t recorded = f, steps = 0; wrap(slot, m) != wrap(end, m) && steps < m;
             ++steps, recorded = wrap(recorded + 1, n), ++slot)
            writeSector(manip, vert, recorded, wrap(slot, m));
    }

    // Sectors by faces: a link whose span holds as many slots as the face was recorded in.
    for (size_t p = 0; p < links.slot.size(); ++p) {
        const int32_t face = links.face[p];
        // -1 also marks recorded slots without a face, so counting it below would match unrelated
        // slots.
        if (face == -1)
            continue;
        const auto held = static_cast<int32_t>(std::count(mSlotFaces.begin(), mSlotFaces.end(), face));
        if (held != links.offset[p] + 1)
            continue;
        int32_t first = static_cast<int32_t>(std::find(mSlotFaces.begin(), mSlotFaces.end(), face) - mSlotFaces.begin());
        // A face found in slot 0 may have begun before the wrap. With faces 7 5 5 7 the run of 7
        // starts at slot 3, so first steps back from 0 to 3 and the sectors are written in the
        // order 3, 0. The bound on back ends the walk when one face fills every slot.
        if (first == 0) {
            for (int32_t back = 0; back < n && mSlotFaces[static_cast<size_t>(wrap(first - 1, n))] == face; ++back)
                first = wrap(first - 1, n);
        }
        for (int32_t t = 0; t <= links.offset[p]; ++t)
            writeSector(manip, vert, wrap(first + t, n), wrap(links.slot[p] + t, m));
    }
}

// Writes one recorded sector into a current slot, together with its two bounding spokes: row 0 is
// the spoke at slot, l == 0 the spoke after it. The vertex grip at (0, 0) is left to apply. A
// recorded first spoke without grips gives p = 0 and r = 0, and nothing is written.
void VertexRing::writeSector(TopologyManip& manip, const VertHandle& vert, int32_t recorded, int32_t slot)
{
    FnGrip grips(*mSurface);
    FnSmartGrip smart(*mSurface);
    const auto f = static_cast<size_t>(recorded);
    const auto next = static_cast<size_t>(wrap(recorded + 1, mSlotCount));
    const int32_t m = vert.compassCount();
    const auto p = static_cast<int32_t>(mSpokePoints[f].size());
    const int32_t r = p == 0 ? 0 : static_cast<int32_t>(mSectorPoints[f].size()) / p;
    for (int32_t l = 0; l <= p; ++l) {
        for (int32_t row = 0; row <= r; ++row) {
            if (l == 0 && row == 0)
                continue;
            if (spokeLength(grips, mVert, slot) < l)
                grips.reshapeSpoke(manip, vert, slot, 1);
            // The spoke after the sector is taken modulo the compass: the last sector's next
            // spoke is spoke 0.
            if (spokeLength(grips, mVert, wrap(slot + 1, m)) < row)
                grips.reshapeSpoke(manip, vert, wrap(slot + 1, m), 1);
            GripPoint point;
            bool flag = false;
            if (row == 0) {
                point = mSpokePoints[f][static_cast<size_t>(l - 1)];
                flag = mSpokeSmart[f][static_cast<size_t>(l - 1)];
            } else if (l == 0) {
                // The row count comes from the sector's grid, so the next spoke's record is
                // checked before it is indexed; a shorter one leaves the grip as it is.
                if (static_cast<size_t>(row) > mSpokePoints[next].size())
                    continue;
                point = mSpokePoints[next][static_cast<size_t>(row - 1)];
                flag = mSpokeSmart[next][static_cast<size_t>(row - 1)];
            } else {
                const auto index = static_cast<size_t>((row - 1) * p + (l - 1));
                point = mSectorPoints[f][index];
                flag = mSectorSmart[f][index];
            }
            // Looked up after the reshapes above, which can change the compound grip; a valence of
            // 0 means there is still none to address.
            const int32_t valence = grips.getCompoundValence(mVert);
            const int32_t grip = valence == 0 ? -1 : grips.getGripAt(mVert, wrap(slot, valence), l, row);
            if (grip == -1)
                continue;
            grips.moveGripLogged(manip, grip, point);
            smart.setSmartGrip(manip, grip, flag);
        }
    }
}

} // namespace cx4
