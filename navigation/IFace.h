// Walks the links round one face of a surface's control mesh, knowing which side of the
// face each link lies on. The common way for the kernel to visit a face's corners, edges and
// vertices; cx4::IFacePos adds positions in the face's index space.
#pragma once

#include "surface/ElementHandles.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;
struct FaceLinkIndex;

// Positions count links along Next; position 0 of the face is its OriginLink. The iteration
// position moves without touching the surface; every query first brings the cursor (the
// link actually held) to the link it needs through the two virtual steps and leaves it there.
// Sides are counted from the side the walker was built at (side 0): a corner link (valence
// offset 0) starts the next side, a T-junction link (1) continues its side, a reflex link (2)
// turns back one side. A face whose link cycle does not close gives an empty walker (no
// links) after an assertion report. Not valid across an edit of the face's links. A walker
// started at the origin link of a face of many links (cx4::FaceLinkIndex) moves its cursor
// and seeks by the face's index instead of link by link, to the same state.
class IFace {
public:
    // startSide picks the first corner link, after the origin link, that raises the corner
    // count to it; 0 or a side no corner reaches starts at the origin link.
    IFace(const CorvexSurface* surface, int32_t face, int32_t startSide = 0);
    explicit IFace(const FaceHandle& face, int32_t startSide = 0)
        : IFace(face.surface(), face.index(), startSide)
    {
    }
    virtual ~IFace() = default;
    IFace(const IFace&) = default;
    IFace& operator=(const IFace&) = default;

    virtual void stepBack();
    virtual void stepForward();

    IFace& operator++();
    IFace& operator--();
    IFace& operator+=(int32_t n);
    // The iteration position counted from the origin link.
    int32_t getAbsolutePos() const;

    // Brings the cursor to position (iteration position + offset) mod link count, the
    // shorter way round (forward on a tie).
    void syncCursor(int32_t offset);
    // Moves the cursor to the first link of side (cursor side + offset).
    void moveToSide(int32_t offset);

    int32_t getLinkIndex(int32_t offset = 0);
    int32_t getVertIndex(int32_t offset = 0);
    int32_t getEdgeIndex(int32_t offset = 0);
    // The edge of the link just before the iteration position.
    int32_t getPrevEdgeIndex() { return getEdgeIndex(-1); }
    int32_t getSide(int32_t offset = 0);
    // The link's valence offset: 0 corner, 1 T-junction, 2 reflex corner.
    int32_t getLinkKind(int32_t offset = 0);
    bool isCorner(int32_t offset = 0) { return getLinkKind(offset) == 0; }
    bool isReflexAt() { return getLinkKind(0) == 2; }
    bool isTJunctionAt() { return getLinkKind(0) == 1; }
    int32_t getFaceIndex() const { return mFace; }
    // Handles (stamp 0) of the same.
    LinkHandle getLink(int32_t offset = 0) { return {getLinkIndex(offset), mSurface}; }
    VertHandle getVert(int32_t offset = 0) { return {getVertIndex(offset), mSurface}; }
    EdgeHandle getEdge(int32_t offset = 0) { return {getEdgeIndex(offset), mSurface}; }
    EdgeHandle getPrevEdge() { return getEdge(-1); }
    FaceHandle getFace() const { return {mFace, mSurface}; }
    const CorvexSurface* surface() const { return mSurface; }

    // The link at offset becomes position 0 of the iteration; the cursor stands on it. Sides
    // keep their numbering.
    void restartAt(int32_t offset = 0);
    // Restarts at the corner link that starts the side. A side no corner link carries gives
    // an assertion report and leaves the iteration as it was, with isWrapped() true.
    void restartAtSide(int32_t side);
    // Moves the iteration to the nearest corner link, forward or backward.
    void seekCorner(bool forward);
    // Each restarts the iteration at the link found (plus offset) and returns true. When
    // nothing matches the iteration position is back where it was, isWrapped() is true and
    // false is returned.
    bool seekVert(int32_t vert, int32_t offset = 0);
    bool seekEdge(int32_t edge, int32_t offset = 0);
    bool seekLink(int32_t link);

    // Once round from the cursor: the cursor ends where it began, or on the link found.
    bool containsVert(int32_t vert);
    bool containsEdge(int32_t edge);
    void collectVerts(std::set<int32_t>& out);
    void collectEdges(std::set<int32_t>& out);
    // In walk order from the cursor.
    void appendVerts(std::vector<int32_t>& out);
    void appendLinks(std::vector<int32_t>& out);

    int32_t getLinkCount() const { return mLinkCount; }
    int32_t getSideCount() const { return mSideCount; }
    bool hasReflexCorner() const { return mHasReflexCorner; }
    int32_t getIterPos() const { return mIterPos; }
    bool isWrapped() const { return mWrapped; }
    // The cursor as it stands, without bringing it to the iteration position.
    int32_t cursorLink() const { return mLink; }
    int32_t cursorSide() const { return mSide; }
    int32_t cursorPos() const { return mLinkPos; }

protected:
    // Brings the cursor to the position by the index (only with one).
    virtual void jumpCursor(int32_t linkPos);
    // The index position of the walker's position pos.
    int32_t indexPos(int32_t pos) const;

    int32_t linkKindAtCursor() const;
    // Whether the cursor stands on the face's origin link.
    bool cursorAtOrigin() const;

    int32_t mFace = -1;
    const CorvexSurface* mSurface = nullptr;
    int32_t mIterPos = 0;
    int32_t mStartPos = 0;
    int32_t mLinkPos = 0;
    int32_t mLinkCount = 0;
    int32_t mLink = -1;
    int32_t mSideCount = 0;
    int32_t mSide = 0;
    bool mWrapped = false;
    bool mHasReflexCorner = false;
    std::shared_ptr<const FaceLinkIndex> mIndex;

private:
    template <typename Test>
    bool seekMatching(Test test, int32_t offset);
    bool seekIndexed(const std::vector<std::pair<int32_t, int32_t>>& byKey, int32_t key,
                     int32_t offset);
    template <typename Test>
    bool findFromCursor(Test test);
};

} // namespace cx4
