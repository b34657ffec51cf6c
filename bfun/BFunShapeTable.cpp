/*
 * Gives each distinct local knot vector one small index for the whole process. A set ordered by
 * knot vector finds an equal shape, and a vector of pointers into that set leads from an index
 * back to its shape. The pointers stay good as the table grows, because std::set does not move its
 * elements.
 */
#include "bfun/BFunShapeTable.h"

#include "foundation/Exception.h"

#include <algorithm>
#include <cmath>
#include <string>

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
    // The order compares intervals exactly; a NaN is neither smaller nor larger than anything
    // and would make distinct shapes equal.
    if (std::any_of(knots.mIntervals.begin(), knots.mIntervals.end(),
                    [](double x) { return std::isnan(x); }))
        throw cxex("A blending-function shape cannot hold a knot interval that is not a number",
                   cxex::InvalidInput);

    BFunShape probe{knots, -1};
    // The first shape not smaller than the probe is either the equal one or the place where the
    // new one belongs, so the same iterator serves as the insertion hint.
    const auto found = mShapes.lower_bound(probe);
    if (found != mShapes.end() && !(probe < *found))
        return found->index;
    if (mByIndex.size() >= static_cast<size_t>(INT32_MAX))
        throw cxex("The blending-function shape table is full", cxex::OutOfBounds);
    // The count before the insertion is the new index: the third distinct shape gets 2.
    probe.index = static_cast<int32_t>(mByIndex.size());
    const auto inserted = mShapes.insert(found, std::move(probe));
    mByIndex.push_back(&*inserted);
    return inserted->index;
}

const BFunShape& BFunShapeTable::shape(int32_t index) const
{
    if (index < 0 || index >= size())
        throw cxex("Blending-function shape " + std::to_string(index) + " does not exist",
                   cxex::InvalidIndex);
    return *mByIndex[static_cast<size_t>(index)];
}

void BFunShapeTable::resetForTests()
{
    mByIndex.clear();
    mShapes.clear();
}

int32_t internBFunShape(BFunShapeTable& table, const KnotVector& knots) { return table.intern(knots); }

} // namespace cx4
