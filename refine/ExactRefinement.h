// The entry of exact refinement that the blending-function update runs on a scratch
// transaction: it refines the control mesh round n-gons and star vertices (and, with G1
// caps, separates the star regions and inserts the knots the star cache asks for) so that
// the pending grips get blending functions of the refined mesh, and says by a code whether
// it did. The star-cap passes are here too.
#pragma once

#include "bfun/ElementStore.h"

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

// The work area of one update, shared by the refinement and the rebuild of inserted Elems.
struct InsertionContext {
    explicit InsertionContext(TopologyManip& manip);

    TopologyManip* mManip;   // the update's scratch transaction; not owned
    ElementStore mScratch;   // Elem records between the rebuild's two phases
    std::set<int32_t> mGrips; // grips handled by the rebuild
};

// Results of runExactInsertion.
enum ExactInsertionResult : int32_t {
    kRefined = 0,           // records kept in the transaction
    kNothingInserted = 1,   // rolled back
    kIntervalTooSmall = 2,  // an edge below the size limit, or a pass that did not settle; rolled back
    kEnforcementFailed = 3, // guarantee enforcement failed without a status of its own; rolled back
    // 4 .. 8: the guarantee enforcement's status; rolled back
};

// Refines inside ctx.mManip. 0 keeps every record; any other result leaves the transaction
// rolled back to where it stood on entry. Exceptions pass through without a rollback: the
// caller owns the transaction.
int32_t runExactInsertion(InsertionContext& ctx);

// Inserts knots until no star vertex lies in another's star neighbourhood. False when that
// did not settle within a bounded number of rounds (the records made stay).
bool separateStarRegions(CorvexSurface& surface, TopologyManip& manip);
// Carries out the star cache's knot-insertion requests of the grips whose vertex is not a
// star vertex.
void insertStarKnots(CorvexSurface& surface, TopologyManip& manip);

} // namespace cx4
