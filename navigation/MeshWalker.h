// A walker that stands on a vertex or on a point of an edge of a surface's control mesh, faces
// one of four directions and steps across the mesh by knot distance. Knot inference, grip
// walkers, patch walking, conversion and exact insertion build one on the stack per walk.
#pragma once

#include "cx4/Point"
#include "navigation/IsoSegment.h"
#include "surface/ElementHandles.h"
#include "surface/TopoI.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class IFacePos;
struct FaceLinkIndex;

// The link of a face's far side that a step across the face lands on: -1 when none; the
// distance to it, the offset along it from its start and its coordinate across the heading.
struct FarSideHit {
    int32_t link = -1;
    double distance = 0.0;
    double offset = 0.0;
    double coordinate = 0.0;
};

// How quarter turns are counted where a vertex's compass does not have four slots. The walker
// tells apart only the first three; any other value behaves as the algorithms say for "other".
enum WalkerHandedness : int32_t {
    NO_HANDED = 0,
    LEFT_HANDED = 1,
    RIGHT_HANDED = 2,
    STRAIGHT_UP_HANDED = 3,
    LEFT_UP_HANDED = 4,
    RIGHT_UP_HANDED = 5,
    STRAIGHT_DOWN_HANDED = 6,
    LEFT_DOWN_HANDED = 7,
    RIGHT_DOWN_HANDED = 8,
};

// The step out of the mesh past a border vertex: the smaller of the end conditions of the two
// border edges there, -1 when either has none or edge (at vert) is no border edge.
double borderEndCondition(const CorvexSurface& surface, int32_t edge, int32_t vert);

// Relative directions count clockwise from the heading: 0 ahead, 1 right, 2 behind, 3 left;
// a turn code k turns so that the given link lies in relative direction k. The position is
// CurrentLink with LinkDistance -1.0 (on the link's vertex) or the knot distance from that
// vertex along the link's edge. LinkDirection is the relative direction of CurrentLink: on a
// vertex 0 along it, 1 one slot forward (inside its face), 3 one slot back (inside the face of
// its Opp), 2 facing away where no heading exists, 4 none yet; on an edge only 0 and 1 occur.
// The walker owns nothing and is not valid across an edit of the mesh. Failures leave it
// invalid; nothing is thrown. Every walk it makes is bounded by the link count.
class MeshWalker {
public:
    // Invalid, on no surface.
    MeshWalker() = default;
    // At v facing compass slot c (taken modulo the compass size) with turn code k. Invalid at a
    // vertex without a regular orientation.
    MeshWalker(const VertHandle& v, int32_t compass, int32_t code, int32_t handedness);
    // At v facing compass direction NORTH .. WEST.
    MeshWalker(const VertHandle& v, int32_t direction);
    // At v with the edge's link leaving v in relative direction k.
    MeshWalker(const VertHandle& v, const EdgeHandle& e, int32_t code);
    // At the link's vertex with the link in relative direction k; no orientation test.
    MeshWalker(const LinkHandle& l, int32_t handedness, int32_t code);
    // On the link's edge at distance x from its vertex, facing into the link's face.
    MeshWalker(const LinkHandle& l, double distance);
    // At corner v of f heading towards side s of f (0 BOTTOM -t, 1 RIGHT +s, 2 TOP +t, 3 LEFT
    // -s).
    MeshWalker(const VertHandle& v, const FaceHandle& f, int32_t side);
    // From (s, t) in f's index space to f's boundary, heading towards side k (placeInFace).
    MeshWalker(const FaceHandle& f, double s, double t, int32_t side, int32_t handedness);

    // Turning; each clears the compass cache.
    // Turns so that the link lies in relative direction k. On a vertex a link that does not
    // leave it is first replaced, here and in the caller's variable, by the link of the same
    // edge that does (-1 when none, which leaves the walker invalid). On an edge the link
    // must be CurrentLink or its Opp. A code outside 0-3 makes the walker invalid.
    void faceLink(int32_t& link, int32_t code);
    void faceEdge(int32_t edge, int32_t code);
    // On a vertex: compass slot c in relative direction k.
    void faceCompass(int32_t compass, int32_t code);
    void faceDirection(int32_t direction);
    // On an edge: the link of the edge that leaves v, in relative direction k + 2.
    void faceFromVert(int32_t vert, int32_t code);

    // Placing without turning.
    void moveToVert(int32_t vert);
    void placeOnEdge(int32_t edge, int32_t vert, double distance);
    void placeOnLink(int32_t link, double distance);

    // Stepping (MeshWalkerStepping.cpp).
    // One step in the heading to the next vertex or edge point; StepLength is the knot
    // distance covered, -1.0 when none could be measured. A step that cannot be taken leaves
    // the walker invalid.
    void step();
    MeshWalker& advance();
    // From (s, t) in f's index space heading towards side k, to where the heading meets f's
    // boundary; StepLength is the distance covered.
    void placeInFace(const FaceHandle& f, double s, double t, int32_t side);
    // The ground the last step covered; the empty segment when there is none.
    IsoSegment getStepParam();

    // The local compass (MeshWalkerCompass.cpp).
    // A copy turned by k (1 right, 2 back, 3 left) with StepLength 0.
    MeshWalker turned(int32_t code) const;
    // Becomes LEFT_HANDED, re-facing along a link where no face lies ahead.
    void resetHandedness();
    void updateCompass();
    LinkHandle getCompassLink(int32_t i);
    FaceHandle getCompassFace(int32_t i);
    EdgeHandle getCompassEdge(int32_t i);
    VertHandle getCompassVert(int32_t i);
    // Quarter turns between the walker's frame and the index frame of CompassFaces[i]; 4 for i
    // outside 0-3 or a face the walker cannot place itself in.
    int32_t getCompassFaceOrientation(int32_t i);
    // The walker's position in the index space of CompassFaces[i].
    Point<2, double, 1> getCompassFacePos(int32_t i);

    // Queries.
    VertHandle getVert() const;
    EdgeHandle getEdge() const;
    EdgeHandle getEdgeAhead() const;
    bool hasFaceAhead() const;
    // The face test of spoke growth: a valid walker heading along a link, or with a face ahead.
    bool hasLinkOrFaceAhead() const;
    FaceHandle getFaceAhead() const;
    // {face, 1} ahead, else {edge, 0} along the heading, else {-1, -1}.
    TopoI getElementAhead() const;
    // On an edge: the distance from the vertex its Link leaves; 0.0 elsewhere.
    double getEdgeParam() const;
    double getDistanceFrom(int32_t vert) const;
    // On a vertex: the compass index of relative direction t; -1 where the walker has no
    // vertex with a compass.
    int32_t getCompassIndex(int32_t code) const;

    bool isValid() const { return Valid; }
    bool isInvalid() const { return !Valid; }
    bool isOnVert() const { return LinkDistance == -1.0; }
    bool isOnEdge() const { return LinkDistance >= 0.0; }
    bool isHeadingAlongLink() const { return LinkDirection == 0; }
    bool hasForwardOrientation() const { return HasForwardOrientation; }
    int32_t getHandedness() const { return Handedness; }
    double getLinkDistance() const { return LinkDistance; }
    double getStepLength() const { return StepLength; }
    int32_t getLinkDirection() const { return LinkDirection; }
    LinkHandle getCurrentLink() const { return {CurrentLink, Parent}; }
    const CorvexSurface* surface() const { return Parent; }
    bool isCacheValid() const { return CacheValid; }
    void invalidateCache() { CacheValid = false; }
    void invalidate();

private:
    void standAt(int32_t vert);
    int32_t currentVert() const;
    bool vertHasOrientation(int32_t vert) const;
    void faceLinkOnVert(int32_t& link, int32_t code);
    void faceLinkOnEdge(int32_t link, int32_t code);
    // The link of the edge that leaves the vertex; -1 when none.
    int32_t edgeLinkFrom(int32_t edge, int32_t vert) const;

    void stepAlongEdge();
    // Seeks the walker's own link on the face; gives its side and the walker's point in the
    // face, or -1 (and the walker invalid) when the face lacks the link.
    int32_t enterFace(IFacePos& face, Point<2, double, 1>& p);
    void crossNonUniformQuad(IFacePos& face);
    void crossQuad(IFacePos& face);
    // The same across a uniform face of four corners, none reflex, whose opposite sides are
    // equal to the bit and whose walk sums exactly (four links, or intervals on a binary grid):
    // the walk's compensated sums then stand on the starts summed from the origin whichever way
    // its cursor went, so they are read off the intervals. False, nothing done, for any other face.
    bool crossExactQuad(int32_t face);
    // The same across a face of many links, by its link index.
    void crossIndexedQuad(const FaceLinkIndex& index);
    // Ends a step across a four-sided face on the far side's link (invalid without one).
    void landAcross(const FarSideHit& hit);
    void crossPolygon(IFacePos& face);
    void stepWithoutHeading();
    void placeInQuad(IFacePos& face, double s, double t, int32_t side);
    void placeInPolygon(IFacePos& face, double s, double t, int32_t side);
    // Stands on the vertex where a placement ended and turns with the code; a vertex without
    // a regular orientation leaves the walker invalid.
    bool standForPlacement(int32_t vert);

    void fillCompassOnVert(int32_t b);
    void fillCompassHandedOnVert(int32_t b);
    void fillCompassRight(int32_t b);
    void fillCompassLeft(int32_t b);
    void fillCompassBehind(int32_t b);

    bool Valid = false;
    int32_t Handedness = NO_HANDED;
    const CorvexSurface* Parent = nullptr;
    int32_t CurrentLink = -1;
    double LinkDistance = -1.0;
    int32_t LinkDirection = 4;
    bool HasForwardOrientation = false;
    double StepLength = 0.0;
    bool CacheValid = false;
    int32_t CompassFaces[4] = {-1, -1, -1, -1};
    int32_t CompassLinks[4] = {-1, -1, -1, -1};
    // The compass slot of RingLink round its vertex, as of the surface's change counter
    // RingStamp: the walkers ask for it several times a step, and each answer walks the ring.
    mutable int32_t RingLink = -1;
    mutable int32_t RingStamp = 0;
    mutable int32_t RingCompass = 0;
    mutable int32_t RingSize = 0;
};

} // namespace cx4
