// The entry of exact refinement that the blending-function update runs on a scratch
// transaction: it refines the control mesh round n-gons and star vertices (and, with G1
// caps, separates the star regions and inserts the knots the star cache asks for) so that
// the pending grips get blending functions of the refined mesh, and says by a code whether
// it did. The star-cap passes are here too.
#pragma once

#include "refine/InsertionContext.h"

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;
class RefinementFocus;
class TopologyManip;

// Results of runExactInsertion.
enum ExactInsertionResult : int32_t {
    kRefined = 0,           // records kept in the transaction
    kNothingInserted = 1,   // rolled back
    kIntervalTooSmall = 2,  // an edge below the size limit, or passes that could not finish; rolled back
    kEnforcementFailed = 3, // guarantee enforcement failed without a status of its own; rolled back
    // 4 .. 7: the guarantee enforcement's refusal; rolled back. Its status 8 (the final test
    // failed, the edits kept) lets the refinement go on.
};

// Refines inside ctx.mManip. 0 keeps every record; any other result leaves the transaction
// rolled back to where it stood on entry. Exceptions pass through without a rollback: the
// caller owns the transaction. With ctx.mFocus only the stars and n-gons it keeps are refined.
int32_t runExactInsertion(InsertionContext& ctx);

// Inserts knots until no star vertex lies in another's star neighbourhood. False when that
// did not settle within a bounded number of rounds, or a pass could not finish (the records
// made stay). With a focus, only the stars it separates. The stars in `together`, and those
// whose regions overlap theirs, keep their regions as they are; their grips lay the seam pieces
// there (rebuildElems).
bool separateStarRegions(CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus = nullptr,
                         const std::set<int32_t>* together = nullptr);
// Carries out the star cache's knot-insertion requests of the grips whose vertex is not a
// star vertex (with a focus, of the vertices it keeps). False when an insertion could not
// finish its refinement.
bool insertStarKnots(CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus = nullptr);

} // namespace cx4
