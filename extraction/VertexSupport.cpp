// The flood of extraction type 1 over the faces of a regular vertex's support (the record and
// its region rules are the older mesh's, legacy/VertexSupport.h).
#include "legacy/VertexSupport.h"

#include "extraction/FaceFrame.h"
#include "extraction/FaceMapBuilder.h"
#include "extraction/SupportEntry.h"
#include "legacy/Compass.h"
#include "legacy/Corvex.h"
#include "legacy/VertexFaceIterator.h"

namespace cx {

VertexSupport::VertexSupport(const Corvex& mesh, std::vector<SupportEntry>& entries)
    : mMesh(&mesh)
    , mEntries(&entries)
{
    mWalks.reserve(32);
}

bool VertexSupport::hasStarVertex(uint32_t face, uint32_t except) const
{
    const Face& f = mMesh->face(face);
    for (uint32_t i = 0; i < f.edgeCount(); ++i) {
        const uint32_t v = f.vertexAfter(i, *mMesh);
        if (v != except && isRealVertex(v) && mMesh->isStarVertex(v))
            return true;
    }
    return false;
}

void VertexSupport::collectRegular(uint32_t vertex, VertexKnots& knots, std::vector<VertexKnots>& starKnots)
{
    mFaces.clear();
    computeKnotVectors(*mMesh, vertex, knots.s, knots.t);
    mBox = {knots.s[0], knots.s[4], knots.t[0], knots.t[4]};
    mWalks.clear();
    std::set<uint32_t> excluded;
    if (seedFaces(vertex)) {
        collectExcluded(vertex, excluded);
        collectNearStar(vertex, starKnots, excluded);
    }
    floodFaces(vertex, excluded);
}

void VertexSupport::collectExcluded(uint32_t vertex, std::set<uint32_t>& excluded) const
{
    for (VertexFaceIterator ring(vertex, *mMesh); !ring.done(); ring.advance()) {
        const uint32_t f = ring.face();
        if (!mMesh->isFaceValid(f) || mMesh->face(f).isVirtual() || !hasStarVertex(f, NO_VERTEX))
            continue;
        const Face& face = mMesh->face(f);
        for (uint32_t i = 0; i < face.edgeCount(); ++i) {
            const uint32_t l = face.vertexAfter(i, *mMesh);
            if (!isRealVertex(l))
                continue;
            for (VertexFaceIterator round(l, *mMesh); !round.done(); round.advance())
                excluded.insert(round.face());
        }
    }
}

void VertexSupport::collectAtStar(uint32_t vertex, std::vector<VertexKnots>& starKnots)
{
    mFaces.clear();
    collectNearStar(vertex, starKnots, {});
}

bool VertexSupport::seedFaces(uint32_t vertex)
{
    if (!isRealVertex(vertex) || mMesh->isStarVertex(vertex))
        return false;
    uint32_t faces[4];
    if (!mMesh->defaultCompassFaces(vertex, faces))
        return false;
    Compass compass(vertex, *mMesh);
    compass.setFromFaces(faces);
    compass.faces(faces);
    bool nearStar = false;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t f = faces[k];
        if (f == NO_FACE || mFaces.count(f) != 0 || !mMesh->isFaceValid(f) || mMesh->face(f).isVirtual())
            continue;
        mFaces.insert(f);
        if (hasStarVertex(f, vertex)) {
            nearStar = true;
            continue;
        }
        FaceWalk walk{f, NO_EDGE, vertex, 0.0, 0.0, 0, 0};
        switch (k) {
        case 0:
            walk.edge = compass.hasEdge(0) ? compass.edge(0) : compass.edge(1);
            walk.heading = compass.hasEdge(0) ? 3 : 0;
            walk.region = faces[0] == faces[1] ? 6 : faces[0] == faces[3] ? 4 : 0;
            break;
        case 1: walk.edge = compass.edge(1), walk.heading = 2, walk.region = faces[1] == faces[2] ? 5 : 3; break;
        case 2: walk.edge = compass.edge(2), walk.heading = 1, walk.region = faces[2] == faces[3] ? 7 : 2; break;
        default: walk.edge = compass.edge(0), walk.heading = 1, walk.region = 1; break;
        }
        mWalks.push_back(walk);
    }
    return nearStar;
}

void VertexSupport::floodFaces(uint32_t vertex, const std::set<uint32_t>& excluded)
{
    // Each face enters mFaces once, so the passes end after at most one walk per face.
    for (size_t done = 0; done != mWalks.size();) {
        const size_t n = mWalks.size();
        for (size_t i = done; i < n; ++i) {
            const FaceWalk walk = mWalks[i];
            walkFace(walk, vertex, excluded.count(walk.face) != 0);
        }
        done = n;
    }
}

void VertexSupport::walkFace(FaceWalk walk, uint32_t vertex, bool excluded)
{
    const Face& f = mMesh->face(walk.face);
    const uint32_t n = f.edgeCount();
    uint32_t b = f.positionOf(walk.edge);
    // An entry edge off the face has no position to start from: the face gives nothing.
    if (n == 0 || b == NO_POSITION)
        return;
    const uint32_t a = leavingPosition(f, vertex, *mMesh);
    if (b != a) {
        if (f.isCornerAt(b))
            walk.heading = (walk.heading + 1) & 3;
        b = f.nextPosition(b);
    }
    const uint32_t corner = f.firstRealCorner(*mMesh);
    for (uint32_t step = 0, i = b; step < n; ++step, i = f.nextPosition(i)) {
        walk.edge = f.edgeAt(i);
        if (walk.vertex == corner && !excluded) {
            WalkPoint at{walk.vertex, walk.s, walk.t};
            mEntries->push_back({vertex, walkToFaceCorner(walk.face, at, walk.edge, walk.heading, *mMesh), -1, 1.0});
        }
        const VertexPoint next =
            stepAcrossEdge(*mMesh, WalkStep{walk.edge, walk.vertex, walk.s, walk.t, walk.heading});
        const uint32_t across = mMesh->edge(walk.edge).otherFace(walk.face);
        if (const Face* g = mMesh->findFace(across); g != nullptr && mMesh->isFaceValid(across)) {
            const uint32_t p = g->positionOf(walk.edge);
            const bool tFlag = p != NO_POSITION && (g->isTJunctionAt(p) || g->isTJunctionAt(g->previousPosition(p)));
            spawnNeighbour(walk, next, tFlag);
        }
        walk.vertex = next.vertex;
        walk.s = next.s;
        walk.t = next.t;
        if (f.isCornerAt(i))
            walk.heading = (walk.heading + 1) & 3;
    }
}

void VertexSupport::spawnNeighbour(const FaceWalk& walk, const VertexPoint& next, bool tFlag)
{
    if (!mayReachBox(mBox, next, VertexPoint{walk.vertex, walk.s, walk.t}) || !sideAllowed(walk.heading, walk.region))
        return;
    const Edge& edge = mMesh->edge(walk.edge);
    for (const uint32_t end : {edge.vertex(0), edge.vertex(1)}) {
        if (isRealVertex(end) && mMesh->isStarVertex(end))
            return;
    }
    const uint32_t g = edge.otherFace(walk.face);
    if (!mMesh->isFaceValid(g) || !mFaces.insert(g).second || mMesh->face(g).isVirtual())
        return;
    const int32_t region = tFlag ? crossSide(walk.heading, walk.region) : walk.region;
    mWalks.push_back({g, walk.edge, walk.vertex, walk.s, walk.t, (walk.heading + 2) & 3, region});
}

} // namespace cx
