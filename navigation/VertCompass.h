// Turns round one vertex of a surface's control mesh link by link, knowing each link's
// compass index. Walkers, grips, blending functions, refinement and conversion use it to
// find the face or edge a given number of quarter turns from a link.
#pragma once

#include "surface/ElementHandles.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// Compass index of a vertex's OrientLink by its OrientDirection (NORTH, EAST, SOUTH, WEST).
inline constexpr int32_t kCompassOfDirection[4] = {0, 3, 2, 1};

// Forward is Opp(Prev(link)), counter-clockwise: NORTH, WEST, SOUTH, EAST. A link covers its
// valence offset + 1 compass slots. Position 0 is the OrientLink. Only vertices whose
// OrientDirection is 0-3 and whose OrientLink is live have a compass; elsewhere, and where
// the ring of links does not close, the compass is empty (no links, compass size 0) after an
// assertion report. The cursor trails the iteration position and is brought to it before
// every read. A compass is not valid across an edit of the links round its vertex.
class VertCompass {
public:
    VertCompass(const CorvexSurface* surface, int32_t vert);
    explicit VertCompass(const VertHandle& vert) : VertCompass(vert.surface(), vert.index()) {}

    // Counts the links again at the same vertex.
    void recount();

    // The compass index of a link round a vertex and the vertex's compass size, in one walk
    // round the ring (building a compass and seeking the link walks it twice). False, with
    // the reports a compass and its seekLink would give, when the vertex has no compass or
    // the link is not on its ring.
    static bool locateLink(const CorvexSurface* surface, int32_t vert, int32_t link,
                           int32_t& compass, int32_t& compassSize);

    // Brings the cursor to position (iteration position + n) mod link count, the shorter
    // way round (forward on a tie).
    void moveToOffset(int32_t n);
    VertCompass& operator++();
    VertCompass& operator--();
    // The current position becomes the start of a new circuit.
    void restart();

    int32_t getLinkIndex(int32_t offset = 0);
    int32_t getFaceIndex(int32_t offset = 0);
    int32_t getEdgeIndex(int32_t offset = 0);
    int32_t getCompass(int32_t offset = 0);
    int32_t getValenceOffset();
    int32_t getVertIndex() const { return mVert; }
    // Handles (stamp 0) of the same, and of the vertex.
    LinkHandle getLink(int32_t offset = 0) { return {getLinkIndex(offset), mSurface}; }
    FaceHandle getFace(int32_t offset = 0) { return {getFaceIndex(offset), mSurface}; }
    EdgeHandle getEdge(int32_t offset = 0) { return {getEdgeIndex(offset), mSurface}; }
    VertHandle getVert() const { return {mVert, mSurface}; }
    const CorvexSurface* surface() const { return mSurface; }

    // Both read the cursor where it stands, without bringing it to the iteration position.
    int32_t getNextCompass() const;
    int32_t getOppositeCompass() const;

    int32_t getCompassSize() const { return mCompassSize; }
    int32_t getLinkCount() const { return mLinkCount; }
    int32_t getIterPos() const { return mIterPos; }
    bool isDone() const { return mDone; }
    // Whether the vertex has a compass (see the class comment).
    bool isValid() const { return mLinkCount > 0; }

    void stepForward();
    void stepBack();

    // Each moves the iteration to the link sought and restarts there. When no link round
    // the vertex matches, there is an assertion report, the iteration position is left
    // where it was and isDone() is true.
    // The link whose sector covers compass slot c (taken modulo the compass size).
    VertCompass& seekCompass(int32_t c);
    VertCompass& seekEdge(int32_t edge);
    // The position p whose link at p - offset has the face; face -1 finds a boundary link.
    VertCompass& seekFace(int32_t face, int32_t offset = 0);
    VertCompass& seekLink(int32_t link);

    // Each tests from the cursor once round and leaves the cursor on the link found (or
    // where it began); the iteration position is not touched.
    bool containsFace(int32_t face);
    bool containsEdge(int32_t edge);
    // Some link round the vertex has no face.
    bool findBoundary();

private:
    template <typename Test>
    VertCompass& seek(Test test, const char* function);
    template <typename Test>
    bool findFromCursor(Test test);

    int32_t mIterPos = 0;
    int32_t mStartPos = 0;
    int32_t mLinkPos = 0;
    int32_t mLink = -1;
    int32_t mCompass = 0;
    int32_t mLinkCount = 0;
    int32_t mCompassSize = 0;
    int32_t mVert = -1;
    bool mDone = false;
    const CorvexSurface* mSurface = nullptr;
};

// The next and previous compass index round the vertex (0 when its compass is empty).
int32_t cyclicNext(const VertHandle& vert, int32_t i);
int32_t cyclicPrev(const VertHandle& vert, int32_t i);

} // namespace cx4
