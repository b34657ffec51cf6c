// The parameter frame of a face of the older mesh: sides, parameter range, the parameters of
// its vertices and edge pieces, and its real corners.
#include "legacy/Corvex.h"
#include "legacy/Face.h"

namespace cx {

uint8_t Face::edgeSide(uint32_t e) const
{
    const uint32_t i = positionOf(e);
    return i == NO_POSITION ? NO_SIDE : positionSide(i);
}

// Edge 0 closes side 3, so the count starts there and moves on at each corner passed. With five
// edges and only bit 1 set, positions 0 to 4 lie on sides 3, 0, 0, 1, 2.
uint8_t Face::positionSide(uint32_t i) const
{
    if (i >= mEdges.size())
        return NO_SIDE;
    uint8_t side = 3;
    for (uint32_t j = 0; j < i; ++j) {
        if (!bit(j))
            side = static_cast<uint8_t>((side + 1) % 4);
    }
    return side;
}

// Measures sides 3 and 0 only and takes the sides across to be as long. Edge lengths 2, 1, 3, 2, 4
// with only bit 1 set give s1 = 1 + 3 = 4 and t1 = 2.
ParamBox Face::parameterRange(const Corvex& mesh) const
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    if (n == 0)
        return {};
    double t1 = mesh.edgeInterval(mEdges[0]);
    // Backwards from edge 0 while the vertex before the edge last added is a T-junction.
    for (uint32_t j = previousPosition(0), steps = 1; steps < n && bit(j); j = previousPosition(j), ++steps)
        t1 += mesh.edgeInterval(mEdges[j]);
    const uint32_t first = nextPosition(0);
    double s1 = mesh.edgeInterval(mEdges[first]);
    for (uint32_t j = first, steps = 1; steps < n && bit(j); ++steps) {
        j = nextPosition(j);
        s1 += mesh.edgeInterval(mEdges[j]);
    }
    return ParamBox(0.0, s1, 0.0, t1);
}

bool Face::isDegenerate(const Corvex& mesh) const
{
    const ParamBox range = parameterRange(mesh);
    return approxEqual(range.s1, range.s0) || approxEqual(range.t1, range.t0);
}

double Face::lengthToCorner(uint32_t i, const Corvex& mesh) const
{
    checkPosition(i);
    double length = mesh.edgeInterval(mEdges[i]);
    for (uint32_t j = i, steps = 1; steps < mEdges.size() && bit(j); ++steps) {
        j = nextPosition(j);
        length += mesh.edgeInterval(mEdges[j]);
    }
    return length;
}

// Starts at edge 1 and stops before edge i, so i = 1 gives (0, 0) and i = 0 takes the longest
// walk. Lengths 2, 1, 3, 2, 4 with only bit 1 set pass (1, 0), (4, 0), (4, 2) and (0, 2), the
// vertex before edge 0.
Face::Parameter Face::positionParameter(uint32_t i, const Corvex& mesh) const
{
    checkPosition(i);
    double u = 0.0;
    double v = 0.0;
    uint8_t side = 0;
    for (uint32_t j = nextPosition(0); j != i; j = nextPosition(j)) {
        stepAlongSide(side, mesh.edgeInterval(mEdges[j]), u, v);
        if (!bit(j) && ++side == 4)
            return {};
    }
    return {u, v};
}

// A vertex that is not on the face answers (0, 0), the same as the origin, so ask hasVertex first
// where the difference matters.
Face::Parameter Face::vertexParameter(uint32_t v, const Corvex& mesh) const
{
    const uint32_t i = vertexPosition(v, mesh);
    return i == NO_POSITION ? Parameter{} : positionParameter(i, mesh);
}

bool Face::edgeIntervalBox(const EdgePiece& piece, const Corvex& mesh, ParamBox& box, uint8_t& side) const
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    double u = 0.0;
    double v = 0.0;
    side = 0;
    for (uint32_t j = nextPosition(0), steps = 0; steps < n; j = nextPosition(j), ++steps) {
        const double length = mesh.edgeInterval(mEdges[j]);
        if (mEdges[j] == piece.edge) {
            // A face that runs the edge backwards meets the piece from its far end: in an edge of
            // length 10, a piece at 2 of length 3 covers 2 to 5 forwards and 5 to 8 backwards.
            const bool forward = isPositionForward(j, mesh);
            // The piece's ends measured along the face's direction from the side's running sum.
            const double a = forward ? piece.start : length - piece.start - piece.length;
            const double b = a + piece.length;
            // Sides 2 and 3 run towards smaller values, so there the offsets are subtracted and b
            // gives the lower bound.
            switch (side) {
            case 0: box = ParamBox::ordered(u + a, u + b, 0.0, 0.0, ParamBox::S_INTERVAL); break;
            case 1: box = ParamBox::ordered(u, u, v + a, v + b, ParamBox::T_INTERVAL); break;
            case 2: box = ParamBox::ordered(u - b, u - a, v, v, ParamBox::S_INTERVAL); break;
            default: box = ParamBox::ordered(0.0, 0.0, v - b, v - a, ParamBox::T_INTERVAL); break;
            }
            return true;
        }
        stepAlongSide(side, length, u, v);
        if (!bit(j)) {
            // The corner after side 3 closes the face, so the edge is not on it; side is already
            // 3, as the caller is promised.
            if (side == 3)
                return false;
            ++side;
        }
    }
    side = 3;
    return false;
}

bool Face::edgeBox(uint32_t i, const Corvex& mesh, ParamBox& box, uint8_t& side) const
{
    const uint32_t e = edgeAt(i);
    return edgeIntervalBox({e, 0.0, mesh.edgeInterval(e)}, mesh, box, side);
}

const BezierFace* Face::cellMapAt(double s, double t, ParamBox& box)
{
    const KnotGrid& grid = knotGrid();
    const uint32_t n = grid.cellAt(s, t);
    box = grid.cell(n);
    return grid.patch(n);
}

bool Face::hasRealCorner(const Corvex& mesh) const
{
    bool anyVirtual = false;
    for (const uint32_t e : mEdges)
        anyVirtual = anyVirtual || mesh.edge(e).isVirtual();
    if (!anyVirtual)
        return false;
    // Corner i lies between edge i and the next, and neither may be virtual, so a real corner
    // beside a virtual edge does not count.
    for (uint32_t i = 0; i < mEdges.size(); ++i) {
        if (!bit(i) && !mesh.edge(mEdges[i]).isVirtual() && !mesh.edge(mEdges[nextPosition(i)]).isVirtual())
            return true;
    }
    return false;
}

uint32_t Face::firstRealCorner(const Corvex& mesh) const
{
    for (uint32_t i = 0; i < mEdges.size(); ++i) {
        if (bit(i))
            continue;
        const uint32_t v = vertexAfter(i, mesh);
        if (isRealVertex(v))
            return v;
    }
    return NO_VERTEX;
}

void Face::cornerVertices(std::vector<uint32_t>& corners, const Corvex& mesh) const
{
    for (uint32_t i = 0; i < mEdges.size(); ++i) {
        if (bit(i))
            continue;
        const Edge& here = mesh.edge(mEdges[i]);
        const Edge& next = mesh.edge(mEdges[nextPosition(i)]);
        // Entries are added to what corners already holds, one for each clear bit, even when the
        // vertex is NO_VERTEX.
        corners.push_back(next.hasVertex(here.mVertex[1]) ? here.mVertex[1] : here.mVertex[0]);
    }
}

} // namespace cx
