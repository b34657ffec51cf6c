/*
 * Flood-fills outward from a vertex over the mesh faces, carrying an (s, t) position and a
 * quarter-turn heading from face to face. The seeding step queues the faces round the vertex at
 * the origin, then the boundary of each queued face is walked and the neighbours across its edges
 * are appended to the same queue. The knots must be computed before the first walk, because they
 * decide which edges may be crossed. Frames are made only once the queue is exhausted. The visited
 * marks and the queue start afresh for each vertex, while the star answers carry over.
 */
#include "extraction/FaceMapBuilder.h"

#include "foundation/Logging.h"
#include "legacy/Compass.h"
#include "legacy/Corvex.h"
#include "legacy/KnotIterator.h"

namespace cx {

void computeKnotVectors(const Corvex& mesh, uint32_t vertex, double (&sKnots)[5], double (&tKnots)[5])
{
    double d[4][2] = {};
    for (const int32_t direction : {0, 2, 1, 3}) {
        KnotIterator walk(mesh, vertex, NO_EDGE, 0.0, direction);
        for (int step = 0; step < 2; ++step) {
            walk.advance();
            d[direction][step] = walk.total();
        }
    }
    // The readings count as distances from the vertex, negated on the 2 and 3 sides so the knots
    // ascend: readings 1 and 3 in direction 3 give s knots -3 and -1.
    const double t[5] = {-d[2][1], -d[2][0], 0.0, d[0][0], d[0][1]};
    const double s[5] = {-d[3][1], -d[3][0], 0.0, d[1][0], d[1][1]};
    std::copy(t, t + 5, tKnots);
    std::copy(s, s + 5, sKnots);
}

bool FaceMapBuilder::build(uint32_t vertex, std::vector<FacePlacement>& placements, double (&sKnots)[5],
                           double (&tKnots)[5])
{
    mVisited.assign(mMesh->faceCount(), false);
    mQueue.clear();
    mQueue.reserve(32);
    if (!seedVertex(vertex))
        return false;
    // A virtual vertex succeeds with an empty queue, so the caller's knots are left unwritten and
    // nothing is placed.
    if (isVirtualVertex(vertex))
        return true;
    computeKnotVectors(*mMesh, vertex, sKnots, tKnots);
    for (size_t j = 0; j < mQueue.size(); ++j) {
        if (!walkFace(j, sKnots, tKnots))
            return false;
    }
    // Appending waits until no walk can fail any more, so a refused vertex leaves the caller's
    // list untouched.
    for (const FaceVisit& visit : mQueue) {
        WalkPoint at{visit.vertex, visit.s, visit.t};
        placements.push_back({vertex, walkToFaceCorner(visit.face, at, visit.entryEdge, visit.heading, *mMesh)});
    }
    return true;
}

bool FaceMapBuilder::isStar(uint32_t vertex)
{
    if (vertex >= mMesh->vertexCount())
        return mMesh->isStarVertex(vertex);
    // Answers last until the vertex count changes, so they hold only while the mesh's stars stay
    // the same.
    if (mStars.size() != mMesh->vertexCount())
        mStars.assign(mMesh->vertexCount(), -1);
    if (mStars[vertex] < 0)
        mStars[vertex] = mMesh->isStarVertex(vertex) ? 1 : 0;
    return mStars[vertex] == 1;
}

bool FaceMapBuilder::seedVertex(uint32_t vertex)
{
    if (isVirtualVertex(vertex))
        return true;
    if (vertex >= mMesh->vertexCount() || isStar(vertex))
        return false;
    uint32_t faces[4];
    if (!mMesh->defaultCompassFaces(vertex, faces))
        return false;
    Compass compass(vertex, *mMesh);
    compass.setFromFaces(faces);
    // Face k enters through edge k with heading 3 - k, else through edge k + 1 with heading -k.
    for (uint32_t k = 0; k < 4; ++k) {
        if (!mMesh->isFaceValid(faces[k]))
            continue;
        const bool first = compass.hasEdge(k);
        const uint32_t edge = first ? compass.edge(k) : compass.edge((k + 1) & 3u);
        // Masking with 3 wraps the heading into 0 to 3: for k = 1 the first form gives 6 & 3 = 2,
        // the second 3 & 3 = 3.
        const int32_t heading = first ? int32_t((7 - k) & 3u) : int32_t((4 - k) & 3u);
        // A face with neither edge has no entry to walk from: the worker takes the vertex.
        if (edge == NO_EDGE)
            return false;
        if (!enqueueFace(0, faces[k], {vertex, 0.0, 0.0}, edge, heading))
            return false;
    }
    return true;
}

bool FaceMapBuilder::enqueueFace(int32_t depth, uint32_t face, const WalkPoint& at, uint32_t edge, int32_t heading)
{
    // An invalid or already queued face counts as success; false means the whole vertex is
    // refused.
    if (!mMesh->isFaceValid(face) || mVisited[face])
        return true;
    // Marking on entry to the queue, not when walked, keeps a face reached from two neighbours
    // from being placed twice.
    mVisited[face] = true;
    const Face& f = mMesh->face(face);
    if (f.edgeCount() == 0 || f.cornerCount() != 4)
        return false;
    mQueue.push_back({depth, face, at.vertex, at.s, at.t, edge, heading});
    return true;
}

// Both ends on or beyond the same support side normally stop the walk. An edge lying exactly on
// one side is still crossed, but only with the one heading that side accepts. Ends sharing two
// sides, such as code 5 at the low s, low t corner, never pass.
bool FaceMapBuilder::crossesSupport(const WalkPoint& a, const WalkPoint& b, const double (&sKnots)[5],
                                    const double (&tKnots)[5], int32_t heading)
{
    const auto outcode = [&](const WalkPoint& p) {
        return (p.s <= sKnots[0] + KNOT_TOLERANCE ? 1 : 0) | (p.s >= sKnots[4] - KNOT_TOLERANCE ? 2 : 0) |
               (p.t <= tKnots[0] + KNOT_TOLERANCE ? 4 : 0) | (p.t >= tKnots[4] - KNOT_TOLERANCE ? 8 : 0);
    };
    switch (outcode(a) & outcode(b)) {
    case 0: return true;
    case 1: return heading == 1 && approxEqual(a.s, sKnots[0]) && approxEqual(b.s, sKnots[0]);
    case 2: return heading == 3 && approxEqual(a.s, sKnots[4]) && approxEqual(b.s, sKnots[4]);
    case 4: return heading == 2 && approxEqual(a.t, tKnots[0]) && approxEqual(b.t, tKnots[0]);
    case 8: return heading == 0 && approxEqual(a.t, tKnots[4]) && approxEqual(b.t, tKnots[4]);
    default: return false;
    }
}

bool FaceMapBuilder::walkFace(size_t j, const double (&sKnots)[5], const double (&tKnots)[5])
{
    const FaceVisit visit = mQueue[j]; // the queue grows below
    const Face& f = mMesh->face(visit.face);
    // Nothing is reached through a virtual face, yet it stays queued and still gets a placement.
    if (f.isVirtual())
        return true;
    const uint32_t e = f.positionOf(visit.entryEdge);
    uint32_t d = leavingPosition(f, visit.vertex, *mMesh);
    // An entry edge off the face would read its bits at no position: the worker takes the vertex.
    if (e == NO_POSITION || d == NO_POSITION)
        return false;
    int32_t heading = visit.heading;
    // The stored heading belongs to the entry edge. Starting along a different edge, the walk must
    // first make the turn at the corner ending the entry edge; without a corner there the
    // direction carries straight on.
    if (d != e && f.isCornerAt(e))
        heading = (heading + 1) & 3;
    WalkPoint at{visit.vertex, visit.s, visit.t};
    for (uint32_t steps = 0; steps < f.edgeCount(); ++steps) {
        const WalkPoint prev = at;
        const uint32_t edge = f.edgeAt(d);
        stepAlongEdge(at, edge, heading, *mMesh);
        if (!isVirtualVertex(prev.vertex) && !isVirtualVertex(at.vertex) && prev.vertex != NO_VERTEX &&
            at.vertex != NO_VERTEX && (visit.depth == 0 || crossesSupport(prev, at, sKnots, tKnots, heading))) {
            // Strictly inside, beyond the tolerance: past the first ring of faces, a star on the
            // support's border does not refuse the vertex.
            const bool inside = at.s > sKnots[0] + KNOT_TOLERANCE && at.s < sKnots[4] - KNOT_TOLERANCE &&
                                at.t > tKnots[0] + KNOT_TOLERANCE && at.t < tKnots[4] - KNOT_TOLERANCE;
            if ((inside || visit.depth == 0) && isStar(at.vertex))
                return false;
            const Edge& record = mMesh->edge(edge);
            if (!record.hasFace(visit.face))
                debugStream << L"Wanted " << visit.face << L" the faces I DO have are " << record.face(0)
                              << L" and " << record.face(1) << std::endl;
            const uint32_t across = record.face(0) == visit.face ? record.face(1) : record.face(0);
            // The neighbour starts from this edge's first vertex and position, with the heading
            // reversed because it meets the edge from the other side: 3 becomes 1.
            if (!enqueueFace(visit.depth + 1, across, prev, edge, (heading + 2) & 3))
                return false;
        }
        if (f.isCornerAt(d))
            heading = (heading + 1) & 3;
        d = f.nextPosition(d);
        if (at.vertex == visit.vertex)
            break;
    }
    return true;
}

} // namespace cx
