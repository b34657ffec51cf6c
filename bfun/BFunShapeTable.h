// The process-wide table of blending-function shapes: each distinct local knot vector is
// stored once and named by a small dense index. Blending-function caches keep one shape index
// per grip, element records one per Elem, and Bezier extraction reads the knots back by index.
#pragma once

#include "cx4/KnotVector"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

struct BFunShape {
    KnotVector knots;
    int32_t index = -1; // its position in the table's index list

    // Ordered by knot vector only, compared exactly.
    friend bool operator<(const BFunShape& a, const BFunShape& b) { return a.knots < b.knots; }
};

// Grows only; indices follow the order of first appearance across every surface of the
// process and are never reused. Single-threaded like the whole kernel.
class BFunShapeTable {
public:
    // The table of the process.
    static BFunShapeTable& instance();

    // The index of the knot vector's shape, added when new. An empty knot vector (no
    // blending function) is never interned and gives -1; one holding a NaN, which has no
    // place in the order, is refused with a cxex.
    int32_t intern(const KnotVector& knots);

    int32_t size() const { return static_cast<int32_t>(mByIndex.size()); }
    // A cxex for an index that names no shape.
    const BFunShape& shape(int32_t index) const;
    const KnotVector& knots(int32_t index) const { return shape(index).knots; }

    // Tests only: starts the table afresh, so that indices do not depend on test order.
    void resetForTests();

private:
    std::set<BFunShape> mShapes;          // records never move once inserted
    std::vector<const BFunShape*> mByIndex; // entry i is the shape with index i
};

// Finds or adds the knot vector's shape in the table (see BFunShapeTable::intern).
int32_t internBFunShape(BFunShapeTable& table, const KnotVector& knots);

} // namespace cx4
