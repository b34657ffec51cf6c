// Edge splits of the older mesh: a vertex put into an edge at a knot parameter, a valence-2
// vertex taken out, and the middles of a face's sides.
#include "legacy/AroundFaceIterator.h"
#include "legacy/Corvex.h"

#include <cmath>

namespace cx {

bool Corvex::splitEdge(uint32_t e, double x, uint32_t& newVertex, uint32_t& newEdge)
{
    if (e >= edgeCount())
        return false;
    const Edge old = mEdges[e];
    const double length = edgeInterval(e);
    if (x > length)
        x = length;
    if (isZeroKnot(x))
        x = 0.0;
    if (!(x >= 0.0))
        return false;
    const uint32_t v0 = old.mVertex[0];
    const uint32_t v1 = old.mVertex[1];
    const bool isVirtual = !isRealVertex(v0) || !isRealVertex(v1);
    // The virtual index first: when the pool is used up nothing has been created yet.
    uint32_t m = isVirtual ? acquireInvalidIndex() : NO_VERTEX;
    const uint32_t n = createEdge();
    newEdge = n;
    const uint32_t kA = internKnotInterval(x);
    const uint32_t kB = internKnotInterval(length - x);
    const double t = length == 0.0 ? 0.5 : x / length;
    if (!isVirtual) {
        const double l = t / 3.0 + 1.0 / 3.0;
        const Vertex::Point p0 = vertex(v0).mPoint;
        const Vertex::Point p1 = vertex(v1).mPoint;
        m = createVertex();
        Vertex& made = vertex(m);
        made.mPoint = {(1 - l) * p0.x + l * p1.x, (1 - l) * p0.y + l * p1.y, (1 - l) * p0.z + l * p1.z,
                       (1 - l) * p0.w + l * p1.w};
        made.mFace = old.mFace[0] != NO_FACE ? old.mFace[0] : old.mFace[1];
        made.mValence = 2;
    }
    newVertex = m;
    mEdges[n] = Edge{{m, v1}, {old.mFace[0], old.mFace[1]}, kB};
    for (const uint32_t f : old.mFace) {
        if (!isFaceValid(f))
            continue;
        Face& face = mFaces[f];
        const uint32_t p = face.positionOf(e);
        if (p == NO_POSITION)
            continue;
        Face::TexCoord tex{};
        if (face.hasTextureCoords()) {
            // The coordinates at V0 and V1 in this face: the vertex before and after e.
            const bool forward = face.vertexAfter(p, *this) == v1;
            const Face::TexCoord atAfter = face.textureCoordAt(p);
            const Face::TexCoord atBefore = face.textureCoordAt(face.previousPosition(p));
            const Face::TexCoord c0 = forward ? atBefore : atAfter;
            const Face::TexCoord c1 = forward ? atAfter : atBefore;
            tex = {static_cast<float>((1 - t) * c0[0] + t * c1[0]), static_cast<float>((1 - t) * c0[1] + t * c1[1])};
        }
        const bool forward = face.vertexAfter(p, *this) == v1;
        // Runs V0 -> V1: N goes after E, else before it; either way the new vertex's bit
        // takes position p and the end's bit moves up with it.
        face.insertPosition(forward ? p + 1 : p, p, n, true, tex);
    }
    mEdges[e] = Edge{{v0, m}, {old.mFace[0], old.mFace[1]}, kA};
    if (isRealVertex(m)) {
        for (const uint32_t f : old.mFace) {
            if (f != NO_FACE)
                addRelation(m, f);
        }
    }
    for (const uint32_t f : old.mFace) {
        if (f != NO_FACE)
            markFaceDirty(f);
    }
    return true;
}

bool Corvex::removeValence2Vertex(uint32_t v, uint32_t& keptEdge, uint32_t& removedEdge)
{
    const Vertex* record = isRealVertex(v) ? findVertex(v) : nullptr;
    if (record == nullptr || !isVertexValid(v) || record->mValence != 2 || !isFaceValid(record->mFace))
        return false;
    const Face& home = mFaces[record->mFace];
    const uint32_t p = home.positionBeforeVertex(v, *this);
    if (p == NO_POSITION)
        return false;
    const uint32_t k = home.edgeAt(p);
    const uint32_t r = home.edgeAt(home.nextPosition(p));
    if (!isEdgeValid(k) || !isEdgeValid(r) || k == r || !edge(k).hasVertex(v) || !edge(r).hasVertex(v))
        return false;
    keptEdge = k;
    removedEdge = r;
    const uint32_t joined = internKnotInterval(edgeInterval(k) + edgeInterval(r));
    const uint32_t far = edge(r).otherVertex(v);
    const Edge kept = mEdges[k];
    for (const uint32_t f : kept.mFace) {
        if (!isFaceValid(f))
            continue;
        Face& face = mFaces[f];
        const uint32_t q = face.positionBeforeVertex(v, *this);
        if (q == NO_POSITION)
            continue;
        const uint32_t at = face.edgeAt(q) == r ? q : face.nextPosition(q);
        if (face.edgeAt(at) != r)
            continue;
        face.removePosition(at, q);
    }
    mEdges[k].replaceVertex(v, far);
    mEdges[k].mInterval = joined;
    deleteEdge(r);
    deleteVertex(v);
    removeVertexRelations(v);
    for (const uint32_t f : kept.mFace) {
        if (f != NO_FACE)
            markFaceDirty(f);
    }
    return true;
}

void Corvex::splitSidesAtMiddle(uint32_t f, std::vector<uint32_t>& positions, std::vector<double>& halves)
{
    positions.clear();
    halves.clear();
    if (!isFaceValid(f) || mFaces[f].cornerCount() == 0)
        return;
    // Each side in turn from edge 1: its length, then the edge holding its middle.
    uint32_t start = mFaces[f].nextPosition(0);
    const uint32_t corners = mFaces[f].cornerCount();
    for (uint32_t side = 0; side < corners; ++side) {
        const uint32_t sideEdges = [&] {
            uint32_t count = 1;
            for (uint32_t j = start; mFaces[f].isTJunctionAt(j) && count < mFaces[f].edgeCount(); j = mFaces[f].nextPosition(j))
                ++count;
            return count;
        }();
        double length = 0.0;
        for (uint32_t i = 0, j = start; i < sideEdges; ++i, j = mFaces[f].nextPosition(j))
            length += edgeInterval(mFaces[f].edgeAt(j));
        const double middle = length / 2;
        double h = 0.0;
        uint32_t j = start;
        for (uint32_t i = 0; i < sideEdges; ++i, j = mFaces[f].nextPosition(j)) {
            const uint32_t e = mFaces[f].edgeAt(j);
            const double b = h + edgeInterval(e);
            if (middle >= h - KNOT_TOLERANCE && middle <= b + KNOT_TOLERANCE) {
                if (middle - h < KNOT_TOLERANCE && b - middle > KNOT_TOLERANCE) {
                    positions.push_back(j);
                } else if (b - middle < KNOT_TOLERANCE && middle - h > KNOT_TOLERANCE) {
                    positions.push_back(mFaces[f].nextPosition(j));
                } else {
                    const bool forward = mFaces[f].isPositionForward(j, *this);
                    uint32_t made = NO_VERTEX;
                    uint32_t piece = NO_EDGE;
                    splitEdge(e, forward ? middle - h : b - middle, made, piece);
                    // The piece that starts at the new vertex in face order.
                    const Face& face = mFaces[f];
                    const uint32_t pe = face.positionOf(e);
                    const uint32_t pn = face.positionOf(piece);
                    positions.push_back(face.vertexBefore(pe, *this) == made ? pe : pn);
                }
                break;
            }
            h = b;
        }
        halves.push_back(middle);
        // On to the first edge of the next side (the face may have grown by one edge, and
        // its normal form keeps position 0 at the same corner).
        start = mFaces[f].nextPosition(0);
        for (uint32_t s = 0; s <= side; ++s) {
            for (uint32_t guard = 0; mFaces[f].isTJunctionAt(start) && guard < mFaces[f].edgeCount(); ++guard)
                start = mFaces[f].nextPosition(start);
            start = mFaces[f].nextPosition(start);
        }
    }
}

} // namespace cx
