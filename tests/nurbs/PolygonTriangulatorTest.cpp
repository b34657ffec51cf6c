/*
 * Checks the polygon triangulator on outlines of homogeneous points, from plain convex shapes to
 * self-crossing and empty ones. The outline is first projected to flat (a, b) pairs and then cut
 * into index triples that refer back to the caller's corners. Most expectations are geometric: a
 * triangle count of n - 2, positive triangle areas, and an area sum equal to that of the outline.
 * Only the convex quad pins the exact triples. The projection is also tested alone, since
 * orientation and the choice of the dropped axis are decided there.
 */
#include "nurbs/PolygonTriangulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;
using Projected = cx4::PolygonTriangulator::Projected;

std::vector<HPoint> inPlaneXY(const std::vector<std::pair<double, double>>& outline, double weight = 1.0)
{
    std::vector<HPoint> points;
    for (auto [x, y] : outline)
        points.push_back({x * weight, y * weight, 0.5 * weight, weight});
    return points;
}

// Half the cross product of the edges p-q and p-r: positive when the corners run counter-clockwise
// in (a, b), zero when they are collinear. (0, 0), (1, 0), (1, 1) gives 0.5.
double signedArea(const Projected& p, const Projected& q, const Projected& r)
{
    return 0.5 * ((q.a - p.a) * (r.b - p.b) - (q.b - p.b) * (r.a - p.a));
}

// Shoelace sum over the edges, where the modulo closes the outline from the last corner to the
// first. The counter-clockwise unit square gives 0 + 0.5 + 0.5 + 0 = 1; reversing the order flips
// the sign.
double outlineArea(const std::vector<Projected>& p)
{
    double area = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Projected& q = p[(i + 1) % p.size()];
        area += 0.5 * (p[i].a * q.b - q.a * p[i].b);
    }
    return area;
}

// The projection has to come first, because the triangulation works on the corners it stored.
cx4::PolygonTriangulator triangulated(const std::vector<HPoint>& points)
{
    cx4::PolygonTriangulator t;
    t.project(points);
    t.triangulate();
    return t;
}

TEST(PolygonTriangulator, ConvexQuadSplitsFromTheFirstCorner)
{
    // The exact order matters here: a fan from corner 0, with 0-2 as the diagonal shared by both
    // triangles.
    const auto t = triangulated(inPlaneXY({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(t.mTriangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(t.getTriangleCount(), 2);
}

// Simple outlines, convex and not, either orientation, rational, tilted and touching themselves
// at a corner: n - 2 triangles that are ears (counter-clockwise in the projection) and tile the
// outline exactly.
TEST(PolygonTriangulator, SimpleOutlinesAreTiledByEars)
{
    struct Case {
        std::string name;
        std::vector<HPoint> points;
    };
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 10; ++i) {
        // The angle step is a tenth of a full turn. Even corners are tips at radius 2, odd ones
        // are reflex corners at radius 0.7.
        const double r = i % 2 == 0 ? 2.0 : 0.7, a = 0.6283185307179586 * i;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    std::vector<std::pair<double, double>> clockwiseStar(star.rbegin(), star.rend());
    std::vector<HPoint> tilted;
    // An affine map of the L shape: its corners stay in one plane, but that plane is parallel to
    // no coordinate plane.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}})
        tilted.push_back({x, 0.3 * x + 0.8 * y, 2.0 - 0.5 * y, 1.0});
    const std::vector<Case> cases{
        {"triangle", inPlaneXY({{0, 0}, {2, 0}, {0, 1}})},
        {"pentagon", inPlaneXY({{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}})},
        {"L shape", inPlaneXY({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}})},
        {"L shape starting at its reflex corner", inPlaneXY({{1, 1}, {1, 3}, {0, 3}, {0, 0}, {3, 0}, {3, 1}})},
        {"clockwise L", inPlaneXY({{0, 3}, {1, 3}, {1, 1}, {3, 1}, {3, 0}, {0, 0}})},
        {"star", inPlaneXY(star)},
        {"clockwise star", inPlaneXY(clockwiseStar)},
        {"comb", inPlaneXY({{0, 0}, {5, 0}, {5, 2}, {4, 2}, {4, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}})},
        {"weights 3", inPlaneXY({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, 3.0)},
        {"tilted L", tilted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = triangulated(c.points);
        const std::vector<Projected>& p = t.projected();
        const std::size_t n = c.points.size();
        // Fatal on mismatch, because the loop below reads the indices in threes. The star has 10
        // corners, hence 8 triangles and 24 indices.
        ASSERT_EQ(t.mTriangles.size(), 3 * (n - 2));
        EXPECT_EQ(t.getTriangleCount(), static_cast<int32_t>(n - 2));
        // Holds for the clockwise inputs too, so the projection must mirror them where needed.
        EXPECT_GT(outlineArea(p), 0.0) << "the projection runs counter-clockwise";
        double area = 0.0;
        for (std::size_t k = 0; k < t.mTriangles.size(); k += 3) {
            const uint32_t i = t.mTriangles[k], j = t.mTriangles[k + 1], l = t.mTriangles[k + 2];
            // Must stop the test before the indices are used to read p.
            ASSERT_LT(std::max({i, j, l}), n);
            const double a = signedArea(p[i], p[j], p[l]);
            EXPECT_GT(a, 0.0) << "triangle " << k / 3 << " (" << i << ", " << j << ", " << l << ")";
            area += a;
        }
        // With positive triangle areas, an overlap or a gap that is not balanced by another shows
        // up as a difference in the sum.
        EXPECT_NEAR(area, outlineArea(p), 1e-12);
    }
}

TEST(PolygonTriangulator, TrianglesKeepTheInputOrientation)
{
    // The outline is clockwise in x-y. The projection turns it round internally, but the indices
    // follow the caller's corner order, so the first corners (0, 0), (0, 1), (1, 1) give a cross
    // product of -1.
    const auto t = triangulated(inPlaneXY({{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    const std::vector<HPoint> points = inPlaneXY({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    for (std::size_t k = 0; k < t.mTriangles.size(); k += 3) {
        const HPoint& a = points[t.mTriangles[k]];
        const HPoint& b = points[t.mTriangles[k + 1]];
        const HPoint& c = points[t.mTriangles[k + 2]];
        EXPECT_LT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0) << "clockwise in x-y as given";
    }
}

// The dropped axis follows the outline's normal; without a normal, its shortest extent.
TEST(PolygonTriangulator, ProjectsOntoThePlaneThatFacesTheOutline)
{
    struct Case {
        const char* name;
        std::vector<HPoint> points;
        std::vector<std::pair<double, double>> expected;
    };
    // The kept axes follow cyclically: (y, z) without x, (z, x) without y, (x, y) without z. The
    // last two cases have no normal and show how ties resolve: y and z are equally short along x
    // and y is dropped, while for a single point x is dropped.
    const std::vector<Case> cases{
        {"y-z plane", {{5, 0, 0, 1}, {5, 2, 0, 1}, {5, 2, 1, 1}, {5, 0, 1, 1}}, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
        {"x-z plane", {{0, 7, 0, 1}, {0, 7, 2, 1}, {1, 7, 2, 1}, {1, 7, 0, 1}}, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
        {"x-y plane, weights 2", {{0, 0, 6, 2}, {4, 0, 6, 2}, {4, 2, 6, 2}}, {{0, 0}, {2, 0}, {2, 1}}},
        {"collinear along x", {{0, 0, 0, 1}, {1, 0, 0, 1}, {3, 0, 0, 1}}, {{0, 0}, {0, 1}, {0, 3}}},
        {"single point", {{1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 1}}, {{2, 3}, {2, 3}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::PolygonTriangulator t;
        t.project(c.points);
        ASSERT_EQ(t.projected().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Exact comparison works because dividing these small integers by weight 1 or 2
            // involves no rounding.
            EXPECT_EQ(t.projected()[i].a, c.expected[i].first) << i;
            EXPECT_EQ(t.projected()[i].b, c.expected[i].second) << i;
            EXPECT_EQ(t.projected()[i].one, 1.0);
        }
    }
}

// Degenerate, self-touching and self-intersecting outlines still end with n - 2 triangles over valid corners.
TEST(PolygonTriangulator, AnyOutlineGivesNMinusTwoTriangles)
{
    // The bow tie's two lobes cancel to a signed area of zero, so it offers no usable orientation.
    // In the last outline, corners 2 and 6 share a position yet count as separate corners.
    const std::vector<std::vector<HPoint>> outlines{
        inPlaneXY({{0, 0}, {1, 1}, {1, 0}, {0, 1}}),                         // bow tie
        inPlaneXY({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}),                 // collinear
        inPlaneXY({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}),         // one point
        inPlaneXY({{0, 0}, {4, 0}, {0, 1}, {4, 1}, {0, 2}, {4, 2}, {2, 5}}), // zigzag crossings
        inPlaneXY({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}), // touching itself
    };
    for (std::size_t k = 0; k < outlines.size(); ++k) {
        const auto t = triangulated(outlines[k]);
        const std::size_t n = outlines[k].size();
        ASSERT_EQ(t.mTriangles.size(), 3 * (n - 2)) << "outline " << k;
        for (uint32_t i : t.mTriangles)
            EXPECT_LT(i, n);
        // Every corner is used and no triangle repeats a corner.
        std::set<uint32_t> used(t.mTriangles.begin(), t.mTriangles.end());
        EXPECT_EQ(used.size(), n) << "outline " << k;
        for (std::size_t i = 0; i < t.mTriangles.size(); i += 3)
            EXPECT_EQ(std::set<uint32_t>(t.mTriangles.begin() + i, t.mTriangles.begin() + i + 3).size(), 3u);
    }
}

TEST(PolygonTriangulator, FewerThanThreeCornersGiveNothing)
{
    for (const std::vector<HPoint>& points : {std::vector<HPoint>{}, inPlaneXY({{0, 0}}), inPlaneXY({{0, 0}, {1, 0}})}) {
        cx4::PolygonTriangulator t;
        // Leftover triangles from an earlier use must be gone afterwards, even when there is
        // nothing to triangulate.
        t.mTriangles = {9, 9, 9};
        t.project(points);
        t.triangulate();
        EXPECT_TRUE(t.mTriangles.empty()) << points.size() << " corners";
        EXPECT_EQ(t.getTriangleCount(), 0);
        // The ear query must also answer for an outline that has no corner 0 at all.
        EXPECT_FALSE(t.isEar(0));
    }
}

} // namespace
