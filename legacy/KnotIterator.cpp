/*
 * Walks one knot line of the mesh a step at a time and sums the knot distance covered. The start
 * turns four faces round a point into slots and picks the first edge; each advance then runs the
 * one step that the status, slot 0 and the on-edge flag call for, and leaves slots, position,
 * vertex and parameter ready for the next. The position indexes an edge of slot 0's face, of slot
 * 3's while the line follows an edge with slot 0 empty, and of the face just left once none lies
 * ahead, so slots and position must change together. Steps that cross a face share one landing
 * routine.
 */
#include "legacy/KnotIterator.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Compass.h"
#include "legacy/LegacyFailure.h"

#include <cmath>

namespace cx {
namespace {

// Counts corners, not edges: T-junctions split sides, so a face with six edges can still have four
// corners and be crossed as a quad.
bool hasFourCorners(const Face& face) { return face.edgeCount() != 0 && face.cornerCount() == 4; }

uint32_t across(const Corvex& mesh, uint32_t e, uint32_t f)
{
    return e == NO_EDGE ? NO_FACE : mesh.edge(e).otherFace(f);
}

// The position of edge e in face f; NO_POSITION for a missing face or edge.
uint32_t indexIn(const Corvex& mesh, uint32_t f, uint32_t e)
{
    const Face* face = mesh.findFace(f);
    return face ? face->positionOf(e) : NO_POSITION;
}

} // namespace

KnotIterator::KnotIterator(const Corvex& mesh, uint32_t vertex, uint32_t edge, double parameter, int32_t direction)
    : mStatus(WALKING)
    , mDirection(direction)
    , mMesh(&mesh)
{
    if (edge != NO_EDGE)
        failLegacy("Cannot initialize a KnotIterator down an edge using the default compass faces for the source vertex!");
    uint32_t faces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    mesh.defaultCompassFaces(vertex, faces);
    start(faces, vertex, edge, parameter);
}

KnotIterator::KnotIterator(const Corvex& mesh, const Compass& compass, int32_t direction)
    : mStatus(WALKING)
    , mDirection(direction)
    , mMesh(&mesh)
{
    uint32_t faces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    compass.faces(faces);
    start(faces, compass.vertex(), NO_EDGE, 0.0);
}

// The direction keeps its default of 0 here, so faces must already be in slot order.
KnotIterator::KnotIterator(const uint32_t (&faces)[4], const Corvex& mesh, uint32_t vertex, uint32_t edge,
                           double parameter)
    : mStatus(WALKING)
    , mMesh(&mesh)
{
    start(faces, vertex, edge, parameter);
}

void KnotIterator::start(const uint32_t (&faces)[4], uint32_t vertex, uint32_t edge, double a)
{
    if (!isRealVertex(vertex) && edge == NO_EDGE)
        return fail(FAILED_START);
    // The unsigned sum also takes negative directions, because 2^32 is a multiple of 4: direction
    // -1 gives slot 0 faces[3] and slot 1 faces[0].
    for (int k = 0; k < 4; ++k)
        mFaces[k] = faces[(k + static_cast<uint32_t>(mDirection)) % 4];
    if (mFaces[0] == NO_FACE && mFaces[3] == NO_FACE)
        return fail(FAILED_START);
    // With no face in slot 0 the edge ahead is read from slot 3's face, which meets it in the
    // opposite sense; followEdgeMirrored handles that case.
    const bool mirrored = mFaces[0] == NO_FACE;
    const Face* face = slotFace(mirrored ? 3 : 0);
    if (face == nullptr)
        return fail(FAILED_START);
    // A start without an edge is at the vertex itself, so the given parameter is dropped. With an
    // edge, a is the distance from the vertex to the point on it.
    if (edge == NO_EDGE) {
        mPosition = face->vertexPosition(vertex, *mMesh);
        mAtVertex = true;
        a = 0.0;
    } else {
        mPosition = face->positionOf(edge);
    }
    if (mPosition == NO_POSITION)
        return fail(FAILED_START);
    mParameter = a;
    mVertex = vertex;
    if (mirrored) {
        mOnEdge = true;
        // A mirrored start at a star is done at once with nothing added. The status stays WALKING,
        // so valid() still holds.
        if (edge == NO_EDGE && mMesh->isStarVertex(vertex))
            mDone = true;
        return;
    }
    if (mFaces[0] == mFaces[3]) {
        // A T-junction of that face: the line enters its interior.
        mOnEdge = false;
        // Only with four corners is there a single opposite side for crossQuad to aim at; other
        // faces go to crossNonQuad.
        if (!hasFourCorners(*face))
            mStatus = IN_NON_QUAD;
        return;
    }
    // followEdge reads the far end of its edge with vertexBefore, so the edge to follow in slot
    // 0's face is the one before the vertex's position.
    if (edge == NO_EDGE)
        mPosition = face->previousPosition(mPosition);
    mOnEdge = true;
}

void KnotIterator::advance()
{
    if (!valid() || mDone || mMesh == nullptr)
        return;
    // A line that closes on itself (round a closed mesh, or a broken one) ends once it has
    // taken as many steps as the mesh has edges and faces.
    if (++mSteps > uint64_t{mMesh->edgeCount()} + mMesh->faceCount()) {
        mDone = true;
        return;
    }
    // Reaching a star or a border and paying for it are separate calls. A line over edges of 2 and
    // 3 to a border has total 5 after two advances; the third adds the unit, giving 6, and ends
    // the walk.
    switch (mStatus) {
    case AT_STAR: addStarMean(); return;
    case NO_FACE_AHEAD:
        mKnotIndex = NO_KNOT;
        mTotal += 1.0;
        mDone = true;
        return;
    case IN_NON_QUAD: crossNonQuad(); return;
    default: break;
    }
    if (mFaces[0] == NO_FACE)
        followEdgeMirrored();
    else if (mOnEdge)
        followEdge();
    else
        crossQuad();
}

// Takes the edges two places either way round the star from the arrival edge: intervals 1 and 3
// add 2. If either is missing, one unit is added instead. Without an arrival edge, as after land,
// the total stays unchanged.
void KnotIterator::addStarMean()
{
    if (mArrivalEdge != NO_EDGE) {
        const AroundVertexIterator ring = AroundVertexIterator::fromEdge(mVertex, *mMesh, mArrivalEdge);
        const uint32_t before = ring.edgeAt(-2);
        const uint32_t after = ring.edgeAt(2);
        if (before == NO_EDGE || after == NO_EDGE || !ring.valid())
            mTotal += 1.0;
        else
            mTotal += 0.5 * (mMesh->edgeInterval(before) + mMesh->edgeInterval(after));
    }
    mArrivalEdge = NO_EDGE;
    mKnotIndex = NO_KNOT;
    mDone = true;
}

// Follows an edge against the edge order of slot 0's face, to the vertex before it, then finds the
// faces beside the next stretch.
void KnotIterator::followEdge()
{
    const Corvex& mesh = *mMesh;
    const Face* F = slotFace(0);
    if (F == nullptr || mPosition >= F->edgeCount())
        return fail(FAILED_START);
    const uint32_t p = mPosition;
    const uint32_t E = F->edgeAt(p);
    const uint32_t P = F->edgeAt(F->previousPosition(p));
    const uint32_t w = F->vertexBefore(p, mesh);
    const double interval = mesh.edgeInterval(E);
    // mParameter counts from mVertex, which may be either end. On an edge of interval 3 with
    // parameter 1, the way left is 1 if mVertex is the far end and 2 if it is the near one. Only a
    // whole edge names its interval; a part gives NO_KNOT.
    if (mVertex == w) {
        if (isZeroKnot(mParameter)) {
            if (isZeroKnot(interval))
                mKnotIndex = mesh.edge(E).mInterval;
        } else {
            mTotal += mParameter;
            mKnotIndex = NO_KNOT;
        }
    } else if (isZeroKnot(mParameter)) {
        mTotal += interval;
        mKnotIndex = mesh.edge(E).mInterval;
    } else {
        mTotal += interval - mParameter;
        mKnotIndex = NO_KNOT;
    }
    // The faces ahead become the faces behind before slots 0 and 3 are replaced; the code below
    // still needs the old slot 3 through slot 2.
    mFaces[1] = mFaces[0];
    mFaces[2] = mFaces[3];
    mVertex = w;
    mParameter = 0.0;
    mAtVertex = true;
    // The arrival edge is kept because the next advance finds the star's two intervals from it.
    if (isRealVertex(w) && mesh.isStarVertex(w)) {
        mStatus = AT_STAR;
        mArrivalEdge = E;
        return;
    }
    const uint32_t f = mFaces[0];
    // The vertex reached lies within a side of this face, so the face stays in slot 0 and the line
    // goes on along the same side. Only the face across it changes.
    if (F->isTJunctionAt(F->previousPosition(p))) {
        mPosition = F->previousPosition(p);
        mFaces[3] = across(mesh, P, f);
        return;
    }
    mFaces[0] = across(mesh, P, f);
    if (mFaces[0] == NO_FACE) {
        // With neither side continuing, the position stays in the old face, now slot 1, where
        // edgeAhead and edgeParameter look it up.
        if (mFaces[2] == NO_FACE) {
            mStatus = NO_FACE_AHEAD;
            return;
        }
        const Face* G = slotFace(2);
        const uint32_t at = G ? G->positionOf(E) : NO_POSITION;
        if (at == NO_POSITION)
            return fail(FAILED_START);
        const uint32_t u = G->nextPosition(at);
        mPosition = u;
        if (G->isTJunctionAt(u)) {
            mFaces[3] = mFaces[2];
        } else {
            mFaces[3] = across(mesh, G->edgeAt(u), mFaces[2]);
            if (mFaces[3] == NO_FACE) {
                mPosition = p;
                mStatus = NO_FACE_AHEAD;
            } else {
                const uint32_t in = indexIn(mesh, mFaces[3], G->edgeAt(u));
                if (in == NO_POSITION)
                    return fail(FAILED_START);
                mPosition = mesh.face(mFaces[3]).nextPosition(in);
            }
        }
    } else {
        // P leaves the vertex in the new face, so the edge before it there ends at the vertex and
        // is the one to follow. If the vertex is a T-junction of that face, the line enters its
        // interior instead, and P becomes the entry edge.
        const Face* ahead = slotFace(0);
        const uint32_t at = ahead ? ahead->positionOf(P) : NO_POSITION;
        if (at == NO_POSITION)
            return fail(FAILED_START);
        const uint32_t u = ahead->previousPosition(at);
        mPosition = u;
        if (ahead->isTJunctionAt(u)) {
            mPosition = ahead->nextPosition(u);
            mOnEdge = false;
            mFaces[3] = mFaces[0];
        } else {
            mFaces[3] = across(mesh, ahead->edgeAt(u), mFaces[0]);
        }
    }
    if (mFaces[3] == mFaces[0])
        mOnEdge = false;
    // Entering an interior settles which crossing the next advance uses.
    if (!mOnEdge && mStatus == WALKING) {
        const Face* inside = slotFace(0);
        if (inside != nullptr && !hasFourCorners(*inside))
            mStatus = IN_NON_QUAD;
    }
}

// The counterpart of followEdge for a line with no face in slot 0: it follows slot 3's face in
// edge order, so the far end is the vertex after the edge. As soon as a face turns up in slot 0
// the position moves into it, and followEdge takes over.
void KnotIterator::followEdgeMirrored()
{
    const Corvex& mesh = *mMesh;
    const Face* G = slotFace(3);
    if (G == nullptr || mPosition >= G->edgeCount())
        return fail(FAILED_START);
    const uint32_t g = mFaces[3];
    const uint32_t p = mPosition;
    const uint32_t E = G->edgeAt(p);
    const uint32_t N = G->edgeAt(G->nextPosition(p));
    const uint32_t w = G->vertexAfter(p, mesh);
    const Edge& record = mesh.edge(E);
    const double interval = mesh.edgeInterval(E);
    // The same two cases as in followEdge, except that a vertex at neither end of the edge adds
    // nothing.
    if (mVertex == w) {
        if (isZeroKnot(mParameter)) {
            if (isZeroKnot(interval))
                mKnotIndex = record.mInterval;
        } else {
            mTotal += mParameter;
            mKnotIndex = NO_KNOT;
        }
    } else if (record.hasVertex(mVertex) && record.otherVertex(w) == mVertex) {
        if (isZeroKnot(mParameter)) {
            mTotal += interval;
            mKnotIndex = record.mInterval;
        } else {
            mTotal += interval - mParameter;
            mKnotIndex = NO_KNOT;
        }
    }
    mParameter = 0.0;
    mVertex = w;
    mAtVertex = true;
    mFaces[1] = mFaces[0];
    mFaces[2] = mFaces[3];
    if (isRealVertex(w) && mesh.isStarVertex(w)) {
        mStatus = AT_STAR;
        mArrivalEdge = E;
        return;
    }
    // The vertex lies within a side of G, so G stays in slot 3 and N continues the line. If a face
    // lies across N, the position becomes N's place in that face, otherwise N's place in G.
    if (G->isTJunctionAt(p)) {
        mFaces[0] = across(mesh, N, g);
        if (mFaces[0] == NO_FACE) {
            mPosition = G->nextPosition(p);
        } else {
            mPosition = indexIn(mesh, mFaces[0], N);
            if (mPosition == NO_POSITION)
                return fail(FAILED_START);
        }
        return;
    }
    mFaces[3] = across(mesh, N, g);
    if (mFaces[3] == NO_FACE) {
        mStatus = NO_FACE_AHEAD;
        return;
    }
    const Face* H = slotFace(3);
    const uint32_t at = H ? H->positionOf(N) : NO_POSITION;
    if (at == NO_POSITION)
        return fail(FAILED_START);
    // N ends at the vertex in H, so this asks whether the vertex splits a side of H. If so, the
    // line enters H through the edge after N, with both slots ahead holding H.
    if (H->isTJunctionAt(at)) {
        mOnEdge = false;
        mFaces[0] = mFaces[3];
        mPosition = H->nextPosition(at);
        if (!hasFourCorners(*H))
            mStatus = IN_NON_QUAD;
        return;
    }
    mPosition = H->nextPosition(at);
    const uint32_t beside = H->edgeAt(mPosition);
    mFaces[0] = across(mesh, beside, mFaces[3]);
    if (mFaces[0] != NO_FACE) {
        mPosition = indexIn(mesh, mFaces[0], beside);
        if (mPosition == NO_POSITION)
            return fail(FAILED_START);
    }
}

// Finds how far the point is from the end of the entry side, adds the length of the next side, and
// lays the same distance off from the start of the opposite side. The two distances match because
// those sides run in opposite senses round the face.
void KnotIterator::crossQuad()
{
    const Corvex& mesh = *mMesh;
    const Face* F = slotFace(0);
    if (F == nullptr || mPosition >= F->edgeCount())
        return fail(FAILED_START);
    const uint32_t n = F->edgeCount();
    uint32_t p = mPosition;
    double m = mVertex == F->vertexAfter(p, mesh) ? mParameter : mesh.edgeInterval(F->edgeAt(p)) - mParameter;
    // Adds the rest of a split entry side. The step limit keeps these loops finite even if every
    // position reports a T-junction.
    for (uint32_t steps = 0; F->isTJunctionAt(p) && steps < n; ++steps) {
        p = F->nextPosition(p);
        m += mesh.edgeInterval(F->edgeAt(p));
    }
    p = F->nextPosition(p);
    mKnotIndex = mesh.edge(F->edgeAt(p)).mInterval;
    mTotal += mesh.edgeInterval(F->edgeAt(p));
    // A split side adds all its edges but can name no single interval.
    for (uint32_t steps = 0; F->isTJunctionAt(p) && steps < n; ++steps) {
        p = F->nextPosition(p);
        mTotal += mesh.edgeInterval(F->edgeAt(p));
        mKnotIndex = NO_KNOT;
    }
    uint32_t u = F->nextPosition(p);
    // Example: m is 3 and the opposite side has edges 1 and 3. The first leaves 2, the second -1,
    // so the line leaves through the second edge, 1 before its end. A remainder within tolerance
    // of zero counts as landing on the vertex.
    for (uint32_t steps = 0; steps < n; ++steps) {
        m -= mesh.edgeInterval(F->edgeAt(u));
        if (m <= 0.0 || isZeroKnot(m))
            break;
        u = F->nextPosition(u);
    }
    land(*F, mFaces[0], u, m, false);
}

// Cuts across the nearer end of the entry side, since there is no single opposite side. o is the
// distance from the point to the side's end, t to its start; the smaller one is laid off on the
// exit side.
void KnotIterator::crossNonQuad()
{
    const Corvex& mesh = *mMesh;
    const Face* F = slotFace(0);
    if (F == nullptr || mPosition >= F->edgeCount() || F->cornerCount() == 0)
        return fail(FAILED_START);
    const uint32_t n = F->edgeCount();
    const uint32_t f = mFaces[0];
    const uint32_t p = mPosition;
    const double entry = mesh.edgeInterval(F->edgeAt(p));
    double o = isRealVertex(mVertex) && mVertex == F->vertexAfter(p, mesh) ? mParameter : entry - mParameter;
    double t = entry - o;
    uint32_t last = p; // the entry side's last edge
    for (uint32_t steps = 0; F->isTJunctionAt(last) && steps < n; ++steps) {
        last = F->nextPosition(last);
        o += mesh.edgeInterval(F->edgeAt(last));
    }
    uint32_t first = p; // and its first
    for (uint32_t steps = 0; F->isTJunctionAt(F->previousPosition(first)) && steps < n; ++steps) {
        first = F->previousPosition(first);
        t += mesh.edgeInterval(F->edgeAt(first));
    }
    // The length of one side from its first edge forward, with its interval index when it
    // is one edge; the side's last edge comes back in end.
    const auto side = [&](uint32_t start, uint32_t& end, uint32_t& index) {
        double length = mesh.edgeInterval(F->edgeAt(start));
        index = mesh.edge(F->edgeAt(start)).mInterval;
        end = start;
        for (uint32_t steps = 0; F->isTJunctionAt(end) && steps < n; ++steps) {
            end = F->nextPosition(end);
            length += mesh.edgeInterval(F->edgeAt(end));
            index = NO_KNOT;
        }
        return length;
    };
    // Set here, since land leaves the slots behind alone when it is called from this method.
    mFaces[1] = mFaces[2] = f;
    uint32_t end = 0;
    uint32_t index = NO_KNOT;
    // With t 3 and o 2 the line goes forward, adds the next side's length and leaves 2 from the
    // start of the side after it. Equal distances also go forward.
    if (t > o || approxEqual(t, o)) {
        // Forward: across the next side, out through the side after it at o from its start.
        mTotal += side(F->nextPosition(last), end, index);
        mKnotIndex = index;
        uint32_t u = F->nextPosition(end);
        double m = o;
        for (uint32_t steps = 0; steps < n; ++steps) {
            m -= mesh.edgeInterval(F->edgeAt(u));
            if (m <= 0.0 || isZeroKnot(m))
                break;
            u = F->nextPosition(u);
        }
        land(*F, f, u, m, true);
        return;
    }
    // Backward: across the side before, out through the one before that at t from its end.
    uint32_t before = F->previousPosition(first);
    // side() measures forward, so it needs the first edge of a side that was reached from its end.
    for (uint32_t steps = 0; F->isTJunctionAt(F->previousPosition(before)) && steps < n; ++steps)
        before = F->previousPosition(before);
    mTotal += side(before, end, index);
    mKnotIndex = index;
    uint32_t u = F->previousPosition(before);
    // With t 2 and a last edge of 3, m becomes -1: the point lies 1 after the edge's start, so
    // land receives -(3 - 1), that is 2 before its end.
    double m = t;
    for (uint32_t steps = 0; steps < n; ++steps) {
        m -= mesh.edgeInterval(F->edgeAt(u));
        if (m <= 0.0 || isZeroKnot(m))
            break;
        u = F->previousPosition(u);
    }
    // Walking backwards the point lies |m| after the vertex before u: measured from the
    // vertex after u it is the rest of the edge, and at a vertex it is the one after u - 1.
    if (isZeroKnot(m))
        land(*F, f, F->previousPosition(u), 0.0, true);
    else
        land(*F, f, u, -(mesh.edgeInterval(F->edgeAt(u)) - std::fabs(m)), true);
}

void KnotIterator::land(const Face& F, uint32_t fIndex, uint32_t u, double m, bool fromNonQuad)
{
    const Corvex& mesh = *mMesh;
    const uint32_t exitEdge = F.edgeAt(u);
    if (!fromNonQuad) {
        mFaces[1] = mFaces[0];
        mFaces[2] = mFaces[3];
    }
    // Landing on a vertex within the exit side: the faces beyond the two edges meeting there fill
    // slots 0 and 3. If they differ, the line goes on along the edge between them; if they are one
    // face, it enters that face.
    if (isZeroKnot(m) && F.isTJunctionAt(u)) {
        mAtVertex = true;
        mFaces[0] = across(mesh, exitEdge, fIndex);
        mVertex = F.vertexAfter(u, mesh);
        mParameter = 0.0;
        // No arrival edge is recorded here, so the next advance ends the walk without adding a
        // mean.
        if (isRealVertex(mVertex) && mesh.isStarVertex(mVertex)) {
            mStatus = AT_STAR;
            mPosition = u;
            return;
        }
        const uint32_t next = F.edgeAt(F.nextPosition(u));
        mFaces[3] = across(mesh, next, mFaces[2]);
        if (mFaces[0] == NO_FACE && mFaces[3] == NO_FACE) {
            mStatus = NO_FACE_AHEAD;
            mPosition = u;
            return;
        }
        if (mFaces[0] == mFaces[3]) {
            mOnEdge = false;
            mPosition = indexIn(mesh, mFaces[0], exitEdge);
            const Face* inside = slotFace(0);
            if (mPosition == NO_POSITION || inside == nullptr)
                return fail(FAILED_START);
            mStatus = hasFourCorners(*inside) ? WALKING : IN_NON_QUAD;
            return;
        }
        mOnEdge = true;
        mStatus = WALKING;
        // The edge between the two faces ends at the vertex in slot 0's face and starts there in
        // slot 3's, hence the step back in one and forward in the other.
        if (mFaces[0] != NO_FACE) {
            const uint32_t at = indexIn(mesh, mFaces[0], exitEdge);
            if (at == NO_POSITION)
                return fail(FAILED_START);
            mPosition = mesh.face(mFaces[0]).previousPosition(at);
        } else {
            const uint32_t at = indexIn(mesh, mFaces[3], next);
            if (at == NO_POSITION)
                return fail(FAILED_START);
            mPosition = mesh.face(mFaces[3]).nextPosition(at);
        }
        return;
    }
    mAtVertex = false;
    mFaces[0] = mFaces[3] = across(mesh, exitEdge, fIndex);
    const Face* beyond = slotFace(0);
    if (beyond != nullptr && !hasFourCorners(*beyond)) {
        // A walk coming from a four-cornered face stops before a face with another corner count,
        // and valid() turns false. One that has just crossed such a face goes on into the next.
        if (!fromNonQuad) {
            mStatus = IN_NON_QUAD;
            mDone = true;
            return;
        }
        mStatus = IN_NON_QUAD;
    } else {
        mStatus = WALKING;
    }
    // The shared edge runs the other way in the face beyond, so this vertex is its start there.
    // With interval 3 and parameter 1, the next crossQuad begins 3 - 1 = 2 from the edge's end.
    mVertex = F.vertexAfter(u, mesh);
    mParameter = std::fabs(m);
    mOnEdge = false;
    if (mFaces[0] == NO_FACE) {
        mPosition = u;
        mStatus = NO_FACE_AHEAD;
        return;
    }
    mPosition = beyond->positionOf(exitEdge);
    if (mPosition == NO_POSITION)
        fail(FAILED_START);
}

void KnotIterator::faces(uint32_t (&out)[4]) const
{
    for (int k = 0; k < 4; ++k)
        out[k] = valid() ? mFaces[k] : NO_FACE;
}

// Fails once the walk is done or at a star; edge and parameter are then NO_EDGE and 0.
bool KnotIterator::edgeParameter(uint32_t& edge, double& parameter) const
{
    edge = NO_EDGE;
    parameter = 0.0;
    if (mDone || mStatus == AT_STAR || mMesh == nullptr)
        return false;
    const Face* face = mStatus == NO_FACE_AHEAD ? slotFace(1) : mFaces[0] != NO_FACE ? slotFace(0) : slotFace(3);
    if (face == nullptr || mPosition >= face->edgeCount())
        return false;
    edge = face->edgeAt(mPosition);
    // Turns the distance from mVertex into one from vertex 0: interval 3 and parameter 1 measured
    // from vertex 1 give 2.
    if (!mAtVertex)
        parameter = mMesh->edge(edge).mVertex[0] == mVertex ? mParameter : mMesh->edgeInterval(edge) - mParameter;
    return true;
}

uint32_t KnotIterator::currentEdge() const
{
    if (!valid() || !mOnEdge || mStatus == AT_STAR || mStatus == NO_FACE_AHEAD)
        return NO_EDGE;
    const Face* face = mFaces[0] != NO_FACE ? slotFace(0) : slotFace(3);
    return face != nullptr && mPosition < face->edgeCount() ? face->edgeAt(mPosition) : NO_EDGE;
}

uint32_t KnotIterator::edgeAhead() const
{
    if (!valid() || mDone)
        return NO_EDGE;
    if (mStatus == WALKING) {
        const Face* face = slotFace(0);
        if (face == nullptr || mPosition >= face->edgeCount())
            return NO_EDGE;
        if (!mOnEdge)
            return face->edgeAt(mPosition);
        if (mAtVertex && face->isCornerAt(face->previousPosition(mPosition)))
            return face->edgeAt(face->nextPosition(mPosition));
        return NO_EDGE;
    }
    if (mStatus == NO_FACE_AHEAD) {
        const Face* face = slotFace(1);
        if (face == nullptr || mPosition >= face->edgeCount())
            return NO_EDGE;
        // Different faces behind mean the line came along an edge, and the border edge is the one
        // before it. Otherwise the line crossed a face and the position already names the border
        // edge.
        if (mAtVertex && mFaces[1] != mFaces[2])
            return face->edgeAt(face->previousPosition(mPosition));
        return face->edgeAt(mPosition);
    }
    return NO_EDGE;
}

// Needs a real vertex that is no star, a face in all four slots and g among them. When it returns
// false, u, v and alongU are left untouched.
bool KnotIterator::locateInFace(uint32_t g, double& u, double& v, bool& alongU) const
{
    if (mMesh == nullptr || !isRealVertex(mVertex) || mMesh->isStarVertex(mVertex) || g == NO_FACE)
        return false;
    bool in[4];
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        if (mFaces[k] == NO_FACE)
            return false;
        in[k] = mFaces[k] == g;
        any = any || in[k];
    }
    if (!any)
        return false;
    AroundFaceIterator it(g, *mMesh);
    const uint32_t n = mMesh->face(g).edgeCount();
    for (uint32_t steps = 0; it.valid() && it.vertex() != mVertex && steps < n; ++steps)
        it.advance();
    u = it.uParameter();
    v = it.vParameter();
    const bool cornerHere = it.valid() && it.isCorner();
    if (mAtVertex && cornerHere) {
        // Side directions 0 to 3 stand for +u, +v, -u and -v, so even ones run along u.
        const int32_t direction = in[1] || in[3] ? it.nextSideDirection() : it.sideDirection();
        alongU = direction == 0 || direction == 2;
        return true;
    }
    const Face* slot0 = slotFace(0);
    const uint32_t c = slot0 && mPosition < slot0->edgeCount() ? slot0->edgeAt(mPosition) : NO_EDGE;
    const bool isNext = it.valid() && it.nextEdge() == c;
    const int32_t h = isNext ? it.nextSideDirection() : it.sideDirection();
    if (!mAtVertex) {
        // Between vertices the point is shifted from mVertex along its edge, forward on the edge
        // leaving the vertex and backward on the one arriving. Parameter 1 on a leaving edge of
        // direction 2 lowers u by 1.
        const double along = isNext ? mParameter : -mParameter;
        switch (h) {
        case 0: u += along; break;
        case 1: v += along; break;
        case 2: u -= along; break;
        default: v -= along; break;
        }
    }
    // When g fills both slots ahead or both behind, the line crosses the point's edge rather than
    // following it, so it runs along u just when that edge runs along v.
    const bool spans = (in[0] && in[3]) || (in[1] && in[2]);
    alongU = spans ? (h == 1 || h == 3) : (h == 0 || h == 2);
    return true;
}

bool KnotIterator::isCoincidentVertex(uint32_t x) const
{
    if (!mAtVertex || !isRealVertex(x) || mMesh == nullptr)
        return false;
    if (x == mVertex)
        return true;
    const Compass compass(mVertex, *mMesh);
    if (!compass.isValid())
        return false;
    // Bounds the walk in each compass direction, so a closed ring of zero-length edges cannot trap
    // it.
    const uint32_t bound = mMesh->edgeCount() + 1;
    for (uint32_t d = 0; d < 4; ++d) {
        if (!compass.hasEdge(d))
            continue;
        Compass walk = compass;
        for (uint32_t steps = 0; walk.isValid() && walk.hasEdge(d) && steps < bound; ++steps) {
            if (!isZeroKnot(mMesh->edgeInterval(walk.edge(d))))
                break;
            walk.step(d);
            if (walk.isValid() && walk.vertex() == x)
                return true;
        }
    }
    return false;
}

} // namespace cx
