// Carrying a new T-junction of the older mesh across the face ahead along its knot line.
#include "legacy/Corvex.h"
#include "legacy/KnotIterator.h"

namespace cx {
namespace {

// The position of face f whose vertex (after its edge) is v; NO_POSITION when none.
uint32_t positionAt(const Corvex& mesh, const Face& face, uint32_t v)
{
    // When v occurs at several positions of the face, the first one is returned.
    for (uint32_t p = 0; p < face.edgeCount(); ++p) {
        if (face.vertexAfter(p, mesh) == v)
            return p;
    }
    return NO_POSITION;
}

// The interval the line crossed, or its covered length.
uint32_t crossedInterval(Corvex& mesh, const KnotIterator& it)
{
    // Without a single knot index, the covered length is interned in the mesh, so callers get here
    // only after their checks on the walk have passed.
    return it.knotIndex() != KnotIterator::NO_KNOT ? it.knotIndex() : mesh.internKnotInterval(it.total());
}

} // namespace

// Returns the same value it leaves in newEdge, which stays NO_EDGE whenever a check stops the
// extension before a split.
uint32_t Corvex::extendTJunctionFrom(uint32_t& newEdge, uint32_t v, int32_t d, uint32_t a, uint32_t b)
{
    newEdge = NO_EDGE;
    KnotIterator it(*this, v, NO_EDGE, 0.0, d);
    uint32_t faces[4];
    it.faces(faces);
    if (faces[0] != faces[3])
        return newEdge; // the direction runs along an edge
    const uint32_t f = it.face();
    const Face* face = findFace(f);
    if (face == nullptr || face->cornerCount() != 4 || face->edgeCount() == 0)
        return newEdge;
    it.advance();
    // The walk must land on a vertex, because the split joins two existing vertices and adds none
    // on the far side.
    if (!it.atVertex() || (it.done() && it.status() != KnotIterator::WALKING && it.status() != KnotIterator::NO_FACE_AHEAD))
        return newEdge;
    const uint32_t k = crossedInterval(*this, it);
    face = &mFaces[f];
    if (!face->isVirtual()) {
        uint32_t far = it.vertex();
        // At zero knot distance several vertices can share the landing place, so a or b is
        // preferred if it lies on this face; if both qualify, b wins.
        for (const uint32_t candidate : {a, b}) {
            if (candidate != NO_VERTEX && it.isCoincidentVertex(candidate) && face->hasVertex(candidate, *this))
                far = candidate;
        }
        // In a non-virtual face the far end must itself be a T-junction; a line that lands on a
        // corner is not carried across.
        const uint32_t at = face->positionBeforeVertex(far, *this);
        if (at == NO_POSITION || !face->isTJunctionAt(at))
            return newEdge;
        uint32_t g = NO_FACE;
        splitFaceBetweenVertices(f, k, v, far, g, newEdge);
        return newEdge;
    }
    const uint32_t from = positionAt(*this, *face, v);
    const uint32_t to = positionAt(*this, *face, it.vertex());
    if (from == NO_POSITION || to == NO_POSITION || from == to)
        return newEdge;
    uint32_t g = NO_FACE;
    splitFaceAtPositions(f, k, from, to, g, newEdge);
    return newEdge;
}

uint32_t Corvex::extendTJunctionIntoFace(uint32_t& newEdge, uint32_t f, uint32_t ea, uint32_t eb, uint32_t a, uint32_t b)
{
    newEdge = NO_EDGE;
    if (!isFaceValid(f) || mFaces[f].cornerCount() != 4)
        return newEdge;
    const Face& face = mFaces[f];
    uint32_t at = face.positionOf(ea);
    if (at == NO_POSITION)
        return newEdge;
    // Moves at to the second of the two edge halves, so that p ends in the vertex between them.
    // With ea at position 1 and eb at 2, at becomes 2 and p is 1; with eb at 1 and ea at 2, at
    // stays 2 and p is again 1.
    if (face.edgeAt(face.nextPosition(at)) == eb)
        at = face.nextPosition(at);
    const uint32_t p = face.previousPosition(at);
    const uint32_t v = face.vertexAfter(p, *this);
    // Slots 0 and 3 both hold f because the line starts inside that face, the same condition
    // extendTJunctionFrom tests.
    const uint32_t start[4] = {f, edge(face.edgeAt(at)).otherFace(f), edge(face.edgeAt(p)).otherFace(f), f};
    KnotIterator it(start, *this, v, face.edgeAt(at), 0.0);
    it.markAtVertex();
    it.advance();
    if (!it.atVertex())
        return newEdge;
    uint32_t far = it.vertex();
    for (const uint32_t candidate : {a, b}) {
        if (isRealVertex(candidate) && isRealVertex(far) && candidate != far && it.isCoincidentVertex(candidate))
            far = candidate;
    }
    const uint32_t to = positionAt(*this, mFaces[f], far);
    if (to == NO_POSITION || to == p)
        return newEdge;
    uint32_t g = NO_FACE;
    splitFaceAtPositions(f, crossedInterval(*this, it), p, to, g, newEdge);
    return newEdge;
}

// The result reports only the edge split; true is returned even if no extension could be made.
bool Corvex::insertEdgeKnot(uint32_t e, double x, uint32_t& newVertex, uint32_t& newEdge, uint32_t a, uint32_t b)
{
    if (!splitEdge(e, x, newVertex, newEdge))
        return false;
    uint32_t made = NO_EDGE;
    if (isRealVertex(newVertex)) {
        // Directions that run along an edge, such as the two halves just made, are turned down by
        // extendTJunctionFrom, so all four can be tried.
        for (const int32_t d : {0, 2, 3, 1})
            extendTJunctionFrom(made, newVertex, d, a, b);
    } else {
        for (const uint32_t side : {0u, 1u})
            extendTJunctionIntoFace(made, edge(e).mFace[side], e, newEdge, a, b);
    }
    return true;
}

} // namespace cx
