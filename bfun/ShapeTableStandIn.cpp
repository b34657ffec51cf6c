/*
 * Interns knot vectors: equal ones share one index into a list that only grows.
 */
#include "bfun/ShapeTableStandIn.h"

#include <deque>
#include <map>

namespace cx4 {

namespace {
// A deque, because push_back leaves its elements in place, so pointers from shapeTableKnots stay
// valid as shapes are added.
struct Table {
    std::map<KnotVector, uint32_t> index;
    std::deque<KnotVector> shapes;
};
Table& table()
{
    static Table t;
    return t;
}
} // namespace

uint32_t internBFunShape(const KnotVector& knots)
{
    auto& t = table();
    const auto found = t.index.find(knots);
    if (found != t.index.end())
        return found->second;
    const uint32_t i = static_cast<uint32_t>(t.shapes.size());
    t.shapes.push_back(knots);
    t.index.emplace(knots, i);
    return i;
}

const KnotVector* shapeTableKnots(uint32_t shape)
{
    auto& t = table();
    return shape < t.shapes.size() ? &t.shapes[shape] : nullptr;
}

} // namespace cx4
