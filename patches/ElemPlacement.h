// Placing a grip's blending function on faces as Elems where the regular support walk does not
// reach (around star vertices), moving a single Elem onto a face, and adding a function's
// Bezier coefficients over a box into an explicit patch. The element construction, the Elem
// grid fill and the star-region patches use them.
#pragma once

#include "bfun/ElementRecords.h"
#include "foundation/SortedVector.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class Geometry;
class KnotVector;
class ParamBox;

// Adds weight x the Bezier coefficients of the B-spline with the local knot lines sKnots and
// tKnots (five each for a cubic), restricted to the box, into the scalar patch's values,
// raised to the patch's orders. False, with nothing added, when the patch is missing, is not
// scalar or has an order below the function's, or when knots, box or weight would give no
// finite coefficients.
bool addBFunToPatch(Geometry& surface, const double* sKnots, int32_t sCount, const double* tKnots,
                    int32_t tCount, const ParamBox& box, double weight, int32_t patch);

// Places an Elem of the grip with the given shape and scale on the face at origin; elem -1
// creates a new Elem (its handle is written back), another handle is moved. False, with
// nothing changed, when the shape's support placed there does not reach into the face by more
// than the tolerance.
bool createElemAtFacePos(CorvexSurface& surface, int32_t face, uint32_t grip,
                         const ElemOrigin& origin, const KnotVector& knots, double scale,
                         ElementIndex& elem);

// One Elem of the grip on each face, placed at the face's star-vertex corner; a face without
// such a corner gets none.
void createStarCornerElems(CorvexSurface& surface, uint32_t grip, const sorted_vector<uint32_t>& faces);

// Elems of the grip on the faces of the set that lie round the corners opposite the grip's
// vertex, one for each face at the vertex that leads there.
void createOppositeCornerElems(CorvexSurface& surface, uint32_t grip,
                               const sorted_vector<uint32_t>& faces);

} // namespace cx4
