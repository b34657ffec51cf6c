// The mesh walker's local compass: the links leaving its position in its four relative
// directions and the faces in the quadrants between them, the queries built on them, and
// quarter turns relative to them.
#include "navigation/MeshWalker.h"

#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalkerLinks.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>

namespace cx4 {

namespace {

// Compass index offsets of the relative directions 0-3, as quarter-turn codes.
constexpr int32_t kQuarterCodes[4] = {0, 3, 2, 1};

bool inCompass(int32_t i) { return i >= 0 && i <= 3; }

} // namespace

// Everything happens on a copy, so this walker keeps its position and compass. On an edge the turn
// is expressed through one of the edge's ends. On a vertex a link recorded in the wanted direction
// is faced directly, and otherwise a link near the wanted slot is faced at an angle. Code 0 or one
// outside 0 to 3 gives an unturned copy.
MeshWalker MeshWalker::turned(int32_t code) const
{
    MeshWalker copy(*this);
    copy.StepLength = 0.0;
    if (code == 0 || !inCompass(code))
        return copy;

    if (isOnEdge()) {
        const VertHandle ahead = copy.getCompassVert(0);
        const VertHandle right = copy.getCompassVert(1);
        const bool across = ahead.index() == -1; // heading into a face, not along the edge
        // The tables hold the direction in which the chosen end lies after the turn. Turning right
        // while heading along the edge moves the end ahead to the left, so code 1 gives 3; turning
        // right while heading across it brings the end on the right ahead, so code 1 gives 0.
        static constexpr int32_t kAlongCodes[4] = {0, 3, 2, 1};
        static constexpr int32_t kAcrossCodes[4] = {0, 0, 3, 2};
        const int32_t d = across ? kAcrossCodes[code] : kAlongCodes[code];
        copy.faceFromVert(across ? right.index() : ahead.index(), d);
        return copy;
    }

    copy.updateCompass();
    const int32_t direct = copy.CompassLinks[code];
    if (direct != -1 && linkOrNone(Parent, direct).Edge != -1) {
        copy.faceEdge(linkOrNone(Parent, direct).Edge, 0);
        return copy;
    }
    const int32_t e = copy.getCompassIndex(code);
    // Without a compass index the copy keeps its old heading instead of becoming invalid.
    if (e == -1)
        return copy;
    const int32_t vert = currentVert();
    const int32_t m = VertHandle(vert, Parent).compassCount();
    // Without a left or right hand, two quarter turns name no definite slot unless there are four,
    // so the slot of the present heading is placed behind the copy instead.
    if (Handedness != LEFT_HANDED && Handedness != RIGHT_HANDED && m != 4 && code == 2 &&
        LinkDirection != 2) {
        copy.faceCompass(copy.getCompassIndex(0), 2);
        return copy;
    }
    int32_t first = 0;
    int32_t second = 0;
    int32_t firstCode = 0;
    int32_t secondCode = 2;
    // Neighbouring slots stand in for slot e. A hand looks at two on one side: for LEFT_HANDED
    // with e = 3 and m = 5, a link in slot 4 goes on the left or one in slot 0 behind. Otherwise
    // one slot on either side of e is looked at.
    if (Handedness == LEFT_HANDED) {
        first = wrapIndex(e + 1, m);
        firstCode = 3;
        second = wrapIndex(e + 2, m);
    } else if (Handedness == RIGHT_HANDED) {
        first = wrapIndex(e - 1, m);
        firstCode = 1;
        second = wrapIndex(e - 2, m);
    } else {
        first = wrapIndex(e - 1, m);
        firstCode = 1;
        second = wrapIndex(e + 1, m);
        secondCode = 3;
    }
    VertCompass around(Parent, vert);
    // The order of the ring decides between the two slots, not a preference for first. With
    // neither slot occupied the copy is returned unturned.
    for (int32_t n = 0; n < around.getLinkCount(); ++n, ++around) {
        const int32_t g = around.getCompass();
        if (g == first || g == second) {
            copy.faceEdge(around.getEdgeIndex(), g == first ? firstCode : secondCode);
            return copy;
        }
    }
    return copy;
}

void MeshWalker::resetHandedness()
{
    // Has to run before Handedness changes, so the links are those found under the old hand.
    // Clearing CacheValid only marks the arrays stale, so they can still be read below.
    updateCompass();
    Handedness = LEFT_HANDED;
    CacheValid = false;
    if (isOnEdge() || hasFaceAhead())
        return;
    int32_t link = CompassLinks[0];
    if (link != -1) {
        faceLink(link, 0);
        return;
    }
    link = CompassLinks[2];
    if (link != -1)
        faceLink(link, 2);
}

// Quadrant i of CompassFaces lies between directions i and i + 1, so for a heading along a link
// its own face is in quadrant 3 and the face of its Opp in quadrant 0. The arrays are cleared
// first because the fills write only what they find, and -1 must mean that nothing is there.
void MeshWalker::updateCompass()
{
    if (CacheValid)
        return;
    // Set before the early returns, so a walker without a compass keeps answering -1 and does no
    // further work until the flag is cleared.
    CacheValid = true;
    for (int32_t i = 0; i < 4; ++i) {
        CompassFaces[i] = -1;
        CompassLinks[i] = -1;
    }
    if (!Valid || Parent == nullptr)
        return;
    const int32_t b = CurrentLink;
    const auto face = [this](int32_t link) { return linkOrNone(Parent, link).Face; };
    const auto opp = [this](int32_t link) { return linkOrNone(Parent, link).Opp; };

    if (isOnEdge()) {
        const int32_t first = edgeOrNone(Parent, linkOrNone(Parent, b).Edge).Link;
        const int32_t second = opp(first);
        if (opp(second) != first || linkOrNone(Parent, first).Vert == linkOrNone(Parent, second).Vert)
            return; // not a manifold edge
        // A link's own face lies on its left, and beside an edge each face takes two neighbouring
        // quadrants: 2 and 3 when heading along b, 3 and 0 when heading into its face.
        if (LinkDirection == 0) {
            CompassLinks[0] = b;
            CompassLinks[2] = opp(b);
            CompassFaces[2] = CompassFaces[3] = face(b);
            CompassFaces[0] = CompassFaces[1] = face(opp(b));
        } else if (LinkDirection == 1) {
            CompassLinks[1] = b;
            CompassLinks[3] = opp(b);
            CompassFaces[3] = CompassFaces[0] = face(b);
            CompassFaces[1] = CompassFaces[2] = face(opp(b));
        }
        return;
    }
    if (!vertHasOrientation(currentVert()))
        return;
    switch (LinkDirection) {
    case 0:
        // Only LEFT_HANDED is told apart inside the handed fill; the other nonzero values share
        // the count going back.
        if (Handedness == NO_HANDED)
            fillCompassOnVert(b);
        else
            fillCompassHandedOnVert(b);
        break;
    case 1: fillCompassRight(b); break;
    case 3: fillCompassLeft(b); break;
    case 2: fillCompassBehind(b); break;
    default: break;
    }
}

// Heading along b, counting quarter turns only through corner links.
void MeshWalker::fillCompassOnVert(int32_t b)
{
    const auto face = [this](int32_t link) { return linkOrNone(Parent, link).Face; };
    const auto offset = [this](int32_t link) { return valenceOffset(linkOrNone(Parent, link)); };
    const int32_t l1 = aroundForward(Parent, b);
    const int32_t r1 = aroundBack(Parent, b);
    CompassLinks[0] = b;
    CompassFaces[3] = face(b);
    CompassFaces[0] = face(r1);
    int32_t forwardReach = 0;
    int32_t forwardEnd = -1;
    // With a larger offset the left direction falls inside b's face, so that face fills quadrant 2
    // as well and CompassLinks[3] stays -1. The reach is the number of slots from b to forwardEnd.
    if (offset(b) == 0) {
        CompassLinks[3] = l1;
        CompassFaces[2] = face(l1);
        forwardReach = offset(l1) + 2;
        forwardEnd = aroundForward(Parent, l1);
    } else {
        CompassFaces[2] = face(b);
        forwardReach = offset(b) + 1;
        forwardEnd = l1;
    }
    int32_t backReach = 0;
    int32_t backEnd = -1;
    // The gap between r1 and b belongs to r1, so its offset, not b's, tells whether r1 is exactly
    // one slot to the right.
    if (offset(r1) == 0) {
        CompassLinks[1] = r1;
        const int32_t r2 = aroundBack(Parent, r1);
        CompassFaces[1] = face(r2);
        backReach = offset(r2) + 2;
        backEnd = r2;
    } else {
        CompassFaces[1] = CompassFaces[0];
        backReach = offset(r1) + 1;
        backEnd = r1;
    }
    // A link is straight behind only if both senses reach the same one after two slots. With three
    // links and offset(b) = 1, forward reaches l1 in 1 + 1 = 2 and back reaches r2 in 0 + 2 = 2;
    // both are the third link, so it is recorded.
    if (forwardReach == 2 && backReach == 2 && forwardEnd == backEnd)
        CompassLinks[2] = forwardEnd;
}

// Heading along b, the hand choosing the sense in which compass slots are counted.
void MeshWalker::fillCompassHandedOnVert(int32_t b)
{
    // b walks round the ring, r is its relative direction and sum the slots covered. Going forward
    // lowers r and going back raises it. Four slots complete the compass, so at a larger vertex
    // the links beyond them are left out.
    int32_t r = 0;
    int32_t sum = 0;
    for (int32_t guard = 0; sum < 4 && guard < 4; ++guard) {
        const LinkData& link = linkOrNone(Parent, b);
        CompassLinks[r] = b;
        // A link's face fills the quadrants counterclockwise of it, one per slot, starting at r -
        // 1. For the first link with offset 1 these are 3 and 2. The min limits a wide sector to
        // what is left of the four slots.
        const int32_t entries = std::min(3 - sum, valenceOffset(link)) + 1;
        for (int32_t n = 1; n <= entries; ++n)
            CompassFaces[wrapIndex(r - n, 4)] = link.Face;
        int32_t w = 0;
        if (Handedness == LEFT_HANDED) {
            w = valenceOffset(link) + 1;
            b = aroundForward(Parent, b);
            r = wrapIndex(r - w, 4);
        } else {
            b = aroundBack(Parent, b);
            // Going back, the gap just crossed belongs to the link arrived at, so its width is
            // read after the step, while going forward it is read before.
            w = valenceOffset(linkOrNone(Parent, b)) + 1;
            r = wrapIndex(r + w, 4);
        }
        sum += w;
    }
}

// Heading one slot forward of b, inside b's face: b lies on the right.
void MeshWalker::fillCompassRight(int32_t b)
{
    const auto face = [this](int32_t link) { return linkOrNone(Parent, link).Face; };
    const auto offset = [this](int32_t link) { return valenceOffset(linkOrNone(Parent, link)); };
    // Three slots back from the right is ahead again. A link there counts as ahead only for
    // LEFT_HANDED, the hand for which faceLink reaches this heading by going back three.
    const bool leftAhead = Handedness == LEFT_HANDED && HasForwardOrientation;
    CompassLinks[1] = b;
    CompassFaces[0] = face(b);
    int32_t c = aroundBack(Parent, b);
    CompassFaces[1] = face(c);
    // The sector of c spans at least three slots, so behind and left both fall inside its face and
    // have no link.
    if (offset(c) >= 2) {
        CompassFaces[2] = CompassFaces[3] = face(c);
        if (leftAhead)
            CompassLinks[0] = c;
        return;
    }
    // One slot back from b means c is behind. With an offset of 1, c is already two slots back and
    // is handled as the left link below.
    if (offset(c) == 0) {
        CompassLinks[2] = c;
        c = aroundBack(Parent, c);
        if (offset(c) != 0) {
            CompassFaces[2] = CompassFaces[3] = face(c);
            if (leftAhead && offset(c) == 1)
                CompassLinks[0] = c;
            return;
        }
    }
    // By either route c is now two slots back from b, through one sector of two slots or two
    // sectors of one, which takes it from the right (1) to the left (3).
    CompassLinks[3] = c;
    CompassFaces[2] = face(c);
    CompassFaces[3] = face(linkOrNone(Parent, c).Opp);
    const int32_t beyond = aroundBack(Parent, c);
    if (leftAhead && offset(beyond) == 0)
        CompassLinks[0] = beyond;
}

// Heading one slot back of b, inside the face of Opp(b): b lies on the left.
void MeshWalker::fillCompassLeft(int32_t b)
{
    const auto face = [this](int32_t link) { return linkOrNone(Parent, link).Face; };
    const auto offset = [this](int32_t link) { return valenceOffset(linkOrNone(Parent, link)); };
    // The counterpart of fillCompassRight: three slots forward from the left is ahead, and
    // RIGHT_HANDED is the hand that turns in that sense.
    const bool rightAhead = Handedness == RIGHT_HANDED && HasForwardOrientation;
    CompassLinks[3] = b;
    CompassFaces[2] = face(b);
    CompassFaces[3] = face(linkOrNone(Parent, b).Opp);
    int32_t d = -1;
    // The sector of b covers behind and right as well, so its face takes quadrants 2, 1 and 0.
    if (offset(b) >= 2) {
        CompassFaces[0] = CompassFaces[1] = face(b);
        if (rightAhead)
            CompassLinks[0] = aroundForward(Parent, b);
        return;
    }
    if (offset(b) == 0) {
        const int32_t c = aroundForward(Parent, b);
        CompassLinks[2] = c;
        CompassFaces[1] = face(c);
        // c is behind and its sector also covers the right. With an offset of exactly 1 it ends
        // two slots further on, which is ahead.
        if (offset(c) != 0) {
            CompassFaces[0] = face(c);
            if (rightAhead && offset(c) == 1)
                CompassLinks[0] = aroundForward(Parent, c);
            return;
        }
        d = aroundForward(Parent, c);
    } else {
        CompassFaces[1] = face(b);
        d = aroundForward(Parent, b);
    }
    // Either route makes d the link two slots forward of b, from the left (3) to the right (1).
    CompassLinks[1] = d;
    CompassFaces[0] = face(d);
    if (rightAhead && offset(d) == 0)
        CompassLinks[0] = aroundForward(Parent, d);
}

// Facing away from b, where no heading was found.
void MeshWalker::fillCompassBehind(int32_t b)
{
    const auto face = [this](int32_t link) { return linkOrNone(Parent, link).Face; };
    const auto offset = [this](int32_t link) { return valenceOffset(linkOrNone(Parent, link)); };
    // CompassLinks[0] stays -1 because there is no heading for a link to lie along. The sector of
    // b leads from behind to the right and that of r to the left; where its offset is not 0, that
    // side has no link and one face fills both quadrants.
    CompassLinks[2] = b;
    const int32_t r = aroundBack(Parent, b);
    CompassFaces[1] = face(b);
    CompassFaces[2] = face(r);
    if (offset(b) == 0) {
        CompassLinks[1] = aroundForward(Parent, b);
        CompassFaces[0] = face(CompassLinks[1]);
    } else {
        CompassFaces[0] = CompassFaces[1];
    }
    if (offset(r) == 0) {
        CompassLinks[3] = r;
        CompassFaces[3] = face(linkOrNone(Parent, r).Opp);
    } else {
        CompassFaces[3] = CompassFaces[2];
    }
}

LinkHandle MeshWalker::getCompassLink(int32_t i)
{
    updateCompass();
    if (!inCompass(i) || CompassLinks[i] == -1)
        return {};
    return {CompassLinks[i], Parent};
}

FaceHandle MeshWalker::getCompassFace(int32_t i)
{
    updateCompass();
    if (!inCompass(i) || CompassFaces[i] == -1)
        return {};
    return {CompassFaces[i], Parent};
}

EdgeHandle MeshWalker::getCompassEdge(int32_t i)
{
    const int32_t link = getCompassLink(i).index();
    const int32_t edge = linkOrNone(Parent, link).Edge;
    if (link == -1 || edge == -1)
        return {};
    return {edge, Parent};
}

VertHandle MeshWalker::getCompassVert(int32_t i)
{
    // On an edge the ends come from CurrentLink without the compass. Directions square to the edge
    // have no vertex, and turned relies on this to recognise a heading across it.
    if (isOnEdge()) {
        const LinkData& current = linkOrNone(Parent, CurrentLink);
        if (i == LinkDirection)
            return {linkOrNone(Parent, current.Next).Vert, Parent};
        if (i == wrapIndex(LinkDirection + 2, 4))
            return {current.Vert, Parent};
        return {};
    }
    const int32_t link = getCompassLink(i).index();
    if (link == -1)
        return {};
    // The edge's Link may start at either end, so the end that is not the walker's vertex is
    // picked by comparison.
    const int32_t first = edgeOrNone(Parent, linkOrNone(Parent, link).Edge).Link;
    const LinkData& start = linkOrNone(Parent, first);
    if (start.Vert == currentVert())
        return {linkOrNone(Parent, start.Next).Vert, Parent};
    return {start.Vert, Parent};
}

int32_t MeshWalker::getCompassFaceOrientation(int32_t i)
{
    if (!inCompass(i))
        return 4;
    updateCompass();
    const int32_t f = CompassFaces[i];
    if (FaceHandle(f, Parent).cornerCount() != 4) {
        // Both quadrants of a face beside an edge have to agree. Heading along the edge with
        // different faces on its two sides, quadrants 0 and 1 both give 3, one from each table,
        // and quadrants 2 and 3 both give 1.
        static constexpr int32_t kEdgeCodes[4] = {3, 2, 1, 0};
        if (isOnEdge() && f != CompassFaces[wrapIndex(i - 1, 4)])
            return kEdgeCodes[i];
        return kQuarterCodes[i];
    }
    // The compass direction (EAST, NORTH, WEST, SOUTH) in which a side of the face runs.
    static constexpr int32_t kSideDirection[4] = {1, 0, 3, 2};
    const auto sideIn = [this, f](int32_t link) {
        IFace walk(Parent, f);
        return walk.seekLink(link) ? walk.getSide() : -1;
    };
    // The first link found clockwise of the quadrant ties the two frames together: its relative
    // direction c is known, and the side it runs along gives its direction in the face.
    int32_t c = -1;
    for (int32_t n = 1; n <= 4 && c == -1; ++n) {
        if (CompassLinks[wrapIndex(i + n, 4)] != -1)
            c = wrapIndex(i + n, 4);
    }
    int32_t faceDirection = -1;
    if (c != -1 && linkOrNone(Parent, CompassLinks[c]).Face == f) {
        const int32_t side = sideIn(CompassLinks[c]);
        if (!inCompass(side))
            return 4;
        faceDirection = kSideDirection[side];
    } else {
        c = -1;
        for (int32_t n = 0; n < 4 && c == -1; ++n) {
            if (CompassLinks[wrapIndex(i + 1 - n, 4)] != -1)
                c = wrapIndex(i + 1 - n, 4);
        }
        if (c == -1)
            return 4;
        const int32_t side = sideIn(linkOrNone(Parent, CompassLinks[c]).Opp);
        if (!inCompass(side))
            return 4;
        // The Opp runs towards the walker while the link points away, so the direction is
        // reversed: an Opp on side 0 runs EAST, 1, and the link therefore points WEST, 3.
        faceDirection = (kSideDirection[side] + 2) % 4;
    }
    // kQuarterCodes negates modulo 4, so the result is faceDirection - c. A bottom side (EAST, 1)
    // lying ahead (c = 0) gives 3 - 0 = 3, and kQuarterCodes[3] is 1.
    return kQuarterCodes[wrapIndex(kQuarterCodes[faceDirection] - kQuarterCodes[c], 4)];
}

Point<2, double, 1> MeshWalker::getCompassFacePos(int32_t i)
{
    if (!inCompass(i))
        return Point<2, double, 1>::kZero;
    updateCompass();
    const int32_t f = CompassFaces[i];
    if (f == -1 || Parent == nullptr || !isLiveFace(*Parent, f))
        return Point<2, double, 1>::kZero;
    IFacePos face(Parent, f);
    int32_t link = -1;
    // Stops at the first link clockwise even if its face is not f; the second search then comes at
    // the quadrant from its other side.
    for (int32_t n = 1; n <= 4; ++n) {
        const int32_t candidate = CompassLinks[wrapIndex(i + n, 4)];
        if (candidate != -1) {
            if (linkOrNone(Parent, candidate).Face == f)
                link = candidate;
            break;
        }
    }
    if (link == -1) {
        for (int32_t n = 0; n < 4; ++n) {
            const int32_t candidate = CompassLinks[wrapIndex(i - n, 4)];
            if (candidate != -1) {
                // The sector on the clockwise side of candidate belongs to the next link back,
                // which leaves the same vertex and can therefore be sought on f.
                link = aroundBack(Parent, candidate);
                break;
            }
        }
    }
    // The zero point is also a possible position, so the result alone does not show that the
    // search failed.
    if (link == -1 || !face.seekLink(link))
        return Point<2, double, 1>::kZero;
    if (isOnEdge()) {
        // LinkDistance is measured along CurrentLink. When the edge's other link is the one on f,
        // the distance runs from its start instead: interval 4 and distance 1 give 3.
        const double distance =
            link == CurrentLink ? LinkDistance : linkKnotInterval(Parent, link) - LinkDistance;
        return face.getPointAlongLink(distance);
    }
    return face.getPosAt(0);
}

} // namespace cx4
