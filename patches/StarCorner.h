// Star corner pieces: the explicit Bezier form of a grip's blending function over a face at a
// star vertex, laid out in the vertex's corner frame, and the tangent-plane join of two such
// pieces across the spoke edge they share.
#pragma once

#include "bfun/ElemRef.h"
#include "cx4/Point"
#include "geometry/ParamBox.h"

#include <cstdint>

namespace cx4 {

class Geometry;
class PatchHandle;

// The corner frame of a star vertex on a face: quarter turns that make both local parameters
// grow into the face, and the far corner in local coordinates.
struct StarCornerFrame {
    int32_t code = 0;
    double extS = 0.0;
    double extT = 0.0;
};

// The corner is taken at sMin when its s lies within tol of box.sMin (likewise t at tMin);
// otherwise at sMax (tMax).
StarCornerFrame starCornerFrame(const ParamBox& box, double s, double t, double tol);

// New boundary values b, first-line values a (face across the edge's start) and c (face
// along it) of two star pieces meeting along a spoke edge of a vertex of valence n. Reads n,
// the widths, b[7] and a[3..7], c[3..7]; writes everything else. Widths must be non-zero.
void starCornerCoefficients(uint32_t n, double x2, double x3, double x4, double (&a)[8], double (&b)[8],
                            double (&c)[8]);

// Fills the 4 x 4 scalar patch with the Elem's blending function over the box (zero when its
// support misses the box).
void fillStarCornerPatch(Geometry& surface, ElementIndex elem, const ParamBox& box, const PatchHandle& patch);

// The first Elem of the grip in the face's chain; kNoElem when there is none.
ElemRef findStarPieceElem(Geometry& surface, uint32_t grip, uint32_t face);

// Gives the grip's Elem on the face a 3 x 3 piece in the corner frame of the vertex at the
// corner position; an invalid reference when the grip has no Elem on the face.
ElemRef buildStarCornerPiece(Geometry& surface, uint32_t grip, uint32_t face, const ParamBox& box,
                             const Point<2, double, 1>& corner);

// Joins the grip's star pieces on two faces around the vertex across their shared spoke edge.
// Skipped when the grip lacks an Elem on either face or a cell width is not above tolerance.
void buildStarCoefficients(Geometry& surface, uint32_t grip, uint32_t vertex, uint32_t faceA, uint32_t faceB);

} // namespace cx4
