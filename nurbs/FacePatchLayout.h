// A face's patch layout: a grid of knot lines in the face's parameter space whose cells are
// covered by bicubic (or raised) Bezier patches, built once from the face's blending-function
// pieces and cached in the patch extension until an edit drops it.
#pragma once

#include "cx4/Point"
#include "patches/PatchHandle.h"

#include <cstdint>

namespace cx4 {

class FaceHandle;
class Geometry;

// The face's layout, built when missing. The invalid record (grid -1, no surface, stamp 0)
// when the blending functions could not be brought up to date.
PatchGridHandle getFacePatchLayout(Geometry& surface, int32_t face);

// The grid of a face: element -1 asks for the face's own layout (built when missing if `build`,
// else only what the patch cache keeps); any other element value for the grid of the face's
// Elem in the blending-function store (the invalid handle when the face has none).
PatchGridHandle findPatchGrid(const FaceHandle& face, int32_t element, bool build);

// The layout of every live face, in index order. False when the blending functions could not
// be brought up to date: then no face has a layout to read (getFacePatchLayout answers -1).
bool getFacePatchLayouts(Geometry& surface);

// The surface point at a control-mesh vertex; the zero point when no face touches it.
Point<3, double, 1> evalVertexPoint(Geometry& surface, int32_t vertex);

// A position (s, t) of a face of n sides, each len long along S, moved into the sector square of
// the corner it belongs to: a point past the middle of side m within half a side of it goes to
// corner m + 1's square; a point beyond both halves becomes (0, 0).
void toSectorPosition(double& s, double& t, double len, int32_t n, double tol);
// The move into the next corner's square alone, whatever the offset along the side: from side m
// at offset o, s = ((m + 1) mod n) len + t and t = len - o; (0, 0) when t lies beyond half a side.
void toNextSector(double& s, double& t, double len, int32_t n, double tol);

} // namespace cx4
