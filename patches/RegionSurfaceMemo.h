// The NURBS surfaces the conversion built last, each under a print of what it was built from
// (its region and the layouts of the faces in it). Kept with the patch cache, so that the
// conversion after an edit builds only the regions whose print changed; filled and read by
// nurbs/FnNurbs.
#pragma once

#include "cx4/Nurbs4"
#include "cx4/Point"
#include "foundation/Fingerprint.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace cx4 {

class RegionSurfaceMemo {
public:
    using Surface = Nurbs<2, Point<3, double, 1>>;
    using Entry = std::pair<Print128, Surface>;

    // The surface kept under the print; null when none.
    const Surface* find(const Print128& print) const;
    // The kept surfaces become these (the last conversion's), every other goes.
    void replace(std::vector<Entry> entries);
    void clear() { mEntries.clear(); }
    std::size_t size() const { return mEntries.size(); }
    int64_t memoryUsage() const;

private:
    std::vector<Entry> mEntries; // by print
};

} // namespace cx4
