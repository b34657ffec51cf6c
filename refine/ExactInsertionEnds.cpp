// End conditions set as engine steps: the grips that depend on the edge are refined anew.
#include "refine/ExactInsertion.h"

#include "surface/TopologyManip.h"

namespace cx4 {

void ExactInsertion::setEndCondition(TopologyManip& manip, int32_t edge, double value)
{
    disableSymmetry(manip);
    pendEdge(edge);
    manip.setEndCondition(edge, value);
}

int32_t ExactInsertion::applyEndConditions(TopologyManip& manip, const std::vector<EndCondition>& records)
{
    for (const EndCondition& record : records)
        setEndCondition(manip, record.edge, record.value);
    return static_cast<int32_t>(records.size());
}

} // namespace cx4
