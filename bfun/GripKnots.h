// Each grip's local knot vector read off the control mesh: rays cast from the grip's vertex in
// its four directions, the first and second knot distances each meets, and the edges and faces
// the result was read from. Installed as the knot-inference services of bfun/BFunServices.h,
// which the blending-function caches call; the grip support query sits beside it.
#pragma once

#include "surface/TopoI.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace cx4 {

struct BFun;
class CorvexSurface;
class Geometry;
class GripSupport;
class KnotVector;

// The one knot vector that is never filled: "no B-spline blending function" (a vertex without
// a regular orientation, the primary grip of a star vertex, a spoke grip that fails its test).
// It is never cached.
const KnotVector& emptyKnotVector();

// Eight intervals (mSCount 4) around a regular vertex, -1 where undetermined, and the element
// each was read from, in the order NORTH first, NORTH second, EAST first, EAST second, SOUTH
// first, SOUTH second, WEST first, WEST second ({-1, -1} for none). A vertex without a regular
// orientation or whose compass is not four slots keeps every interval -1.
void computeVertKnots(const CorvexSurface& surface, int32_t vert, KnotVector& out, TopoI deps[8]);

// The grip's knot vector. With record set it is stored in the blending-function cache with its
// dependencies, and at a regular vertex so are the vectors of the vertex's other grips.
void computeGripKnots(Geometry& surface, uint32_t grip, KnotVector& out, bool record);

// The first intervals of the two spokes a ray along the spoke edge meets straight on past the
// star vertex, two compass slots round either way (one spoke twice at valence 3); {-1, -1}
// for a regular vertex or an edge not at the star.
std::pair<double, double> spokesAcrossStar(const CorvexSurface& surface, int32_t star, int32_t spoke);
// Whether those two spokes start with different intervals (a knot line cut one).
bool spokesAcrossStarDiffer(const CorvexSurface& surface, int32_t star, int32_t spoke);

// The interval past a star vertex along its spoke edge, where a non-uniform face beside the
// spoke scales it: the shorter of the spokes a ray straight on meets, two compass slots round
// the star either way (the spoke's own interval is that face's long side, not the spacing past
// the star). -1 for a regular vertex, an edge not at the star, or a spoke without such a face.
double intervalPastStar(const CorvexSurface& surface, int32_t star, int32_t spoke);

// The knot vector as the grip's pieces read it: a second interval the mesh does not give (-1,
// past a star vertex) repeats the first, no longer than the shorter spoke straight across the
// star, or past a spoke that a non-uniform face scales takes that shorter spoke.
void completeIntervalsPastStars(Geometry& surface, uint32_t grip, KnotVector& knots);

// The knot vector as getGripKnots gives it and the combination {grip: 1} (no term for grip -1).
void getGripBFun(Geometry& surface, uint32_t grip, BFun& out);

// Derives the grips queued as invalid functions that still lack a shape, then empties the queue.
void refreshPendingGrips(Geometry& surface);
// The same, leaving underived the grips deferred answers true for: they move to the
// extension's deferred functions, which the caller queues again when it needs them listed as
// dependents.
void refreshPendingGrips(Geometry& surface, const std::function<bool(uint32_t)>& deferred);

// The faces and cells the grip's function covers; cleared for a grip whose vertex is not a
// regular oriented one.
void computeGripSupport(Geometry& surface, uint32_t grip, GripSupport& support);

} // namespace cx4
