// The Bezier net of a grip's blending function: the uniform bicubic net, exactness against the
// B-spline basis on non-uniform knots, degenerate knots, and knots read through a plane.
#include "bfun/GripNet.h"

#include "StarCacheHarness.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include "fixtures/CubicBasis.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using namespace cx4;
using V = std::vector<double>;

void setAll(GripNetBuilder& b, const V& s, const V& t)
{
    for (int k = 0; k < 3; ++k) {
        b.mKnots[k].mVec = s;
        b.mKnots[3 + k].mVec = t;
    }
}

double bernstein(int i, double u)
{
    static constexpr double kBinomial[4] = {1, 3, 3, 1};
    return kBinomial[i] * std::pow(u, i) * std::pow(1 - u, 3 - i);
}

// The net as a 2 x 2 block of bicubic patches over [k1, k3] x [l1, l3].
double evaluateNet(const double net[49], const V& k, const V& l, double s, double t)
{
    const int ps = s < k[2] ? 0 : 1;
    const int pt = t < l[2] ? 0 : 1;
    const double u = (s - k[1 + ps]) / (k[2 + ps] - k[1 + ps]);
    const double v = (t - l[1 + pt]) / (l[2 + pt] - l[1 + pt]);
    double sum = 0.0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += net[(3 * pt + j) * 7 + 3 * ps + i] * bernstein(i, u) * bernstein(j, v);
    return sum;
}

TEST(GripNet, UniformKnotsGiveTheUniformBicubicNet)
{
    GripNetBuilder b;
    setAll(b, {-2, -1, 0, 1, 2}, {-2, -1, 0, 1, 2});
    double net[49];
    computeGripNetFromKnots(b, net);
    const double u[7] = {1.0 / 6, 1.0 / 3, 2.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 / 3, 1.0 / 6};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_NEAR(net[y * 7 + x], u[x] * u[y], 1e-14) << "(" << x << ", " << y << ")";
    EXPECT_NEAR(net[3 * 7 + 3], 4.0 / 9, 1e-14);
    EXPECT_NEAR(net[0], 1.0 / 36, 1e-14);
    EXPECT_NEAR(net[48], 1.0 / 36, 1e-14);
}

// On tensor-product knots the net reproduces the basis function exactly over the four patches.
TEST(GripNet, NonUniformNetReproducesTheBasisFunction)
{
    const struct {
        V s;
        V t;
    } cases[] = {
        {{-3, -1.5, 0, 0.5, 2.5}, {-1, -0.25, 0, 2, 3}},
        {{-2, -1, 0, 1, 1}, {-2, -2, 0, 1, 4}}, // a double knot at each end
        {{0, 1, 3, 6, 10}, {-5, -4, -3, -2, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s[1] << " " << c.t[1]);
        GripNetBuilder b;
        setAll(b, c.s, c.t);
        double net[49];
        computeGripNetFromKnots(b, net);
        for (int i = 0; i <= 8; ++i) {
            for (int j = 0; j <= 8; ++j) {
                const double s = c.s[1] + (c.s[3] - c.s[1]) * i / 8.0;
                const double t = c.t[1] + (c.t[3] - c.t[1]) * j / 8.0;
                EXPECT_NEAR(evaluateNet(net, c.s, c.t, s, t),
                            cxtest::cubicBasis(c.s, s) * cxtest::cubicBasis(c.t, t), 1e-12)
                    << "at (" << s << ", " << t << ")";
            }
        }
    }
}

TEST(GripNet, ZeroSpansPutNoNaNIntoTheNet)
{
    const V cases[] = {{0, 0, 0, 0, 0}, {-1, 0, 0, 0, 1}, {0, 0, 0, 1, 2}, {-2, -1, 0, 0, 0}};
    for (const V& s : cases) {
        for (const V& t : cases) {
            GripNetBuilder b;
            setAll(b, s, t);
            double net[49];
            computeGripNetFromKnots(b, net);
            for (int i = 0; i < 49; ++i)
                ASSERT_TRUE(std::isfinite(net[i])) << "coefficient " << i << " for s " << s[1] << s[3] << " t "
                                                   << t[1] << t[3];
        }
    }
}

TEST(GripNet, ShortKnotVectorsGiveAZeroNet)
{
    GripNetPlane plane;
    const KnotVector shortOnes[] = {KnotVector{}, KnotVector({1, 1}, {1, 1, 1, 1}),
                                    KnotVector({1, 1, 1, 1}, {1, 1})};
    for (const KnotVector& knots : shortOnes) {
        GripNetBuilder b;
        setAll(b, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9});
        b.buildKnots(knots, plane, 1e-9);
        EXPECT_FALSE(b.hasKnots());
        double net[49];
        std::fill(net, net + 49, 7.0);
        computeGripNetFromKnots(b, net);
        for (double v : net)
            ASSERT_EQ(v, 0.0);
    }
}

// A plane whose nodes lie at column - 2 + ds, row - 2 + dt (origin column and row 2).
GripNetPlane shiftedPlane(int32_t count, double ds, double dt)
{
    GripNetPlane p;
    p.mCountS = p.mCountT = count;
    p.mOriginS = p.mOriginT = 2;
    for (int32_t r = 0; r < count; ++r) {
        for (int32_t c = 0; c < count; ++c) {
            p.mNodeS.push_back(c - 2 + ds);
            p.mNodeT.push_back(r - 2 + dt);
        }
    }
    return p;
}

TEST(GripNet, KnotsAreReadThroughThePlane)
{
    const KnotVector unit({1, 1, 1, 1}, {1, 1, 1, 1});
    GripNetBuilder b;

    // Nodes within tol of the grip's knots give the node values.
    b.buildKnots(unit, shiftedPlane(5, 1e-10, -1e-10), 1e-9);
    ASSERT_TRUE(b.hasKnots());
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(b.mKnots[k][i], i - 2 + 1e-10);
            EXPECT_EQ(b.mKnots[3 + k][i], i - 2 - 1e-10);
        }
    }

    // Knots past the plane's last column and row keep their own values.
    b.buildKnots(unit, shiftedPlane(3, 0, 0), 1e-9);
    ASSERT_TRUE(b.hasKnots());
    EXPECT_EQ(b.mKnots[1].mVec, (V{-2, -1, 0, 1, 2}));
    EXPECT_EQ(b.mKnots[4].mVec, (V{-2, -1, 0, 1, 2}));

    // A plane whose node arrays fall short of its counts is not read.
    GripNetPlane torn = shiftedPlane(5, 0.25, 0.25);
    torn.mNodeT.resize(3);
    b.buildKnots(unit, torn, 1e-9);
    EXPECT_EQ(b.mKnots[1].mVec, (V{-2, -1, 0, 1, 2}));

    // Without any plane the grip's own knots stand; negative intervals count as 0.
    b.buildKnots(KnotVector({2, -1, 0.5, 3}, {1, 1, 1, 1}), GripNetPlane{}, 1e-9);
    EXPECT_EQ(b.mKnots[0].mVec, (V{-2, 0, 0, 0.5, 3.5}));
    EXPECT_EQ(b.mKnots[5].mVec, (V{-2, -1, 0, 1, 2}));
}

// A region that stops at a star holds no columns (rows) on that side of the grip, and a
// quadrant it does not grow leaves its nodes unplaced (DBL_MAX). The grip's own knots stand
// there: a unit grip keeps the uniform net (before, the next column's knot or DBL_MAX was read,
// repeating knots and flattening the net on that side).
TEST(GripNet, KnotsThePlaneDoesNotHoldAreTheGripsOwn)
{
    // Unit nodes over S, T in [-2, 2] from first, the nodes with both S < 0 and T < 0 unplaced
    // when asked.
    const auto plane = [](int32_t firstS, int32_t firstT, bool quadrantUnplaced) {
        GripNetPlane p;
        p.mCountS = 3 - firstS;
        p.mCountT = 3 - firstT;
        p.mOriginS = -firstS;
        p.mOriginT = -firstT;
        for (int32_t t = firstT; t <= 2; ++t)
            for (int32_t s = firstS; s <= 2; ++s) {
                const bool unplaced = quadrantUnplaced && s < 0 && t < 0;
                p.mNodeS.push_back(unplaced ? DBL_MAX : s);
                p.mNodeT.push_back(unplaced ? DBL_MAX : t);
            }
        return p;
    };
    const struct {
        const char* what;
        GripNetPlane plane;
    } cases[] = {
        {"no columns before the grip", plane(0, -2, false)},
        {"no rows before the grip", plane(-2, 0, false)},
        {"neither", plane(0, 0, false)},
        {"one quadrant unplaced", plane(-2, -2, true)},
    };
    const KnotVector unit({1, 1, 1, 1}, {1, 1, 1, 1});
    const double u[7] = {1.0 / 6, 1.0 / 3, 2.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 / 3, 1.0 / 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GripNetBuilder b;
        b.buildKnots(unit, c.plane, 1e-9);
        ASSERT_TRUE(b.hasKnots());
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(b.mKnots[k].mVec, (V{-2, -1, 0, 1, 2})) << "vector " << k;
        double net[49];
        computeGripNetFromKnots(b, net);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_NEAR(net[y * 7 + x], u[x] * u[y], 1e-14) << "(" << x << ", " << y << ")";
    }
}

TEST(GripNet, InteriorGripOfAUnitGridGivesTheUniformNet)
{
    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::addVertexGrips(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 6, 6);

    GripNetBuilder b;
    b.mSurface = &surface;
    double net[49];
    computeGripNet(b, static_cast<uint32_t>(grid.gridVert(3, 3)), shiftedPlane(5, 0, 0), net);
    EXPECT_NEAR(net[3 * 7 + 3], 4.0 / 9, 1e-14);
    EXPECT_NEAR(net[0], 1.0 / 36, 1e-14);
    EXPECT_NEAR(net[6 * 7 + 2], 2.0 / 3 / 6, 1e-14);

    GripNetBuilder none;
    EXPECT_THROW(computeGripNet(none, 0, GripNetPlane{}, net), cxex);
}

} // namespace
