// Fills the patch grid of an explicit Elem with the grip's blending function: the face's
// corner lines and the function's knot lines become grid knots, and every polynomial piece
// that meets the face is covered by Bezier patches evaluated from the function. The element
// rebuild uses it for the Elems that get patch grids of their own.
#pragma once

#include "bfun/ElementRecords.h"

namespace cx4 {

class CorvexSurface;
class IndexFrame;
class KnotVector;

// frame places the grip's parameter plane in the face's index space; scale weighs the
// function. The Elem must own a grid already; an Elem without one is left alone.
void fillElemGrid(CorvexSurface& surface, ElementIndex elem, const IndexFrame& frame,
                  const KnotVector& knots, double scale);

// The same for a frame anchored at a corner whose two sides both run along the function's
// axes from that corner (a star's spokes): on a face of uneven sides whose box gives them other
// lengths than theirs, the knot lines are read along them, not in box units.
void fillElemGridAlongCornerSides(CorvexSurface& surface, ElementIndex elem, const IndexFrame& frame,
                                  const KnotVector& knots, double scale);

// A plain Elem of the grip placed at a corner of a face of uneven sides whose box gives that
// corner's sides other lengths than theirs becomes an explicit Elem filled as above, its knot
// lines read along those sides. False, with the Elem left as it is, anywhere else.
bool fillPlainElemAtUnevenCorner(CorvexSurface& surface, ElementIndex elem);

// A plain Elem becomes an explicit Elem whose knot lines along one axis of the face (S where
// alongS) are stretched by factor away from (anchorS, anchorT), in the face's index space: the
// end of an edge that its face reads at another length than the grip's knots do. False, with
// the Elem left as it is, for a factor of 1.
bool fillPlainElemStretched(CorvexSurface& surface, ElementIndex elem, double anchorS, double anchorT, bool alongS,
                            double factor);

} // namespace cx4
