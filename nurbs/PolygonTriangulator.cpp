/*
 * Turns a 3-D polygon outline into triangles of corner indices by clipping ears in a plane.
 * project flattens the corners along the largest component of an estimated normal and mirrors them
 * if needed so that they run counter-clockwise, which the sign tests in isEar rely on. triangulate
 * then reads only those flat corners and keeps the unclipped ones in a ring of previous and next
 * indices, which isEar walks. So project must run before triangulate, and again when the corners
 * change.
 */
#include "nurbs/PolygonTriangulator.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;
using Projected = PolygonTriangulator::Projected;

// Weights of 0 (directions) and 1 are taken as they are.
HPoint affineForm(const HPoint& p)
{
    if (p.w == 0 || p.w == 1)
        return p;
    return {p.x / p.w, p.y / p.w, p.z / p.w, 1.0};
}

double coordinate(const HPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

double cross2(double pa, double pb, double qa, double qb) { return pa * qb - pb * qa; }

// cross(p - o, q - o) in the projected plane.
double crossAt(const Projected& o, const Projected& p, const Projected& q)
{
    // Positive when q lies to the left of the ray from o to p, 0 when the three are in line.
    return cross2(p.a - o.a, p.b - o.b, q.a - o.a, q.b - o.b);
}

// Compares positions exactly, not indices, so an outline that visits one point twice still counts
// as sharing that corner.
bool samePoint(const Projected& p, const Projected& q) { return p.a == q.a && p.b == q.b && p.one == q.one; }

} // namespace

void PolygonTriangulator::project(const std::vector<HPoint>& points)
{
    const std::size_t n = points.size();
    std::vector<HPoint> affine(n);
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    std::size_t loAt[3] = {0, 0, 0};
    std::size_t hiAt[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        affine[i] = affineForm(points[i]);
        for (int k = 0; k < 3; ++k) {
            const double c = coordinate(affine[i], k);
            if (c < lo[k]) {
                lo[k] = c;
                loAt[k] = i;
            }
            if (c > hi[k]) {
                hi[k] = c;
                hiAt[k] = i;
            }
        }
    }
    const double extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    int longest = 0;
    int shortest = 0;
    // Equal extents on the first two axes leave both indices at 0, and the third axis then
    // replaces at most one of them.
    if (extent[0] > extent[1]) {
        longest = 0;
        shortest = 1;
    } else if (extent[1] > extent[0]) {
        longest = 1;
        shortest = 0;
    }
    if (extent[2] < extent[shortest])
        shortest = 2;
    else if (extent[2] > extent[longest])
        longest = 2;

    // Fallback for corners that coincide or lie on one line, where no cross product gives a
    // direction: look along the thinnest axis.
    HPoint normal{shortest == 0 ? 1.0 : 0.0, shortest == 1 ? 1.0 : 0.0, shortest == 2 ? 1.0 : 0.0, 0.0};
    if (n > 0 && extent[longest] > 0) {
        const std::size_t iMin = loAt[longest];
        const std::size_t iMax = hiAt[longest];
        const HPoint spine = affine[iMin] - affine[iMax];
        HPoint best{};
        double bestLength = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == iMin || i == iMax)
                continue;
            // The squared length grows with the area spanned by the spine and this corner, so the
            // corner farthest from the spine decides and nearly collinear ones cannot tilt the
            // normal.
            const HPoint c = cross(spine, affine[i] - affine[iMax]);
            const double length = c.x * c.x + c.y * c.y + c.z * c.z;
            if (length > bestLength) {
                bestLength = length;
                best = c;
            }
        }
        if (bestLength > 0)
            normal = best;
    }
    int drop = std::abs(normal.y) > std::abs(normal.x) ? 1 : 0;
    if (std::abs(normal.z) > std::abs(coordinate(normal, drop)))
        drop = 2;

    mProjected.clear();
    mProjected.reserve(n);
    for (const HPoint& p : affine)
        mProjected.push_back({coordinate(p, (drop + 1) % 3), coordinate(p, (drop + 2) % 3), 1.0});
    // Twice the signed area, positive for counter-clockwise: the unit square (0,0), (1,0), (1,1),
    // (0,1) sums to 2. Negating a mirrors a clockwise outline without changing the corner order.
    double area = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Projected& p = mProjected[i];
        const Projected& q = mProjected[(i + 1) % n];
        area += (p.b + q.b) * (p.a - q.a);
    }
    if (area < 0)
        for (Projected& p : mProjected)
            p.a = -p.a;
}

int32_t PolygonTriangulator::getTriangleCount() const
{
    const auto n = static_cast<int32_t>(mProjected.size());
    return n >= 3 ? n - 2 : 0;
}

void PolygonTriangulator::triangulate()
{
    const auto n = static_cast<int32_t>(mProjected.size());
    mTriangles.clear();
    mLinks.clear();
    if (n < 3)
        return;
    mLinks.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        mLinks[i] = {i == 0 ? n - 1 : i - 1, i == n - 1 ? 0 : i + 1};
    mTriangles.reserve(static_cast<std::size_t>(3 * n - 6));

    // Two cursors take turns, one going forward from corner 1 and one backward from corner 0, so
    // clipping alternates between two places. A sweep ends when they meet.
    int32_t forward = 1;
    int32_t backward = 0;
    bool forwardTurn = true;
    int32_t mark = 1;
    bool found = false;
    int32_t remaining = n;
    // Every sweep that finds no ear ends in a forced clip, so about n^2 turns suffice; the guard
    // only keeps a broken link list from spinning.
    const int64_t guardLimit = 4 * static_cast<int64_t>(n) * n + 16;
    for (int64_t guard = 0; remaining > 3; ++guard) {
        const int32_t x = forwardTurn ? forward : backward;
        const bool meet = mark == backward;
        const auto [prev, next] = mLinks[x];
        // A sweep that found no ear clips the meeting corner anyway, so the ring keeps shrinking
        // on degenerate outlines too.
        if ((!found && meet) || guard > guardLimit || isEar(x)) {
            mTriangles.insert(mTriangles.end(),
                              {static_cast<uint32_t>(prev), static_cast<uint32_t>(x), static_cast<uint32_t>(next)});
            mLinks[prev].second = next;
            mLinks[next].first = prev;
            --remaining;
            found = true;
        }
        if (forwardTurn)
            forward = next;
        else
            backward = prev;
        // Both cursors stand on x here and x may just have been clipped, so both must move off it
        // before the next sweep.
        if (meet) {
            forward = next;
            backward = prev;
            found = false;
        }
        mark = forward;
        forwardTurn = !forwardTurn;
    }
    // mark is still in the ring, so its two neighbours complete the last triangle. A convex quad
    // clips corner 1 as (0, 1, 2) and ends with (0, 2, 3).
    const auto [prev, next] = mLinks[mark];
    mTriangles.insert(mTriangles.end(),
                      {static_cast<uint32_t>(prev), static_cast<uint32_t>(mark), static_cast<uint32_t>(next)});
}

bool PolygonTriangulator::isEar(int32_t vertex) const
{
    if (vertex < 0 || static_cast<std::size_t>(vertex) >= mLinks.size())
        return false;
    const int32_t d = mLinks[vertex].first;
    const int32_t b = mLinks[vertex].second;
    const int32_t dd = mLinks[d].first;
    const int32_t c = mLinks[b].second;
    const Projected& X = mProjected[vertex];
    const Projected& D = mProjected[d];
    const Projected& B = mProjected[b];
    const Projected& DD = mProjected[dd];
    const Projected& C = mProjected[c];

    // The diagonal d-b must leave d and b inside the polygon's angle there.
    if (crossAt(D, X, DD) >= 0) {
        // At a convex corner b must lie left of d-x and right of d-dd; at a reflex one either is
        // enough. A diagonal running along an edge of a convex corner gives 0 and fails.
        if (!(crossAt(D, X, B) > 0 && crossAt(D, DD, B) < 0))
            return false;
    } else if (!(crossAt(D, X, B) > 0 || crossAt(D, DD, B) < 0)) {
        return false;
    }
    if (crossAt(B, C, X) >= 0) {
        if (!(crossAt(B, C, D) > 0 && crossAt(B, X, D) < 0))
            return false;
    } else if (!(crossAt(B, C, D) > 0 || crossAt(B, X, D) < 0)) {
        return false;
    }
    // Four corners are left, so there is no edge that does not already end at d or b.
    if (mLinks[c].second == d)
        return true;

    // No other edge may cross the diagonal; touching it through a shared corner is allowed
    // unless the edge's far end lies strictly inside the ear's angle.
    for (int32_t h = c, guard = 0; h != dd && guard < static_cast<int32_t>(mLinks.size()); ++guard) {
        const int32_t l = mLinks[h].second;
        const Projected& H = mProjected[h];
        const Projected& L = mProjected[l];
        h = l;
        // The ear is on the negative side of the diagonal: in the unit square with d (0,0) and b
        // (1,1), x (1,0) gives -1. An end with a value of 0 or more therefore stays out of the
        // ear.
        const double J = crossAt(D, B, H);
        const double N = crossAt(D, B, L);
        if ((J < 0 && N < 0) || (J > 0 && N > 0))
            continue;
        const double R = crossAt(H, L, D);
        const double V = crossAt(H, L, B);
        if ((R < 0 && V < 0) || (R > 0 && V > 0))
            continue;
        bool tolerated = false;
        if (samePoint(D, H))
            tolerated = N >= 0 || crossAt(D, X, L) <= 0;
        else if (samePoint(D, L))
            tolerated = J >= 0 || crossAt(D, X, H) <= 0;
        else if (samePoint(B, H))
            tolerated = N >= 0 || crossAt(B, X, L) >= 0;
        else if (samePoint(B, L))
            tolerated = J >= 0 || crossAt(B, X, H) >= 0;
        if (!tolerated)
            return false;
    }
    return true;
}

} // namespace cx4
