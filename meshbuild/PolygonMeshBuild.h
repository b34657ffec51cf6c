// The control mesh of a polygon mesh: a vertex and a grip per point, an edge per distinct
// side, a face per polygon, knot intervals 1, then the topology repair. The OBJ import
// reaches it through CorvexSurface::buildFromSimpleMesh, which calls the service installed here.
#pragma once

#include <cx4/Point>

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// One corner of a polygon: its point and the number of the side that runs to the next corner.
struct PolygonCorner {
    int32_t point = -1;
    int32_t edge = -1;
};

// Numbers the sides of the faces (0-based point indices in boundary order): a side gets the
// number of the first side before it that joins the same two points, whatever its direction,
// else the next unused number. Returns the count of numbers given.
int32_t numberPolygonEdges(const std::vector<std::vector<int>>& faces,
                           std::vector<std::vector<PolygonCorner>>& corners);

// Replaces the surface's content: vertex and grip i for point i, edge e for side number e,
// face f for polygon f with its links in corner order, then the edge, vertex and face repairs.
// The elements are written in place rather than as edit records (nothing is left to undo);
// only the repairs go through a transaction, destroyed at the end. Throws cxex, the surface
// untouched, for a face of fewer than three corners, a point or side number out of range, or a
// mesh larger than the index type holds.
void buildFromPolygons(CorvexSurface& surface, const std::vector<Point<3, double, 1>>& points,
                       const std::vector<std::vector<PolygonCorner>>& corners, int32_t edgeCount);

// numberPolygonEdges, then buildFromPolygons.
void buildFromSimpleMesh(CorvexSurface& surface, const std::vector<Point<3, double, 1>>& points,
                         const std::vector<std::vector<int>>& faces);

} // namespace cx4
