// The Bezier form of a grip's blending function over a strip of one face along one of its
// edges, summed from the grip's Elems on that face (plain pieces and explicit patch grids).
// The patches of blending functions around star vertices continue a neighbour's function
// across the shared edge with it.
#pragma once

#include "bfun/ElementRecords.h"
#include "cx4/mini_vector"

#include <cstdint>
#include <utility>

namespace cx4 {

class CorvexSurface;
class ElementStore;
class Geometry;
class ParamBox;

// u order first, v order second; (0, 0) while no order is set.
using BezierOrders = std::pair<int16_t, int16_t>;

// A plain Elem's local knot lines in its face's coordinates: S lines, then T lines. Empty
// when the Elem has no usable shape or origin.
void collectElemKnotLines(const ElementStore& store, ElementIndex e, mini_vector<double, 5>& sLines,
                          mini_vector<double, 5>& tLines);

// The strip along the link's edge from offset a to offset b (measured from the link's vertex),
// reaching into the face of the first Elem up to the nearest knot line or patch border of the
// Elems. A link of the neighbouring face is read through its opposite link. Writes 4 x 4
// coefficients (u along the edge from a to b, v from the edge into the face, u fastest), the
// orders and the strip's width (1.0 when nothing closes the strip). False for an empty list or
// when a piece does not fit 16 values.
bool computeElemBezier(CorvexSurface& surface, const ElementIndex* elemsBegin,
                       const ElementIndex* elemsEnd, int32_t link, double a, double b,
                       double& width, double* coefficients, int32_t capacity,
                       BezierOrders& orders);

// The same for a segment given in the face's index frame. mode 0: the edge is the strip's east
// side (s = across), 1 south (t = across), 2 west, 3 north; the segment runs from first to
// second along the edge.
bool computeStripBezier(Geometry& surface, const ElementIndex* elemsBegin,
                        const ElementIndex* elemsEnd, int32_t mode, double across, double first,
                        double second, double& width, double* coefficients, int32_t capacity,
                        BezierOrders& orders);

// Sums the pieces of the Elems over the box (axes S and T) into coefficients (S fastest),
// raising the orders to the highest met. False when the sum does not fit `capacity` values or
// a plain piece meets orders below the cubic; what was added so far stays.
bool accumulateElemBezier(Geometry& surface, const ElementIndex* elemsBegin,
                          const ElementIndex* elemsEnd, const ParamBox& box,
                          double* coefficients, int32_t capacity, BezierOrders& orders);

} // namespace cx4
