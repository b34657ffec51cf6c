// The repairs that exact refinement (below repair) reaches through refine/MeshRepairServices.h:
// the faces without four corners and the guarantee enforcement before insertion.
#include "refine/MeshRepairServices.h"
#include "repair/FnGuarantee.h"
#include "repair/TopologyRepair.h"
#include "surface/CorvexSurface.h"

#include <concepts>

namespace cx4 {

namespace {

void nGonFacesOf(CorvexSurface& surface, std::vector<int32_t>& out) { FnGuarantee(surface).collectNGonFaces(out); }

template <typename Repair>
concept EnforcesGuarantees = requires(Repair& repair, TopologyManip& manip, const RefinementFocus* focus) {
    { repair.enforceGuarantees(manip) } -> std::convertible_to<bool>;
    { repair.mStatus } -> std::convertible_to<int32_t>;
    repair.mFocus = focus;
};

template <typename Repair>
bool enforceWith(CorvexSurface& surface, TopologyManip& manip, int32_t& status, const RefinementFocus* focus)
{
    Repair repair(surface);
    repair.mFocus = focus;
    const int32_t before = repair.mStatus;
    const bool met = repair.enforceGuarantees(manip);
    if (!met && repair.mStatus != before)
        status = repair.mStatus;
    return met;
}

// Installed once the repair object can enforce the guarantees.
template <typename Repair>
void installEnforcement()
{
    if constexpr (EnforcesGuarantees<Repair>)
        installGuaranteeEnforcement(&enforceWith<Repair>);
}

struct InstallRefinementRepairs {
    InstallRefinementRepairs()
    {
        installNGonFaces(&nGonFacesOf);
        installEnforcement<TopologyRepair>();
    }
} installRefinementRepairsOnce;

} // namespace

} // namespace cx4
