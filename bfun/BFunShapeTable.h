// Stand-in with the interface of the process-wide shape table, until the table itself is merged.
#pragma once

#include "cx4/KnotVector"

#include <cstdint>
#include <deque>
#include <map>

namespace cx4 {

class BFunShapeTable {
public:
    static BFunShapeTable& instance();
    int32_t intern(const KnotVector& knots);
    int32_t size() const { return static_cast<int32_t>(mKnots.size()); }
    const KnotVector& knots(int32_t index) const { return mKnots.at(static_cast<std::size_t>(index)); }
    void resetForTests();

private:
    std::map<KnotVector, int32_t> mIndex;
    std::deque<KnotVector> mKnots;
};

} // namespace cx4
