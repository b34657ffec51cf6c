/*
 * Holds the flood's rules in the vertex's frame: the sides a region admits, how a region widens,
 * whether a segment may reach a box, and where a step lands. The functions keep no state and work
 * from their arguments alone.
 */
#include "legacy/VertexSupport.h"

#include "legacy/Corvex.h"

namespace cx {

bool VertexSupport::sideAllowed(int32_t side, int32_t kind)
{
    // Bit s set: side s admitted.
    static constexpr uint8_t kSides[8] = {0b0110, 0b1100, 0b1001, 0b0011, 0b1110, 0b1011, 0b0111, 0b1101};
    if (kind < 0 || kind > 7 || side < 0 || side > 3)
        return false;
    // Kind 0 is 0b0110, so sides 1 and 2 pass and sides 0 and 3 do not.
    return (kSides[kind] >> side) & 1;
}

int32_t VertexSupport::crossSide(int32_t side, int32_t kind)
{
    // Kinds 0 to 3 admit two sides and widen to three: kind 0 across side 1 becomes 6, whose
    // 0b0111 adds side 0.
    if (kind >= 0 && kind <= 3) {
        if (side == 1 && (kind == 0 || kind == 3))
            return 6;
        if (side == 2 && (kind == 0 || kind == 1))
            return 4;
        if (side == 3 && (kind == 1 || kind == 2))
            return 7;
        if (side == 0 && (kind == 2 || kind == 3))
            return 5;
    }
    return kind;
}

bool VertexSupport::mayReachBox(const Box& box, const VertexPoint& p, const VertexPoint& q, bool rimInside)
{
    // x lies past the bound on its low side; on it counts as past unless the rim is inside.
    const auto below = [&](double x, double bound) {
        if (approxEqual(x, bound))
            return !rimInside;
        return x < bound;
    };
    const auto code = [&](const VertexPoint& x) {
        int c = 0;
        if (below(x.s, box.s0))
            c |= 1;
        else if (below(box.s1, x.s))
            c |= 2;
        if (below(x.t, box.t0))
            c |= 4;
        else if (below(box.t1, x.t))
            c |= 8;
        return c;
    };
    const int cp = code(p);
    // A shared bit puts both ends beyond the same bound. Ends beyond opposite bounds give 1 and 2,
    // so the answer is true even if the segment misses the box.
    return cp == 0 || (cp & code(q)) == 0;
}

VertexSupport::VertexPoint VertexSupport::stepAcrossEdge(const Corvex& mesh, const WalkStep& step)
{
    const double length = mesh.edgeInterval(step.edge);
    VertexPoint far{mesh.edge(step.edge).otherVertex(step.vertex), step.s, step.t};
    switch (step.side) {
    case 0: far.s += length; break;
    case 1: far.t += length; break;
    case 2: far.s -= length; break;
    case 3: far.t -= length; break;
    default: break;
    }
    return far;
}

} // namespace cx
