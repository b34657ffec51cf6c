// The distinct edges at one vertex, gathered from its star of links and then read like a
// small array with a cyclic position. Face-level edits, mesh building and welding, face copy,
// NURBS conversion and symmetry use it where they need each edge round a vertex once.
#pragma once

#include "cx4/mini_vector"
#include "surface/ElementHandles.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class VertStar;

// Every edge appears once, in star order: for each star link its own edge, then the edge of
// the link before it round its face. Poke points and non-manifold vertices are covered as
// their star covers them. The list does not follow later edits of the surface.
class VertEdges {
public:
    VertEdges(const CorvexSurface* surface, int32_t vert);
    explicit VertEdges(const VertHandle& vert);
    explicit VertEdges(const VertStar& star);

    // Appends the edges at the star's vertex, each once, in star order.
    void collect(const VertStar& star);

    int32_t size() const { return static_cast<int32_t>(mEdges.size()); }
    int32_t edgeAt(int32_t i) const { return mEdges[i]; }
    // The edge at the position; -1 when the list is empty.
    int32_t getEdgeIndex() const;
    int32_t getPos() const { return mPos; }
    // Set once the position has passed the last edge.
    bool isWrapped() const { return mWrapped; }
    int32_t getVertIndex() const { return mVert; }
    const CorvexSurface* surface() const { return mSurface; }

    // Past the last edge the position goes back to 0 and the list is wrapped.
    VertEdges& operator++();
    // Swaps the current edge with the first; the iteration starts again at it.
    void restartAtCurrent();

    // Handles (stamp 0) of the vertex, of the current edge and of its far end.
    VertHandle getVert() const { return {mVert, mSurface}; }
    EdgeHandle getEdge() const { return {getEdgeIndex(), mSurface}; }
    VertHandle getOtherVert() const;

    void collectEdges(std::set<int32_t>& out) const;
    // In list order.
    void appendEdges(std::vector<int32_t>& out) const;

private:
    void collectFrom(int32_t link);

    mini_vector<int32_t, 12> mEdges;
    const CorvexSurface* mSurface = nullptr;
    int32_t mVert = -1;
    int32_t mPos = 0;
    bool mWrapped = false;
};

} // namespace cx4
