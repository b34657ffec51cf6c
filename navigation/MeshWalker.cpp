/*
 * Puts a walker on a vertex or edge of a control mesh and turns it, holding its place as a link, a
 * distance along that link and a quarter-turn direction relative to it. Turns given by edge,
 * compass slot, mesh direction or end vertex all reduce to faceLink, which counts compass slots
 * round a vertex or swaps between a link and its Opp on an edge. A position must be chosen before
 * a turn, because the current vertex is read from the current link. A turn that fails leaves Valid
 * false, and no later placement or turn here sets it true again.
 */
#include "navigation/MeshWalker.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalkerLinks.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

namespace {

// Straight on from link, which leaves vert, where vert has four links and no T-junction: the
// link two slots back round it; -1 at any other vertex. Hot: every step along an edge turns
// here, so each link is read once.
int32_t straightOnAtRegularVert(const CorvexSurface& surface, int32_t link, int32_t vert)
{
    const auto& links = surface.links();
    const int32_t orient = surface.verts()[static_cast<uint32_t>(vert)].OrientLink;
    int32_t ring[4];
    bool hasOrient = false;
    int32_t l = link;
    for (int32_t i = 0; i < 4; ++i) {
        if (l < 0 || !links.isLive(static_cast<uint32_t>(l)))
            return -1;
        const LinkData& data = links[static_cast<uint32_t>(l)];
        // With an offset other than 0 a link takes up more than one compass slot, so two links
        // back would not be two slots back; -1 makes the caller count slots instead.
        if (data.Vert != vert || valenceOffset(data) != 0 || data.Opp < 0 ||
            !links.isLive(static_cast<uint32_t>(data.Opp)))
            return -1;
        ring[i] = l;
        hasOrient = hasOrient || l == orient;
        l = links[static_cast<uint32_t>(data.Opp)].Next;
    }
    // The ring must be the one the vertex's compass counts, from its OrientLink.
    return l == link && hasOrient ? ring[2] : -1;
}

} // namespace

MeshWalker::MeshWalker(const VertHandle& v, int32_t compass, int32_t code, int32_t handedness)
    : Valid(true), Handedness(handedness), Parent(v.surface())
{
    // Tested first because the slot count and the turn both need an orientation. The count is then
    // the modulus for compass: with four slots, -1 means slot 3.
    if (!vertHasOrientation(v.index())) {
        Valid = false;
        return;
    }
    const int32_t size = v.compassCount();
    standAt(v.index());
    if (Valid)
        faceCompass(wrapIndex(compass, size), code);
}

MeshWalker::MeshWalker(const VertHandle& v, int32_t direction) : Valid(true), Parent(v.surface())
{
    if (!vertHasOrientation(v.index())) {
        Valid = false;
        return;
    }
    standAt(v.index());
    if (Valid)
        faceDirection(direction);
}

MeshWalker::MeshWalker(const VertHandle& v, const EdgeHandle& e, int32_t code)
    : Valid(true), Parent(v.surface())
{
    if (!vertHasOrientation(v.index())) {
        Valid = false;
        return;
    }
    standAt(v.index());
    if (Valid)
        faceEdge(e.index(), code);
}

MeshWalker::MeshWalker(const LinkHandle& l, int32_t handedness, int32_t code)
    : Valid(true), Handedness(handedness), Parent(l.surface())
{
    // standAt puts the walker on the link's start vertex, so faceLink finds that the link already
    // leaves the current vertex and keeps it. A vertex without an orientation passes if it has a
    // link to stand on, and ends with LinkDirection 2.
    standAt(linkOrNone(Parent, l.index()).Vert);
    int32_t link = l.index();
    if (Valid)
        faceLink(link, code);
}

// The link and distance must be set before faceLink, which on an edge accepts only a link that
// shares the edge of CurrentLink. A distance of 0.0 still counts as on the edge; a negative one
// would go to the vertex case.
MeshWalker::MeshWalker(const LinkHandle& l, double distance)
    : Valid(true), Parent(l.surface()), CurrentLink(l.index()), LinkDistance(distance),
      LinkDirection(0)
{
    int32_t link = l.index();
    faceLink(link, 1);
}

MeshWalker::MeshWalker(const VertHandle& v, const FaceHandle& f, int32_t side)
    : Valid(true), Parent(v.surface())
{
    standAt(v.index());
    if (!Valid)
        return;
    IFace face(Parent, f.index());
    if (!face.seekVert(v.index())) {
        assertFailed("The vertex is no corner of the face", __FILE__, __LINE__,
                     "cx4::MeshWalker::MeshWalker", "face.seekVert(v)");
        invalidate();
        return;
    }
    // Indexed by the wanted side minus the side along which the corner's link runs. At the corner
    // where the bottom side starts, the link runs +s: heading for BOTTOM (0) has it on the left,
    // 3; for RIGHT (1) ahead, 0; for TOP (2) on the right, 1; for LEFT (3) behind, 2.
    static constexpr int32_t kTurnToSide[4] = {3, 0, 1, 2};
    int32_t link = face.getLinkIndex();
    faceLink(link, kTurnToSide[wrapIndex(side - face.getSide(), 4)]);
}

MeshWalker::MeshWalker(const FaceHandle& f, double s, double t, int32_t side, int32_t handedness)
    : Valid(true), Handedness(handedness), Parent(f.surface())
{
    placeInFace(f, s, t, side);
}

// Link -1 with direction 4 makes getEdgeAhead and getFaceAhead, which do not test Valid, answer
// with empty handles. LinkDistance keeps its value, so isOnVert and isOnEdge still describe the
// old place.
void MeshWalker::invalidate()
{
    CurrentLink = -1;
    LinkDirection = 4;
    Valid = false;
    CacheValid = false;
}

// On an edge this is the end from which LinkDistance is measured, not a vertex the walker stands
// on.
int32_t MeshWalker::currentVert() const { return linkOrNone(Parent, CurrentLink).Vert; }

bool MeshWalker::vertHasOrientation(int32_t vert) const
{
    if (Parent == nullptr || !isLiveVert(*Parent, vert))
        return false;
    const int32_t direction = Parent->verts()[static_cast<uint32_t>(vert)].OrientDirection;
    return direction >= NORTH && direction <= WEST;
}

// Gives a position but no heading: LinkDirection stays 4 until a turn follows. Valid can only be
// cleared here, so moving an invalid walker to a good vertex does not revive it.
void MeshWalker::standAt(int32_t vert)
{
    CacheValid = false;
    LinkDistance = -1.0;
    LinkDirection = 4;
    CurrentLink = -1;
    if (Parent != nullptr && isLiveVert(*Parent, vert)) {
        CurrentLink = Parent->verts()[static_cast<uint32_t>(vert)].OrientLink;
        // One link is enough to stand on, so where OrientLink is -1 the first link listed for the
        // vertex among the poke points serves instead.
        if (CurrentLink == -1) {
            const auto poke = Parent->pokePoints().find(static_cast<uint32_t>(vert));
            if (poke != Parent->pokePoints().end() && !poke->second.empty())
                CurrentLink = *poke->second.begin();
        }
    }
    if (Parent == nullptr || !isLiveLink(*Parent, CurrentLink)) {
        assertFailed("The walker has no link to stand on at the vertex", __FILE__, __LINE__,
                     "cx4::MeshWalker::standAt", "isLiveLink(OrientLink or poke-point link)");
        invalidate();
    }
}

int32_t MeshWalker::edgeLinkFrom(int32_t edge, int32_t vert) const
{
    return EdgeHandle(edge, Parent).linkFromVert(vert).index();
}

// Only the vertex case can replace the caller's link; the edge case receives it by value.
void MeshWalker::faceLink(int32_t& link, int32_t code)
{
    if (isOnEdge())
        faceLinkOnEdge(link, code);
    else
        faceLinkOnVert(link, code);
}

void MeshWalker::faceLinkOnVert(int32_t& link, int32_t code)
{
    CacheValid = false;
    const int32_t vert = currentVert();
    if (linkOrNone(Parent, link).Vert != vert)
        link = edgeLinkFrom(linkOrNone(Parent, link).Edge, vert);
    HasForwardOrientation = true;
    // No turn is made here. CurrentLink stays the link the walker already stood on, not the one
    // passed in, and the walker remains valid without a heading.
    if (!vertHasOrientation(vert)) {
        LinkDirection = 2;
        HasForwardOrientation = false;
        return;
    }
    if (code == 2 && (Handedness == NO_HANDED || Handedness == LEFT_HANDED)) {
        // Both turn two slots back; at a regular vertex no compass need be counted for it.
        const int32_t ahead = straightOnAtRegularVert(*Parent, link, vert);
        if (ahead != -1) {
            CurrentLink = ahead;
            LinkDirection = 0;
            return;
        }
    }

    // Sense and number of compass slots to turn from the link.
    bool forward = true;
    int32_t n = 0;
    bool noTurn = false;
    // Forward is counterclockwise, so a link on the right means a heading one slot forward of it,
    // and a link on the left one slot back. The hand picks the sense of counting, which matters
    // when there are not four slots: with five, code 1 normally leads from slot c to c + 1, but
    // LEFT_HANDED goes back three to c - 3, which is c + 2.
    switch (code) {
    case 0: break;
    case 1:
        forward = Handedness != LEFT_HANDED;
        n = forward ? 1 : 3;
        break;
    case 2:
        if (Handedness == LEFT_HANDED) {
            forward = false;
            n = 2;
        } else if (Handedness == RIGHT_HANDED) {
            n = 2;
        } else if (Handedness == NO_HANDED && VertHandle(vert, Parent).compassCount() == 4) {
            forward = false;
            n = 2;
        } else {
            // Without a left or right hand, straight on is defined only with four slots.
            // Handedness values above RIGHT_HANDED come here even then.
            noTurn = true;
        }
        break;
    case 3:
        forward = Handedness == RIGHT_HANDED;
        n = forward ? 3 : 1;
        break;
    default: invalidate(); return;
    }
    if (!isLiveLink(*Parent, link)) {
        assertFailed("The link does not leave the walker's vertex", __FILE__, __LINE__,
                     "cx4::MeshWalker::faceLink", "link of the edge at the vertex");
        invalidate();
        return;
    }
    if (noTurn) {
        CurrentLink = link;
        LinkDirection = 2;
        HasForwardOrientation = false;
        return;
    }

    // p is the last link passed, q the next and w the number of slots between them. The sector
    // belongs to the link at its clockwise end, which is p going forward but q going back. p is
    // not advanced once n reaches 0 or less, so both ends of the sector holding the heading remain
    // known.
    int32_t p = link;
    int32_t q = link;
    int32_t w = 0;
    while (n > 0) {
        if (forward) {
            q = aroundForward(Parent, p);
            w = valenceOffset(linkOrNone(Parent, p)) + 1;
        } else {
            q = aroundBack(Parent, p);
            w = valenceOffset(linkOrNone(Parent, q)) + 1;
        }
        n -= w;
        if (!isLiveLink(*Parent, q)) {
            assertFailed("The ring of links round the vertex does not close", __FILE__, __LINE__,
                         "cx4::MeshWalker::faceLink", "isLiveLink(next link round the vertex)");
            invalidate();
            return;
        }
        if (n > 0)
            p = q;
    }
    if (n == 0) {
        CurrentLink = q;
        LinkDirection = 0;
        return;
    }
    // The heading lies inside the face between p and q.
    const int32_t face = forward ? linkOrNone(Parent, p).Face : linkOrNone(Parent, q).Face;
    // Where no face lies between p and q the heading points off the mesh, and getFaceAhead then
    // returns nothing.
    HasForwardOrientation = face != -1;
    // The heading is the middle of a two-slot sector, so either end could describe it. Turning
    // forward by 2 through offsets 0 and then 1 gives n = 2 - 1 - 2 = -1 with w = 2, and the
    // walker takes the second link with LinkDirection 1.
    if (n == -1 && w == 2) {
        if (forward || (face != -1 && Handedness != LEFT_HANDED)) {
            CurrentLink = forward ? p : q;
            LinkDirection = 1;
        } else {
            CurrentLink = p;
            LinkDirection = 3;
        }
    } else if (n == -1) {
        // One slot short of q in a wider sector, as when 2 slots remain and w is 3, so q is the
        // neighbour that describes the heading.
        CurrentLink = q;
        LinkDirection = forward ? 3 : 1;
    } else {
        // With 1 slot remaining and w = 3, n is -2 and the heading lies one slot past p.
        CurrentLink = p;
        LinkDirection = forward ? 1 : 3;
    }
}

void MeshWalker::faceLinkOnEdge(int32_t link, int32_t code)
{
    CacheValid = false;
    if (code < 0 || code > 3) {
        invalidate();
        return;
    }
    const LinkData& current = linkOrNone(Parent, CurrentLink);
    if (!isLiveLink(*Parent, link) || linkOrNone(Parent, link).Edge != current.Edge) {
        assertFailed("The link does not lie on the walker's edge", __FILE__, __LINE__,
                     "cx4::MeshWalker::faceLink", "Edge(link) == Edge(CurrentLink)");
        invalidate();
        return;
    }
    const double interval = linkKnotInterval(Parent, link);
    // Codes 2 and 3 are restated for the Opp, so only directions 0 and 1 remain: a link behind
    // means its Opp ahead, a link on the left its Opp on the right. The distance must then run
    // from the other end. With an interval of 4 and the walker at distance 1, facing CurrentLink
    // with code 2 gives its Opp at distance 3.
    const int32_t target = code <= 1 ? link : linkOrNone(Parent, link).Opp;
    if (linkOrNone(Parent, target).Vert != current.Vert)
        LinkDistance = interval - LinkDistance;
    CurrentLink = target;
    LinkDirection = code <= 1 ? code : code - 2;
    HasForwardOrientation = LinkDirection == 1 ? linkOrNone(Parent, CurrentLink).Face != -1 : true;
}

void MeshWalker::faceEdge(int32_t edge, int32_t code)
{
    int32_t link = edgeLinkFrom(edge, currentVert());
    faceLink(link, code);
}

void MeshWalker::faceCompass(int32_t compass, int32_t code)
{
    CacheValid = false;
    VertCompass around(Parent, currentVert());
    const int32_t size = around.getCompassSize();
    if (!around.isValid()) {
        invalidate(); // reported by the compass
        return;
    }
    const int32_t c = wrapIndex(compass, size);
    around.seekCompass(c);
    if (around.isDone()) {
        invalidate();
        return;
    }
    int32_t o = around.getLinkIndex();
    // seekCompass stops at the link whose sector holds c, so g equals c only when a link lies
    // exactly in that slot.
    const int32_t g = around.getCompass();
    if (g == c) {
        faceLink(o, code);
        CacheValid = false;
        return;
    }
    // c lies inside the sector of o, before the next link t.
    int32_t t = around.getLinkIndex(1);
    // v counts the slots from o forward to c, and a those from c on to t. With o at slot 1, t at
    // slot 4 and c = 2, v is 1 and a is 2.
    const int32_t v = wrapIndex(c - g, size);
    const int32_t a = wrapIndex(around.getCompass(1) - c, size);
    if (Handedness == NO_HANDED) {
        switch (code) {
        case 0:
            if (v == 1)
                faceLink(o, 1);
            else
                faceLink(t, 3);
            break;
        // The heading wanted is c + 1, which is t itself when a is 1 and otherwise is taken as the
        // slot before t. Code 3 does the same with c - 1 and o.
        case 1: faceLink(t, a == 1 ? 0 : 3); break;
        case 3: faceLink(o, v == 1 ? 0 : 1); break;
        case 2:
            if (v == 1)
                faceLink(o, 1);
            else
                faceLink(t, 3);
            // The walker first faces c and then reverses, so a link on its right (1) is now on its
            // left (3). After a failed turn this is skipped, or it would overwrite the direction 4
            // set by invalidate.
            if (Valid) {
                LinkDirection = wrapIndex(LinkDirection + 2, 4);
                HasForwardOrientation = false;
            }
            break;
        default: invalidate(); break;
        }
    } else if (Handedness == LEFT_HANDED) {
        // t lies a slots counterclockwise of c, so with c in direction code it lies in code - a:
        // for code 0 and a = 1 that is 3, the left. In the other branch o lies v slots clockwise
        // of c, hence code + v.
        faceLink(t, wrapIndex(code - a, 4));
    } else {
        faceLink(o, wrapIndex(code + v, 4));
    }
    CacheValid = false;
}

void MeshWalker::faceDirection(int32_t direction)
{
    const int32_t vert = currentVert();
    const VertData& data = Parent != nullptr && isLiveVert(*Parent, vert)
                               ? Parent->verts()[static_cast<uint32_t>(vert)]
                               : VertData{};
    int32_t link = data.OrientLink;
    // The table converts the difference between the wanted direction and the one OrientLink points
    // in into a turn code, so that the turn can start from OrientLink.
    faceLink(link, kCompassOfDirection[wrapIndex(direction - data.OrientDirection, 4)]);
}

// The code is in effect the direction in which vert itself will lie: with code 0 the link leaving
// vert points behind the walker, so vert is ahead. Codes outside 0 to 3 are wrapped, not refused.
void MeshWalker::faceFromVert(int32_t vert, int32_t code)
{
    const int32_t edge = linkOrNone(Parent, CurrentLink).Edge;
    int32_t link = edgeLinkFrom(edge, vert);
    faceLink(link, wrapIndex(code + 2, 4));
}

void MeshWalker::moveToVert(int32_t vert) { standAt(vert); }

// Neither the link nor Valid is checked or changed here, so the edge must end at vert; otherwise
// CurrentLink becomes -1. The walker heads away from vert.
void MeshWalker::placeOnEdge(int32_t edge, int32_t vert, double distance)
{
    CurrentLink = edgeLinkFrom(edge, vert);
    LinkDistance = distance;
    LinkDirection = 0;
    CacheValid = false;
}

void MeshWalker::placeOnLink(int32_t link, double distance)
{
    CurrentLink = link;
    LinkDistance = distance;
    LinkDirection = 0;
}

VertHandle MeshWalker::getVert() const
{
    if (!Valid || !isOnVert())
        return {};
    return {currentVert(), Parent};
}

EdgeHandle MeshWalker::getEdge() const
{
    if (!Valid || !isOnEdge())
        return {};
    return {linkOrNone(Parent, CurrentLink).Edge, Parent};
}

EdgeHandle MeshWalker::getEdgeAhead() const
{
    if (LinkDirection != 0)
        return {};
    return {linkOrNone(Parent, CurrentLink).Edge, Parent};
}

bool MeshWalker::hasFaceAhead() const { return getFaceAhead().index() != -1; }

bool MeshWalker::hasLinkOrFaceAhead() const
{
    return Valid && (LinkDirection == 0 || hasFaceAhead());
}

FaceHandle MeshWalker::getFaceAhead() const
{
    if (!HasForwardOrientation)
        return {};
    int32_t face = -1;
    if (LinkDirection == 1)
        face = linkOrNone(Parent, CurrentLink).Face;
    else if (LinkDirection == 3)
        face = linkOrNone(Parent, linkOrNone(Parent, CurrentLink).Opp).Face;
    if (face == -1)
        return {};
    return {face, Parent};
}

TopoI MeshWalker::getElementAhead() const
{
    const FaceHandle face = getFaceAhead();
    if (face.index() != -1)
        return {face.index(), FACE_INDEX_TYPE};
    const int32_t edge = linkOrNone(Parent, CurrentLink).Edge;
    if (LinkDirection == 0 && edge != -1)
        return {edge, EDGE_INDEX_TYPE};
    return {};
}

// The edge's own Link fixes where the parameter starts. If CurrentLink is the other link of the
// edge, the distance is mirrored: interval 4 and distance 1 give 3.
double MeshWalker::getEdgeParam() const
{
    if (!Valid || !isOnEdge())
        return 0.0;
    const LinkData& current = linkOrNone(Parent, CurrentLink);
    const EdgeData& edge = edgeOrNone(Parent, current.Edge);
    if (linkOrNone(Parent, edge.Link).Vert == current.Vert)
        return LinkDistance;
    return edge.KnotInterval - LinkDistance;
}

double MeshWalker::getDistanceFrom(int32_t vert) const
{
    // Any vertex other than the start is taken to be the far end, without a check.
    if (currentVert() == vert)
        return LinkDistance;
    return linkKnotInterval(Parent, CurrentLink) - LinkDistance;
}

int32_t MeshWalker::getCompassIndex(int32_t code) const
{
    const int32_t vert = currentVert();
    if (!Valid || !isOnVert() || !vertHasOrientation(vert))
        return -1;
    // The ring position is kept for one link and one state of the surface. Since locateLink writes
    // straight into the remembered fields, a failure resets RingLink so that they are not reused.
    if (RingLink != CurrentLink || RingStamp != Parent->changeCounter()) {
        if (!VertCompass::locateLink(Parent, vert, CurrentLink, RingCompass, RingSize)) {
            RingLink = -1;
            return -1;
        }
        RingLink = CurrentLink;
        RingStamp = Parent->changeCounter();
    }
    int32_t c = RingCompass;
    const int32_t size = RingSize;
    // Both tables are counted in slots. At a four-slot vertex with the link in slot 2 and
    // LinkDirection 1, the heading is 2 - 3 = -1, which is slot 3; asking for code 1 adds 3 and
    // gives slot 2, the link itself on the right.
    static constexpr int32_t kHeadingFromLink[4] = {0, -3, -2, -1};
    static constexpr int32_t kDirectionFromHeading[4] = {0, 3, 2, 1};
    if (LinkDirection >= 0 && LinkDirection <= 3)
        c += kHeadingFromLink[LinkDirection];
    if (code >= 0 && code <= 3)
        c += kDirectionFromHeading[code];
    return wrapIndex(c, size);
}

} // namespace cx4
