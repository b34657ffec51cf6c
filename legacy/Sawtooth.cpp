// T-junction extension of the older mesh and the switching of sawtooth chains of zero-length
// edges where an extension line ends on one.
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "legacy/Compass.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"
#include "legacy/TJunctionExtension.h"

#include <ostream>
#include <string>

namespace cx {

// Walks out from v in each compass quarter that has no edge and notes where the walk lands inside
// an edge. Hits are appended to edges and parameters in parallel, and direction becomes the first
// quarter that gave one, or 4 when none did. True means that v could be examined, even with no
// hit.
bool extendTJunction(const Corvex& mesh, uint32_t v, uint32_t f, uint32_t& direction, std::vector<uint32_t>& edges,
                     std::vector<double>& parameters)
{
    if (!isRealVertex(v)) {
        debugStream << L"extendTJunction: Invalid index." << std::endl;
        return false;
    }
    if (!mesh.isTJunction(v)) {
        debugStream << L"extendTJunction: " << v << L" is not a T-Junction." << std::endl;
        return false;
    }
    const Compass compass(v, mesh);
    if (mesh.isStarVertex(v) || !compass.isValid()) {
        debugStream << L"Compass wasn't valid, unable to compute" << std::flush;
        return false;
    }
    uint32_t faces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    compass.faces(faces);
    // The two face slots beside each quarter, the preferred one first. For quarter 2 the face
    // ahead is faces[1], or faces[2] when slot 1 holds NO_FACE.
    static constexpr int kSides[4][2] = {{0, 3}, {0, 1}, {1, 2}, {3, 2}};
    direction = 4;
    for (uint32_t i = 0; i < 4; ++i) {
        if (compass.hasEdge(i))
            continue;
        // A given f narrows the search to the quarter that opens into f; NO_FACE leaves every
        // empty quarter in play.
        if (f != NO_FACE) {
            const uint32_t b = faces[kSides[i][0]];
            const uint32_t ahead = b != NO_FACE ? b : faces[kSides[i][1]];
            if (ahead != f)
                continue;
        }
        // An empty quarter has no edge to point along, so the walker takes its bearing from the
        // edge in the next quarter; for i = 3 the index wraps to 0.
        MeshWalker walker(mesh, v, compass.edge((i + 1) % 4), 1, 2);
        walker.step();
        // Landing on a vertex needs no knot, so just a landing between the ends of an edge is
        // kept.
        if (walker.valid() && !walker.onVertex() && walker.onEdge()) {
            edges.push_back(walker.currentEdge());
            parameters.push_back(walker.parameter());
            if (direction == 4)
                direction = i;
        }
    }
    return true;
}

// Extends the T-junction at v in two stages: hits on a sawtooth chain are settled by switching its
// teeth, the rest by inserting knots joined to v. NO_EDGE can also mean that switching settled
// every hit, so it does not imply an unchanged mesh. A non-null far needs room for two entries and
// stays untouched on the early returns.
uint32_t Corvex::extendTJunctionAt(uint32_t v, uint32_t f, uint32_t* far)
{
    uint32_t direction = 4;
    std::vector<uint32_t> edges;
    std::vector<double> parameters;
    if (!extendTJunction(*this, v, f, direction, edges, parameters))
        return NO_EDGE;
    // Parallel to edges: a hit marked here was settled by switching and must not get a knot as
    // well.
    std::vector<bool> handled(edges.size(), false);

    // The faces round v, from a walker pointed from the edge entering v in its own face.
    uint32_t around[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    const Face* own = findFace(vertex(v).mFace);
    const uint32_t p = own ? own->positionBeforeVertex(v, *this) : NO_POSITION;
    if (p != NO_POSITION) {
        MeshWalker reference(*this, v, own->edgeAt(p), own->isTJunctionAt(p) ? 3 : 0, 2);
        for (uint32_t s = 0; s < 4; ++s)
            around[s] = reference.compassFace(s);
    }
    const auto isAround = [&](uint32_t face) {
        for (const uint32_t a : around) {
            if (a == face)
                return true;
        }
        return false;
    };
    for (size_t h = 0; h < edges.size(); ++h) {
        const uint32_t e = edges[h];
        for (uint32_t end = 0; end < 2 && !handled[h]; ++end) {
            // Measures the hit from either end of e. With an interval of 2 and a parameter of 2,
            // end 0 gives 2 and end 1 gives 0, so end 1 is the one tried. A hit away from both
            // ends falls through to knot insertion.
            const double at = end == 0 ? parameters[h] : parameters[h] - edgeInterval(e);
            if (!isZeroKnot(at))
                continue;
            MeshWalker walker(*this, edge(e).mVertex[end], e, 2, 2);
            uint32_t c = NO_EDGE;
            uint32_t b = NO_VERTEX;
            // A chain qualifies if it starts on a side where the face is one of those round v.
            // Compass edge 1 is tried first, edge 3 when that gave no end.
            if (walker.compassEdge(1) != NO_EDGE && isAround(walker.compassFace(1))) {
                c = walker.compassEdge(1);
                b = findSawtoothEnd(c, e);
            }
            if (b == NO_VERTEX && walker.compassEdge(3) != NO_EDGE && isAround(walker.compassFace(2))) {
                c = walker.compassEdge(3);
                b = findSawtoothEnd(c, e);
            }
            if (b == NO_VERTEX)
                continue;
            // Switching helps v just when v lies on the line through the first tooth; otherwise
            // the other end of e gets its turn.
            if (isOnEdgeLine(v, c)) {
                switchSawtooth(c, e);
                handled[h] = true;
            }
        }
    }
    std::vector<uint32_t> keptEdges;
    std::vector<double> keptParameters;
    for (size_t h = 0; h < edges.size(); ++h) {
        if (!handled[h]) {
            keptEdges.push_back(edges[h]);
            keptParameters.push_back(parameters[h]);
        }
    }
    if (keptEdges.empty())
        return NO_EDGE;
    const size_t remaining = keptEdges.size();
    insertEdgeKnots(keptEdges, keptParameters, v);
    // Switching and insertion change the edges round v, so the compass is built anew before the
    // extension edge is read.
    const Compass after(v, *this);
    if (!after.isValid() || direction > 3)
        return NO_EDGE;
    const uint32_t u = after.edge(direction);
    if (far != nullptr) {
        far[0] = u == NO_EDGE ? NO_VERTEX : edge(u).otherVertex(v);
        const uint32_t opposite = after.edge((direction + 2) % 4);
        // The second far vertex is given when at least two hits were left for insertion, since a
        // single one extends v to one side.
        far[1] = remaining < 2 || opposite == NO_EDGE ? NO_VERTEX : edge(opposite).otherVertex(v);
    }
    return u;
}

// Inserts the knots in list order and carries on past a failure, returning false if one failed.
// The lists are taken by value because entries are rewritten on the way.
bool Corvex::insertEdgeKnots(std::vector<uint32_t> edges, std::vector<double> parameters, uint32_t v)
{
    bool all = true;
    for (size_t k = 0; k < edges.size() && k < parameters.size(); ++k) {
        uint32_t made = NO_VERTEX;
        uint32_t piece = NO_EDGE;
        if (!insertEdgeKnot(edges[k], parameters[k], made, piece, v, NO_VERTEX)) {
            all = false;
            continue;
        }
        // The new piece begins at the inserted vertex: later knots beyond it move onto it.
        for (size_t m = k + 1; m < edges.size(); ++m) {
            // With 0.5 and 0.8 on the same edge, the second entry becomes 0.3 on the new piece. A
            // smaller later parameter stays valid on the old edge and is left alone.
            if (edges[m] == edges[k] && parameters[m] > parameters[k]) {
                edges[m] = piece;
                parameters[m] -= parameters[k];
            }
        }
    }
    return all;
}

bool Corvex::insertKnot(uint32_t e, double x, uint32_t& newVertex, uint32_t& newEdge, uint32_t v)
{
    return insertEdgeKnot(e, x, newVertex, newEdge, v, NO_VERTEX);
}

// Follows the line through r from both ends and with both handednesses, four walks in all, and
// reports whether one of them meets v.
bool Corvex::isOnEdgeLine(uint32_t v, uint32_t r)
{
    // Bounds a walk round a closed line that does not come back to r in a form the test below
    // recognises.
    const uint32_t bound = edgeCount() + 1;
    for (const uint32_t end : {0u, 1u}) {
        for (const int32_t handedness : {0, 1}) {
            MeshWalker walker(*this, edge(r).mVertex[end], r, 2, handedness);
            for (uint32_t steps = 0; walker.valid() && steps < bound; ++steps) {
                // Tested before the stop conditions, so an end vertex of r counts as lying on the
                // line.
                if (walker.currentVertex() == v)
                    return true;
                if (!walker.isOffMesh() && walker.isHeadingAlongEdge() && walker.headingEdge() == r)
                    break;
                if (walker.isHeadingIntoFace())
                    break;
                walker.step();
            }
        }
    }
    return false;
}

// Follows the zero-length chain that starts where q and r meet and returns its last vertex, or
// NO_VERTEX if it is no sawtooth. teeth[k] and steps[k] belong together: a tooth and the vertex
// reached after it. On failure the lists may hold a partial chain.
uint32_t Corvex::findSawtoothEnd(uint32_t q, uint32_t r, std::vector<uint32_t>* teeth, std::vector<uint32_t>* steps)
{
    const uint32_t w = edge(q).sharedVertex(edge(r));
    if (w == NO_VERTEX)
        return NO_VERTEX;
    MeshWalker walker(*this, w, r, 2, 2);
    // The side on which q leaves the line of r fixes the side of the teeth for the whole chain.
    uint32_t side = 4;
    if (walker.compassEdge(3) == q)
        side = 3;
    else if (walker.compassEdge(1) == q)
        side = 1;
    if (side == 4)
        return NO_VERTEX;
    const uint32_t opposite = side == 1 ? 3 : 1;
    // A zero-length chain has at most as many steps as the mesh has edges.
    for (uint32_t count = 0; count <= edgeCount(); ++count) {
        if (walker.currentVertex() == NO_VERTEX)
            return NO_VERTEX;
        // A vertex with an edge on the tooth side continues the chain, one with an edge just on
        // the opposite side ends it, and one with neither breaks it.
        const bool atO = walker.compassEdge(opposite) != NO_EDGE;
        const bool atS = walker.compassEdge(side) != NO_EDGE;
        if (!atO && !atS)
            return NO_VERTEX;
        if (atO && !atS)
            return walker.currentVertex();
        if (teeth != nullptr)
            teeth->push_back(walker.compassEdge(side));
        walker.step();
        if (steps != nullptr)
            steps->push_back(walker.currentVertex());
        if (!walker.valid() || !isZeroKnot(walker.distance()))
            return NO_VERTEX;
    }
    return NO_VERTEX;
}

namespace {

// Where switching edge a to vertex b would act: the face o holding b before position m, the
// other face l, and the tooth t; or the refusal.
struct ConnectionPlan {
    uint32_t o = NO_FACE;
    uint32_t l = NO_FACE;
    uint32_t m = NO_POSITION;
    uint32_t t = NO_EDGE;
    // True when the tooth leaves b in face o, false when it enters b; the two cases are mirror
    // images in switchConnection.
    bool leaves = false;
    const char* refusal = nullptr;
};

// Makes the checks without touching the mesh, so that switchConnection and switchSawtooth can
// refuse before the first change.
ConnectionPlan planConnection(const Corvex& mesh, uint32_t a, uint32_t b)
{
    ConnectionPlan plan;
    const Edge& record = mesh.edge(a);
    for (const uint32_t side : {0u, 1u}) {
        const Face* face = mesh.findFace(record.mFace[side]);
        for (uint32_t m = 0; face != nullptr && m < face->edgeCount(); ++m) {
            if (face->vertexBefore(m, mesh) == b) {
                plan.o = record.mFace[side];
                plan.l = record.mFace[1 - side];
                plan.m = m;
                break;
            }
        }
        if (plan.o != NO_FACE)
            break;
    }
    if (plan.o == NO_FACE) {
        plan.refusal = "Connecting vertex is not found on either side of connecting edge";
        return plan;
    }
    const Face& o = mesh.face(plan.o);
    const uint32_t before = o.positionBeforeVertex(b, mesh);
    if (before == NO_POSITION || o.isCornerAt(before)) {
        plan.refusal = "Cannot switch connection to a corner vertex";
        return plan;
    }
    // The tooth is the edge of o next to b that also touches a, because a's end slides along it.
    const auto sharesWithA = [&](uint32_t e) {
        const uint32_t shared = mesh.edge(e).sharedVertex(record);
        return shared != NO_VERTEX;
    };
    if (sharesWithA(o.edgeAt(plan.m))) {
        plan.t = o.edgeAt(plan.m);
        plan.leaves = true;
    } else if (sharesWithA(o.edgeAt(o.previousPosition(plan.m)))) {
        plan.t = o.edgeAt(o.previousPosition(plan.m));
    } else {
        plan.refusal = "Connecting vertex is not adjacent to connecting edge";
        return plan;
    }
    if (mesh.findFace(plan.l) == nullptr || !mesh.face(plan.l).hasEdge(a)) {
        plan.refusal = "Connecting vertex is not found on either side of connecting edge";
        return plan;
    }
    const uint32_t from = mesh.edge(plan.t).otherVertex(b);
    // The switch takes one edge from the first vertex and gives one to b, hence the limits 0 and
    // 255 on their valences.
    if (!isRealVertex(from) || !isRealVertex(b) || mesh.findVertex(from) == nullptr || mesh.findVertex(b) == nullptr ||
        mesh.vertex(from).mValence == 0 || mesh.vertex(b).mValence == 255)
        plan.refusal = "Connecting vertex is not adjacent to connecting edge";
    return plan;
}

} // namespace

// Moves one end of a along the tooth to b, which hands the tooth from face o to face l. The return
// value is that of the final split of l; by then the switch has been made.
bool Corvex::switchConnection(uint32_t a, uint32_t b)
{
    const ConnectionPlan plan = planConnection(*this, a, b);
    if (plan.refusal != nullptr)
        throw cxex(plan.refusal, cxex::InvalidInput);
    const uint32_t from = edge(plan.t).otherVertex(b);
    mEdges[a].replaceVertex(from, b);
    Edge& tooth = mEdges[plan.t];
    tooth.mFace[tooth.mFace[0] == plan.o ? 0 : 1] = plan.l;
    vertex(from).mFace = plan.l;
    Face& o = mFaces[plan.o];
    Face& l = mFaces[plan.l];
    const uint32_t at = o.positionOf(plan.t);
    const uint32_t n = l.positionOf(a);
    const auto texAt = [&](uint32_t p) { return l.hasTextureCoords() ? l.textureCoordAt(p) : Face::TexCoord{}; };
    if (plan.leaves) {
        l.setTJunctionBit(n, true);
        // The tooth goes directly after a. When a holds the last position the next one is 0, so
        // the tooth goes to the front: with four positions, n = 3 gives 0 and n = 1 gives 2.
        l.insertPosition(l.nextPosition(n) == 0 ? 0 : n + 1, n, plan.t, false, texAt(n));
        o.setTJunctionBit(o.previousPosition(at), false);
        o.removePosition(at, at);
    } else {
        l.setTJunctionBit(l.previousPosition(n), true);
        l.insertPosition(n, n, plan.t, false, texAt(l.previousPosition(n)));
        o.setTJunctionBit(at, false);
        o.removePosition(at, o.previousPosition(at));
    }
    vertex(from).removeEdge(from);
    vertex(b).addEdge(b);
    return splitFaceAtKnots(plan.l, nullptr);
}

void Corvex::switchSawtooth(uint32_t q, uint32_t r)
{
    std::vector<uint32_t> teeth;
    std::vector<uint32_t> steps;
    if (findSawtoothEnd(q, r, &teeth, &steps) == NO_VERTEX)
        throw cxex("Not a valid sawtooth configuration", cxex::InvalidInput);
    // Every tooth is checked before any moves: a refusal half-way would leave the chain
    // half switched.
    for (size_t k = 0; k < teeth.size(); ++k) {
        const ConnectionPlan plan = planConnection(*this, teeth[k], steps[k]);
        if (plan.refusal != nullptr)
            throw cxex(plan.refusal, cxex::InvalidInput);
    }
    // Works from the far end of the chain back to q: three teeth are switched in the order 2, 1,
    // 0.
    for (size_t k = teeth.size(); k-- > 0;)
        switchConnection(teeth[k], steps[k]);
}

} // namespace cx
