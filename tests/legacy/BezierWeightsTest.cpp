// The Bezier weights of a cubic segment with knot intervals, held against the Cox-de Boor basis:
// the Bernstein form built from the weights must be the B-spline curve on the segment.
#include "fixtures/CubicBasis.h"
#include "legacy/BezierWeights.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(BezierWeights, EqualIntervalsGiveTheUniformWeights)
{
    const double d[5] = {2.5, 2.5, 2.5, 2.5, 2.5};
    double c[10];
    cx::bsplineToBezierWeights(d, c);
    const double expected[10] = {1.0 / 6, 2.0 / 3, 1.0 / 6, 2.0 / 3, 1.0 / 3,
                                 1.0 / 3, 2.0 / 3, 1.0 / 6, 2.0 / 3, 1.0 / 6};
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(c[i], expected[i], 1e-15) << "weight " << i;
}

TEST(BezierWeights, BernsteinFormIsTheBSplineOnTheSegment)
{
    const std::array<std::array<double, 5>, 4> cases = {{
        {1.0, 1.0, 1.0, 1.0, 1.0},
        {0.5, 2.0, 1.0, 3.0, 0.25},
        {3.0, 0.1, 2.0, 0.7, 4.0},
        {0.0, 1.0, 1.0, 1.0, 0.0}, // a double knot at either end of the reach
    }};
    for (const auto& d : cases) {
        double c[10];
        cx::bsplineToBezierWeights(d.data(), c);
        // Knots u1..u6 (one spare each side for the outer basis functions); the segment is [u3, u4].
        std::vector<double> u = {0.0, 1.0};
        for (const double di : d)
            u.push_back(u.back() + di);
        u.push_back(u.back() + 1.0);
        // Weight of control point i in Bezier point j.
        const double w[4][4] = {{c[0], 0, 0, 0}, {c[1], c[3], c[5], c[7]}, {c[2], c[4], c[6], c[8]}, {0, 0, 0, c[9]}};
        for (int step = 0; step <= 8; ++step) {
            const double s = step / 8.0;
            const double bern[4] = {(1 - s) * (1 - s) * (1 - s), 3 * s * (1 - s) * (1 - s), 3 * s * s * (1 - s), s * s * s};
            const double x = u[3] + s * d[2];
            for (int i = 0; i < 4; ++i) {
                double viaBezier = 0.0;
                for (int j = 0; j < 4; ++j)
                    viaBezier += w[i][j] * bern[j];
                const std::vector<double> knots(u.begin() + i, u.begin() + i + 5);
                EXPECT_NEAR(viaBezier, cxtest::cubicBasis(knots, x), 1e-12) << "point " << i << " at s = " << s;
            }
        }
    }
}

} // namespace
