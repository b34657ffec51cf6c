// The accessor's entry to the blending-function update and the star cache's requests. The
// update itself needs exact refinement and the patch rebuild, which lie above: it is
// installed as a service.
#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "grips/FnGrip.h"
#include "surface/Geometry.h"

#include <algorithm>

namespace cx4 {

namespace {

// Appends the grip's hits of one cut table, looking the table up again before each one: the
// accessor may find a new extension between two reads.
bool appendRequests(FnBFun& fn, uint32_t grip, bool insertions, std::vector<uint32_t>& directions,
                    std::vector<double>& parameters)
{
    fn.get()->starCache().updateGripCuts(grip, insertions);
    bool appended = false;
    for (std::size_t i = 0;; ++i) {
        const StarCache& cache = fn.get()->starCache();
        const StarCache::GripHitMap& table = insertions ? cache.gripCapSpokes() : cache.gripStarSpokes();
        const auto found = table.find(grip);
        if (found == table.end() || i >= found->second.size())
            break;
        const GripSegHit& hit = found->second[i];
        directions.push_back(static_cast<uint32_t>(hit.direction));
        parameters.push_back(hit.distance);
        appended = true;
    }
    return appended;
}

bool gripInsertions(Geometry& surface, uint32_t grip, std::vector<int32_t>& directions,
                    std::vector<double>& distances)
{
    std::vector<uint32_t> codes;
    const bool appended = FnBFun(&surface).getGripInsertions(grip, codes, distances);
    directions.insert(directions.end(), codes.begin(), codes.end());
    return appended;
}

// The grips whose cap cuts wait to be found and those found with hits: the only ones the
// table above can answer for once the sources are settled.
void gripsWithInsertions(Geometry& surface, std::vector<uint32_t>& out)
{
    out.clear();
    const StarCache& cache = FnBFun(&surface).get()->starCache();
    for (const uint32_t grip : cache.pendingCapGrips())
        out.push_back(grip);
    for (const auto& [grip, hits] : cache.gripCapSpokes())
        if (!hits.empty())
            out.push_back(grip);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

struct InstallInsertionRequests {
    InstallInsertionRequests()
    {
        BFunServices services = installBFunServices({});
        services.getGripInsertions = &gripInsertions;
        services.gripsWithInsertions = &gripsWithInsertions;
        installBFunServices(services);
    }
} const installInsertionRequests;

} // namespace

int32_t FnBFun::update() { return bfunServices().updateElems(*mSurface); }

void FnBFun::rebuildElems(uint32_t grip, bool encode) { bfunServices().rebuildElems(*mSurface, grip, encode); }

void FnBFun::collectGripsWithoutElems(std::set<int32_t>& out)
{
    out.clear();
    get();
    bfunServices().refreshPendingGrips(*mSurface);
    get()->starCache().updatePending();
    const FnGrip grips(*mSurface);
    // A copy: nothing here may change the queue, but the extension may be found anew.
    const std::vector<uint32_t> queued = get()->gripsNeedingRefresh();
    for (const uint32_t grip : queued) {
        const auto g = static_cast<int32_t>(grip);
        if (grips.isGripAlive(g) && !getGripHeadElem(grip).exists())
            out.insert(g);
    }
}

bool FnBFun::getGripInsertions(uint32_t grip, std::vector<uint32_t>& directions, std::vector<double>& parameters)
{
    return appendRequests(*this, grip, true, directions, parameters);
}

bool FnBFun::getGripRepairs(uint32_t grip, std::vector<uint32_t>& directions, std::vector<double>& parameters)
{
    return appendRequests(*this, grip, false, directions, parameters);
}

bool FnBFun::needsStarRepair()
{
    get()->starCache().update();
    return !get()->starCache().gripStarSpokes().empty();
}

} // namespace cx4
