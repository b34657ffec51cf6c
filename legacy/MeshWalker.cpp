/*
 * Resolves headings, turns and steps into edge and face lookups on the mesh. The position is
 * mVertex, or mEdge with mParameter; the heading is mHeadingEdge, mHeadingFace, mTarget and
 * mOffMesh. A step places the point first and then derives the new heading from the edge it
 * arrived by or on. The compass is a cache over both, rebuilt on demand once a placing or turning
 * call has cleared mCompassValid. While the walker is off the mesh, the heading fields name what
 * lies behind it, and the readers of those fields have to allow for that.
 */
#include "legacy/MeshWalker.h"

#include "foundation/Exception.h"

#include <cmath>

namespace cx {
namespace {

// The faces of edge e in which it enters and leaves vertex v (NO_FACE where a side has no
// face, or its face does not hold the edge).
struct Sides {
    uint32_t entering = NO_FACE;
    uint32_t leaving = NO_FACE;
};

// Asks one face which way it runs the edge and gives the other face the opposite role, relying on
// the two faces of an edge running it in opposite directions. With neither face present both
// members are NO_FACE.
Sides sidesAt(const Corvex& mesh, uint32_t e, uint32_t v)
{
    const Edge& edge = mesh.edge(e);
    // Whether face f runs e towards v; false for a face that does not hold e.
    const auto runsTowards = [&](uint32_t f) {
        const Face* face = mesh.findFace(f);
        const uint32_t p = face ? face->positionOf(e) : NO_POSITION;
        if (p == NO_POSITION)
            return false;
        return face->isPositionForward(p, mesh) ? edge.mVertex[1] == v : edge.mVertex[0] == v;
    };
    const auto holds = [&](uint32_t f) {
        const Face* face = mesh.findFace(f);
        return face != nullptr && face->hasEdge(e);
    };
    const uint32_t f0 = holds(edge.mFace[0]) ? edge.mFace[0] : NO_FACE;
    const uint32_t f1 = holds(edge.mFace[1]) ? edge.mFace[1] : NO_FACE;
    if (f0 != NO_FACE)
        return runsTowards(f0) ? Sides{f0, f1} : Sides{f1, f0};
    return runsTowards(f1) ? Sides{f1, f0} : Sides{f0, f1};
}

// The edge after (or before) e in face f; NO_EDGE when the face or e in it is missing.
uint32_t neighbourIn(const Corvex& mesh, uint32_t f, uint32_t e, bool after)
{
    const Face* face = mesh.findFace(f);
    const uint32_t p = face ? face->positionOf(e) : NO_POSITION;
    if (p == NO_POSITION)
        return NO_EDGE;
    return face->edgeAt(after ? face->nextPosition(p) : face->previousPosition(p));
}

// Whether v lies inside a side of face f (the vertex after the edge entering v is no corner).
bool isTJunctionIn(const Corvex& mesh, uint32_t f, uint32_t v)
{
    const Face* face = mesh.findFace(f);
    const uint32_t p = face ? face->positionBeforeVertex(v, mesh) : NO_POSITION;
    return p != NO_POSITION && face->isTJunctionAt(p);
}

// Turns a missing edge into a missing face, so that the compass code can chain lookups without
// testing every link.
uint32_t across(const Corvex& mesh, uint32_t e, uint32_t f)
{
    return e == NO_EDGE ? NO_FACE : mesh.edge(e).otherFace(f);
}

} // namespace

MeshWalker::MeshWalker(const Corvex& mesh, uint32_t vertex, uint32_t edge, int32_t turn, int32_t handedness)
    : mHandedness(handedness)
    , mMesh(&mesh)
    , mVertex(vertex)
{
    // Comes last because it reads the vertex and the handedness set above.
    setEdgeDirectionAtVertex(edge, turn);
}

MeshWalker::MeshWalker(const Corvex& mesh, uint32_t vertex, int32_t code)
    : mMesh(&mesh)
    , mVertex(vertex)
{
    setDirectionFromVertexFace(code);
}

MeshWalker MeshWalker::atEdge(const Corvex& mesh, uint32_t edge, double x, uint32_t r, int32_t type)
{
    MeshWalker walker(mesh);
    walker.placeOnEdge(edge, r, x);
    // Needs the edge placed first: it reads mEdge to find the two ends and the faces.
    walker.setDirectionAlongEdge(r, type);
    return walker;
}

void MeshWalker::placeAtVertex(uint32_t vertex)
{
    mVertex = vertex;
    mEdge = NO_EDGE;
    mParameter = 0.0;
    mCompassValid = false;
}

void MeshWalker::placeOnEdge(uint32_t edge, uint32_t r, double x)
{
    mVertex = NO_VERTEX;
    mEdge = edge;
    // mParameter is measured from the edge's vertex 0 whichever end r is. On an edge of interval
    // 2, x = 0.5 from vertex 1 is stored as 1.5.
    mParameter = mMesh->edge(edge).mVertex[0] == r ? x : mMesh->edgeInterval(edge) - x;
    mCompassValid = false;
}

void MeshWalker::headAlong(uint32_t edge)
{
    mHeadingEdge = edge;
    // The target is the end opposite mVertex, so the walker must already stand on its vertex here.
    mTarget = mMesh->edge(edge).otherVertex(mVertex);
    mHeadingFace = NO_FACE;
    mOffMesh = false;
}

void MeshWalker::headOff(uint32_t behindEdge, uint32_t behindFace)
{
    mHeadingEdge = behindEdge;
    mTarget = behindEdge == NO_EDGE ? NO_VERTEX : mMesh->edge(behindEdge).otherVertex(mVertex);
    mHeadingFace = behindFace;
    mOffMesh = true;
}

// Translates the turn into n quarters in one sense, then goes round the vertex face by face until
// they are used up. The result is a heading along an edge, into a face whose side passes straight
// through the vertex, or off the mesh. A turn outside 0 to 3 keeps the old heading.
void MeshWalker::setEdgeDirectionAtVertex(uint32_t edge, int32_t turn)
{
    mCompassValid = false;
    if (!isRealVertex(mVertex)) {
        applyVirtualRule(edge, turn);
        return;
    }
    int32_t n = 0;
    bool increasing = true;
    switch (turn) {
    case 0: break;
    case 1:
        // Three increasing quarters and one decreasing quarter meet on the same edge at a vertex
        // with four edges. With five edges they do not, which is why the handedness has to choose
        // the way round.
        n = mHandedness == 0 ? 3 : 1;
        increasing = mHandedness == 0;
        break;
    case 2:
        if (mHandedness == 0 || (mHandedness == 2 && !mMesh->isStarVertex(mVertex))) {
            n = 2;
        } else if (mHandedness == 1) {
            n = 2;
            increasing = false;
        } else {
            // No straight-on edge: the walk leaves the mesh at the next step.
            headOff(edge, NO_FACE);
            return;
        }
        break;
    case 3:
        n = mHandedness == 1 ? 3 : 1;
        increasing = mHandedness != 1;
        break;
    default: return;
    }
    const Sides start = sidesAt(*mMesh, edge, mVertex);
    // Going the increasing way, the edge enters the vertex in this face and the edge after it
    // leaves. Crossing to the neighbour face makes that edge an entering one again, so the same
    // lookup works for the next quarter. The decreasing way mirrors this with leaving edges and
    // the edge before.
    uint32_t face = increasing ? start.entering : start.leaving;
    uint32_t e = edge;
    while (n > 0) {
        const uint32_t next = neighbourIn(*mMesh, face, e, increasing);
        if (next == NO_EDGE) {
            // The turn runs off the mesh (or into a broken face): the face behind ends it.
            headOff(NO_EDGE, face);
            return;
        }
        if (isTJunctionIn(*mMesh, face, mVertex)) {
            // A T-junction face fills two quarters, so a single remaining quarter ends in its
            // middle, where there is no edge to follow. The heading then goes into the face.
            if (n == 1) {
                mHeadingFace = face;
                // Of the two edges at the vertex, this keeps the one that enters it in the heading
                // face, whichever way the turn went; updateCompass() puts it in slot 3 and the
                // edge after it in slot 1.
                mHeadingEdge = increasing ? e : next;
                mTarget = NO_VERTEX;
                mOffMesh = false;
                return;
            }
            // Passes the whole straight side at once: with n = 3, a T-junction face leaves one
            // quarter, and a corner in the next face uses it up.
            n -= 2;
        } else {
            n -= 1;
        }
        e = next;
        if (n > 0)
            face = across(*mMesh, e, face);
    }
    headAlong(e);
}

void MeshWalker::setEdgeDirection(uint32_t edge, int32_t turn)
{
    if (!onVertex())
        throw cxex("Cannot set edge direction when MeshWalker is not on a vertex.", cxex::InvalidOperation);
    setEdgeDirectionAtVertex(edge, turn);
}

void MeshWalker::setDirectionAlongEdge(uint32_t r, int32_t type)
{
    mCompassValid = false;
    const Edge& a = mMesh->edge(mEdge);
    if (type == 0 || type == 2) {
        mTarget = type == 0 ? r : a.otherVertex(r);
        mHeadingEdge = mEdge;
        mHeadingFace = NO_FACE;
        mOffMesh = false;
        return;
    }
    // Whether face 0 runs the edge from its vertex 0 to its vertex 1 (face 1 the other way).
    const auto forwardIn = [&](uint32_t f) {
        const Face* face = mMesh->findFace(f);
        const uint32_t p = face ? face->positionOf(mEdge) : NO_POSITION;
        return p != NO_POSITION && face->isPositionForward(p, *mMesh);
    };
    // After the flip below, c says that face 0 is the one ahead. For type 1 with r at vertex 1,
    // that holds when face 0 runs forward, since its order then arrives at r; with r at vertex 0
    // the answer turns round, and type 3 is the reverse of type 1.
    bool c = a.mFace[0] != NO_FACE ? forwardIn(a.mFace[0]) : !forwardIn(a.mFace[1]);
    if ((type == 1 && r == a.mVertex[0]) || (type == 3 && r == a.mVertex[1]))
        c = !c;
    mTarget = NO_VERTEX;
    mHeadingEdge = NO_EDGE;
    const uint32_t ahead = c ? a.mFace[0] : a.mFace[1];
    if (mMesh->findFace(ahead) == nullptr) {
        // No face lies ahead, so the face behind is stored instead and mOffMesh marks it as such.
        mHeadingFace = c ? a.mFace[1] : a.mFace[0];
        mOffMesh = true;
    } else {
        mHeadingFace = ahead;
        mOffMesh = false;
    }
}

void MeshWalker::setEdgeDirectionOnEdge(uint32_t r, int32_t type)
{
    if (!onEdge())
        throw cxex("Cannot set edge direction when MeshWalker is not on a vertex.", cxex::InvalidOperation);
    setDirectionAlongEdge(r, type);
}

void MeshWalker::setDirectionFromVertexFace(int32_t code)
{
    const Vertex* record = isRealVertex(mVertex) ? mMesh->findVertex(mVertex) : nullptr;
    const Face* face = record ? mMesh->findFace(record->mFace) : nullptr;
    const uint32_t c = face ? face->positionBeforeVertex(mVertex, *mMesh) : NO_POSITION;
    if (c == NO_POSITION) {
        mValid = false; // no face to turn from
        return;
    }
    // The turns start from the edge entering the vertex in its own face. At a corner, code 0
    // follows that edge and code 1 takes turn 3, one increasing quarter, to the face's next edge.
    // At a T-junction the codes start one quarter later: code 0 heads into the face and code 3
    // follows the entering edge.
    static constexpr int32_t kCornerTurn[4] = {0, 3, 2, 1};
    static constexpr int32_t kTJunctionTurn[4] = {3, 2, 1, 0};
    const int32_t turn = face->isTJunctionAt(c) ? kTJunctionTurn[code & 3] : kCornerTurn[code & 3];
    setEdgeDirectionAtVertex(face->edgeAt(c), turn);
}

void MeshWalker::setHandedness(int32_t handedness)
{
    // The compass must be filled under the old handedness, because the edge ahead or behind found
    // in it is the reference from which the heading is set again.
    updateCompass();
    mHandedness = handedness;
    if (onVertex() && !isHeadingIntoFace()) {
        if (mCompassEdges[0] != NO_EDGE)
            setEdgeDirectionAtVertex(mCompassEdges[0], 0);
        else if (mCompassEdges[2] != NO_EDGE)
            setEdgeDirectionAtVertex(mCompassEdges[2], 2);
        mCompassValid = false;
    }
}

void MeshWalker::fillVirtualCompass(uint32_t edge, uint32_t slot, uint32_t (&edges)[4], uint32_t (&faces)[4]) const
{
    // Round the increasing way to the last edge before a gap, counting the slots passed.
    const uint32_t bound = mMesh->edgeCount() + 1;
    uint32_t c = edge;
    uint32_t face = sidesAt(*mMesh, edge, mVertex).entering;
    for (uint32_t steps = 0; face != NO_FACE && steps < bound; ++steps) {
        const uint32_t next = neighbourIn(*mMesh, face, c, true);
        if (next == NO_EDGE || next == edge)
            break;
        // Keeps the slot number in step with the edge: a corner moves it by one quarter and a
        // T-junction by two.
        slot += isTJunctionIn(*mMesh, face, mVertex) ? 2 : 1;
        c = next;
        face = across(*mMesh, c, face);
    }
    slot &= 3u;
    edges[slot] = c;
    // Then back the decreasing way, filling the slots behind it.
    face = sidesAt(*mMesh, c, mVertex).leaving;
    uint32_t e = c;
    for (uint32_t quarters = 0; face != NO_FACE && quarters < 4;) {
        const uint32_t previous = neighbourIn(*mMesh, face, e, false);
        if (previous == NO_EDGE)
            break;
        if (isTJunctionIn(*mMesh, face, mVertex)) {
            // Face slot i lies between edge slots i and i + 1. Going back over a T-junction from
            // slot 1 therefore fills face slots 0 and 3, leaves edge slot 0 empty and continues at
            // slot 3.
            faces[(slot + 3) % 4] = faces[(slot + 2) % 4] = face;
            slot = (slot + 2) % 4;
            quarters += 2;
        } else {
            faces[(slot + 3) % 4] = face;
            slot = (slot + 3) % 4;
            quarters += 1;
        }
        if (previous == c || quarters >= 4)
            break;
        edges[slot] = previous;
        e = previous;
        face = across(*mMesh, e, face);
    }
}

// Places the given edge in slot turn, which makes slot 0 the wanted heading: after one decreasing
// quarter, the old edge lies one increasing slot away. The choice then falls in order on the edge
// ahead, the face ahead, the edge behind and the face behind; with none of them the heading stays
// unchanged.
void MeshWalker::applyVirtualRule(uint32_t edge, int32_t turn)
{
    uint32_t edges[4] = {NO_EDGE, NO_EDGE, NO_EDGE, NO_EDGE};
    uint32_t faces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    fillVirtualCompass(edge, static_cast<uint32_t>(turn) & 3u, edges, faces);
    if (edges[0] != NO_EDGE) {
        headAlong(edges[0]);
    } else if (faces[0] != NO_FACE) {
        mHeadingFace = faces[0];
        mHeadingEdge = edges[3];
        mTarget = NO_VERTEX;
        mOffMesh = false;
    } else if (edges[2] != NO_EDGE) {
        headOff(edges[2], NO_FACE);
    } else if (faces[2] != NO_FACE) {
        headOff(NO_EDGE, faces[2]);
        // Set after headOff(), which has just cleared it. This edge enters the vertex in the face
        // behind, as the compass expects beside a heading face.
        mHeadingEdge = edges[1];
    }
}

// Does nothing while the cache is valid. Otherwise it picks a case by position and heading, fills
// local slots that start as none, and copies them into the members at the end. The slots hold edge
// i at i quarters from the heading, with face i between edges i and i + 1.
void MeshWalker::updateCompass()
{
    if (mCompassValid)
        return;
    mCompassValid = true;
    mOppositeViaSlot3 = mOppositeViaSlot1 = NO_EDGE;
    uint32_t edges[4] = {NO_EDGE, NO_EDGE, NO_EDGE, NO_EDGE};
    uint32_t faces[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    const Corvex& mesh = *mMesh;
    if (!mValid) {
        // all none
    } else if (mHeadingFace != NO_FACE && onEdge()) {
        const uint32_t f = mHeadingFace;
        edges[1] = edges[3] = mEdge;
        faces[3] = faces[0] = f;
        faces[1] = faces[2] = across(mesh, mEdge, f);
    } else if (mHeadingFace != NO_FACE) {
        const uint32_t f = mHeadingFace;
        edges[3] = mHeadingEdge;
        // The vertex lies inside a side of this face, so the edges before and after it on that
        // side are the left-over quarters 3 and 1, and slot 0 has no edge.
        edges[1] = neighbourIn(mesh, f, mHeadingEdge, true);
        faces[3] = faces[0] = f;
        faces[2] = across(mesh, mHeadingEdge, f);
        faces[1] = across(mesh, edges[1], f);
        // The stem: entering the vertex in face 2, or leaving it in face 1.
        if (faces[2] != NO_FACE)
            edges[2] = isTJunctionIn(mesh, faces[2], mVertex) ? NO_EDGE : neighbourIn(mesh, faces[2], mHeadingEdge, false);
        else if (faces[1] != NO_FACE)
            edges[2] = neighbourIn(mesh, faces[1], edges[1], true);
    } else if (onEdge()) {
        edges[0] = edges[2] = mEdge;
        const Sides sides = sidesAt(mesh, mEdge, mTarget);
        faces[2] = faces[3] = sides.entering;
        faces[0] = faces[1] = sides.leaving;
    } else if (!isRealVertex(mVertex)) {
        fillVirtualCompass(mHeadingEdge, 0, edges, faces);
    } else if (mHandedness == 0 || mHandedness == 1) {
        // Round the vertex one way from the heading edge, a T-junction face taking two slots.
        const bool decreasing = mHandedness == 0;
        const Sides sides = sidesAt(mesh, mHeadingEdge, mVertex);
        uint32_t face = decreasing ? sides.leaving : sides.entering;
        uint32_t e = mHeadingEdge;
        edges[0] = e;
        uint32_t slot = 0;
        // Stops after four quarters whatever the number of edges. With three edges the third move
        // comes back to the heading edge, which then fills a second slot; with five, one edge gets
        // no slot.
        for (uint32_t quarters = 0; face != NO_FACE && quarters < 4;) {
            const uint32_t next = neighbourIn(mesh, face, e, !decreasing);
            const uint32_t span = isTJunctionIn(mesh, face, mVertex) ? 2 : 1;
            for (uint32_t k = 0; k < span; ++k) {
                faces[decreasing ? (slot + 3) % 4 : slot] = face;
                slot = decreasing ? (slot + 3) % 4 : (slot + 1) % 4;
                if (k + 1 < span)
                    edges[slot] = NO_EDGE;
            }
            quarters += span;
            if (quarters >= 4 || next == NO_EDGE)
                break;
            edges[slot] = next;
            e = next;
            face = across(mesh, e, face);
        }
    } else if (mHandedness == 2) {
        // Looks two quarters out on both sides of the heading edge instead of going round, so
        // slots 1 and 3 are the true neighbours on either side even at a star vertex.
        edges[0] = mHeadingEdge;
        const Sides sides = sidesAt(mesh, mHeadingEdge, mVertex);
        faces[3] = sides.leaving;
        faces[0] = sides.entering;
        const uint32_t before = neighbourIn(mesh, faces[3], mHeadingEdge, false);
        if (faces[3] != NO_FACE && isTJunctionIn(mesh, faces[3], mVertex)) {
            faces[2] = faces[3];
            mOppositeViaSlot3 = before;
        } else {
            edges[3] = before;
            faces[2] = across(mesh, before, faces[3]);
            if (faces[2] != NO_FACE && !isTJunctionIn(mesh, faces[2], mVertex))
                mOppositeViaSlot3 = neighbourIn(mesh, faces[2], before, false);
        }
        const uint32_t after = neighbourIn(mesh, faces[0], mHeadingEdge, true);
        if (faces[0] != NO_FACE && isTJunctionIn(mesh, faces[0], mVertex)) {
            faces[1] = faces[0];
            mOppositeViaSlot1 = after;
        } else {
            edges[1] = after;
            faces[1] = across(mesh, after, faces[0]);
            if (faces[1] != NO_FACE && !isTJunctionIn(mesh, faces[1], mVertex))
                mOppositeViaSlot1 = neighbourIn(mesh, faces[1], after, true);
        }
        // The edge opposite counts only if both ways reach the same one. With four edges they do;
        // with five they end on two different edges and slot 2 stays empty.
        edges[2] = mOppositeViaSlot3 == mOppositeViaSlot1 ? mOppositeViaSlot3 : NO_EDGE;
    } else {
        return; // other handedness values leave the compass as it was
    }
    // Off the mesh the compass faces the other way.
    const uint32_t shift = mOffMesh ? 2 : 0;
    // The slots were built around the edge or face behind, so they move by two: what was found in
    // slot 0 ends in slot 2.
    for (uint32_t i = 0; i < 4; ++i) {
        mCompassEdges[i] = edges[(i + shift) % 4];
        mCompassFaces[i] = faces[(i + shift) % 4];
    }
}

// The fallback is counted two increasing quarters from mHeadingEdge, which off the mesh is the
// edge behind. It can therefore give an edge ahead at a star vertex, where slot 0 is empty. It is
// set only for handedness 2; otherwise the result may be NO_EDGE.
uint32_t MeshWalker::headingOrOppositeViaSlot1()
{
    updateCompass();
    return mCompassEdges[0] != NO_EDGE ? mCompassEdges[0] : mOppositeViaSlot1;
}

uint32_t MeshWalker::headingOrOppositeViaSlot3()
{
    updateCompass();
    return mCompassEdges[0] != NO_EDGE ? mCompassEdges[0] : mOppositeViaSlot3;
}

bool MeshWalker::isCompassFace(uint32_t face)
{
    updateCompass();
    for (const uint32_t f : mCompassFaces) {
        if (f == face)
            return true;
    }
    return false;
}

uint32_t MeshWalker::neighbourVertex(uint32_t slot)
{
    updateCompass();
    slot &= 3u;
    if (onVertex()) {
        const uint32_t e = mCompassEdges[slot];
        return e == NO_EDGE ? NO_VERTEX : mMesh->edge(e).otherVertex(mVertex);
    }
    if (!onEdge())
        return NO_VERTEX;
    const Edge& edge = mMesh->edge(mEdge);
    if (isHeadingAlongEdge()) {
        if (slot == 0)
            return mTarget;
        return slot == 2 ? edge.otherVertex(mTarget) : NO_VERTEX;
    }
    if (slot == 0 || slot == 2)
        return NO_VERTEX;
    // The end at which the heading face's order arrives, and the one it starts from.
    const Face* face = mMesh->findFace(mHeadingFace);
    const uint32_t p = face ? face->positionOf(mEdge) : NO_POSITION;
    if (p == NO_POSITION)
        return NO_VERTEX;
    const uint32_t arrives = face->vertexAfter(p, *mMesh);
    const uint32_t starts = edge.otherVertex(arrives);
    // On the mesh the face's order arrives at the slot 1 end. Off the mesh the stored face lies
    // behind, which swaps the two ends.
    return (slot == 1) != mOffMesh ? arrives : starts;
}

double MeshWalker::stepLength(uint32_t slot)
{
    const uint32_t neighbour = neighbourVertex(slot);
    if (neighbour == NO_VERTEX)
        return -1.0;
    // mParameter is the distance to vertex 0, so the other end is the rest of the interval away.
    if (onEdge())
        return mMesh->edge(mEdge).mVertex[0] == neighbour ? mParameter : mMesh->edgeInterval(mEdge) - mParameter;
    return mMesh->edgeInterval(mCompassEdges[slot & 3u]);
}

// Works on a copy, so the walker itself keeps its heading. The copy also takes over mSteps: steps
// already taken still count against its limit.
MeshWalker MeshWalker::turned(uint32_t slot)
{
    MeshWalker copy(*this);
    copy.mDistance = 0.0;
    slot &= 3u;
    if (slot == 0)
        return copy;
    copy.updateCompass();
    if (copy.onVertex()) {
        // Without an edge in the wanted slot s, the turn is made from another edge k as (k - s)
        // modulo 4, the slot k will have after turning. For s = 2 and k = 3 that is turn 1.
        const int32_t s = static_cast<int32_t>(slot);
        if (copy.mCompassEdges[slot] != NO_EDGE)
            copy.setEdgeDirection(copy.mCompassEdges[slot], 0);
        else if (copy.mCompassEdges[0] != NO_EDGE)
            copy.setEdgeDirection(copy.mCompassEdges[0], (4 - s) % 4);
        else if (copy.mCompassEdges[1] != NO_EDGE)
            copy.setEdgeDirection(copy.mCompassEdges[1], (5 - s) % 4);
        else if (copy.mCompassEdges[3] != NO_EDGE)
            copy.setEdgeDirection(copy.mCompassEdges[3], (7 - s) % 4);
        return copy;
    }
    if (!copy.onEdge())
        return copy;
    if (isRealVertex(copy.mTarget) && copy.isHeadingAlongEdge()) {
        // Seen from the target end, slot 1 is the face whose order runs away from it (type 3) and
        // slot 3 the face whose order runs towards it (type 1).
        static constexpr int32_t kType[4] = {0, 3, 2, 1};
        copy.setEdgeDirectionOnEdge(copy.mTarget, kType[slot]);
        return copy;
    }
    const Face* face = mMesh->findFace(copy.mHeadingFace);
    const uint32_t p = face ? face->positionOf(copy.mEdge) : NO_POSITION;
    if (p == NO_POSITION)
        return copy;
    uint32_t c = face->vertexAfter(p, *mMesh);
    // Makes c the vertex in slot 1 in both cases, so that the table below holds off the mesh too:
    // slot 1 goes towards c, slot 3 away from it and slot 2 into the face on the other side.
    if (copy.mOffMesh)
        c = mMesh->edge(copy.mEdge).otherVertex(c);
    static constexpr int32_t kType[4] = {0, 0, 3, 2};
    copy.setEdgeDirectionOnEdge(c, kType[slot]);
    return copy;
}

// Clears the position but keeps mDistance, so the length walked can still be read after the walk
// has ended.
void MeshWalker::leaveMesh()
{
    mVertex = NO_VERTEX;
    mEdge = NO_EDGE;
    mValid = false;
    mCompassValid = false;
}

void MeshWalker::step()
{
    if (!mValid)
        return;
    // A walk that never leaves a closed mesh (or a broken one) ends once it has taken as many
    // steps as the mesh has edges and faces.
    if (++mSteps > uint64_t{mMesh->edgeCount()} + mMesh->faceCount()) {
        leaveMesh();
        return;
    }
    if (mOffMesh) {
        if (mHandedness == 2) {
            updateCompass();
            // Stepping off at a star vertex still adds a length, the mean of the two candidate
            // edges ahead: intervals 1 and 3 add 2. If either is missing nothing is added.
            if (mOppositeViaSlot3 != NO_EDGE && mOppositeViaSlot1 != NO_EDGE)
                mDistance += 0.5 * (mMesh->edgeInterval(mOppositeViaSlot3) + mMesh->edgeInterval(mOppositeViaSlot1));
        }
        leaveMesh();
        return;
    }
    if (isHeadingAlongEdge()) {
        const uint32_t travelled = mHeadingEdge;
        const Edge& edge = mMesh->edge(travelled);
        double length = mMesh->edgeInterval(travelled);
        // From inside an edge only the part up to the target counts. This has to be worked out
        // before placeAtVertex(), which resets the edge and the parameter.
        if (onEdge())
            length = mTarget == edge.mVertex[0] ? mParameter : length - mParameter;
        if (mTarget == NO_VERTEX) {
            leaveMesh(); // an edge without its far end
            return;
        }
        placeAtVertex(mTarget);
        mDistance += length;
        // Turn 2 from the edge just travelled means straight on. At a star vertex with handedness
        // 2 this heads off the mesh, and the next step ends the walk.
        setEdgeDirectionAtVertex(travelled, 2);
        mCompassValid = false;
        return;
    }
    stepIntoFace();
    mCompassValid = false;
}

// Crosses the face in its own (u, v) coordinates: finds the entry point and its side, mirrors the
// point to the opposite side, then adds up knot intervals along that side until it meets the edge
// or vertex there. Records that do not allow this end the walk.
void MeshWalker::stepIntoFace()
{
    const Corvex& mesh = *mMesh;
    const Face* face = mesh.findFace(mHeadingFace);
    if (face == nullptr || face->edgeCount() == 0 || face->cornerCount() == 0) {
        leaveMesh();
        return;
    }
    double b = 0.0;
    double c = 0.0;
    uint8_t side = 0;
    if (onVertex()) {
        const uint32_t p = face->vertexPosition(mVertex, mesh);
        if (p == NO_POSITION) {
            leaveMesh();
            return;
        }
        side = face->positionSide(p);
        const Face::Parameter at = face->positionParameter(p, mesh);
        b = at.u;
        c = at.v;
    } else {
        ParamBox box;
        if (!face->edgeIntervalBox({mEdge, mParameter, 0.0}, mesh, box, side)) {
            leaveMesh();
            return;
        }
        b = box.s0;
        c = box.t0;
    }
    const ParamBox range = face->parameterRange(mesh);
    const double U = range.s1;
    const double V = range.t1;
    // Sides 0 and 2 run along u, 1 and 3 along v, so a crossing changes one coordinate. With U = 4
    // and V = 2, entering side 0 at (1, 0) leaves side 2 at (1, 2) and adds 2 to the distance.
    const uint8_t exit = static_cast<uint8_t>((side + 2) % 4);
    if (exit == 1 || exit == 3) {
        b = U - b;
        mDistance += U;
    } else {
        c = V - c;
        mDistance += V;
    }
    // The first edge of the exit side, then along it to the edge that holds the exit point.
    const uint32_t n = face->edgeCount();
    // Side 0 is taken to begin at the position after position 0, and passing a corner moves on to
    // the next side. The limit of n steps ends the search in a face with too few corners.
    uint32_t h = face->nextPosition(0);
    uint8_t current = 0;
    for (uint32_t steps = 0; current != exit && steps < n; ++steps) {
        if (face->isCornerAt(h))
            ++current;
        h = face->nextPosition(h);
    }
    // The corner at which each side starts, as factors of U and V: side 2, for example, starts at
    // (U, V) and runs back along u.
    static constexpr double kStartD[4] = {0, 1, 1, 0};
    static constexpr double kStartE[4] = {0, 0, 1, 1};
    double d = kStartD[exit] * U;
    double e = kStartE[exit] * V;
    for (uint32_t steps = 0; steps < n; ++steps) {
        // (d, e) moves to the far end of the edge at h. On side 2 with U = 4, intervals 1 and 3
        // and an exit at u = 1, d goes to 3, which is not far enough, and then to 0. The tolerance
        // makes an edge that ends at the exit point win over the one starting there.
        const double k = mesh.edgeInterval(face->edgeAt(h));
        bool reached = false;
        switch (exit) {
        case 0: d += k, reached = b <= d + KNOT_TOLERANCE; break;
        case 1: e += k, reached = c <= e + KNOT_TOLERANCE; break;
        case 2: d -= k, reached = b >= d - KNOT_TOLERANCE; break;
        default: e -= k, reached = c >= e - KNOT_TOLERANCE; break;
        }
        if (reached || face->isCornerAt(h))
            break;
        h = face->nextPosition(h);
    }
    const uint32_t exitEdge = face->edgeAt(h);
    const uint32_t after = face->vertexAfter(h, mesh);
    // The exit point falls on a vertex inside the side, so the walker lands on it rather than at
    // the very end of an edge.
    if (approxEqual(d, b) && approxEqual(e, c) && face->isTJunctionAt(h) && after != NO_VERTEX) {
        placeAtVertex(after);
        // The exit edge enters this vertex in the face just crossed, so one decreasing quarter
        // from it points away from that face and keeps the walk straight.
        setEdgeDirectionAtVertex(exitEdge, 1);
        return;
    }
    if (exitEdge == NO_EDGE || after == NO_VERTEX) {
        leaveMesh();
        return;
    }
    // The distance back from the far end of the exit edge; in the example above, from 0 to 1, so
    // 1.
    const double fromAfter = exit == 1 || exit == 3 ? std::fabs(e - c) : std::fabs(d - b);
    placeOnEdge(exitEdge, after, fromAfter);
    // The face just crossed runs this edge away from the vertex before it. Type 1 towards that
    // vertex therefore picks the neighbour on the far side, or heads off the mesh where there is
    // none.
    setDirectionAlongEdge(face->vertexBefore(h, mesh), 1);
}

} // namespace cx
