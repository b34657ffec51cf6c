// Walks round one face, visiting the links that leave its corners into the surrounding faces:
// the face of each visited link is a face of the face's one-ring. Exact insertion collects the
// faces round a face (and, nested, round each of those) with it.
#pragma once

#include "surface/ElementHandles.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// Construct, then while !isDone(): read link() (and its face), advance(). The walk goes corner
// by corner, at each corner round the vertex from one edge of the face to the next, leaving out
// the links along the face's own edges; it ends at the mesh border or when it is back at its
// first link, and after at most one visit per link slot of the surface.
class FaceRingWalker {
public:
    FaceRingWalker(const CorvexSurface* surface, uint32_t face);
    explicit FaceRingWalker(const FaceHandle& face)
        : FaceRingWalker(face.surface(), static_cast<uint32_t>(face.index()))
    {
    }

    // Starts again from the face's current origin link.
    void restart();
    void step();
    void advance();

    bool isDone() const { return mDone; }
    uint32_t link() const { return mLink; }
    int32_t face() const;

private:
    // Whether a link of the edge's ring lies on the walked face.
    bool bordersFace(int32_t edge) const;

    const CorvexSurface* mSurface = nullptr;
    uint32_t mFace = 0xFFFFFFFFu;
    uint32_t mLink = 0xFFFFFFFFu;
    uint32_t mStartLink = 0xFFFFFFFFu;
    bool mDone = false;
    bool mSkipFaceEdges = true;
    int64_t mAdvances = 0;
};

} // namespace cx4
