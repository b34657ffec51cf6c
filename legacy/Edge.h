// The edge record of the older mesh cx::Corvex: two end vertices, the faces on its two sides
// and the index of its knot interval. Edge records are not oriented along their faces.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstdint>

namespace cx {

struct Edge {
    uint32_t vertex(uint32_t end) const { return mVertex[end & 1u]; }
    bool hasVertex(uint32_t v) const { return mVertex[0] == v || mVertex[1] == v; }
    // The end that is not v (end 0 when v is on neither end).
    uint32_t otherVertex(uint32_t v) const { return mVertex[0] == v ? mVertex[1] : mVertex[0]; }
    bool hasFace(uint32_t f) const { return mFace[0] == f || mFace[1] == f; }

    // The face on the other side of face; when face is on neither side the debug channel
    // says so and face 0 is answered.
    uint32_t otherFace(uint32_t edge, uint32_t face) const;

    bool operator==(const Edge&) const = default;

    uint32_t mVertex[2] = {NO_VERTEX, NO_VERTEX};
    uint32_t mFace[2] = {NO_FACE, NO_FACE};
    uint32_t mInterval = 0;
};

} // namespace cx
