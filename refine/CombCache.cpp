/*
 * Computes, as weighted sums of grips, the points that splitting the knot intervals at their
 * middles gives, and keeps them until the mesh version moves. A getter first drops outdated
 * results, then looks its point up and builds it on a miss. Face points and edge midpoints feed
 * the edge points and gaps; grip cells are answered from those or blended from four grips; spoke
 * points and cells together make the point that replaces a grip. Weights come from short grip
 * walks that measure knot intervals. Returned pointers lead into the cache and last only until it
 * is cleared. While recording is on, the builders also note the lengths they measured.
 */
#include "refine/CombCache.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "navigation/GripWalker.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "patches/StarReadMemo.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"

namespace cx4 {

namespace {

// Sector and compass arithmetic: non-negative, 0 round a vertex without any.
int32_t wrap(int32_t value, int32_t count)
{
    if (count <= 0)
        return 0;
    // The remainder takes the sign of the value: -1 with a count of 4 leaves -1, and adding the
    // count makes it 3.
    const int32_t r = value % count;
    return r < 0 ? r + count : r;
}

// A failed step reports a negative length; it measures nothing.
double measured(const GripWalker& walker)
{
    const double step = walker.getLastStep();
    return step > 0.0 ? step : 0.0;
}

// The walker is taken by value, so the step leaves the caller's own untouched.
double stepOnce(GripWalker walker)
{
    walker.step();
    return measured(walker);
}

// walker has taken one step; the next step with the given turn sense.
double stepTurned(const GripWalker& walker, int32_t bias)
{
    // The copy keeps the caller's walker after its first step, so both turn senses can be tried
    // from the same place.
    GripWalker copy = walker;
    copy.setBias(bias);
    copy.step();
    return measured(copy);
}

// Gives 0 when the vertex has no valid compass, which a caller cannot tell from a real direction
// 0.
int32_t compassOfEdge(const CorvexSurface* surface, int32_t vert, int32_t edge)
{
    VertCompass compass(surface, vert);
    if (!compass.isValid())
        return 0;
    compass.seekEdge(edge);
    return compass.getCompass();
}

// A four-sided face's point from its corners' walks along both sides (along[k][0] back along
// the previous side, along[k][1] on along the next); false when a walk measured nothing.
bool blendQuadSides(Geometry* surface, const Comb (&grips)[4], const double (&along)[4][2], Comb& out)
{
    // The face point splits each side at its middle as the 1D knot insertion of that side's
    // own row does, then blends the two sides across. Side k runs from corner k (its walk
    // along[k][1]) to corner k + 1 (along[k + 1][0]). On a tensor mesh the shares equal the
    // product weights over their total; where a T-junction beyond one corner changes the
    // interval past one side but not past the side opposite, only these shares are exact.
    double share[4][2];
    for (int32_t k = 0; k < 4; ++k) {
        const double here = along[k][1];
        const double there = along[(k + 1) % 4][0];
        // False leaves out as it was. The caller relies on this and goes on with the product
        // weights it has already summed there.
        if (!(here > 0.0) || !(there > 0.0))
            return false;
        // Walks of 3 and 1 along a side give its two corners the shares 0.75 and 0.25.
        share[k][1] = here / (here + there);
        share[(k + 1) % 4][0] = there / (here + there);
    }
    Comb blended(surface);
    double total = 0.0;
    for (int32_t k = 0; k < 4; ++k) {
        // A corner weighs the product of its shares on its two sides. Shares of 0.75 and 0.25 one
        // way and 0.5 and 0.5 the other give 0.375, 0.375, 0.125 and 0.125, with a total of 1.
        const double w = share[k][0] * share[k][1];
        blended.addScaled(grips[k], w);
        total += w;
    }
    // Both pairs of opposite sides uneven (crossing T-junction extensions): no side blend is
    // exact; the shares are normalised so that the point stays a mean.
    blended /= total;
    out = std::move(blended);
    return true;
}

// a and b weighted by s and t, or their plain mean where both weights are zero.
void weightedMean(const Comb& a, double s, const Comb& b, double t, Comb& out)
{
    // Lengths are not negative here, so the sum is zero only when both are. Weights of 3 and 1
    // give (3a + b) / 4.
    if (s != 0.0 || t != 0.0) {
        out = weightedSum(a, s, b, t);
        out /= s + t;
    } else {
        out = a + b;
        out /= 2.0;
    }
}

} // namespace

CombCache::CombCache(Geometry* surface) : mSurface(surface), mEmpty(surface)
{
    if (!surface)
        throw cxex("A combination cache needs a surface", cxex::InvalidInput);
}

// Null when the geometry is not a CorvexSurface. Builders that test for it leave their result
// empty, except buildCompositeComb, which falls back to the grip itself.
const CorvexSurface* CombCache::mesh() const
{
    return dynamic_cast<const CorvexSurface*>(mSurface);
}

// Destroys the stored combinations, and with them whatever the pointers returned earlier refer to.
// It also lifts a freeze, so the next lookup follows the mesh version again.
void CombCache::clear()
{
    mFaceCombs.clear();
    mEdgeGapCombs.clear();
    mGripPosCombs.clear();
    mEdgeMidCombs.clear();
    mSpokeCombs.clear();
    mEdgeCombs.clear();
    mCompositeCombs.clear();
    mFrozen = false;
}

// Run at the start of the lookups, before a stored result is trusted. A frozen cache keeps its
// results even though the mesh version has moved.
void CombCache::refresh()
{
    if (mFrozen)
        return;
    const int32_t version = mSurface->version();
    if (version != mStamp) {
        clear();
        mStamp = version;
    }
}

void CombCache::startRecording()
{
    // Lengths are noted only while a combination is being built, so those built before recording
    // began are dropped to be built again. A second call keeps what is there.
    if (!mRecording)
        clear();
    mRecording = true;
}

// The combination that stands for a grip. Without a source it is the grip itself with weight 1, or
// empty for index -1; with a source, the source decides, for -1 too, and a null answer counts as
// empty.
Comb CombCache::combFor(int32_t index) const
{
    if (mCombSource.mCallback) {
        Comb scratch;
        const int32_t copy = index;
        const Comb* given = mCombSource.mCallback(scratch, mCombSource.mUserData, &copy);
        // A source that fills the scratch hands it on without a copy.
        if (given == &scratch)
            return scratch;
        return given ? *given : Comb(mSurface);
    }
    if (index == -1)
        return Comb(mSurface);
    return Comb(mSurface, index, 1.0);
}

// Counts what is already stored and builds nothing: 0 means the edge has not been asked for yet.
int32_t CombCache::edgeCombCount(uint32_t edge) const
{
    const auto found = mEdgeCombs.find(edge);
    return found == mEdgeCombs.end() ? 0 : static_cast<int32_t>(found->second.size());
}

// The stored list answers first, so the count stays the same while the positions of one edge are
// being built.
int32_t CombCache::edgePositionCount(uint32_t edge) const
{
    if (hasEdgeCombs(edge))
        return edgeCombCount(edge);
    return FnGrip(*mSurface).getEdgeSpokeMin(static_cast<int32_t>(edge), false);
}

std::size_t CombCache::storedCombCount() const
{
    std::size_t count = mFaceCombs.size() + mEdgeGapCombs.size() + mGripPosCombs.size() +
                        mSpokeCombs.size() + mCompositeCombs.size();
    // The two edge maps hold one list per edge, so their lists are added up by length rather than
    // counted as entries.
    for (const auto& [edge, list] : mEdgeMidCombs)
        count += list.size();
    for (const auto& [edge, list] : mEdgeCombs)
        count += list.size();
    return count;
}

GripPos CombCache::neighbourPos(const VertHandle& vert, const GripPos& pos, int32_t direction) const
{
    vert.updateValence();
    const int32_t n = vert.compassCount();
    const int32_t s = pos.Sector;
    GripPos out = pos;
    switch (direction) {
    case 1:
        // With four sectors, {0, 2, 0} becomes {-1, 0, 2}, and the wrap below makes it {3, 0, 2}.
        out = pos.J > 0 ? GripPos{s, pos.I, pos.J - 1} : GripPos{s - 1, 0, pos.I};
        break;
    case 2:
        if (pos.I > 0 && pos.J > 0)
            out = {s, pos.I - 1, pos.J - 1};
        else if (pos.I > 0)
            out = {s - 1, 0, pos.I - 1};
        else
            out = {s + 1, pos.J - 1, 0};
        break;
    case 3:
        out = pos.I > 0 ? GripPos{s, pos.I - 1, pos.J} : GripPos{s + 1, pos.J, 0};
        break;
    default:
        break;
    }
    out.Sector = wrap(out.Sector, n);
    return out;
}

bool CombCache::positionInRange(int32_t position, int32_t count) const
{
    if (position >= 0 && position < count)
        return true;
    assertFailed("edge position out of range", __FILE__, __LINE__, __func__,
                 "0 <= position < edge position count");
    return false;
}

// The list grows on demand, so the reference holds only until a later position of the same edge is
// asked for. The midpoint builder and the edge blend fill different slots of the same record.
EdgePointRecord& CombCache::edgeRecord(uint32_t edge, int32_t position)
{
    std::vector<EdgePointRecord>& list = mEdgeRecords[edge];
    if (static_cast<int32_t>(list.size()) <= position)
        list.resize(static_cast<std::size_t>(position) + 1);
    return list[static_cast<std::size_t>(position)];
}

// A compound vertex has a corner grip per sector, so the sector matters there. Any other vertex
// answers with its single grip, whatever the sector.
int32_t CombCache::cornerGrip(int32_t vert, int32_t sector) const
{
    const FnGrip grips(*mSurface);
    const int32_t valence = grips.getCompoundValence(vert);
    return valence > 0 ? grips.getSectorCornerGrip(vert, wrap(sector, valence)) : grips.getVertGrip(vert);
}

// Three lengths from a grip along one direction: the first step, then the second step taken with
// turn sense 1 and with turn sense 2. The reference is good until a later call finds the change
// counter moved and empties the map.
const std::array<double, 3>& CombCache::sideWalk(int32_t grip, int32_t compass)
{
    const int32_t now = mSurface->changeCounter();
    if (now != mSideWalkStamp) {
        mSideWalks.clear();
        mSideWalkStamp = now;
    }
    // The grip fills the upper 32 bits and the compass the lower. Both pass through an unsigned
    // type first, so that a negative compass cannot spill its sign into the grip's half.
    const uint64_t key = (uint64_t{static_cast<uint32_t>(grip)} << 32) | static_cast<uint32_t>(compass);
    if (const auto found = mSideWalks.find(key); found != mSideWalks.end())
        return found->second;
    // Every grip's star correction makes a cache of its own on the mesh the rebuild holds.
    const CorvexSurface* walked = mesh();
    if (const std::array<double, 3>* kept = StarReadMemo::sideWalk(walked, grip, compass))
        return mSideWalks.emplace(key, *kept).first->second;
    GripWalker walker(walked, grip, compass, 0);
    walker.step();
    const std::array<double, 3> steps{measured(walker), stepTurned(walker, 1), stepTurned(walker, 2)};
    StarReadMemo::keepSideWalk(walked, grip, compass, steps);
    return mSideWalks.emplace(key, steps).first->second;
}

const Comb* CombCache::emptyComb()
{
    // One object serves all such answers and is reset each time, so a caller should not keep the
    // pointer.
    mEmpty = Comb(mSurface);
    return &mEmpty;
}

// Face points

const Comb* CombCache::getComb(uint32_t face, std::vector<FaceSideRecord>* records)
{
    refresh();
    auto found = mFaceCombs.find(face);
    if (found == mFaceCombs.end()) {
        found = mFaceCombs.emplace(face, Comb(mSurface)).first;
        buildFaceComb(face, found->second);
    }
    // The caller's vector is filled only while recording; otherwise it is left as it came.
    if (records && mRecording) {
        const auto list = mFaceSideRecords.find(face);
        if (list == mFaceSideRecords.end())
            records->clear();
        else
            *records = list->second;
    }
    return &found->second;
}

// Weighs each corner's grip by the product of its walks along the two sides that meet there, then
// lets the side blend replace that sum on a plain quad. Corners without a direction or a valid
// compass are left out.
void CombCache::buildFaceComb(uint32_t face, Comb& out)
{
    const CorvexSurface* surface = mesh();
    out = Comb(mSurface);
    if (!surface)
        return;
    IFace walk(surface, static_cast<int32_t>(face));
    const int32_t n = walk.getLinkCount();
    const int32_t m = walk.getSideCount();
    Comb unweighted(mSurface);
    double weightSum = 0.0;
    std::vector<FaceSideRecord>* records = nullptr;
    if (mRecording) {
        records = &mFaceSideRecords[face];
        records->resize(static_cast<std::size_t>(m > 0 ? m : 0));
    }
    // The four corners of a plain quad, for the side-by-side blend below.
    Comb quadGrip[4];
    double along[4][2] = {};
    int32_t quadCorners = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t vert = walk.getVertIndex(k);
        const VertHandle vh(vert, surface);
        if (vh.direction() == static_cast<int32_t>(INVALID_DIRECTION))
            continue;
        VertCompass compass(surface, vert);
        if (!compass.isValid())
            continue;
        compass.seekEdge(walk.getEdgeIndex(k - 1));
        const int32_t cPrev = compass.getCompass();
        // The face lies in the sector just before the direction of the previous edge, and on a
        // compound vertex that sector picks the corner grip.
        const int32_t grip = cornerGrip(vert, cPrev - 1);
        Comb cg = combFor(grip);

        const auto [a0, a1, a2] = sideWalk(grip, cPrev);

        compass.seekEdge(walk.getEdgeIndex(k));
        const int32_t cNext = compass.getCompass();
        const auto [b0, b1, b2] = sideWalk(grip, cNext);

        // With all intervals 1, each walk totals 3 and each corner weighs 9. A quad then sums to
        // 36 and each corner gets a quarter.
        const double w = (a0 + a1 + a2) * (b0 + b1 + b2);
        out.addScaled(cg, w);
        weightSum += w;
        // Needed only when all weights are zero. In that case every corner counted has come
        // through here, and their plain sum is divided by the number of sides.
        if (w == 0.0)
            unweighted += cg;
        if (records && m > 0) {
            // Links are turned into sides before the record is chosen, because a side can run over
            // more than one link.
            const auto side = [&](int32_t x) { return wrap(walk.getSide(wrap(x, n)), m); };
            (*records)[side(k - 1)].slots[3] = a1;
            (*records)[side(k - 2)].slots[1] = a2;
            (*records)[side(k)].slots[0] = b0;
            (*records)[side(k)].slots[2] = b2;
        }
        // The grip can be moved away here because the weighted sums above were its last use.
        if (n == 4) {
            along[k][0] = a0 + a1 + a2;
            along[k][1] = b0 + b1 + b2;
            quadGrip[k] = std::move(cg);
            ++quadCorners;
        }
    }
    // Four links alone are not enough: all corners must have been measured and the face must have
    // four sides. If the blend refuses, out still holds the weighted sum, which is normalised
    // below.
    if (quadCorners == 4 && m == 4 && blendQuadSides(mSurface, quadGrip, along, out))
        return;
    if (weightSum != 0.0)
        out /= weightSum;
    else
        out = unweighted / static_cast<double>(m);
}

// Edge midpoints and spoke points

const Comb* CombCache::getEdgeMidComb(uint32_t edge, int32_t position)
{
    refresh();
    auto found = mEdgeMidCombs.find(edge);
    if (found == mEdgeMidCombs.end()) {
        // All positions of the edge are built on the first request, so later ones are plain
        // lookups.
        const int32_t count = edgePositionCount(edge);
        found = mEdgeMidCombs.emplace(edge, std::vector<Comb>(static_cast<std::size_t>(count > 0 ? count : 0),
                                                              Comb(mSurface)))
                    .first;
        for (int32_t i = 0; i < count; ++i)
            buildEdgeMidComb(edge, i, found->second[static_cast<std::size_t>(i)]);
    }
    if (!positionInRange(position, static_cast<int32_t>(found->second.size())))
        return emptyComb();
    return &found->second[static_cast<std::size_t>(position)];
}

// Knot insertion along the edge at the middle of its interval, between the two grips that face
// each other across it at this position.
void CombCache::buildEdgeMidComb(uint32_t edge, int32_t position, Comb& out)
{
    const CorvexSurface* surface = mesh();
    out = Comb(mSurface);
    if (!surface)
        return;
    const EdgeHandle eh(static_cast<int32_t>(edge), surface);
    const double interval = eh.knotInterval();
    const LinkHandle link = eh.firstLink();
    const int32_t vertA = link.vert().index();
    const int32_t vertB = link.next().vert().index();
    const int32_t c0 = compassOfEdge(surface, vertA, static_cast<int32_t>(edge));
    const int32_t c1 = compassOfEdge(surface, vertB, static_cast<int32_t>(edge));

    SpokeWalker fromA(surface, vertA, c0, false);
    for (int32_t k = 0; k < position; ++k)
        fromA.next();
    const int32_t gripR = fromA.getGrip();
    // Seen from the far end the edge runs the other way, so this walker gets the opposite flag to
    // advance on the same side of the edge as the first.
    SpokeWalker fromB(surface, vertB, c1, true);
    for (int32_t k = 0; k < position; ++k)
        fromB.next();
    const int32_t gripU = fromB.getGrip();

    const double h = stepOnce(GripWalker(surface, gripR, c0, GripWalker::kOpposite, 1));
    const double e = stepOnce(GripWalker(surface, gripR, c0, GripWalker::kOpposite, 2));
    const double g = stepOnce(GripWalker(surface, gripU, c1, GripWalker::kOpposite, 1));
    const double f = stepOnce(GripWalker(surface, gripU, c1, GripWalker::kOpposite, 2));

    const Comb cr = combFor(gripR);
    const Comb cu = combFor(gripU);
    if (mRecording) {
        auto& slots = edgeRecord(edge, position).slots;
        slots[4] = e;
        slots[3] = h;
        slots[6] = f;
        slots[5] = g;
        slots[0] = interval;
    }
    // Each grip is weighed by the lengths beyond the other one. With 1 behind gripR, an interval
    // of 2 and 3 behind gripU, in both turn senses, sr = 8 and su = 4: gripR gets two thirds.
    const double sr = f + interval + g;
    const double su = e + interval + h;
    weightedMean(cr, sr, cu, su, out);
}

const Comb* CombCache::getSpokeComb(uint32_t grip, int32_t compass)
{
    refresh();
    const auto key = std::make_pair(grip, compass);
    auto found = mSpokeCombs.find(key);
    if (found == mSpokeCombs.end()) {
        found = mSpokeCombs.emplace(key, Comb(mSurface)).first;
        buildSpokeComb(grip, compass, found->second);
    }
    return &found->second;
}

// The midpoint rule applied between a grip and the next one in the given direction, found by
// walking rather than from an edge. With no grip that way the result stays empty, and
// buildCompositeComb tests for exactly that.
void CombCache::buildSpokeComb(uint32_t grip, int32_t compass, Comb& out)
{
    const CorvexSurface* surface = mesh();
    out = Comb(mSurface);
    if (!surface)
        return;
    const auto p = static_cast<int32_t>(grip);
    GripWalker w1(surface, p, compass, 1);
    GripWalker w2(surface, p, compass, 2);
    w1.step();
    w2.step();
    const double f1 = measured(w1);
    int32_t z = -1;
    // Either turn sense may find the neighbour; the second is asked only when the first walk has
    // failed.
    if (w1.isValid())
        z = w1.currentGrip().index();
    else if (w2.isValid())
        z = w2.currentGrip().index();
    const Comb cp = combFor(p);
    const Comb cz = combFor(z);
    if (z == -1)
        return;
    // The walkers back from the grip are made only for a spoke with a grip beyond.
    GripWalker w3(surface, p, compass, GripWalker::kOpposite, 1);
    GripWalker w4(surface, p, compass, GripWalker::kOpposite, 2);
    w1.step();
    w2.step();
    w3.step();
    w4.step();
    // The second steps measure beyond the neighbour and weigh this grip, while the steps backwards
    // weigh the neighbour.
    const double sp = measured(w1) + f1 + measured(w2);
    const double sz = measured(w3) + f1 + measured(w4);
    weightedMean(cp, sp, cz, sz, out);
}

// Edge points and gaps

const Comb* CombCache::getEdgeComb(uint32_t edge, int32_t position, EdgePointRecord* record)
{
    refresh();
    auto found = mEdgeCombs.find(edge);
    if (found == mEdgeCombs.end()) {
        const int32_t count = edgePositionCount(edge);
        // Made at full length first: a nested lookup of this edge finds the list.
        found = mEdgeCombs.emplace(edge, std::vector<Comb>(static_cast<std::size_t>(count > 0 ? count : 0),
                                                           Comb(mSurface)))
                    .first;
        for (int32_t i = 0; i < count; ++i) {
            // Built aside and moved in when done, so a nested lookup meets the empty entry and not
            // a half-made sum.
            Comb built(mSurface);
            buildEdgeComb(edge, i, built);
            found->second[static_cast<std::size_t>(i)] = std::move(built);
        }
    }
    if (!positionInRange(position, static_cast<int32_t>(found->second.size())))
        return emptyComb();
    // A position without a record gives a blank one, so the caller never keeps values from an
    // earlier call.
    if (record && mRecording) {
        const auto list = mEdgeRecords.find(edge);
        if (list != mEdgeRecords.end() && position < static_cast<int32_t>(list->second.size()))
            *record = list->second[static_cast<std::size_t>(position)];
        else
            *record = EdgePointRecord{};
    }
    return &found->second[static_cast<std::size_t>(position)];
}

// Gathers the midpoint at this position and its neighbours on both sides: a face point at the
// outer ends, a gap point between two positions. With two positions, position 0 reads the first
// face and gap 1, and position 1 reads gap 1 and the second face.
void CombCache::buildEdgeComb(uint32_t edge, int32_t position, Comb& out)
{
    refresh();
    out = Comb(mSurface);
    const CorvexSurface* surface = mesh();
    if (!surface)
        return;
    const int32_t count = edgePositionCount(edge);
    const LinkHandle link = EdgeHandle(static_cast<int32_t>(edge), surface).firstLink();
    const int32_t faceT = link.face().index();
    const int32_t faceU = link.opp().face().index();
    const Comb empty(mSurface);
    // Copies: the lookups below may add to the maps that hold them.
    const Comb before = position == 0 ? (faceT != -1 ? *getComb(static_cast<uint32_t>(faceT)) : empty)
                                      : *getEdgeGapComb(edge, position, true);
    const Comb after = position + 1 < count ? *getEdgeGapComb(edge, position, false)
                                            : (faceU != -1 ? *getComb(static_cast<uint32_t>(faceU)) : empty);
    const Comb mid = *getEdgeMidComb(edge, position);
    // Off the mesh beside a border edge there is no face point: null.
    const bool offBefore = position == 0 && faceT == -1;
    const bool offAfter = position + 1 == count && faceU == -1;
    blendEdgeComb(edge, position, mid, offBefore ? nullptr : &before, offAfter ? nullptr : &after, out);
}

// Knot insertion across the edge. With equal lengths on both sides the weights are 1/4 before, 1/2
// midpoint and 1/4 after; dP = 1 and dN = 3 give 1/8, 1/2 and 3/8.
void CombCache::blendEdgeComb(uint32_t edge, int32_t position, const Comb& mid, const Comb* before,
                              const Comb* after, Comb& out)
{
    const CorvexSurface* surface = mesh();
    out = Comb(mSurface);
    if (!surface)
        return;
    const int32_t vert = EdgeHandle(static_cast<int32_t>(edge), surface).firstLink().vert().index();
    const int32_t compass = compassOfEdge(surface, vert, static_cast<int32_t>(edge));
    SpokeWalker spoke(surface, vert, compass, false);
    for (int32_t k = 0; k < position; ++k)
        spoke.next();
    const int32_t grip = spoke.getGrip();
    const double dN = stepOnce(GripWalker(surface, grip, compass, GripWalker::kNext, 2));
    const double dP = stepOnce(GripWalker(surface, grip, compass, GripWalker::kPrevious, 1));
    if (mRecording) {
        auto& slots = edgeRecord(edge, position).slots;
        slots[1] = dN;
        slots[2] = dP;
    }
    const double d = 2.0 * (dP + dN);
    // With no length on either side both weights are 0, and the result is the midpoint alone.
    const double wP = d == 0.0 ? 0.0 : dP / d;
    const double wN = d == 0.0 ? 0.0 : dN / d;
    // The weight of the face point that is on the mesh. It comes from the interval on the other
    // side of the edge, so it is 0 when the border's end condition is 0. With before missing, dP =
    // 3 inward and dN = 1 off the mesh, it is 1/8, and the midpoint alone is added with 1 - 3/8 =
    // 5/8.
    const double wIn = before == nullptr ? wN : wP;
    if ((before == nullptr) != (after == nullptr) && wIn > 0.0) {
        // The face point off the mesh is that of the interval beyond the border, which the
        // refined mesh keeps whole (its end condition). As a blossom of the old rows (the one
        // beyond missing) it is (h / h') (M - F'), M the midpoint, F' the face point inward, h
        // and h' the intervals off and in: weighed in, it cancels F' into M. With end condition
        // 0 it is nothing and F' weighs nothing: the plain blend below.
        out.addScaled(mid, 1.0 - (before == nullptr ? wP : wN));
        return;
    }
    out.addScaled(mid, 1.0 - wP - wN);
    if (before)
        out.addScaled(*before, wP);
    if (after)
        out.addScaled(*after, wN);
}

// The point between two neighbouring positions of an edge, or beyond its first or last one. Asking
// after position 0 and before position 1 names the same gap and finds the same entry.
const Comb* CombCache::getEdgeGapComb(uint32_t edge, int32_t position, bool before)
{
    refresh();
    const CorvexSurface* surface = mesh();
    if (!surface)
        return emptyComb();
    const int32_t count = edgePositionCount(edge);
    // Gaps run from 0 (before the first position) to count (after the last): a grip past
    // the last position of an edge beside a compound grip asks for the gap after it.
    const int32_t gap = before ? position : position + 1;
    if (count < 1 || position < 0 || gap > count) {
        assertFailed("edge gap out of range", __FILE__, __LINE__, __func__,
                     "0 <= gap <= edge position count");
        return emptyComb();
    }
    const LinkHandle link = EdgeHandle(static_cast<int32_t>(edge), surface).firstLink();
    const int32_t faceT = link.face().index();
    const int32_t faceU = link.opp().face().index();
    // The outermost gaps lie inside the adjoining faces, so their face points answer and nothing
    // is stored here.
    if (position == 0 && before && faceT != -1)
        return getComb(static_cast<uint32_t>(faceT));
    if (position + 1 == count && !before && faceU != -1)
        return getComb(static_cast<uint32_t>(faceU));
    const auto key = std::make_pair(edge, gap);
    auto found = mEdgeGapCombs.find(key);
    if (found == mEdgeGapCombs.end()) {
        found = mEdgeGapCombs.emplace(key, Comb(mSurface)).first;
        Comb built(mSurface);
        buildEdgeGapComb(edge, built);
        found->second = std::move(built);
    }
    return &found->second;
}

void CombCache::buildEdgeGapComb(uint32_t edge, Comb& out)
{
    out = Comb(mSurface);
    const CorvexSurface* surface = mesh();
    if (!surface)
        return;
    const int32_t count = edgePositionCount(edge);
    // A single position has no inner gap, so the edge point itself stands in. That does not loop
    // back: with one position, the edge point reads its neighbours from the faces directly.
    if (count == 1) {
        out = *getEdgeComb(edge, 0);
        return;
    }
    // Two positions have four grips round the gap. The blend of all four needs a face at every
    // link of the edge, because it measures a side length in each.
    if (count == 2) {
        const LinkHandle first = EdgeHandle(static_cast<int32_t>(edge), surface).firstLink();
        bool allFaces = true;
        LinkHandle link = first;
        // The ring is short; the bound only guards a ring that does not close.
        for (int32_t guard = 0; guard < 64; ++guard) {
            if (link.index() == -1 || link.face().index() == -1) {
                allFaces = false;
                break;
            }
            link = link.opp();
            if (link.index() == first.index())
                break;
        }
        if (allFaces) {
            buildFourGripGap(edge, out);
            return;
        }
        // On a border, takes the midpoint of the position next to the missing face: 0 when the
        // first link has none, otherwise 1.
        out = *getEdgeMidComb(edge, first.face().index() == -1 ? 0 : 1);
        return;
    }
    // A count of 0 has no midpoint to read: the range check reports it and gives nothing.
    out = *getEdgeMidComb(edge, 1);
}

// Blends the two grips at each end of the edge, one from either side of it. Calls
// buildEdgeGapComb's check a precondition: both faces must exist, since side lengths are read from
// them.
void CombCache::buildFourGripGap(uint32_t edge, Comb& out)
{
    const CorvexSurface* surface = mesh();
    const EdgeHandle eh(static_cast<int32_t>(edge), surface);
    const LinkHandle link = eh.firstLink();
    const int32_t vert0 = link.vert().index();
    const int32_t vert1 = link.next().vert().index();
    const int32_t q0 = compassOfEdge(surface, vert0, static_cast<int32_t>(edge));
    const int32_t q1 = compassOfEdge(surface, vert1, static_cast<int32_t>(edge));
    const int32_t ga = cornerGrip(vert0, q0);
    const int32_t gb = cornerGrip(vert0, q0 - 1);
    const int32_t gc = cornerGrip(vert1, q1 - 1);
    const int32_t gd = cornerGrip(vert1, q1);

    const auto sideLength = [&](int32_t face, int32_t offset) {
        IFacePos pos(surface, face);
        pos.seekEdge(static_cast<int32_t>(edge));
        return pos.getSideLength(offset);
    };
    const double lt = sideLength(link.face().index(), 1);
    const double lu = sideLength(link.opp().face().index(), -1);
    const double interval = eh.knotInterval();
    const auto dist = [&](int32_t grip, int32_t compass) {
        return stepOnce(GripWalker(surface, grip, compass, GripWalker::kOpposite, 1)) +
               stepOnce(GripWalker(surface, grip, compass, GripWalker::kOpposite, 2)) + interval;
    };
    // A grip's weight is made from the side length across the edge and the distance of the grip at
    // the other end, hence the crossing when they are applied: ga takes wc and gc takes wa. With
    // lt = lu = 1, an interval of 2, 1 behind ga and gb and 3 behind gc and gd, wa = wb = 8 and wc
    // = wd = 16, so ga gets 16/48 and gc 8/48.
    const double wa = 2.0 * lu * dist(ga, q0);
    const double wc = 2.0 * lu * dist(gc, q1);
    const double wb = 2.0 * lt * dist(gb, q0);
    const double wd = 2.0 * lt * dist(gd, q1);
    const double total = wd + wc + wa + wb;
    out = Comb(mSurface);
    if (total != 0.0) {
        out.addScaled(combFor(ga), wc);
        out.addScaled(combFor(gb), wd);
        out.addScaled(combFor(gc), wa);
        out.addScaled(combFor(gd), wb);
        out /= total;
    } else {
        // Without any length to weigh by, the four grips count equally.
        out += combFor(ga);
        out += combFor(gb);
        out += combFor(gc);
        out += combFor(gd);
        out /= 4.0;
    }
}

// Grip cells

const Comb* CombCache::getGripComb(uint32_t grip, int32_t sector, bool side)
{
    // Translates a direction at a grip, and one side of that direction, into the cell lying there,
    // and hands it on. The lookup behind it does the refresh.
    const CorvexSurface* surface = mesh();
    if (!surface)
        return emptyComb();
    const FnGrip grips(*mSurface);
    const auto g = static_cast<int32_t>(grip);
    const int32_t vert = grips.getGripVert(g);
    const VertHandle vh(vert, surface);
    vh.updateValence();
    const int32_t val = vh.compassCount();
    const int32_t k = wrap(sector, val);
    GripPos cell;
    if (grips.getVertGrip(vert) == g) {
        // Round the vertex grip, the cell on one side of direction k is in sector k, and the one
        // on the other side in sector k - 1.
        cell = side ? GripPos{k, 0, 0} : GripPos{k - 1, 0, 0};
    } else {
        const GripPos pos = grips.getGripPos(g);
        const int32_t s = wrap(pos.Sector, val);
        const int32_t i = pos.I;
        const int32_t j = pos.J;
        // A grip with J above 0 touches cells of its own sector only. With J at 0 it sits on a
        // spoke, where {s, I, 0} and {s - 1, 0, I} are the same place, so cells of both sectors
        // come in. For I = 2 in sector 1 of 4, direction 1 has {1, 2, 0} on one side and {0, 0, 2}
        // on the other.
        if (j != 0) {
            if (k == s)
                cell = side ? GripPos{s, i, j} : GripPos{s, i, j - 1};
            else
                cell = side ? GripPos{s, i - 1, j} : GripPos{s, i, j};
        } else if (k == s) {
            cell = side ? GripPos{s, i, 0} : GripPos{s - 1, 0, i};
        } else if (k == wrap(s + 1, val)) {
            cell = side ? GripPos{s, i - 1, 0} : GripPos{s, i, 0};
        } else {
            cell = side ? GripPos{s - 1, 0, i} : GripPos{s - 1, 0, i - 1};
        }
    }
    cell.Sector = wrap(cell.Sector, val);
    return getGripPosComb(static_cast<uint32_t>(vert), cell);
}

bool CombCache::gripPosExists(int32_t vert, int32_t sector, int32_t i, int32_t j) const
{
    if (i < 0 || j < 0)
        return false;
    const FnGrip grips(*mSurface);
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    if (compound.Valence == 0)
        return i == 0 && j == 0;
    if (sector < 0 || sector >= compound.Valence)
        return false;
    return i <= compound.spokeLength(sector) && j <= compound.spokeLength((sector + 1) % compound.Valence);
}

// Decides by how far the grips reach from the cell: none further out means the face, one way only
// means a gap on an edge, and both ways mean a cell inside the compound grip. Only what the first
// two cases do not answer is stored in the position map.
const Comb* CombCache::getGripPosComb(uint32_t vert, const GripPos& cell)
{
    refresh();
    const CorvexSurface* surface = mesh();
    if (!surface)
        return emptyComb();
    const auto v = static_cast<int32_t>(vert);
    const bool a = gripPosExists(v, cell.Sector, cell.I + 1, cell.J);
    const bool b = gripPosExists(v, cell.Sector, cell.I, cell.J + 1);
    if (!a && !b) {
        VertCompass compass(surface, v);
        if (compass.isValid()) {
            compass.seekCompass(cell.Sector);
            const int32_t face = compass.getFaceIndex();
            if (face != -1)
                return getComb(static_cast<uint32_t>(face));
        }
        // With no face in that sector the answer is empty. Its entry, under the index for no face,
        // is reset on each request.
        Comb& none = mFaceCombs[static_cast<uint32_t>(-1)];
        none = Comb(mSurface);
        return &none;
    }
    if (a != b) {
        const VertHandle vh(v, surface);
        vh.updateValence();
        const int32_t wanted = b ? cell.Sector : wrap(cell.Sector + 1, vh.compassCount());
        VertCompass compass(surface, v);
        if (compass.isValid()) {
            compass.seekCompass(wanted);
            // A direction without an edge of its own falls through to the map below. The builder
            // there wants room both ways, so the stored result is empty.
            if (!compass.isDone() && compass.getCompass() == wanted) {
                const EdgeHandle edge = compass.getEdge();
                const FnGrip grips(*mSurface);
                const int32_t grip = grips.getGripAt(v, cell);
                const int32_t position = grip == -1 ? 0 : grips.getEdgePosition(grip, edge);
                return getEdgeGapComb(static_cast<uint32_t>(edge.index()), position, true);
            }
        }
    }
    const GripPosKey key{vert, cell.Sector, cell.I, cell.J};
    auto found = mGripPosCombs.find(key);
    if (found == mGripPosCombs.end()) {
        found = mGripPosCombs.emplace(key, Comb(mSurface)).first;
        Comb built(mSurface);
        buildGripPosComb(vert, cell, built);
        found->second = std::move(built);
    }
    return &found->second;
}

// For a cell with grips further out in both directions. If the diagonal grip exists as well, the
// four are blended; if not, the cell opens into the face and takes its point.
void CombCache::buildGripPosComb(uint32_t vert, const GripPos& cell, Comb& out)
{
    out = Comb(mSurface);
    const CorvexSurface* surface = mesh();
    const auto v = static_cast<int32_t>(vert);
    const bool a = gripPosExists(v, cell.Sector, cell.I + 1, cell.J);
    const bool b = gripPosExists(v, cell.Sector, cell.I, cell.J + 1);
    if (!surface || !a || !b)
        return;
    const FnGrip grips(*mSurface);
    if (grips.getGripAt(v, cell.Sector, cell.I + 1, cell.J + 1) != -1) {
        buildFourCornerCell(v, cell, out);
        return;
    }
    VertCompass compass(surface, v);
    if (!compass.isValid())
        return;
    compass.seekCompass(cell.Sector);
    const int32_t face = compass.getFaceIndex();
    // The seek can end elsewhere when no edge starts in this sector, so the direction reached is
    // checked before its face is used.
    if (!compass.isDone() && compass.getCompass() == cell.Sector && face != -1)
        out = *getComb(static_cast<uint32_t>(face));
}

// Blends the grips at the corners of a cell by the lengths measured outward from it. The corners
// are listed in order round the cell, so k - 1 and k + 1 are the neighbours of corner k.
void CombCache::buildFourCornerCell(int32_t vert, const GripPos& cell, Comb& out)
{
    const CorvexSurface* surface = mesh();
    const FnGrip grips(*mSurface);
    const VertHandle vh(vert, surface);
    vh.updateValence();
    const int32_t s = cell.Sector;
    const int32_t next = wrap(s + 1, vh.compassCount());
    const int32_t corners[4] = {grips.getGripAt(vert, s, cell.I + 1, cell.J + 1),
                                grips.getGripAt(vert, s, cell.I + 1, cell.J),
                                grips.getGripAt(vert, s, cell.I, cell.J),
                                grips.getGripAt(vert, s, cell.I, cell.J + 1)};
    const int32_t slots[4] = {next, s, next, s};
    const auto dist = [&](int32_t corner, int32_t slot) {
        const int32_t grip = corners[corner];
        const int32_t compass = slots[slot];
        if (slot < 2)
            return stepOnce(GripWalker(surface, grip, compass, 1)) + stepOnce(GripWalker(surface, grip, compass, 2));
        return stepOnce(GripWalker(surface, grip, compass, GripWalker::kAlong, 1)) +
               stepOnce(GripWalker(surface, grip, compass, GripWalker::kAlong, 2));
    };
    double q[4];
    for (int32_t k = 0; k < 4; ++k)
        q[k] = dist((k + 3) % 4, (k + 1) % 4) * dist((k + 1) % 4, k);
    // A corner weighs the product of the lengths measured at its two neighbours. With all steps
    // equal to 1, each distance is 2 and each product 4, so with a total of 16 each corner gets a
    // quarter.
    const double total = q[0] + q[1] + q[2] + q[3];
    out = Comb(mSurface);
    for (int32_t k = 0; k < 4; ++k) {
        if (total != 0.0)
            out.addScaled(combFor(corners[k]), q[k]);
        else
            out += combFor(corners[k]);
    }
    out /= total != 0.0 ? total : 4.0;
}

// Vertex points

const Comb* CombCache::getCompositeComb(uint32_t grip, std::vector<double>* distances)
{
    refresh();
    auto found = mCompositeCombs.find(grip);
    if (found == mCompositeCombs.end()) {
        found = mCompositeCombs.emplace(grip, Comb(mSurface)).first;
        Comb built(mSurface);
        buildCompositeComb(grip, built);
        found->second = std::move(built);
    }
    // As with the other records, the caller's list is touched only while recording.
    if (distances && mRecording) {
        const auto list = mCompositeRecords.find(grip);
        if (list == mCompositeRecords.end())
            distances->clear();
        else
            *distances = list->second;
    }
    return &found->second;
}

// The point that replaces a grip: spoke points and cells round it, weighted by the lengths on the
// opposite sides, plus a share of the grip itself. With four directions of length 1, each spoke
// point weighs 2 and each cell 1, total 12. After scaling by 3 / (12 * 4) they carry 1/8 and 1/16,
// and the grip keeps 1/4: together 1.
void CombCache::buildCompositeComb(uint32_t grip, Comb& out)
{
    out = Comb(mSurface);
    const auto p = static_cast<int32_t>(grip);
    const CorvexSurface* surface = mesh();
    if (!surface) {
        out = combFor(p);
        return;
    }
    const FnGrip grips(*mSurface);
    const int32_t vert = grips.getGripVert(p);
    const VertHandle vh(vert, surface);
    if (vert == -1 || vh.direction() == static_cast<int32_t>(INVALID_DIRECTION)) {
        out = combFor(p);
        return;
    }
    vh.updateValence();
    const int32_t n = vh.compassCount();

    // Eight directions stay inline; more go to the heap.
    constexpr int32_t kInline = 8;
    std::array<double, kInline> hInline{};
    std::array<Comb, kInline> eInline;
    std::array<Comb, kInline> fInline;
    std::vector<double> hHeap;
    std::vector<Comb> eHeap;
    std::vector<Comb> fHeap;
    const bool primary = grips.isPrimaryGrip(p);
    // A primary grip looks along all directions of its vertex. Other grips of a compound vertex
    // sit in a grid and have four.
    const int32_t m = primary ? n : 4;
    if (m <= 0) {
        out = combFor(p);
        return;
    }
    double* h = hInline.data();
    Comb* e = eInline.data();
    Comb* f = fInline.data();
    if (m > kInline) {
        hHeap.assign(static_cast<std::size_t>(m), 0.0);
        eHeap.assign(static_cast<std::size_t>(m), Comb(mSurface));
        fHeap.assign(static_cast<std::size_t>(m), Comb(mSurface));
        h = hHeap.data();
        e = eHeap.data();
        f = fHeap.data();
    } else {
        for (int32_t i = 0; i < m; ++i)
            e[i] = f[i] = Comb(mSurface);
    }
    // Lets the sums below use i - 2 or i + 2 freely: with four directions, -1 becomes 3.
    const auto at = [m](int32_t i) { return static_cast<std::size_t>(wrap(i, m)); };

    if (primary) {
        const auto measure = [&](int32_t c) {
            const std::size_t k = at(c);
            // The first step of the walk the faces round the vertex take along this side.
            h[k] = sideWalk(p, static_cast<int32_t>(k))[0];
            e[k] = *getSpokeComb(grip, static_cast<int32_t>(k));
            f[k] = *getGripPosComb(static_cast<uint32_t>(vert), GripPos{static_cast<int32_t>(k), 0, 0});
        };
        VertCompass compass(surface, vert);
        for (int32_t step = 0; compass.isValid() && step < compass.getLinkCount(); ++step) {
            compass.moveToOffset(0);
            const int32_t c = compass.getCompass();
            const int32_t offset = compass.getValenceOffset();
            measure(c);
            // An offset above 1 or equal to it means more compass slots follow before the next
            // edge. For an offset of 2 beside a real face, the slot between is not measured and
            // keeps length 0.
            if (offset == 1) {
                measure(c + 1);
            } else if (offset == 2) {
                // At a border corner both slots off the mesh measure the end condition.
                if (compass.getFaceIndex() == -1)
                    measure(c + 1);
                measure(c + 2);
            }
            ++compass;
        }
    } else {
        const GripPos pos = grips.getGripPos(p);
        const int32_t s = wrap(pos.Sector, n);
        const int32_t s1 = wrap(s + 1, n);
        const int32_t s2 = wrap(s + 2, n);
        const int32_t s0 = wrap(s - 1, n);
        // The four directions in ring order are out along spoke s (3), out along s + 1 (0), back
        // along s (1) and back along s + 1 (2). Opposites are thus two apart, as the weights below
        // expect.
        h[3] = stepOnce(GripWalker(surface, p, s, 0));
        h[0] = stepOnce(GripWalker(surface, p, s1, 0));
        h[1] = stepOnce(GripWalker(surface, p, s, GripWalker::kOpposite, 2));
        h[2] = stepOnce(GripWalker(surface, p, s1, GripWalker::kOpposite, 1));
        const auto spoke = [&](int32_t g, int32_t c) {
            return g == -1 ? Comb(mSurface) : *getSpokeComb(static_cast<uint32_t>(g), c);
        };
        e[3] = spoke(p, s);
        e[0] = spoke(p, s1);
        // The point towards a lower index is the lower neighbour's spoke point looking back at
        // this grip. At index 0 there is no such neighbour in the sector, so the walk leaves
        // through the spoke beyond.
        e[2] = pos.J != 0 ? spoke(grips.getGripAt(vert, s, pos.I, pos.J - 1), s1) : spoke(p, s0);
        e[1] = pos.I != 0 ? spoke(grips.getGripAt(vert, s, pos.I - 1, pos.J), s) : spoke(p, s2);
        const GripPos own{s, pos.I, pos.J};
        const auto v = static_cast<uint32_t>(vert);
        f[3] = *getGripPosComb(v, own);
        f[0] = *getGripPosComb(v, neighbourPos(vh, own, 3));
        f[1] = *getGripPosComb(v, neighbourPos(vh, own, 2));
        f[2] = *getGripPosComb(v, neighbourPos(vh, own, 1));
    }

    // Off a border whose end condition is positive the knot beyond is not split (the refined
    // mesh keeps the end condition), so the spoke point and the face points there are not those
    // of a split interval. As blossoms of the old rows (the one beyond the border missing, its
    // undetermined interval 0) that spoke point is (h / h') (P - E') and a face point beside
    // it (h / h') (E - F'), h the end condition, h' the interval inward, P this grip and E', F'
    // the points inward: weighed in, they cancel the inward spoke point into P and the inward
    // face points into the spoke points along the border, as below. Their weights stay in the
    // total: what the missing row held is left out, as with end condition 0.
    bool off[4] = {false, false, false, false};
    bool border = false;
    if (primary && m == 4) {
        for (int32_t k = 0; k < 4; ++k) {
            // Off the mesh means three things together: a length was measured, no grip was met,
            // and the direction has no mesh. A direction that merely meets no grip across a face
            // is handled by the test on r below.
            off[k] = h[k] > 0.0 && e[k].empty() && isCompassOffMesh(surface, vert, k);
            border = border || off[k];
        }
    }
    const Comb self = border ? combFor(p) : Comb(mSurface);

    double total = 0.0;
    bool measuredAny = false;
    for (int32_t i = 0; i < m; ++i) {
        // The spoke in direction i is weighed by the length opposite times the sum of the two
        // beside it. For lengths 1, 2, 3, 4, direction 0 gets (3 + 3) * (2 + 4) / 2 = 18, and the
        // cell after it 3 * 4 = 12.
        double r = (h[at(i + 2)] + h[at(i - 2)]) * (h[at(i + 1)] + h[at(i - 1)]) * 0.5;
        // A measured direction that meets no grip (across the face whose side holds a
        // T-junction) has no spoke point: its weight leaves the total, or the point shrinks.
        if (h[i] > 0.0 && e[i].empty() && !off[i % 4])
            r = 0.0;
        const double q = h[at(i + 2)] * h[at(i - 1)];
        const Comb* spoke = &e[i];
        const Comb* face = &f[i];
        if (border) {
            const int32_t x = i;
            const int32_t y = (i + 1) % 4;
            // With only direction 0 off, its spoke point and cells 0 and 3 are dropped, spoke 2
            // becomes the grip itself, cell 1 becomes spoke point 1 and cell 2 spoke point 3.
            spoke = off[x] ? nullptr : off[(x + 2) % 4] ? &self : &e[x];
            if (off[x] || off[y])
                face = nullptr;
            else if (off[(x + 2) % 4] && off[(y + 2) % 4])
                face = &self;
            else if (off[(x + 2) % 4])
                face = &e[y];
            else if (off[(y + 2) % 4])
                face = &e[x];
        }
        if (r > 0.0 && spoke)
            out.addScaled(*spoke, r);
        if (q > 0.0 && face)
            out.addScaled(*face, q);
        total += r + q;
        if (h[i] != 0.0)
            measuredAny = true;
    }
    // The grip's own share grows with the number of directions: 0 for three, 1/4 for four, 2/5 for
    // five.
    const double own = static_cast<double>(m - 3) / static_cast<double>(m);
    if (total > 0.0) {
        out *= 3.0;
        out /= total * m;
        out.addScaled(combFor(p), own);
    } else if (total == 0.0 && measuredAny) {
        // Only some directions measured: weigh each neighbour by what is there.
        for (int32_t i = 0; i < m; ++i) {
            // Reached when the products above all vanish. With lengths 1, 0, 0, 0 and all points
            // present, direction 2 gets u = 2 and w = 1, direction 1 gets 1 and 1, direction 3
            // gets u = 1 only, and direction 0 nothing: a total of 6.
            double u = h[at(i - 2)] + h[at(i + 2)];
            if (u == 0.0)
                u = h[at(i - 1)] + h[at(i + 1)];
            double w = h[at(i - 1)];
            if (w == 0.0)
                w = h[at(i + 2)];
            if (u > 0.0 && !e[i].empty())
                out.addScaled(e[i], u);
            else
                u = 0.0;
            if (w > 0.0 && !f[i].empty())
                out.addScaled(f[i], w);
            else
                w = 0.0;
            // Points that are missing have had their weight set to 0, so they do not thin out the
            // others.
            total += u + w;
        }
        out *= 3.0;
        if (total * m != 0.0)
            out /= total * m;
        out.addScaled(combFor(p), own);
    } else {
        // Nothing was measured in any direction, so the grip stays where it is.
        out = combFor(p);
    }
    if (mRecording) {
        std::vector<double>& list = mCompositeRecords[grip];
        list.insert(list.end(), h, h + m);
    }
}

} // namespace cx4
