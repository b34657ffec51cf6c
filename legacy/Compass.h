// The neighbourhood of one regular vertex of the older mesh as four edge slots in compass
// order: e[i] leaves the vertex in direction i, and face f[i] lies between e[i] and e[i + 1]
// (in f[i]'s own order e[i] enters the vertex and e[i + 1] leaves it). A face in which the
// vertex is a T-junction fills two face slots with the none edge between them. The compass
// steps to a neighbour and rebuilds itself there, summing the intervals it crossed.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstdint>

namespace cx {

class Corvex;

class Compass {
public:
    Compass() = default;
    // Not valid at a star or a virtual vertex, or one without a regular ring.
    Compass(uint32_t vertex, const Corvex& mesh);

    void setFromFaces(const uint32_t (&faces)[4]);
    // f[0..3] from the edges; the output is untouched when the compass is not valid.
    void faces(uint32_t (&faces)[4]) const;
    // Moves along e[direction] and rebuilds the slots there, the crossed edge behind (in the
    // opposite slot). A star or virtual neighbour, or a neighbourhood the records do not close
    // (a missing face or position), leaves the compass not valid.
    void step(uint32_t direction);
    // Turns the slots so that edge sits in slot; false (nothing moved) when it is in none.
    bool rotateTo(uint32_t edge, uint32_t slot);
    // The slot of edge; 4 when it is in none.
    uint32_t indexOf(uint32_t edge) const;
    bool isValid() const { return mValid && isRealVertex(mVertex); }
    bool hasEdge(uint32_t slot) const { return mEdges[slot & 3u] != NO_EDGE; }
    uint32_t vertex() const { return mVertex; }
    uint32_t edge(uint32_t slot) const { return mEdges[slot & 3u]; }

    double s = 0.0; // intervals stepped in direction 1 minus those in direction 3
    double t = 0.0; // intervals stepped in direction 0 minus those in direction 2

private:
    uint32_t mVertex = NO_VERTEX;
    uint32_t mEdges[4] = {NO_EDGE, NO_EDGE, NO_EDGE, NO_EDGE};
    bool mValid = true;
    const Corvex* mMesh = nullptr;
};

} // namespace cx
