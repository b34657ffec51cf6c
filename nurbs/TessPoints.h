// Evaluates a patch's tessellation mesh (nurbs/PatchTessMesh.h): a 3-D point and a unit normal
// per sample for the display, homogeneous points for picking, texture coordinates for the zebra
// stripes. Each appends one entry per mesh point, in mesh order, so the mesh's indices address
// them. Bicubic patches are stepped along the boundary segments and the interior rows; other
// orders are evaluated point by point.
#pragma once

#include "cx4/Point"
#include "nurbs/TessParam.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class PatchHandle;
struct TessMeshData;

// A patch's control points, (i, j) at j * orderS + i, S fastest; borrowed.
struct BezierPatchView {
    int32_t orderS = 0;
    int32_t orderT = 0;
    const Point<3, double, 1>* points = nullptr;
};

void evalPatchTessPoints(const TessMeshData& mesh, const BezierPatchView& patch,
                         std::vector<Point<3, double, 0>>& points, std::vector<Point<3, double, 0>>& normals);
// A patch of the cache with four values per control point; others append nothing.
void evalPatchTessPoints(const TessMeshData& mesh, const PatchHandle& patch,
                         std::vector<Point<3, double, 0>>& points, std::vector<Point<3, double, 0>>& normals);

void evalPatchPickPoints(const TessMeshData& mesh, const BezierPatchView& patch,
                         std::vector<Point<3, double, 1>>& points);
void evalPatchPickPoints(const TessMeshData& mesh, const PatchHandle& patch,
                         std::vector<Point<3, double, 1>>& points);

// ((1 - u) a.u + u b.u, (1 - v) a.v + v b.v) per mesh point.
void mapTessParams(const TessMeshData& mesh, TessParam a, TessParam b, std::vector<TessParam>& texCoords);

} // namespace cx4
