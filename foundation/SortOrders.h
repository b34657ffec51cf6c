// Small records that the exact-insertion engine and the old-mesh conversion sort with
// std::sort before walking them (often keeping only the first record of each key), and the
// orderings that decide which record comes first and which survives.
#pragma once

#include <cstdint>

namespace cx4 {

// A vertex with a direction (cx4::Direction, INVALID_DIRECTION when none) and a count.
struct VertDirCount {
    uint32_t vert;
    int32_t direction;
    int32_t count;
};

// A knot to insert into a blending function in a parameter direction; target may be -1.
struct KnotRequest {
    uint32_t first;
    uint32_t second;
    double knot;
    uint32_t target;
    int32_t direction;
    int32_t last;
};

// A key with a parameter pair; extra rides along and takes no part in the order.
struct KeyParams {
    uint32_t key;
    int32_t extra;
    double u;
    double v;
};

// An element (an edge, a knot position) with a parameter on it.
struct IndexedValue {
    uint32_t index;
    double value;
};

struct IndexPair {
    uint32_t first;
    uint32_t second;
};

// Ties on a double key pass on to the next key only when the values are equal; a NaN ends
// the comparison with false either way.

// vert (unsigned) ascending, then count, then direction (both signed) ascending.
inline bool lessVertDirCount(const VertDirCount& x, const VertDirCount& y)
{
    if (x.vert != y.vert)
        return x.vert < y.vert;
    if (x.count != y.count)
        return x.count < y.count;
    return x.direction < y.direction;
}

// first, second, target (all unsigned, so a target of -1 comes last) ascending, then knot,
// direction and last ascending.
inline bool lessKnotRequest(const KnotRequest& x, const KnotRequest& y)
{
    if (x.first != y.first)
        return x.first < y.first;
    if (x.second != y.second)
        return x.second < y.second;
    if (x.target != y.target)
        return x.target < y.target;
    if (!(x.knot == y.knot))
        return x.knot < y.knot;
    if (x.direction != y.direction)
        return x.direction < y.direction;
    return x.last < y.last;
}

// key (unsigned) ascending, then u, then v ascending.
inline bool lessKeyParams(const KeyParams& x, const KeyParams& y)
{
    if (x.key != y.key)
        return x.key < y.key;
    if (!(x.u == y.u))
        return x.u < y.u;
    return x.v < y.v;
}

// index (unsigned) ascending, then value descending.
inline bool lessIndexValueDown(const IndexedValue& x, const IndexedValue& y)
{
    if (x.index != y.index)
        return x.index < y.index;
    return x.value > y.value;
}

// first ascending, then second descending (both unsigned).
inline bool lessFirstSecondDown(const IndexPair& x, const IndexPair& y)
{
    if (x.first != y.first)
        return x.first < y.first;
    return x.second > y.second;
}

} // namespace cx4
