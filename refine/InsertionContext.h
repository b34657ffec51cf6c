// The work area of one blending-function update around exact refinement: the update's
// transaction, a scratch element table that carries Elem records from the refined mesh back
// to the unrefined one, the grips handled and, for a local pass, its focus. The update builds it on its stack.
#pragma once

#include "bfun/ElementStore.h"
#include "surface/TopologyManip.h"

#include <set>

namespace cx4 {

class RefinementFocus;

struct InsertionContext {
    explicit InsertionContext(TopologyManip& manip) : mManip(&manip), mScratch(manip.geometry()) {}

    TopologyManip* mManip; // not owned
    ElementStore mScratch;
    std::set<int> mGrips;
    // Set for a local pass: only the stars and n-gons it keeps are refined.
    const RefinementFocus* mFocus = nullptr; // not owned
};

} // namespace cx4
