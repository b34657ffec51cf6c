// The surface's image of a control-mesh edge: walked patch boundary by patch boundary with a
// patch walker, each piece the Bezier boundary curve of the patch beside the step, joined into
// one NURBS curve parametrised by parameter-space length along the edge.
#pragma once

#include "cx4/Nurbs4"
#include "cx4/Point"

#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;
class PatchHandle;
class PatchWalker;

// Appends the control points of the patch's curve at x: direction 2 the curve along S at T = x
// (S order points), direction 1 the curve along T at S = x (T order points). x is local, 0 to 1.
void extractBezierRow(const PatchHandle& patch, int32_t direction, double x,
                      std::vector<Point<3, double, 1>>& points);

// Appends the Bezier points of the surface curve along the walker's last step, from its start
// to its end; nothing when it did not move or has no patch beside the step.
void extractEdgeCurve(PatchWalker& walker, std::vector<Point<3, double, 1>>& points);

// Walks the edge from its first vertex to its second; the number of pieces. Later pieces leave
// out their first point (the previous piece's last); counts holds every piece's full count.
int32_t walkEdgeCurve(Geometry& surface, int32_t edge, std::vector<Point<3, double, 1>>& points,
                      std::vector<uint32_t>& counts, std::vector<double>* lengths);

// The edge's curve, pieces raised to the highest order met; the empty curve when the walk
// found no piece.
NurbsCurve<Point<3, double, 1>> getEdgeNurbsCurve(Geometry& surface, int32_t edge);

} // namespace cx4
