// Stand-ins for the region planner, the region cache preparation and the face connections,
// which are built elsewhere: weak, so the real ones replace them at link time.
#include "refine/ExactInsertion.h"

#include "foundation/Exception.h"

#include <string>

namespace cx4 {

namespace {

[[noreturn]] void missing(const char* what)
{
    throw cxex(std::string("The ") + what + " is not available in this build of the kernel", cxex::InvalidOperation);
}

} // namespace

__attribute__((weak)) void ExactInsertion::planRegion(TopologyManip&, const std::set<int32_t>&)
{
    missing("region planner of exact insertion");
}

__attribute__((weak)) void ExactInsertion::prepareRegion(const std::set<int32_t>&)
{
    missing("region preparation of exact insertion");
}

__attribute__((weak)) void ExactInsertion::runFaceConnections(TopologyManip&, const std::vector<FaceConnection>& records)
{
    if (!records.empty())
        missing("face connections of exact insertion");
}

} // namespace cx4
