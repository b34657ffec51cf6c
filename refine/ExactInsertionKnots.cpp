// Knot insertion into single pieces: the piece keeps the part behind the new knot, the grip
// of the target vertex takes the part ahead. A part that would reach a star region while the
// refinement step runs waits for the step's merge (or, outside its nested test, is thrown
// away) rather than recursing into that region.
#include "refine/ExactInsertion.h"

#include "foundation/Logging.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <ostream>

namespace cx4 {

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
        ahead.mKnots.rotate(r.compassOffset);

        if (r.targetVert != -1) {
            const int32_t primary = FnGrip(*mSurface).getVertGrip(r.targetVert);
            const int32_t taker = pickGripAtVert(primary, ahead.mKnots);
            if (taker < 0) {
                ++mDroppedPieces; // a vertex without grips cannot take the part
            } else if (pieceReachesStar(taker, ahead.mKnots, mStarVerts)) {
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
                addPiece(taker, ahead);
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
