// The list of every link that leaves one vertex, built in one go and then read like a small
// array. Works at every vertex, also where there is no compass (star and non-manifold
// vertices, poke points); repair, refinement, conversion and the element handles use it.
#pragma once

#include "cx4/mini_vector"
#include "surface/ElementHandles.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;

// At a vertex with a regular orientation the links come in compass order from the
// OrientLink. A vertex with INVALID_DIRECTION and an OrientLink is walked face by face over
// the edges round it, so every fan of a non-manifold vertex is met; a poke point (no
// OrientLink) lists its poke-point links in ascending order. The star does not follow later
// edits of the surface.
class VertStar {
public:
    VertStar(const CorvexSurface* surface, int32_t vert);
    explicit VertStar(const VertHandle& vert) : VertStar(vert.surface(), vert.index()) {}

    // Fills the links and the valence again from the surface.
    void build();

    int32_t size() const { return static_cast<int32_t>(mLinks.size()); }
    // Number of links plus the sum of their valence offsets: the vertex's compass size.
    int32_t getValence() const { return mValence; }
    int32_t getVertIndex() const { return mVert; }
    const CorvexSurface* surface() const { return mSurface; }

    // The link at the iteration position, its face and its valence offset.
    int32_t getLinkIndex() const;
    int32_t getFaceIndex() const;
    int32_t getValenceOffset() const;
    int32_t linkAt(int32_t i) const { return mLinks[i]; }
    // Handles (stamp 0) of the same, and of the vertex.
    LinkHandle getLink() const { return {getLinkIndex(), mSurface}; }
    FaceHandle getFace() const { return {getFaceIndex(), mSurface}; }
    VertHandle getVert() const { return {mVert, mSurface}; }
    int32_t getPos() const { return mPos; }
    bool isDone() const { return mDone; }

    // Past the last link the position goes back to 0 and the star is done.
    VertStar& operator++();
    // Swaps the current link with the first; the iteration starts again at it.
    void restartAtCurrent();
    // The first link on the face becomes the current and first one; nothing when none is.
    void rotateToFace(int32_t face);
    bool containsFace(int32_t face) const;

    // Insert the Face of every link (-1 for a faceless one); Edge(Prev(link)) and
    // Edge(link) of every link; every link.
    void collectFaces(std::set<int32_t>& out) const;
    void collectEdges(std::set<int32_t>& out) const;
    void collectLinks(std::set<int32_t>& out) const;
    // In star order.
    void appendLinks(std::vector<int32_t>& out) const;

private:
    void buildFromPokePoint();
    void buildFromEdges(int32_t orientLink);
    void buildFromCompass();
    void append(int32_t link);

    mini_vector<int32_t, 12> mLinks;
    const CorvexSurface* mSurface = nullptr;
    int32_t mVert = -1;
    int32_t mPos = 0;
    int32_t mValence = 0;
    bool mDone = false;
};

// Faces of the links leaving the vertex, in star order; boundary links have none. None for a
// dead vertex.
std::vector<int32_t> facesRound(const CorvexSurface& surface, int32_t vert);
// The same into faces, which it empties first.
void facesRound(const CorvexSurface& surface, int32_t vert, std::vector<int32_t>& faces);

// Whether a link leaving the vertex has no face: the vertex lies on the border.
bool isBorderVert(const CorvexSurface& surface, int32_t vert);

} // namespace cx4
