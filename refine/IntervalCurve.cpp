/*
 * Evaluates a piecewise cubic at a parameter by walking the running sum of span lengths to the
 * span that holds it, turning that span into four Bezier points and weighting those. Both point
 * forms go through the homogeneous evaluation and divide by w only at the end, so weights are
 * blended like coordinates. Nothing is cached between calls: changed spans or points count at the
 * next one, and each lookup walks from span 0.
 */
#include "refine/IntervalCurve.h"

#include <cmath>

namespace cx4 {

namespace {

constexpr double kTolerance = 1e-10;

Point<3, double, 1> blend(double wa, const Point<3, double, 1>& a, double wb, const Point<3, double, 1>& b,
                       double sum)
{
    // Segments from locateSegment never get here, since every sum below includes d[2], which is
    // longer than the tolerance there; only direct callers can pass all-zero intervals.
    if (sum == 0.0)
        return {0.0, 0.0, 0.0, 0.0};
    return {(wa * a.x + wb * b.x) / sum, (wa * a.y + wb * b.y) / sum, (wa * a.z + wb * b.z) / sum,
            (wa * a.w + wb * b.w) / sum};
}

} // namespace

// The inner points come first because each end point blends its neighbouring inner point with a
// helper from the other side. With all intervals 1, b[1] = (2 P(a-1) + P(a)) / 3 and b[0] =
// (P(a-2) + 4 P(a-1) + P(a)) / 6. With d[0] = d[1] = 0, b[0] and b[1] both fall on P(a-1).
void intervalSegmentToBezier(const double d[5], const Point<3, double, 1> p[4], Point<3, double, 1> b[4])
{
    // d[0..4] = d(a-2) .. d(a+2); p[0..3] = P(a-2) .. P(a+1).
    b[1] = blend(d[1], p[2], d[2] + d[3], p[1], d[1] + d[2] + d[3]);
    const Point<3, double, 1> left = blend(d[2], p[0], d[0] + d[1], p[1], d[0] + d[1] + d[2]);
    b[0] = blend(d[2], left, d[1], b[1], d[1] + d[2]);
    b[2] = blend(d[3], p[1], d[1] + d[2], p[2], d[1] + d[2] + d[3]);
    const Point<3, double, 1> right = blend(d[2], p[3], d[3] + d[4], p[2], d[2] + d[3] + d[4]);
    b[3] = blend(d[2], right, d[3], b[2], d[2] + d[3]);
}

double IntervalCurve::interval(int64_t i) const
{
    if (i < 0 || i >= static_cast<int64_t>(spans.size()))
        return 0.0;
    const Span& span = spans[static_cast<std::size_t>(i)];
    return std::fabs(span.end - span.start);
}

Point<3, double, 1> IntervalCurve::point(int64_t i) const
{
    if (i < 0 || i >= static_cast<int64_t>(points.size()))
        return {0.0, 0.0, 0.0, 0.0};
    return points[static_cast<std::size_t>(i)];
}

bool IntervalCurve::locateSegment(double x, Point<3, double, 1> bezier[4], double& local) const
{
    // Snapping first lets a slightly negative rounding error count as the start; the negated
    // comparison below also turns NaN away.
    if (std::fabs(x) <= kTolerance)
        x = 0.0;
    else if (!(x > 0.0))
        return false;
    const int64_t count = static_cast<int64_t>(spans.size());
    int64_t a = -1;
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        sum += interval(i);
        if (x < sum || std::fabs(x - sum) <= kTolerance) {
            a = i;
            break;
        }
    }
    if (a < 0)
        return false;
    // The interval becomes a divisor below, so a span this short cannot be used itself.
    if (interval(a) <= kTolerance) {
        int64_t k = a - 1;
        while (k >= 0 && !(interval(k) > kTolerance))
            --k;
        if (k < 0) {
            k = a + 1;
            while (k < count && !(interval(k) > kTolerance))
                ++k;
            // Nothing to divide by: the curve has no length.
            if (k >= count)
                return false;
            // Moves the end to that of span k, so that its start is the sum reached at the short
            // span.
            sum += interval(k);
        }
        a = k;
    }
    const double d[5] = {interval(a - 2), interval(a - 1), interval(a), interval(a + 1), interval(a + 2)};
    const Point<3, double, 1> p[4] = {point(a - 2), point(a - 1), point(a), point(a + 1)};
    intervalSegmentToBezier(d, p, bezier);
    // sum is the end of span a. With intervals 1, 2, 1 and x = 2 the walk stops at span 1 with sum
    // 3, giving (2 - 1) / 2 = 0.5. The tolerance can put the result slightly outside 0 to 1.
    local = (x - (sum - d[2])) / d[2];
    return true;
}

bool IntervalCurve::evaluate(double x, Point<3, double, 1>& out) const
{
    Point<3, double, 1> b[4];
    double r = 0.0;
    if (!locateSegment(x, b, r))
        return false;
    const double s = 1.0 - r;
    const double w0 = s * s * s;
    const double w1 = 3.0 * s * s * r;
    const double w2 = 3.0 * s * r * r;
    const double w3 = r * r * r;
    out = {w0 * b[0].x + w1 * b[1].x + w2 * b[2].x + w3 * b[3].x,
           w0 * b[0].y + w1 * b[1].y + w2 * b[2].y + w3 * b[3].y,
           w0 * b[0].z + w1 * b[1].z + w2 * b[2].z + w3 * b[3].z,
           w0 * b[0].w + w1 * b[1].w + w2 * b[2].w + w3 * b[3].w};
    return true;
}

bool IntervalCurve::evaluateAffine(double x, double& px, double& py, double& pz) const
{
    Point<3, double, 1> h;
    if (!evaluate(x, h))
        return false;
    px = h.x / h.w;
    py = h.y / h.w;
    pz = h.z / h.w;
    return true;
}

bool IntervalCurve::evaluatePoint(double x, Point<3, double, 1>& out) const
{
    // Set before evaluating, so that w is 1.0 on failure too.
    out.w = 1.0;
    Point<3, double, 1> h;
    if (!evaluate(x, h))
        return false;
    out = {h.x / h.w, h.y / h.w, h.z / h.w, 1.0};
    return true;
}

} // namespace cx4
