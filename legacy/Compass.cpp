/*
 * Tracks the four edge slots around a vertex while walking over the mesh. The slots are first
 * derived from four faces, and faces() converts them back; step() crosses one edge and rebuilds
 * the slots at the far vertex by going from face to face around it. Both conversions rest on one
 * orientation rule: an edge leaves the vertex in the face before it and enters the vertex in the
 * face after it. A rebuild that fails clears mValid, so callers check isValid() after each step.
 */
#include "legacy/Compass.h"

#include "legacy/Corvex.h"

namespace cx {

Compass::Compass(uint32_t vertex, const Corvex& mesh)
    : mVertex(vertex)
    , mMesh(&mesh)
{
    uint32_t faces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    // The tests run in this order so that the mesh is asked only about a real vertex.
    if (!isRealVertex(vertex) || mesh.isStarVertex(vertex) || !mesh.defaultCompassFaces(vertex, faces)) {
        mValid = false;
        return;
    }
    setFromFaces(faces);
}

// Edge i separates face i - 1 from face i. Equal neighbours mean that one face fills both slots,
// or that both are missing, so the edge slot stays empty. The edge is read from face i - 1, where
// it leaves the vertex, or from face i, where it enters, when the former is missing.
void Compass::setFromFaces(const uint32_t (&faces)[4])
{
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t a = faces[(i + 3) % 4];
        const uint32_t b = faces[i];
        mEdges[i] = NO_EDGE;
        if (a == b)
            continue;
        if (a == NO_FACE) {
            const Face* face = mMesh->findFace(b);
            const uint32_t p = face ? face->vertexPosition(mVertex, *mMesh) : NO_POSITION;
            if (p != NO_POSITION)
                mEdges[i] = face->edgeAt(face->previousPosition(p));
        } else {
            const Face* face = mMesh->findFace(a);
            const uint32_t p = face ? face->vertexPosition(mVertex, *mMesh) : NO_POSITION;
            if (p != NO_POSITION)
                mEdges[i] = face->edgeAt(p);
        }
    }
}

void Compass::faces(uint32_t (&out)[4]) const
{
    if (!isValid())
        return;
    // The edge leaving, or entering, the vertex in face f.
    const auto leaving = [&](uint32_t f) {
        const Face* face = mMesh->findFace(f);
        const uint32_t p = face ? face->vertexPosition(mVertex, *mMesh) : NO_POSITION;
        return p == NO_POSITION ? NO_EDGE : face->edgeAt(p);
    };
    const auto entering = [&](uint32_t f) {
        const Face* face = mMesh->findFace(f);
        const uint32_t p = face ? face->vertexPosition(mVertex, *mMesh) : NO_POSITION;
        return p == NO_POSITION ? NO_EDGE : face->edgeAt(face->previousPosition(p));
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t e = mEdges[i];
        if (e == NO_EDGE)
            continue;
        const Edge& record = mMesh->edge(e);
        uint32_t b = record.mFace[0];
        uint32_t c = record.mFace[1];
        // The edge record holds its two faces in no compass order. If the first is missing, the
        // second decides: the edge entering the vertex there puts that face in slot i.
        const bool inOrder = b != NO_FACE ? leaving(b) == e : entering(c) == e;
        if (!inOrder)
            std::swap(b, c);
        // Each edge writes the face slots on both its sides, so a T-junction face is written
        // twice, once from either end of the empty edge slot. A face slot between two empty edge
        // slots is left as the caller set it.
        out[(i + 3) % 4] = b;
        out[i] = c;
    }
}

void Compass::step(uint32_t direction)
{
    if (mMesh == nullptr) {
        mValid = false;
        return;
    }
    direction &= 3u;
    const uint32_t crossed = mEdges[direction];
    const Edge& record = mMesh->edge(crossed);
    const double k = mMesh->edgeInterval(crossed);
    // The interval is added before the far vertex is examined, so s and t include this crossing
    // even if the compass ends up not valid.
    switch (direction) {
    case 0: t += k; break;
    case 1: s += k; break;
    case 2: t -= k; break;
    default: s -= k; break;
    }
    uint32_t back = (direction + 2) % 4;
    for (uint32_t& e : mEdges)
        e = NO_EDGE;
    mEdges[back] = crossed;
    mVertex = record.otherVertex(mVertex);
    // mValid is left alone here, as isValid() also tests for a real vertex.
    if (!isRealVertex(mVertex))
        return;
    if (mMesh->isStarVertex(mVertex)) {
        mValid = false;
        return;
    }

    // The place of the new vertex in a face; a face or position missing ends the rebuild.
    const auto placeIn = [&](uint32_t f, uint32_t& p) -> const Face* {
        const Face* face = mMesh->findFace(f);
        p = face ? face->vertexPosition(mVertex, *mMesh) : NO_POSITION;
        if (p == NO_POSITION) {
            mValid = false;
            return nullptr;
        }
        return face;
    };
    uint32_t faceIndex = record.mFace[0];
    uint32_t p = NO_POSITION;
    const Face* face = placeIn(faceIndex, p);
    if (face == nullptr)
        return;
    uint32_t count = 1;
    // If the crossed edge leaves the vertex in face 0, that face already lies on the side where
    // the loop starts. Otherwise the crossed edge enters there, and the other edge belongs in the
    // slot after back.
    const uint32_t leaving = face->edgeAt(p);
    if (leaving != crossed) {
        // Face 0 lies on the turning side of the crossed edge: fill that side first.
        if (face->isTJunctionAt(face->previousPosition(p))) {
            mEdges[(back + 2) % 4] = leaving;
            mEdges[(back + 1) % 4] = NO_EDGE;
            count = 3;
        } else {
            mEdges[(back + 1) % 4] = leaving;
            count = 2;
        }
        faceIndex = record.mFace[1];
        face = placeIn(faceIndex, p);
        if (face == nullptr)
            return;
    }
    // Goes round in descending slot order, count being the slots settled so far. After a step in
    // direction 0 the crossed edge sits in slot 2, and the loop fills 1, 0 and 3, or just 1 and 0
    // if 3 was filled above. A T-junction settles two slots at once, so count can pass 4.
    while (count < 4) {
        const uint32_t q = face->previousPosition(p);
        const uint32_t e = face->edgeAt(q);
        if (face->isTJunctionAt(q)) {
            mEdges[(back + 3) % 4] = NO_EDGE;
            mEdges[(back + 2) % 4] = e;
            back = (back + 2) % 4;
            count += 2;
        } else {
            mEdges[(back + 3) % 4] = e;
            back = (back + 3) % 4;
            count += 1;
        }
        // Once the slots are full no further face is needed; looking one up could fail the rebuild
        // for nothing.
        if (count >= 4)
            break;
        const uint32_t next = mMesh->edge(e).otherFace(faceIndex);
        const Face* nextFace = mMesh->findFace(next);
        p = nextFace ? nextFace->positionOf(e) : NO_POSITION;
        if (p == NO_POSITION) {
            mValid = false;
            return;
        }
        face = nextFace;
        faceIndex = next;
    }
}

bool Compass::rotateTo(uint32_t edge, uint32_t slot)
{
    const uint32_t at = indexOf(edge);
    if (at == 4)
        return false;
    // With the edge in slot 3 and slot 1 wanted, shift is 2 and turned[1] takes mEdges[3]. s and t
    // are not turned, so later steps count along the new directions.
    const uint32_t shift = (at + 4 - (slot & 3u)) % 4;
    uint32_t turned[4];
    for (uint32_t i = 0; i < 4; ++i)
        turned[i] = mEdges[(i + shift) % 4];
    for (uint32_t i = 0; i < 4; ++i)
        mEdges[i] = turned[i];
    return true;
}

// Asked for NO_EDGE, this gives the first empty slot.
uint32_t Compass::indexOf(uint32_t edge) const
{
    for (uint32_t i = 0; i < 4; ++i) {
        if (mEdges[i] == edge)
            return i;
    }
    return 4;
}

} // namespace cx
