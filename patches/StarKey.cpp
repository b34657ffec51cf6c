/*
 * Builds a comparable key for a grip near a star vertex from the knot intervals along the star's
 * spokes, plus up to two intervals taken beyond the grip. build() settles the mode, obtains the
 * spokes from the memo or by walking them, picks the spoke from which comparison starts, then
 * scales the values and takes their mean. The spokes stay in slot order throughout; equals()
 * applies the start spoke as a rotation, so stars numbered from different spokes can match.
 */
#include "patches/StarKey.h"

#include "bfun/ExBFun.h"
#include "cx4/KnotVector"
#include "grips/FnGrip.h"
#include "navigation/GripWalker.h"
#include "navigation/IFace.h"
#include "navigation/VertCompass.h"
#include "patches/StarReadMemo.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace cx4 {

namespace {

// Removes every candidate failing keep(); the last candidate fills a removed place, which is
// then examined again. Stops once one candidate is left.
template <typename Keep>
void pruneCandidates(std::vector<size_t>& candidates, Keep keep) {
    size_t i = 0;
    while (i < candidates.size() && candidates.size() > 1) {
        if (keep(candidates[i])) {
            ++i;
            continue;
        }
        // The order of the candidates is not kept: if 0 fails in 0, 1, 2, 3, the list becomes 3,
        // 1, 2.
        candidates[i] = candidates.back();
        candidates.pop_back();
    }
}

// The vertex at the far end of the edge of the compass's link at the offset; -1 without an edge.
int32_t farEnd(VertCompass& compass, int32_t offset)
{
    const EdgeHandle edge = compass.getEdge(offset);
    if (edge.index() < 0)
        return -1;
    return edge.otherVert(compass.getVertIndex()).index();
}

bool faceHasCorner(const CorvexSurface& surface, int32_t face, int32_t vert)
{
    if (face < 0)
        return false;
    IFace walk(&surface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k)
        if (walk.getVertIndex(k) == vert)
            return true;
    return false;
}

// Knot-vector direction of the compass slot two on from gv's link whose face, at the offset,
// is the given face; -1 when gv has no such link.
int32_t directionAwayFromFace(VertCompass& gv, int32_t face, int32_t offset)
{
    // Compass slots and knot-vector directions run in opposite senses, so 1 and 3 trade places
    // while 0 and 2 keep theirs.
    static constexpr int32_t kDirection[4] = {0, 3, 2, 1};
    gv.restart();
    for (int32_t k = 0; k < gv.getLinkCount(); ++k, ++gv)
        if (gv.getFaceIndex(offset) == face) {
            const int32_t c = gv.getCompass(2);
            return c >= 0 ? kDirection[c & 3] : -1;
        }
    return -1;
}

// The star's spokes walked from its grip, each to its first interval above the tolerance and
// the one after; false when a spoke runs out first (spokes then partly filled).
bool walkSpokes(CorvexSurface& surface, int32_t primary, int32_t links, int32_t slots, double tol,
                std::vector<StarSpoke>& spokes)
{
    spokes.assign(static_cast<size_t>(std::max(slots, 0)), StarSpoke{});
    // A NaN step is not negligible: it ends the run of zeros and is stored as an interval, which
    // isFinite() then reports.
    auto negligible = [tol](double t) { return t == 0.0 || (t >= -tol && t <= tol); };
    for (int32_t idx = 0; idx < links && idx < slots; ++idx) {
        StarSpoke& spoke = spokes[static_cast<size_t>(idx)];
        GripWalker walker(&surface, primary, idx, 0);
        walker.step();
        // Each zero step moves the walker on; a spoke longer than the byte count cannot be keyed.
        while (negligible(walker.getLastStep())) {
            if (!walker.isValid() || spoke.mZeroCount == UINT8_MAX)
                return false;
            ++spoke.mZeroCount;
            walker.step();
        }
        // Steps of 0, 0, 1.5 and 2 give a zero count of 2, a first interval of 1.5 and a second of
        // 2. The second is taken as it comes, even when it is zero.
        spoke.mFirst = walker.getLastStep();
        walker.step();
        spoke.mSecond = walker.getLastStep();
    }
    return true;
}

} // namespace

bool StarKey::build(CorvexSurface& surface, int32_t grip, int32_t vert)
{
    // Stays false when a spoke walk fails and build() returns early.
    mComplete = false;
    mSurface = &surface;
    mMean = 0.0;
    VertCompass star(&surface, vert);
    const int32_t links = star.getLinkCount();
    const int32_t slots = star.getCompassSize();

    const FnGrip grips(surface);
    const int32_t gv = grips.getGripVert(grip);
    VertCompass around(&surface, gv);
    // The mode is also the number of extras in use. Mode 0: the grip has no vertex, or one whose
    // compass size is not 4; mode 1: an edge joins its vertex to the star; mode 2: no such edge,
    // so a shared face is looked for.
    mMode = 2;
    if (gv >= 0 && around.getCompassSize() == 4) {
        for (int32_t k = 0; k < around.getLinkCount(); ++k, ++around)
            if (farEnd(around, 0) == vert) {
                mMode = 1;
                break;
            }
    } else {
        mMode = 0;
    }

    // The slot count stands for "not found yet" and keeps the search loop below running. If
    // nothing is found, the modulo in equals() treats it as spoke 0: with 5 slots, 5 % 5 = 0.
    mStartSpoke = static_cast<uint8_t>(slots);
    // -1 marks an extra that was not read; being negative, it cannot become the largest value in
    // normalize().
    mExtras[0] = mExtras[1] = -1.0;
    const double tol = surface.tolerance();
    const int32_t primary = grips.getVertGrip(vert);
    auto negligible = [tol](double t) { return t == 0.0 || (t >= -tol && t <= tol); };
    // The spokes are the star's alone: every grip round it reads the same walks.
    if (const std::vector<StarSpoke>* kept = StarReadMemo::spokes(&surface, vert)) {
        mSpokes = *kept;
    } else {
        if (!walkSpokes(surface, primary, links, slots, tol, mSpokes))
            return false;
        // Reached only after a full walk, so partly filled spokes never enter the memo.
        StarReadMemo::keepSpokes(&surface, vert, mSpokes);
    }

    KnotVector knots;
    getGripKnots(surface, static_cast<uint32_t>(grip), knots);

    if (mMode == 0) {
        chooseStartSpoke();
    } else {
        star.restart();
        for (int32_t n = 0; n < links && mStartSpoke == static_cast<uint8_t>(slots); ++n, ++star) {
            if (mMode == 1) {
                if (star.getEdgeIndex() < 0 || farEnd(star, 0) != gv)
                    continue;
                mStartSpoke = static_cast<uint8_t>(n);
                GripWalker walker(&surface, primary, star.getCompass(), 0);
                walker.step();
                for (int32_t guard = 0; negligible(walker.getLastStep()) && walker.isValid() && guard < 256; ++guard)
                    walker.step();
                // The loop stops on the spoke's first non-negligible interval; two steps more
                // reach the third, one past what the spoke itself records. Steps of 0, 1, 2, 3
                // give an extra of 3.
                walker.step();
                walker.step();
                mExtras[0] = walker.getLastStep();
            } else {
                const int32_t face = star.getFaceIndex();
                if (!faceHasCorner(surface, face, gv))
                    continue;
                mStartSpoke = static_cast<uint8_t>(n);
                VertCompass gvCompass(&surface, gv);
                // Offsets -1 and 0 find the two links of the grip's vertex that have this face on
                // one side or the other, and so the two directions leading away from it. An extra
                // without a direction stays -1.
                const int32_t d0 = directionAwayFromFace(gvCompass, face, -1);
                const int32_t d1 = directionAwayFromFace(gvCompass, face, 0);
                if (d0 >= 0)
                    mExtras[0] = knots.getInterval(d0, 1);
                if (d1 >= 0)
                    mExtras[1] = knots.getInterval(d1, 1);
            }
        }
    }

    // The mean must come after the scaling, since it is taken over the scaled values.
    normalize();
    computeMean();
    mComplete = true;
    return true;
}

// Fewest zero steps first, then the largest first interval, then the largest second. With spokes
// (0 zeros, 1, 2), (0 zeros, 3, 1) and (1 zero, 9, 9), the third drops out for its zero and the
// second wins with 3.
void StarKey::chooseStartSpoke() {
    if (mSpokes.empty())
        return;
    std::vector<size_t> candidates(mSpokes.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i] = i;
    uint8_t fewest = mSpokes[0].mZeroCount;
    for (const StarSpoke& spoke : mSpokes)
        fewest = std::min(fewest, spoke.mZeroCount);
    auto fewestZeros = [&](size_t c) { return mSpokes[c].mZeroCount <= fewest; };
    pruneCandidates(candidates, fewestZeros);
    for (double StarSpoke::*value : {&StarSpoke::mFirst, &StarSpoke::mSecond}) {
        if (candidates.size() <= 1)
            break;
        // Taken afresh among the candidates still left, so a spoke already dropped cannot set the
        // bar and at least one candidate meets it.
        double largest = mSpokes[candidates[0]].*value;
        for (size_t c : candidates)
            largest = std::max(largest, mSpokes[c].*value);
        pruneCandidates(candidates, [&](size_t c) { return !(mSpokes[c].*value < largest); });
    }
    // Spokes tied on all three measures are not told apart; whichever stands first in the list
    // after pruning is used.
    mStartSpoke = static_cast<uint8_t>(candidates[0]);
}

void StarKey::normalize() {
    double largest = 0.0;
    for (int32_t e = 0; e < mMode && e < 2; ++e)
        largest = std::max(largest, mExtras[e]);
    for (const StarSpoke& spoke : mSpokes)
        largest = std::max(largest, std::max(spoke.mFirst, spoke.mSecond));
    // With no positive value there is nothing to divide by and the key keeps its raw values.
    // Otherwise only ratios remain: intervals 2 and 4 become 0.5 and 1, as do 3 and 6.
    if (!(largest > 0.0))
        return;
    for (int32_t e = 0; e < mMode && e < 2; ++e)
        mExtras[e] /= largest;
    for (StarSpoke& spoke : mSpokes) {
        spoke.mFirst /= largest;
        spoke.mSecond /= largest;
    }
}

void StarKey::computeMean() {
    double sum = 0.0;
    double carry = 0.0;
    auto add = [&](double v) {
        // Compensated (Kahan) summation: carry holds the low bits lost in the last addition and is
        // taken off the next value. Reordering these operations algebraically would cancel it to
        // zero.
        const double y = v - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    };
    double count = 0.0;
    for (int32_t e = 0; e < mMode && e < 2; ++e) {
        add(mExtras[e]);
        count += 1.0;
    }
    for (const StarSpoke& spoke : mSpokes) {
        add(spoke.mFirst + spoke.mSecond);
        // Zero steps count as intervals of length 0: a spoke with 2 zeros, 0.5 and 1 adds 1.5 to
        // the sum and 4 to the count.
        count += spoke.mZeroCount + 2.0;
    }
    mMean = count > 0.0 ? sum / count : 0.0;
}

bool StarKey::isFinite() const {
    if (!std::isfinite(mMean))
        return false;
    for (int32_t e = 0; e < mMode && e < 2; ++e)
        if (!std::isfinite(mExtras[e]))
            return false;
    for (const StarSpoke& spoke : mSpokes)
        if (!std::isfinite(spoke.mFirst) || !std::isfinite(spoke.mSecond))
            return false;
    return true;
}

bool StarKey::equals(const StarKey& a, const StarKey& b) {
    // All comparisons are exact, so a key whose mean is NaN does not even equal itself. Equal
    // spoke counts are needed before the loop, which uses one size for both keys. The surface is
    // not compared.
    if (a.mComplete != b.mComplete || a.mSpokes.size() != b.mSpokes.size() ||
        a.mMode != b.mMode || a.mMean != b.mMean)
        return false;
    if (a.mMode >= 1 && a.mExtras[0] != b.mExtras[0])
        return false;
    if (a.mMode >= 2 && a.mExtras[1] != b.mExtras[1])
        return false;
    const size_t size = a.mSpokes.size();
    for (size_t i = 0; i < size; ++i) {
        // Both keys are read from their own start spoke and wrap round: with 5 spokes and starts 1
        // and 3, i = 4 compares spoke 0 with spoke 2. Both run in the same sense, so a mirrored
        // star generally does not match.
        const StarSpoke& sa = a.mSpokes[(i + a.mStartSpoke) % size];
        const StarSpoke& sb = b.mSpokes[(i + b.mStartSpoke) % size];
        if (sa.mZeroCount != sb.mZeroCount || sa.mFirst != sb.mFirst || sa.mSecond != sb.mSecond)
            return false;
    }
    return true;
}

} // namespace cx4
