/*
 * Looks surfaces up by binary search in one vector sorted by print. The sort in replace() is what
 * find() relies on, and both go through the same ordering, hi first and then lo.
 */
#include "patches/RegionSurfaceMemo.h"

#include <algorithm>
#include <tuple>

namespace cx4 {

namespace {

bool before(const Print128& a, const Print128& b) { return std::tie(a.hi, a.lo) < std::tie(b.hi, b.lo); }

} // namespace

const RegionSurfaceMemo::Surface* RegionSurfaceMemo::find(const Print128& print) const
{
    const auto at = std::lower_bound(mEntries.begin(), mEntries.end(), print,
                                     [](const Entry& e, const Print128& p) { return before(e.first, p); });
    // lower_bound gives the first entry not below the print, which may belong to a larger print,
    // hence the equality test.
    return at != mEntries.end() && at->first == print ? &at->second : nullptr;
}

void RegionSurfaceMemo::replace(std::vector<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return before(a.first, b.first); });
    mEntries = std::move(entries);
}

int64_t RegionSurfaceMemo::memoryUsage() const
{
    // Capacities, not sizes: reserved but unused room counts too.
    int64_t bytes = static_cast<int64_t>(mEntries.capacity() * sizeof(Entry));
    for (const Entry& e : mEntries) {
        bytes += static_cast<int64_t>(e.second.mControlPoints.capacity() * sizeof(Point<3, double, 1>));
        for (const auto& knots : e.second.mKnots)
            bytes += static_cast<int64_t>(knots.mVec.capacity() * sizeof(double));
    }
    return bytes;
}

} // namespace cx4
