// Knot inference read against the mesh it came from: uniform grids, borders, T-junctions,
// compound grips and stars, and a torus whose rows and columns have random intervals, where
// every grip's knots and support follow from global knot coordinates.
#include "bfun/GripKnots.h"

#include "StarCacheHarness.h"

#include "bfun/ExBFun.h"
#include "cx4/KnotVector"
#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "geometry/BFun.h"
#include "grips/FnGrip.h"
#include "navigation/GripSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace cx4;

constexpr uint32_t kNone = 0xFFFFFFFFu;

std::vector<double> intervalsOf(const KnotVector& knots)
{
    return {knots.mIntervals.data(), knots.mIntervals.data() + knots.size()};
}

// {WEST 2, WEST 1, EAST 1, EAST 2, SOUTH 2, SOUTH 1, NORTH 1, NORTH 2}
KnotVector eight(const std::vector<double>& values)
{
    KnotVector knots;
    for (const double v : values)
        knots.mIntervals.push_back(v);
    knots.mSCount = 4;
    return knots;
}

uint32_t gripOf(const cxtest::TestMesh& mesh, int32_t i, int32_t j)
{
    return static_cast<uint32_t>(mesh.gridVert(i, j)); // no odd-grip map: grip = vertex
}

class KnotsOnGrid : public ::testing::Test {
protected:
    KnotsOnGrid() { cxtest::addVertexGrips(surface); }

    KnotVector knotsOf(uint32_t grip, bool record = false)
    {
        KnotVector knots;
        computeGripKnots(surface, grip, knots, record);
        return knots;
    }

    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 6, 6);
};

TEST_F(KnotsOnGrid, InteriorGripOfAUniformGridHasEightUnitIntervals)
{
    const uint32_t grip = gripOf(grid, 3, 3);
    EXPECT_EQ(intervalsOf(knotsOf(grip, true)), std::vector<double>(8, 1.0));
    EXPECT_EQ(knotsOf(grip).mSCount, 4);
    // Stored with the edges and faces its rays crossed.
    ExBFun& ext = requireBFunExtension(surface);
    ASSERT_NE(ext.bfunCache().shapeOf(grip), kNone);
    KnotVector cached;
    ASSERT_TRUE(ext.bfunCache().getGripKnots(grip, cached));
    EXPECT_TRUE(cached.equals(knotsOf(grip), 0.0));
    EXPECT_EQ(ext.bfunCache().entries()[grip].mDeps.size(), 8u);
}

TEST_F(KnotsOnGrid, RaysLeavingTheMeshGiveZeroThenUndetermined)
{
    struct Case {
        const char* what;
        int32_t i, j;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"bottom border", 3, 0, {1, 1, 1, 1, -1, 0, 1, 1}},
        {"one above the border", 3, 1, {1, 1, 1, 1, -1, 1, 1, 1}},
        {"corner", 0, 0, {-1, 0, 1, 1, -1, 0, 1, 1}},
        {"top right corner", 6, 6, {1, 1, 0, -1, 1, 1, 0, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intervalsOf(knotsOf(gripOf(grid, c.i, c.j))), c.expected) << c.what;
}

// With end conditions the ray off the mesh reads the border's end condition (the smaller one
// of the two borders at a corner), as the next grip's second interval does: the knots of a row
// lie on one sequence.
TEST_F(KnotsOnGrid, RaysLeavingTheMeshReadTheEndCondition)
{
    // 0.5 on the left border, 1.5 on the others.
    const auto border = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1, double c) {
        manip.setEndCondition(grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1)), c);
    };
    for (int32_t k = 0; k < 6; ++k) {
        border(k, 0, k + 1, 0, 1.5);
        border(k, 6, k + 1, 6, 1.5);
        border(6, k, 6, k + 1, 1.5);
        border(0, k, 0, k + 1, 0.5);
    }
    manip.commitStep();
    struct Case {
        const char* what;
        int32_t i, j;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"bottom border", 3, 0, {1, 1, 1, 1, -1, 1.5, 1, 1}},
        {"one above the border", 3, 1, {1, 1, 1, 1, 1.5, 1, 1, 1}},
        {"left border", 0, 3, {-1, 0.5, 1, 1, 1, 1, 1, 1}},
        {"one right of the left border", 1, 3, {0.5, 1, 1, 1, 1, 1, 1, 1}},
        {"corner", 0, 0, {-1, 0.5, 1, 1, -1, 0.5, 1, 1}},
        {"next to the corner", 1, 0, {0.5, 1, 1, 1, -1, 1.5, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intervalsOf(knotsOf(gripOf(grid, c.i, c.j))), c.expected) << c.what;
}

TEST_F(KnotsOnGrid, IntervalsComeFromTheEdgesEachRayCrosses)
{
    // Column 4 (vertices 4 -> 5) twice as wide, row 2 three times as high.
    for (int32_t j = 0; j <= 6; ++j)
        manip.setInterval(grid.edge(grid.gridVertNumber(4, j), grid.gridVertNumber(5, j)), 2.0);
    for (int32_t i = 0; i <= 6; ++i)
        manip.setInterval(grid.edge(grid.gridVertNumber(i, 2), grid.gridVertNumber(i, 3)), 3.0);
    manip.commitStep();
    EXPECT_EQ(intervalsOf(knotsOf(gripOf(grid, 3, 3))),
              (std::vector<double>{1, 1, 1, 2, 1, 3, 1, 1}));
    EXPECT_EQ(intervalsOf(knotsOf(gripOf(grid, 5, 2))),
              (std::vector<double>{1, 2, 1, -1, 1, 1, 3, 1})) << "EAST second leaves the mesh";
}

TEST_F(KnotsOnGrid, UnorientedVertexAndNoGripGiveTheEmptyVector)
{
    surface.verts()[static_cast<uint32_t>(grid.gridVert(2, 2))].OrientDirection = INVALID_DIRECTION;
    surface.touch();
    EXPECT_EQ(knotsOf(gripOf(grid, 2, 2), true).size(), 0);
    EXPECT_EQ(knotsOf(kNone, true).size(), 0);
    EXPECT_EQ(requireBFunExtension(surface).bfunCache().shapeOf(gripOf(grid, 2, 2)), kNone);
}

// The primary grip of a compound grip with spoke lengths (1, 0, 0, 0): its row of grips runs
// NORTH, so NORTH starts with a zero interval and continues with the vertex's NORTH first.
TEST_F(KnotsOnGrid, CompoundGripRowsAndColumnsBecomeZeroIntervals)
{
    const int32_t v = grid.gridVert(3, 3);
    // Row 3 -> 4 two high, so that the vertex's own NORTH first shows.
    for (int32_t i = 0; i <= 6; ++i)
        manip.setInterval(grid.edge(grid.gridVertNumber(i, 3), grid.gridVertNumber(i, 4)), 2.0);
    FnGrip grips(surface);
    int32_t spoke = -1;
    grips.createGrip(manip, {0.0, 0.0, 0.0}, -1, spoke);
    CompoundGrip compound;
    compound.assign({1, 0, 0, 0});
    compound.setGrip(0, spoke);
    grips.setCompoundGrip(manip, v, compound);
    manip.commitStep();

    const uint32_t primary = static_cast<uint32_t>(grips.getVertGrip(v));
    KnotVector vertKnots;
    TopoI deps[8];
    computeVertKnots(surface, v, vertKnots, deps);
    ASSERT_EQ(vertKnots.getInterval(NORTH, 0), 2.0);

    const KnotVector p = knotsOf(primary, true);
    EXPECT_EQ(p.getInterval(NORTH, 0), 0.0);
    EXPECT_EQ(p.getInterval(NORTH, 1), vertKnots.getInterval(NORTH, 0));
    EXPECT_EQ(intervalsOf(p), (std::vector<double>{1, 1, 1, 1, 1, 1, 0, 2}));
    // The record flag stored the spoke grip too, from the same walk.
    KnotVector spokeKnots;
    ASSERT_TRUE(requireBFunExtension(surface).bfunCache().getGripKnots(static_cast<uint32_t>(spoke),
                                                                      spokeKnots));
    EXPECT_EQ(intervalsOf(spokeKnots), (std::vector<double>{1, 1, 1, 1, 1, 0, 2, 1}));
}

TEST_F(KnotsOnGrid, BlendingFunctionIsTheGripTimesOne)
{
    BFun bfun;
    getGripBFun(surface, gripOf(grid, 3, 3), bfun);
    EXPECT_EQ(intervalsOf(bfun.mKnots), std::vector<double>(8, 1.0));
    EXPECT_EQ(bfun.mComb.getGeometry(), &surface);
    ASSERT_EQ(bfun.mComb.size(), 1);
    EXPECT_EQ(bfun.mComb.term(0).key, static_cast<int32_t>(gripOf(grid, 3, 3)));
    EXPECT_EQ(bfun.mComb.term(0).value, 1.0);
    BFun none;
    getGripBFun(surface, kNone, none);
    EXPECT_EQ(none.mComb.size(), 0);
    EXPECT_EQ(none.mKnots.size(), 0);
}

TEST_F(KnotsOnGrid, RefreshDerivesQueuedGripsWithoutShapeAndEmptiesTheQueue)
{
    ExBFun& ext = requireBFunExtension(surface);
    ASSERT_FALSE(ext.invalidFunctions().empty()); // initialisation queued every grip
    const uint32_t deleted = gripOf(grid, 1, 1);
    FnGrip(surface).deleteGrip(manip, static_cast<int32_t>(deleted));
    manip.commitStep();
    refreshPendingGrips(surface);
    ExBFun& after = requireBFunExtension(surface);
    EXPECT_TRUE(after.invalidFunctions().empty());
    EXPECT_EQ(after.bfunCache().shapeOf(deleted), kNone);
    EXPECT_NE(after.bfunCache().shapeOf(gripOf(grid, 3, 3)), kNone);
    // A grip that has a shape is not derived again: a stale shape stays until it is dropped.
    const uint32_t grip = gripOf(grid, 4, 4);
    KnotVector odd = eight({5, 5, 5, 5, 5, 5, 5, 5});
    after.bfunCache().setGripKnots(grip, odd);
    after.invalidFunctions().push_back(grip);
    refreshPendingGrips(surface);
    KnotVector kept;
    after.bfunCache().getGripKnots(grip, kept);
    EXPECT_TRUE(kept.equals(odd, 0.0));
    EXPECT_TRUE(after.invalidFunctions().empty());
}

TEST(KnotsAtTJunctions, ARayMeetingAnEdgeInsideStopsThere)
{
    CorvexSurface surface;
    TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    cxtest::addVertexGrips(surface);
    KnotVector knots;
    // From the T-junction vertex 4 NORTH through the quad 2 to the middle of its top edge.
    computeGripKnots(surface, static_cast<uint32_t>(mesh.vert(4)), knots, false);
    EXPECT_EQ(knots.getInterval(NORTH, 0), 1.0);
    EXPECT_EQ(knots.getInterval(WEST, 0), 1.0);
    EXPECT_EQ(knots.getInterval(EAST, 0), 1.0);
}

TEST(KnotsAtStars, PrimaryGripOfAStarHasNoBSplineAndIsNotCached)
{
    CorvexSurface surface;
    TopologyManip manip{surface};
    const cxtest::TestMesh star = cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    const uint32_t grip = static_cast<uint32_t>(star.vert(0));
    KnotVector knots = eight({1, 1, 1, 1, 1, 1, 1, 1});
    computeGripKnots(surface, grip, knots, true);
    EXPECT_EQ(knots.size(), 0);
    EXPECT_EQ(knots.mSCount, 0);
    EXPECT_EQ(requireBFunExtension(surface).bfunCache().shapeOf(grip), kNone);
    // Its neighbour one step out on a spoke is regular: the ray back meets the star vertex,
    // which has no compound grip, so that second interval is undetermined.
    KnotVector next;
    computeGripKnots(surface, static_cast<uint32_t>(star.vert(1)), next, false);
    ASSERT_EQ(next.size(), 8);
    int32_t undetermined = 0;
    for (int32_t d = 0; d < 4; ++d)
        undetermined += next.getInterval(d, 0) == 1.0 && next.getInterval(d, 1) == -1.0 ? 1 : 0;
    EXPECT_EQ(undetermined, 1);
}

// A torus of quads whose columns and rows have random intervals: the knots of every grip are
// the differences of global knot coordinates, and its support holds exactly the face
// placements whose global boxes overlap the support box round the grip.
TEST(KnotsOnTorus, InferredKnotsAndSupportsFollowTheGlobalKnots)
{
    for (const auto& [c, r] : {std::pair{3, 4}, std::pair{5, 6}}) {
        const int32_t columns = c;
        const int32_t rows = r;
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        CorvexSurface surface;
        TopologyManip manip{surface};
        const cxtest::TestMesh torus = cxtest::buildTorus(manip, columns, rows);
        cxtest::addVertexGrips(surface);
        std::mt19937 random(17 + columns);
        std::uniform_real_distribution<double> pick(0.5, 3.0);
        std::vector<double> dx(columns), dy(rows);
        for (double& d : dx)
            d = pick(random);
        for (double& d : dy)
            d = pick(random);
        const auto vertNumber = [&](int32_t i, int32_t j) {
            return ((j % rows + rows) % rows) * columns + (i % columns + columns) % columns;
        };
        for (int32_t j = 0; j < rows; ++j) {
            for (int32_t i = 0; i < columns; ++i) {
                manip.setInterval(torus.edge(vertNumber(i, j), vertNumber(i + 1, j)), dx[i]);
                manip.setInterval(torus.edge(vertNumber(i, j), vertNumber(i, j + 1)), dy[j]);
            }
        }
        manip.commitStep();
        std::vector<double> X(columns + 1, 0.0), Y(rows + 1, 0.0);
        for (int32_t i = 0; i < columns; ++i)
            X[i + 1] = X[i] + dx[i];
        for (int32_t j = 0; j < rows; ++j)
            Y[j + 1] = Y[j] + dy[j];
        const auto ddx = [&](int32_t i) { return dx[(i % columns + columns) % columns]; };
        const auto ddy = [&](int32_t j) { return dy[(j % rows + rows) % rows]; };
        const double tol = surface.tolerance();

        for (int32_t j = 0; j < rows; ++j) {
            for (int32_t i = 0; i < columns; ++i) {
                SCOPED_TRACE(testing::Message() << "grip at (" << i << ", " << j << ")");
                const uint32_t grip = static_cast<uint32_t>(torus.vert(vertNumber(i, j)));
                KnotVector knots;
                computeGripKnots(surface, grip, knots, true);
                const std::vector<double> expected = {ddx(i - 2), ddx(i - 1), ddx(i), ddx(i + 1),
                                                      ddy(j - 2), ddy(j - 1), ddy(j), ddy(j + 1)};
                ASSERT_EQ(knots.size(), 8);
                for (int32_t k = 0; k < 8; ++k)
                    EXPECT_NEAR(knots.mIntervals.data()[k], expected[k], 1e-12) << "interval " << k;

                GripSupport support;
                computeGripSupport(surface, grip, support);
                std::multiset<std::tuple<int32_t, long, long>> found;
                for (const auto& [face, cells] : support.mFaceCells)
                    for (const SupportCell& cell : cells) {
                        EXPECT_EQ(cell.mFrame.turns(), 0);
                        found.insert({static_cast<int32_t>(face), std::lround(cell.mFrame.x() * 1e6),
                                      std::lround(cell.mFrame.y() * 1e6)});
                    }
                // Global: the grip at (X[i], Y[j]); face (a, b) repeated by whole periods.
                const double s0 = X[i] - ddx(i - 1) - ddx(i - 2), s1 = X[i] + ddx(i) + ddx(i + 1);
                const double t0 = Y[j] - ddy(j - 1) - ddy(j - 2), t1 = Y[j] + ddy(j) + ddy(j + 1);
                std::multiset<std::tuple<int32_t, long, long>> wanted;
                for (int32_t b = 0; b < rows; ++b)
                    for (int32_t a = 0; a < columns; ++a)
                        for (int32_t pa = -2; pa <= 2; ++pa)
                            for (int32_t pb = -2; pb <= 2; ++pb) {
                                const double fs0 = X[a] + pa * X[columns], fs1 = X[a + 1] + pa * X[columns];
                                const double ft0 = Y[b] + pb * Y[rows], ft1 = Y[b + 1] + pb * Y[rows];
                                if (std::min(s1, fs1) - std::max(s0, fs0) > tol &&
                                    std::min(t1, ft1) - std::max(t0, ft0) > tol)
                                    wanted.insert({torus.gridFace(a, b), std::lround((X[i] - fs0) * 1e6),
                                                   std::lround((Y[j] - ft0) * 1e6)});
                            }
                EXPECT_EQ(found, wanted);
                for (const int32_t blocker : support.mBlockers)
                    EXPECT_EQ(blocker, -1);
            }
        }
    }
}

} // namespace

namespace {

// A valence-5 star whose compound grip has spokes of length 1: its spoke grips are B-splines
// with zero intervals towards the star; a spoke of another length leaves every spoke grip
// without one.
TEST(KnotsAtStars, SpokeGripsOfAStarsCompoundGrip)
{
    for (const int32_t lastSpoke : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "last spoke length " << lastSpoke);
        CorvexSurface surface;
        TopologyManip manip{surface};
        const cxtest::TestMesh star = cxtest::buildStarPatch(manip, 5, 3);
        cxtest::addVertexGrips(surface);
        FnGrip grips(surface);
        CompoundGrip compound;
        compound.assign({1, 1, 1, 1, lastSpoke});
        for (int32_t e = 0; e < compound.gripCount(); ++e) {
            int32_t grip = -1;
            grips.createGrip(manip, {0.0, 0.0, 0.0}, -1, grip);
            compound.setGrip(e, grip);
        }
        grips.setCompoundGrip(manip, star.vert(0), compound);
        manip.commitStep();

        cxtest::DebugCapture reports;
        for (int32_t e = 0; e < compound.gripCount(); ++e) {
            const uint32_t grip = static_cast<uint32_t>(compound.getGrip(e));
            const GripPos pos = grips.getGripPos(static_cast<int32_t>(grip));
            SCOPED_TRACE(testing::Message() << "sector " << pos.Sector << " I " << pos.I << " J " << pos.J);
            KnotVector knots;
            computeGripKnots(surface, grip, knots, true);
            if (lastSpoke != 1) {
                EXPECT_EQ(knots.size(), 0);
                EXPECT_EQ(requireBFunExtension(surface).bfunCache().shapeOf(grip), kNone);
                continue;
            }
            ASSERT_EQ(knots.size(), 8);
            EXPECT_EQ(knots.getInterval(WEST, 0), 0.0);
            EXPECT_EQ(knots.getInterval(WEST, 1), 0.0);
            if (pos.J != 0) {
                EXPECT_EQ(knots.getInterval(SOUTH, 0), 0.0);
                EXPECT_EQ(knots.getInterval(SOUTH, 1), 0.0);
            } else {
                EXPECT_EQ(knots.getInterval(NORTH, 0), 0.0);
                EXPECT_EQ(knots.getInterval(SOUTH, 0), 0.0);
                EXPECT_GT(knots.getInterval(NORTH, 1), 0.0);
                EXPECT_GT(knots.getInterval(SOUTH, 1), 0.0);
            }
            // Unit quads: the spoke grip beside the star has its row and column of zeros, the
            // corner grip of its sector the two towards the star.
            const std::vector<double> beside = {0, 0, 1, 1, 1, 0, 0, 1};
            const std::vector<double> corner = {0, 0, 1, 1, 0, 0, 1, 1};
            EXPECT_EQ(intervalsOf(knots), pos.J == 0 ? beside : corner);
            EXPECT_NE(requireBFunExtension(surface).bfunCache().shapeOf(grip), kNone);
        }
        EXPECT_EQ(reports.count(), 0u);
    }
}

} // namespace
