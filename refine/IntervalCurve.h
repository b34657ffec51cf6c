// A piecewise cubic curve in homogeneous space given by knot intervals, the way blending
// functions carry knots, with one control point per span: locating a parameter's span,
// turning the span into Bezier points by knot-interval blending, evaluating. Refinement code
// and tests use it to check curves along mesh lines.
#pragma once

#include "cx4/Point"

#include <cstdint>
#include <vector>

namespace cx4 {


// The four Bezier points of span a of a cubic B-spline from the intervals d(a-2) .. d(a+2)
// and the points P(a-2) .. P(a+1). A blend whose weights sum to 0 gives the zero point.
void intervalSegmentToBezier(const double intervals[5], const Point<3, double, 1> points[4],
                             Point<3, double, 1> bezier[4]);

// The parameter runs from 0 at the start of span 0 and grows by each span's interval
// |end - start|. Comparisons are to 1e-10. Intervals and points outside the lists count as
// zero, so the first two and the last two spans are valid but end on zero points.
class IntervalCurve {
public:
    struct Span {
        double value = 0.0; // carried for the caller, not read here
        double start = 0.0;
        double end = 0.0;
    };

    std::vector<Span> spans;
    std::vector<Point<3, double, 1>> points;

    // False for a parameter below 0 or beyond the end (by more than 1e-10), NaN, or a curve
    // without a span longer than 1e-10. A parameter on a span end belongs to the span before.
    // A zero-length span is replaced by the nearest longer one before it, else after it.
    bool locateSegment(double x, Point<3, double, 1> bezier[4], double& local) const;
    // Homogeneous (x, y, z, w).
    bool evaluate(double x, Point<3, double, 1>& out) const;
    // Divided by the weight, which is not guarded.
    bool evaluateAffine(double x, double& px, double& py, double& pz) const;
    // out.w is 1.0 afterwards; on failure out keeps x, y and z.
    bool evaluatePoint(double x, Point<3, double, 1>& out) const;

    double interval(int64_t i) const;
    Point<3, double, 1> point(int64_t i) const;
};

} // namespace cx4
