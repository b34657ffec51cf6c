// Where a split-off piece goes: the grip of a vertex whose repeated knots fit it, and whether
// its support reaches a star region.
#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "bfun/StarQueries.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/GripWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <cmath>
#include <limits>

namespace cx4 {

namespace {

// A missing repeated knot outweighs any distance from the vertex.
constexpr int32_t kMissingZeroCost = 65536;
// So does a repeated knot too many, though less: a grip nearer the border than the piece (a
// border row's grip taking an inner row's part) cannot be reached by inserting knots, and the
// insertion planned towards it would split nothing off.
constexpr int32_t kExtraZeroCost = 256;

} // namespace

void ExactInsertion::dropReadsIfEdited() const
{
    // Any edit moves the change counter, and with it what the plans and placements read.
    if (mReadStamp != mSurface->changeCounter()) {
        mStepsAhead.clear();
        mMissedWalks.clear();
        mPickedGrips.clear();
        mReadStamp = mSurface->changeCounter();
    }
}

int32_t ExactInsertion::pickGripAtVert(int32_t grip, const KnotVector& knots) const
{
    const int32_t vert = FnGrip(*mSurface).getGripVert(grip);
    // A vertex of one grip (most of them) has no choice to score: its grip wins whatever the
    // knots, and reading them was most of the cost.
    if (const VertGripIterator only(mSurface, vert); only.count() == 1)
        return only.atEnd() || only.grip() < 0 ? -1 : only.grip();
    int32_t want[4];
    for (int32_t d = 0; d < 4; ++d)
        want[d] = knots.countZeroIntervals(d);
    dropReadsIfEdited();
    const auto key = std::make_tuple(grip, want[0], want[1], want[2], want[3]);
    if (const auto kept = mPickedGrips.find(key); kept != mPickedGrips.end())
        return kept->second;
    int32_t best = std::numeric_limits<int32_t>::max();
    int32_t result = -1;
    for (VertGripIterator it(mSurface, vert); !it.atEnd(); ++it) {
        const int32_t candidate = it.grip();
        if (candidate < 0)
            continue;
        KnotVector have;
        getGripKnots(*mSurface, static_cast<uint32_t>(candidate), have);
        const GripPos pos = it.spokePosition();
        int64_t score = 2 * int64_t{pos.I} + 2 * int64_t{pos.J} + (candidate != grip ? 1 : 0);
        for (int32_t d = 0; d < 4; ++d) {
            const int32_t k = have.countZeroIntervals(d);
            if (k < want[d])
                score += int64_t{kMissingZeroCost} * (want[d] - k);
            else
                score += int64_t{kExtraZeroCost} * (k - want[d]);
        }
        if (score < best) {
            best = static_cast<int32_t>(std::min<int64_t>(score, std::numeric_limits<int32_t>::max() - 1));
            result = candidate;
        }
    }
    mPickedGrips.emplace(key, result);
    return result;
}

bool ExactInsertion::pieceReachesStar(int32_t grip, const KnotVector& knots, std::set<int32_t>& out) const
{
    KnotVector own;
    getGripKnots(*mSurface, static_cast<uint32_t>(grip), own);
    const double tol = tolerance();
    if (own.equals(knots, tol))
        return false;
    // Every walk stops at the mesh's end; a walk that never leaves the mesh still ends after
    // as many steps as there are links.
    const int64_t bound = static_cast<int64_t>(mSurface->links().size()) + 4;
    dropReadsIfEdited();
    for (int32_t d = 0; d < 4; ++d) {
        if (std::fabs(knots.getInterval(d, 0) - own.getInterval(d, 0)) <= tol &&
            std::fabs(knots.getInterval(d, 1) - own.getInterval(d, 1)) <= tol)
            continue;
        // Pieces split off for one grip often share their first two intervals one way.
        const double first = knots.getInterval(d, 0);
        const double second = knots.getInterval(d, 1);
        const bool keyed = !std::isnan(first) && !std::isnan(second);
        if (keyed && mMissedWalks.contains({grip, d, first, second}))
            continue;
        GripWalker walker(mSurface, grip, kCompassOfDirection[d], 0);
        double l = first;
        int32_t j = 0;
        double s = 0.0;
        bool nextDirection = false;
        for (int64_t steps = 0; walker.isValid() && !nextDirection && steps < bound; ++steps) {
            if (s > l + tol) {
                MeshWalker mesh = walker.getWalker();
                mesh.updateCompass();
                if (mesh.getCompassLink(2).index() == -1) {
                    const int32_t face = mesh.getCompassFace(1).index();
                    if (face >= 0 && isStarFace(*mSurface, static_cast<uint32_t>(face))) {
                        std::set<uint32_t> stars;
                        gatherStarEntriesOfFace(*mSurface, static_cast<uint32_t>(face), stars);
                        out.insert(stars.begin(), stars.end());
                        return true;
                    }
                } else {
                    const int32_t edge = mesh.getCompassEdge(2).index();
                    if (edge >= 0 && edgeTouchesStarFace(*mSurface, static_cast<uint32_t>(edge))) {
                        std::set<uint32_t> stars;
                        gatherStarEntriesAlongEdge(*mSurface, static_cast<uint32_t>(edge), stars);
                        out.insert(stars.begin(), stars.end());
                        return true;
                    }
                }
            }
            while (s >= l - tol) {
                ++j;
                if (j > 1 || knots.getInterval(d, j) < 0) {
                    nextDirection = true;
                    break;
                }
                l += knots.getInterval(d, j);
            }
            if (nextDirection)
                break;
            walker.step();
            s += walker.getLastStep();
        }
        if (keyed)
            mMissedWalks.insert({grip, d, first, second});
    }
    return false;
}

} // namespace cx4
