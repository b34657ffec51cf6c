// Splits a simple polygon of 3-D homogeneous corners into triangles: projects it onto the
// coordinate plane that best faces it, makes it counter-clockwise there, and clips ears. The
// display triangulates control-mesh faces with it; picking tests faces through its triangles.
#pragma once

#include "cx4/Point"

#include <cstdint>
#include <utility>
#include <vector>

namespace cx4 {

class PolygonTriangulator {
public:
    // (a, b, 1.0) per input corner, in input order.
    struct Projected {
        double a = 0.0;
        double b = 0.0;
        double one = 1.0;
    };

    PolygonTriangulator() = default;

    void project(const std::vector<Point<3, double, 1>>& points);
    // Always n - 2 triangles for n >= 3 corners (they may overlap on a self-intersecting
    // outline); none for fewer corners.
    void triangulate();
    // Corners minus two; 0 below three corners.
    int32_t getTriangleCount() const;
    bool isEar(int32_t vertex) const;

    const std::vector<Projected>& projected() const { return mProjected; }

    // Three corner indices (input order) per triangle, read directly by callers.
    std::vector<uint32_t> mTriangles;

private:
    std::vector<Projected> mProjected;
    // (prev, next) of each corner not yet clipped.
    std::vector<std::pair<int32_t, int32_t>> mLinks;
};

} // namespace cx4
