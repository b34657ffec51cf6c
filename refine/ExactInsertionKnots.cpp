// Knot insertion into single pieces: the piece keeps the part behind the new knot, the grip
// of the target vertex takes the part ahead. A part that would reach a star region while the
// refinement step runs waits for the step's merge (or, outside its nested test, is thrown
// away) rather than recursing into that region.
#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "foundation/Logging.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

namespace cx4 {

// Only then does that reading hand the part whole to the grip; otherwise the part keeps the
// piece's reading and the plan goes on as elsewhere.
bool ExactInsertion::readsAsTarget(const KnotVector& across, const KnotVector& kept, int32_t target) const
{
    if (target < 0)
        return false;
    KnotVector have;
    getGripKnots(*mSurface, static_cast<uint32_t>(target), have);
    const double tol = tolerance();
    for (int32_t d = 0; d < 4; ++d)
        for (int32_t i = 0; i < 2; ++i) {
            const double x = across.getInterval(d, i);
            if (std::fabs(x - kept.getInterval(d, i)) > tol && std::fabs(x - have.getInterval(d, i)) > tol)
                return false;
        }
    return true;
}

void ExactInsertion::runKnotInsertions(const std::vector<KnotInsertion>& requests)
{
    std::vector<PieceRef> touched;
    touched.reserve(requests.size());
    for (const KnotInsertion& r : requests) {
        auto owner = mPending.find(r.grip);
        if (owner == mPending.end() || r.pieceIndex < 0 ||
            r.pieceIndex >= static_cast<int32_t>(owner->second.size()))
            continue; // names no pending piece: nothing to split
        BFun behind = owner->second[static_cast<std::size_t>(r.pieceIndex)];
        touched.push_back({r.grip, r.pieceIndex});
        BFun ahead;
        behind.insertKnot(r.direction, r.distance, ahead, tolerance());
        // The part's knots read across, with the band's intervals or without: true where that
        // changes an interval (with the band, one that only the band reads).
        const auto readAcross = [&](bool withBand, KnotVector& out) {
            out = ahead.mKnots;
            bool reread = false;
            bool band = false;
            for (int32_t side = 0; side < 2; ++side)
                for (int32_t i = 0; i < 2; ++i) {
                    const int32_t d = (r.direction + (side == 0 ? 1 : 3)) % 4;
                    const bool stale =
                        r.readAtStar && std::fabs(out.getInterval(d, i) - r.readFrom[side][i]) > tolerance();
                    if (r.across[side][i] >= 0.0 && !stale) {
                        out.setInterval(d, i, r.across[side][i]);
                        reread = true;
                    } else if (withBand && r.inBand[side][i] >= 0.0) {
                        out.setInterval(d, i, r.inBand[side][i]);
                        reread = band = true;
                    }
                }
            out.rotate(r.compassOffset);
            return reread && (band || !withBand);
        };
        KnotVector withBand;
        KnotVector across;
        const bool bandRead = r.targetVert != -1 && mReadBands != BandReading::kOff && readAcross(true, withBand);
        const bool acrossRead = r.targetVert != -1 && readAcross(false, across);
        ahead.mKnots.rotate(r.compassOffset);
        const int32_t target = r.targetVert != -1 ? FnGrip(*mSurface).getVertGrip(r.targetVert) : -1;
        // A reading also holds where it is the knots of the grip that would take it: at a
        // vertex of several grips (beside an uneven side's end) that grip is picked by the
        // reading's repeated knots, and need not be the vertex's first.
        const auto readsAsTaker = [&](const KnotVector& read) {
            if (readsAsTarget(read, ahead.mKnots, target))
                return true;
            const int32_t taker = target < 0 || r.targetGrip >= 0 ? r.targetGrip : pickGripAtVert(target, read);
            return taker >= 0 && taker != target && readsAsTarget(read, ahead.mKnots, taker);
        };
        // Spans read along the target's own row are its knot lines whatever its first two
        // intervals: the last try takes them without the check, as the unchecked band reading
        // does its own.
        if (bandRead && (mReadRowSpans || mReadBands == BandReading::kAlways || readsAsTaker(withBand))) {
            ahead.mKnots = withBand;
            ++mReadAcrossCount;
        } else if (acrossRead && (mReadRowSpans || r.readAtStar || readsAsTaker(across))) {
            ahead.mKnots = across;
            ++mReadAcrossCount;
        }

        if (r.targetVert != -1) {
            const int32_t primary = FnGrip(*mSurface).getVertGrip(r.targetVert);
            const int32_t taker = r.targetGrip >= 0 ? r.targetGrip : pickGripAtVert(primary, ahead.mKnots);
            if (taker < 0) {
                ++mDroppedPieces; // a vertex without grips cannot take the part
            } else if (pieceReachesStar(taker, ahead.mKnots, mStarVerts)) {
                if (mReadAcrossCount > 0) {
                    // The star pass would refine round parts read across, and their cycles
                    // reach the star again and again.
                    mReadAcrossReachedStar = true;
                    mFailed = true;
                    return;
                }
                if (!mInDriver)
                    continue; // the star pass re-inserts those regions; the piece stays whole
                mStarVerts.clear();
                if (mPartsForMerge) {
                    (*mPartsForMerge)[taker].push_back(std::move(ahead));
                    mPending[r.grip][static_cast<std::size_t>(r.pieceIndex)] = std::move(behind);
                    continue;
                }
                debugStream << "Bad result! Throwing away a passed blending function to avoid recursion." << std::endl;
                // Stars the step itself makes (an n-gon's centre) lie among the points it
                // replaces; only a part meant for a grip that keeps it is lost.
                if (!mReplacedVerts.count(r.targetVert))
                    ++mDroppedPieces;
            } else {
                // The part behind takes its place first: a part ahead for this same grip whose
                // knots are still the piece's own (a knot inserted where the piece already
                // repeats it) would merge into the piece about to be replaced and be lost.
                mPending[r.grip][static_cast<std::size_t>(r.pieceIndex)] = std::move(behind);
                addPiece(taker, std::move(ahead));
                continue;
            }
        }
        // addPiece may have grown this grip's list; look it up again.
        mPending[r.grip][static_cast<std::size_t>(r.pieceIndex)] = std::move(behind);
    }
    // Descending pieces per grip keep the indices still to be merged valid while the last
    // piece fills each gap.
    std::sort(touched.begin(), touched.end(), [](const PieceRef& a, const PieceRef& b) {
        if (a.grip != b.grip)
            return static_cast<uint32_t>(a.grip) < static_cast<uint32_t>(b.grip);
        return a.piece > b.piece;
    });
    mergeEqualPieces(touched);
}

} // namespace cx4
