// The work area of one blending-function update around exact refinement: the update's
// transaction, a scratch element table that carries Elem records from the refined mesh back
// to the unrefined one, and the grips handled. The update builds it on its stack.
#pragma once

#include "bfun/ElementStore.h"
#include "surface/TopologyManip.h"

#include <set>

namespace cx4 {

struct InsertionContext {
    explicit InsertionContext(TopologyManip& manip) : mManip(&manip), mScratch(manip.geometry()) {}

    TopologyManip* mManip; // not owned
    ElementStore mScratch;
    std::set<int> mGrips;
};

} // namespace cx4
