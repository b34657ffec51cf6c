#include "bfun/BFunShapeTable.h"

namespace cx4 {

BFunShapeTable& BFunShapeTable::instance()
{
    static BFunShapeTable table;
    return table;
}

int32_t BFunShapeTable::intern(const KnotVector& knots)
{
    if (knots.size() == 0)
        return -1;
    const auto found = mIndex.find(knots);
    if (found != mIndex.end())
        return found->second;
    const int32_t i = size();
    mKnots.push_back(knots);
    mIndex.emplace(knots, i);
    return i;
}

void BFunShapeTable::resetForTests()
{
    mIndex.clear();
    mKnots.clear();
}

} // namespace cx4
