// Axis-aligned boxes in a surface's parameter space (axes S, T, U), grown, merged, intersected
// and tested with a tolerance. Faces, patches, blending-function supports and knot cells are
// described by them throughout the kernel; ParamRect is the plain S/T rectangle.
#pragma once

#include "cx4/Point"

#include <cfloat>
#include <cstdint>

namespace cx4 {

struct ParamRect {
    double sMin = 0.0;
    double sMax = 0.0;
    double tMin = 0.0;
    double tMax = 0.0;

    bool operator==(const ParamRect&) const = default;
};

// mAxes is a ParameterSet: bit 0 S, bit 1 T, bit 2 U. An unused axis, like any empty range,
// holds [+DBL_MAX, -DBL_MAX], so growing it by a value makes it that value.
// Inclusive tests widen a range by the tolerance, strict tests narrow it.
class ParamBox {
public:
    static constexpr double kEmptyMin = DBL_MAX;
    static constexpr double kEmptyMax = -DBL_MAX;

    double sMin = kEmptyMin;
    double sMax = kEmptyMax;
    double tMin = kEmptyMin;
    double tMax = kEmptyMax;
    double uMin = kEmptyMin;
    double uMax = kEmptyMax;
    int32_t mAxes = 0;

    ParamBox() = default;
    // The pairs fill the axes present in `axes`, in the order S, T, U.
    explicit ParamBox(int32_t axes, double min0 = kEmptyMin, double max0 = kEmptyMax,
                      double min1 = kEmptyMin, double max1 = kEmptyMax, double min2 = kEmptyMin,
                      double max2 = kEmptyMax);

    // S and T from the rectangle, axes ST; U keeps its range.
    void assignRect(const ParamRect& rect);
    // The rectangle of the box's plane: (S, U) for SU, (T, U) for TU, else (S, T).
    ParamRect toRect() const;

    // Grows all three ranges, whatever the axes; a NaN changes nothing.
    void expand(double s, double t, double u);
    // Grows all three ranges by a homogeneous point: w other than exactly 0 or 1 divides x,
    // y and z first; a NaN changes nothing.
    void expandByPoint(const Point<3, double, 1>& p);
    // Grows the two ranges of the box's plane (as toRect names them).
    void expandInPlane(double a, double b);
    // Union on this box's axes only.
    void merge(const ParamBox& other);
    // On all three axes, with this box's axes; may give min > max.
    ParamBox intersect(const ParamBox& other) const;
    // Cuts the rectangle on the side of the origin where (s, t) lies beyond tol down to it;
    // a point at the origin collapses a rectangle that lies around it to zeros.
    static void clipTowards(ParamRect& rect, double s, double t, double tol);

    // Side codes are Direction values: NORTH tMax, EAST sMax, SOUTH tMin, WEST sMin, UP uMax,
    // DOWN uMin; any other code gives 0.0.
    double getSide(int32_t side) const;
    // Largest max / smallest min over the axes of a set; 0, 7 and unknown sets use all three.
    double getMax(int32_t axes) const;
    double getMin(int32_t axes) const;
    // (S, T, U) centre with weight 1.
    Point<3, double, 1> getCenter() const;
    int32_t getDimension() const;
    // The used axes moved to the front (TU becomes ST, U alone becomes S, ...).
    ParamBox compact() const;
    double getDiagonal() const;
    double getMaxExtent() const;

    // axis is 1 (S), 2 (T) or 4 (U); any other code gives false.
    bool inRange(double value, int32_t axis, double tol, bool inclusive) const;
    // The point's coordinates are taken in the order of the box's used axes.
    bool containsPoint(double s, double t, double u, double tol, bool inclusive) const;
    bool containsPointST(double s, double t, double tol, bool inclusive) const;
    // Inclusive; w other than exactly 0 or 1 divides s and t.
    bool containsAffine(const Point<2, double, 1>& p, double tol) const;
    // Near bounds on every axis of this box.
    bool equals(const ParamBox& other, double tol) const;
    // On the axes used by both; true when there is no common axis.
    bool overlaps(const ParamBox& other, bool inclusive, double tol) const;
    // The common boundary piece of two boxes that meet along exactly one axis, else an empty
    // box with this box's axes.
    ParamBox sharedBoundary(const ParamBox& other, double tol) const;
    bool touches(const ParamBox& other, double tol) const;
};

} // namespace cx4
