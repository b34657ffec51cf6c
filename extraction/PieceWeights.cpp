// The refined piece weights of extraction type 1: one step of knot halving in non-uniform
// form, measured with walkers on the older mesh (members of legacy/VertexSupport.h).
#include "legacy/VertexSupport.h"

#include "extraction/FaceFrame.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"
#include "legacy/VertexEdgeIterator.h"

#include <algorithm>
#include <utility>

namespace cx {

namespace {

// Past the virtual border ring a knot line goes on by one unit, as a vertex's knot vectors read
// it, whatever the ring's width (which a concave corner of the border can make other than 1).
constexpr double kPastRing = 1.0;

// First and second interval of a walker from v pointed turn quarter turns from edge (the
// second the length of the second step alone); 0 where the walker cannot go.
// Answers whether the second step set out from a star vertex (no straight line goes on there).
bool intervals(const Corvex& mesh, uint32_t v, uint32_t edge, int32_t turn, int32_t handedness, double& first,
               double& second)
{
    MeshWalker walker(mesh, v, edge, turn, handedness);
    walker.advance();
    first = walker.valid() ? walker.distance() : 0.0;
    const uint32_t middle = walker.currentVertex();
    walker.setDistance(0.0);
    walker.advance();
    second = walker.valid() ? walker.distance() : 0.0;
    // Past the virtual border ring the knots go on as the ring vertices' own functions read them.
    if (!walker.valid() && middle != NO_VERTEX && !isRealVertex(middle))
        second = kPastRing;
    return isRealVertex(middle) && mesh.isStarVertex(middle);
}

double firstInterval(const Corvex& mesh, uint32_t v, uint32_t edge, int32_t turn, int32_t handedness)
{
    double first = 0.0, second = 0.0;
    intervals(mesh, v, edge, turn, handedness, first, second);
    return first;
}

// The first interval of a walker already pointed.
double firstInterval(MeshWalker walker)
{
    walker.advance();
    return walker.valid() ? walker.distance() : 0.0;
}

double intervalOf(const Corvex& mesh, uint32_t e) { return e == NO_EDGE ? 0.0 : mesh.edgeInterval(e); }

// The knot line of edge, a side of face, continued one interval beyond its end far: the edge
// straight ahead counted twice. Where none goes straight on (far a star), the line goes on
// as face's side of it reads it: through the face beyond face's other side at far, counted
// twice. Only where that fails, the two side continuations (round a star of valence 3 the
// other side's is the crossing edge, 2 high beside a 2-high row).
double continuation(const Corvex& mesh, uint32_t edge, uint32_t far, uint32_t face)
{
    // Past a ring vertex the line goes on, counted twice as an edge straight ahead is, by the
    // ring edge straight ahead where there is one (along the ring it has the real row's
    // height), else by one unit as `intervals` reads it (a ring face at a star on the border
    // measures round it).
    if (!isRealVertex(far)) {
        MeshWalker walker(mesh, far, edge, 2, 0);
        walker.advance();
        return 2 * (walker.valid() ? walker.distance() : kPastRing);
    }
    MeshWalker walker(mesh, far, edge, 2, 2);
    const uint32_t ahead1 = walker.headingOrOppositeViaSlot1(), ahead3 = walker.headingOrOppositeViaSlot3();
    if (ahead1 != ahead3 && ahead1 != NO_EDGE && ahead3 != NO_EDGE) {
        const Face* own = mesh.findFace(face);
        const uint32_t p = own != nullptr ? own->positionOf(edge) : NO_POSITION;
        if (p != NO_POSITION) {
            // face's other side at far, and the face beyond it
            const uint32_t before = own->edgeAt(own->previousPosition(p)), after = own->edgeAt(own->nextPosition(p));
            const uint32_t side = mesh.edge(before).hasVertex(far) ? before : after;
            const Face* beyond = mesh.findFace(mesh.edge(side).otherFace(face));
            const auto junction = [&](const Face& f) {
                const uint32_t at = f.positionBeforeVertex(far, mesh);
                return at != NO_POSITION && f.isTJunctionAt(at);
            };
            if (beyond != nullptr && !junction(*own) && !junction(*beyond)) {
                const bool in1 = ahead1 != side && beyond->hasEdge(ahead1);
                const bool in3 = ahead3 != side && beyond->hasEdge(ahead3);
                if (in1 != in3)
                    return 2 * intervalOf(mesh, in1 ? ahead1 : ahead3);
            }
        }
    }
    return intervalOf(mesh, ahead1) + intervalOf(mesh, ahead3);
}

} // namespace

double VertexSupport::facePiece(uint32_t v, uint32_t q, VertexKnots& knots) const
{
    const Face& face = mMesh->face(q);
    // A face of the virtual ring is centred past the border, but its piece reaches the real
    // faces beside it (it is only never placed on the ring itself); so also a ring face at a
    // star on the border, measured round its corners as the star's other faces are.
    double X = 0, Z = 0, Y = 0, U = 0, W = 0, V = 0, own = 0, total = 0;
    if (!hasStarVertex(q, NO_VERTEX)) {
        const uint32_t at = leavingPosition(face, v, *mMesh);
        if (at == NO_POSITION)
            return 0.0;
        const uint32_t e = face.edgeAt(at);
        double a0 = 0, b0 = 0, a1 = 0, b1 = 0;
        intervals(*mMesh, v, e, 0, 2, a0, b0);
        intervals(*mMesh, v, e, 1, 2, a1, b1);
        const double a2 = firstInterval(*mMesh, v, e, 2, 2);
        const double a3 = firstInterval(*mMesh, v, e, 3, 2);
        own = (a1 + 2 * b1) * (a0 + 2 * b0);
        total = ((a0 + 2 * a2) + (a0 + 2 * b0)) * ((a1 + 2 * b1) + (a1 + 2 * a3));
        int32_t r = 3;
        for (uint32_t i = 0; i < at; ++i)
            r = face.isCornerAt(i) ? (r + 1) & 3 : r;
        // (X, Z, Y, U, W, V): the extents in u and v and the intervals after and before them.
        const double m[4][6] = {{a0, b0, a2, a1, b1, a3}, {a1, a3, b1, a0, b0, a2}, {a0, a2, b0, a1, a3, b1},
                                {a1, b1, a3, a0, a2, b0}};
        X = m[r][0], Z = m[r][1], Y = m[r][2], U = m[r][3], W = m[r][4], V = m[r][5];
    } else {
        // Round a star the measures are taken round the face's own corners: each vertex's
        // share is the span of its two sides, each continued one interval beyond its far end.
        const uint32_t n = face.edgeCount();
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t in = face.edgeAt(i), out = face.edgeAt(face.nextPosition(i));
            const uint32_t w = face.vertexAfter(i, *mMesh);
            const uint32_t farOut = face.vertexAfter(face.nextPosition(i), *mMesh);
            const uint32_t farIn = face.vertexBefore(i, *mMesh);
            const double p = (intervalOf(*mMesh, out) + continuation(*mMesh, out, farOut, q)) *
                             (intervalOf(*mMesh, in) + continuation(*mMesh, in, farIn, q));
            total += p;
            if (w == v)
                own = p;
        }
        const uint32_t c = face.firstRealCorner(*mMesh);
        const uint32_t e1 = face.edgeAt(n > 1 ? 1 : 0);
        intervals(*mMesh, c, e1, 0, 0, X, Z);
        Y = firstInterval(*mMesh, c, e1, 2, 1);
        intervals(*mMesh, c, e1, 1, 1, U, W);
        V = firstInterval(*mMesh, c, e1, 3, 0);
    }
    const double s[5] = {-(X + Y) / 2, -X / 2, 0.0, X / 2, (X + Z) / 2};
    const double t[5] = {-(U + V) / 2, -U / 2, 0.0, U / 2, (U + W) / 2};
    std::copy(s, s + 5, knots.s);
    std::copy(t, t + 5, knots.t);
    const double F = total == 0.0 ? 0.0 : own / total;
    if ((X == 0.0) == (U == 0.0))
        return F;
    // A face of zero width gives its weight to the piece of the side that has no neighbour
    // interval beyond it (the face stands in for that edge).
    int32_t heading = -1;
    if (X == 0.0)
        heading = Y == 0.0 ? 3 : Z == 0.0 ? 1 : -1;
    else
        heading = W == 0.0 ? 2 : V == 0.0 ? 0 : -1;
    if (heading < 0)
        return F;
    for (uint32_t i = 0; i < face.edgeCount(); ++i) {
        if (face.positionSide(i) != heading)
            continue;
        const uint32_t g = face.edgeAt(i);
        const Edge& edge = mMesh->edge(g);
        const Face* f0 = mMesh->findFace(edge.face(0));
        const Face* f1 = mMesh->findFace(edge.face(1));
        if (f0 == nullptr || f1 == nullptr || f0->isVirtual() || f1->isVirtual())
            return F;
        VertexKnots unused;
        return edgePiece(g, v, 0.0, 0.0, edgeRatio(g, v), unused);
    }
    return F;
}

double VertexSupport::edgeRatio(uint32_t g, uint32_t v) const
{
    const Edge& edge = mMesh->edge(g);
    const uint32_t A = edge.vertex(0), B = edge.vertex(1);
    if (!isRealVertex(v) || (v != A && v != B))
        return 0.0;
    const double k = mMesh->edgeInterval(g);
    // Past a ring vertex the knot line goes on as `intervals` reads it: by the ring edge straight
    // ahead where there is one (at a ring vertex shared by two border vertices the line runs on
    // along the ring beside the next real row, whose height it has), else one unit.
    const auto reach = [&](uint32_t x) {
        if (isRealVertex(x))
            return k + firstInterval(*mMesh, x, g, 2, 0) + firstInterval(*mMesh, x, g, 2, 1);
        MeshWalker walker(*mMesh, x, g, 2, 0);
        walker.advance();
        return k + 2 * (walker.valid() ? walker.distance() : kPastRing);
    };
    const double LA = reach(A), LB = reach(B);
    if (LA + LB == 0.0)
        return 0.0;
    return v == A ? LB / (LA + LB) : LA / (LA + LB);
}

double VertexSupport::edgePiece(uint32_t g, uint32_t v, double w0, double w1, double r, VertexKnots& knots) const
{
    knots = VertexKnots{};
    const Edge& edge = mMesh->edge(g);
    const uint32_t A = edge.vertex(0), B = edge.vertex(1);
    const uint32_t f[2] = {edge.face(0), edge.face(1)};
    // A virtual face beside g weighs nothing but keeps its width: the piece at a border edge
    // still carries the shares of the real face's pieces (the border ring's own functions
    // come from the border vertices' reflections).
    for (const uint32_t face : f) {
        if (!mMesh->isFaceValid(face))
            return 0.0;
    }
    const auto isStar = [&](uint32_t x) { return isRealVertex(x) && mMesh->isStarVertex(x); };
    // Per face, the lengths of its two sides that meet g (at g's start and end in its order).
    double slot[2][2] = {};
    double c0 = 0.0, c1 = 0.0;
    uint32_t nearEdge = NO_EDGE;
    if (isStar(v) || v == A || v == B || isStar(A) || isStar(B)) {
        for (int k = 0; k < 2; ++k) {
            const Face& face = mMesh->face(f[k]);
            const uint32_t p = face.positionOf(g);
            if (p == NO_POSITION)
                continue;
            slot[k][0] = firstInterval(*mMesh, face.vertexBefore(p, *mMesh), g, 1, 1);
            slot[k][1] = firstInterval(*mMesh, face.vertexAfter(p, *mMesh), g, 3, 0);
        }
        const double k = mMesh->edgeInterval(g);
        c0 = isRealVertex(A) ? firstInterval(*mMesh, A, g, 2, 2) : k;
        c1 = isRealVertex(B) ? firstInterval(*mMesh, B, g, 2, 2) : k;
    } else {
        // The side of a face of g that reaches v: its face is near, the other one beyond.
        int near = -1;
        for (int k = 0; k < 2 && near < 0; ++k) {
            const Face& face = mMesh->face(f[k]);
            const uint32_t p = face.positionOf(g);
            if (p == NO_POSITION)
                continue;
            for (const uint32_t n : {face.edgeAt(face.previousPosition(p)), face.edgeAt(face.nextPosition(p))}) {
                if (mMesh->edge(n).hasVertex(v)) {
                    near = k, nearEdge = n;
                    break;
                }
            }
        }
        if (near >= 0) {
            double d1 = 0, d2 = 0;
            intervals(*mMesh, v, nearEdge, 0, 2, d1, d2);
            slot[near][0] = slot[near][1] = d1;
            slot[1 - near][0] = slot[1 - near][1] = d2;
            // c0 and c1 along the line through v parallel to g, beyond the levels of A and B.
            const bool atA = mMesh->edge(nearEdge).hasVertex(A);
            MeshWalker onEnd = atA ? MeshWalker(*mMesh, A, g, 0, 2) : MeshWalker(*mMesh, B, g, 2, 2);
            const int32_t j = onEnd.compassEdge(3) == nearEdge ? 1 : 3;
            MeshWalker w1(*mMesh, v, nearEdge, j, j == 1 ? 1 : 0);
            MeshWalker w2(*mMesh, v, nearEdge, j == 1 ? 3 : 1, j == 1 ? 0 : 1);
            MeshWalker& twice = atA ? w1 : w2;
            twice.advance();
            // A line that ends on the virtual ring goes on past it.
            const bool onRing = twice.valid() && !isRealVertex(twice.currentVertex());
            for (MeshWalker* w : {&w1, &w2}) {
                w->setDistance(0.0);
                w->advance();
            }
            c1 = w1.valid() ? w1.distance() : atA && onRing ? kPastRing : 0.0;
            c0 = w2.valid() ? w2.distance() : !atA && onRing ? kPastRing : 0.0;
        }
    }
    const double sum = 2 * (slot[0][0] + slot[0][1] + slot[1][0] + slot[1][1]);
    const double share0 = sum == 0.0 ? 0.0 : (slot[0][0] + slot[0][1]) / sum;
    const double share1 = sum == 0.0 ? 0.0 : (slot[1][0] + slot[1][1]) / sum;
    const double weight = (1 - share0 - share1) * r + share1 * w0 + share0 * w1;

    // Across g: the half widths of the face on its -s side and of the other one.
    MeshWalker along(*mMesh, A, g, 0, 2);
    const int side = along.compassFace(3) != f[0] ? 1 : 0;
    const double h = slot[side][1] / 2, h2 = slot[1 - side][1] / 2;
    const double k2 = mMesh->edgeInterval(g) / 2;
    const double s[5] = {-2 * h, -h, 0.0, h2, 2 * h2};
    const double t[5] = {-k2 - c0 / 2, -k2, 0.0, k2, k2 + c1 / 2};
    std::copy(s, s + 5, knots.s);
    std::copy(t, t + 5, knots.t);
    return weight;
}

double VertexSupport::vertexPiece(uint32_t v, uint32_t y, const std::map<uint32_t, double>& faceWeights,
                                  const std::map<uint32_t, double>& edgeRatios, VertexKnots& knots) const
{
    knots = VertexKnots{};
    if (!isRealVertex(y) || !mMesh->isVertexValid(y) || mMesh->isStarVertex(y))
        return 0.0;
    const auto weightOf = [](const std::map<uint32_t, double>& map, uint32_t key) {
        const auto at = map.find(key);
        return at == map.end() ? 0.0 : at->second;
    };
    double S = 0.0, T = 0.0;
    uint32_t n = 0;
    MeshWalker frame(*mMesh, y, 0);
    if (!mMesh->isStarVertex(v)) {
        n = 4;
        // The four intervals round y (compass order), measured on the knot lines through v.
        double I[4] = {};
        if (y == v) {
            for (int32_t k = 0; k < 4; ++k)
                I[k] = firstInterval(MeshWalker(*mMesh, y, k));
        } else {
            int32_t d = -1;
            for (int32_t k = 0; k < 4 && d < 0; ++k)
                d = frame.neighbourVertex(k) == v ? k : -1;
            if (d >= 0) {
                const uint32_t e = frame.compassEdge(d);
                intervals(*mMesh, v, e, 0, 2, I[d], I[(d + 2) & 3]);
                I[(d + 1) & 3] = firstInterval(*mMesh, v, e, 1, 2);
                I[(d + 3) & 3] = firstInterval(*mMesh, v, e, 3, 2);
            } else {
                // Diagonal across compass face k: along one axis to y's neighbour a beside v,
                // then a quarter turn towards y's level on the other axis b. The even axis
                // first; where its neighbour is a ring vertex (y a border corner, v across a
                // ring face) the odd one, whose edge to v is real.
                for (int32_t k = 0; k < 4 && d < 0; ++k) {
                    const uint32_t face = frame.compassFace(k);
                    if (!mMesh->isFaceValid(face) || !mMesh->face(face).hasVertex(v, *mMesh))
                        continue;
                    const int32_t even = (k & 1) == 0 ? k : (k + 1) & 3;
                    const int32_t odd = (k & 1) == 1 ? k : (k + 1) & 3;
                    for (const auto& [a, b] : {std::pair{even, odd}, std::pair{odd, even}}) {
                        const uint32_t beside = frame.neighbourVertex(a);
                        uint32_t m = NO_EDGE;
                        for (const uint32_t e : mMesh->face(face).edges())
                            m = m == NO_EDGE && isRealVertex(beside) && mMesh->edge(e).joins(v, beside) ? e : m;
                        if (m == NO_EDGE)
                            continue;
                        d = a;
                        // A line from v that runs into a star does not go on beyond it: the
                        // interval past y on that side is then y's own.
                        if (intervals(*mMesh, v, m, 0, 2, I[b], I[(b + 2) & 3]))
                            I[(b + 2) & 3] = firstInterval(MeshWalker(*mMesh, y, (b + 2) & 3));
                        if (intervals(*mMesh, v, m, (b - a) & 3, 2, I[a], I[(a + 2) & 3]))
                            I[(a + 2) & 3] = firstInterval(MeshWalker(*mMesh, y, (a + 2) & 3));
                        break;
                    }
                }
            }
        }
        for (uint32_t k = 0; k < 4; ++k) {
            const double pf = I[(k + 2) & 3] * I[(k + 3) & 3];
            const double pe = I[(k + 2) & 3] * (I[(k + 3) & 3] + I[(k + 1) & 3]);
            S += weightOf(faceWeights, frame.compassFace(k)) * pf + weightOf(edgeRatios, frame.compassEdge(k)) * pe;
            T += pf + pe;
        }
    } else {
        // Round y edge by edge: each edge's face piece and its own piece, by the spans
        // one and two edges away on either side.
        const auto stepFrom = [&](uint32_t g, int32_t mode, uint32_t steps) {
            VertexEdgeIterator ring(y, *mMesh, mode, g);
            for (uint32_t i = 0; i < steps && ring.valid(); ++i)
                ring.advance();
            return ring.valid() ? ring.currentEdge() : NO_EDGE;
        };
        // An edge into the virtual ring counts as any other: the ring closes y's valence.
        for (VertexEdgeIterator ring(y, *mMesh, 0); !ring.done(); ring.advance()) {
            const uint32_t g = ring.currentEdge();
            const Edge& edge = mMesh->edge(g);
            ++n;
            const uint32_t a1 = stepFrom(g, 0, 1), a2 = stepFrom(g, 0, 2);
            const uint32_t b1 = stepFrom(g, 1, 1), b2 = stepFrom(g, 1, 2);
            const double pf = intervalOf(*mMesh, b2) * intervalOf(*mMesh, a1);
            const double pe = (intervalOf(*mMesh, a2) + intervalOf(*mMesh, b2)) *
                              (intervalOf(*mMesh, a1) + intervalOf(*mMesh, b1)) / 2;
            const uint32_t F = b1 == NO_EDGE ? NO_FACE : edge.sharedFace(mMesh->edge(b1));
            S += weightOf(faceWeights, F) * pf + weightOf(edgeRatios, g) * pe;
            T += pf + pe;
        }
    }
    double weight = 0.0;
    if (T == 0.0) {
        weight = y == v ? 1.0 : 0.0;
    } else {
        weight = 3 * S / (n * T);
        if (y == v && mMesh->vertex(y).mValence != 0) {
            const double m = mMesh->vertex(y).mValence;
            weight += (m - 3) / m;
        }
    }
    // Knots in the frame of the placement walker: +t along its heading, +s a quarter clockwise.
    const double W = firstInterval(MeshWalker(*mMesh, y, 0));
    const double X = firstInterval(MeshWalker(*mMesh, y, 3));
    const double Y = firstInterval(MeshWalker(*mMesh, y, 1));
    const double U = firstInterval(MeshWalker(*mMesh, y, 2));
    const double s[5] = {-X, -X / 2, 0.0, Y / 2, Y};
    const double t[5] = {-U, -U / 2, 0.0, W / 2, W};
    std::copy(s, s + 5, knots.s);
    std::copy(t, t + 5, knots.t);
    return weight;
}

} // namespace cx
