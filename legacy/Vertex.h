// The vertex record of the older mesh cx::Corvex: one homogeneous control point, one face that
// holds it (where walks round it start) and its valence.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstdint>

namespace cx {

struct Vertex {
    struct Point {
        double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
        bool operator==(const Point&) const = default;
    };

    Vertex() = default;
    explicit Vertex(const Point& point)
        : mPoint(point)
    {
    }

    // Face none and valence 0; the point stays (a reused slot keeps its old coordinates).
    void reset()
    {
        mFace = NO_FACE;
        mValence = 0;
        mReserved = 255;
    }

    // The valence moves by one edge at a time and never wraps: an edge beyond 255 at one
    // vertex, or one taken from a vertex without any, is a cxex naming the vertex.
    void addEdge(uint32_t self);
    void removeEdge(uint32_t self);

    Point mPoint;
    uint32_t mFace = NO_FACE;
    uint8_t mValence = 0;
    uint8_t mReserved = 255;
};

} // namespace cx
