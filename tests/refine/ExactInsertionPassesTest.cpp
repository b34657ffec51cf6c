#include "refine/ExactInsertion.h"

#include "fixtures/ChannelCapture.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using cx4::BFun;
using cx4::Comb;
using cx4::EdgeHandle;
using cx4::ExactInsertion;
using cx4::KnotVector;

constexpr double kTol = 1e-5;

// The knot interval of the edge joining two vertices; -1 without one.
double intervalBetween(const cx4::CorvexSurface& surface, int32_t a, int32_t b)
{
    const auto& edges = surface.edges();
    for (auto it = edges.begin(); it != edges.end(); ++it) {
        const EdgeHandle e(static_cast<int32_t>(it.index()), &surface);
        const int32_t x = e.firstLink().vert().index();
        const int32_t y = e.firstLink().next().vert().index();
        if ((x == a && y == b) || (x == b && y == a))
            return e.knotInterval();
    }
    return -1.0;
}

int32_t liveVerts(const cx4::CorvexSurface& surface)
{
    int32_t count = 0;
    for (auto it = surface.verts().begin(); it != surface.verts().end(); ++it)
        ++count;
    return count;
}

// Three columns by one row of quads; every horizontal edge has interval 2, so the middle
// bottom edge runs straight on into another edge of interval 2 at both ends.
class WideGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        cxtest::MeshLayout layout = cxtest::gridLayout(3, 1);
        for (int32_t j = 0; j <= 1; ++j)
            for (int32_t i = 0; i < 3; ++i)
                layout.intervals[{j * 4 + i, j * 4 + i + 1}] = 2.0;
        grid = cxtest::buildMesh(manip, layout);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        edge = grid.edge(grid.gridVertNumber(1, 0), grid.gridVertNumber(2, 0));
        const EdgeHandle handle(edge, &surface);
        start = handle.firstLink().vert().index();
        end = handle.firstLink().next().vert().index();
        // The vertex one edge on beyond the end, along the bottom row.
        beyond = end == grid.gridVert(2, 0) ? grid.gridVert(3, 0) : grid.gridVert(0, 0);
    }
    int32_t gripOf(int32_t vert) const { return cx4::FnGrip(surface).getVertGrip(vert); }
    cx4::Point<3, double, 1> pointOf(int32_t grip) const { return cx4::FnGrip(surface).getGripPoint(grip); }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
    int32_t edge = -1;
    int32_t start = -1;
    int32_t end = -1;
    int32_t beyond = -1;
};

// Parameters within the tolerance of an end give that end and change nothing; a parameter
// before the edge gives the null handle.
TEST_F(WideGrid, InsertOnEdgeNearTheEndsFindsTheEnds)
{
    ExactInsertion engine(&surface);
    const cx4::TopologyManip::Mark before = manip.mark();
    EXPECT_EQ(engine.insertOnEdge(manip, edge, 0.5 * kTol, false).index(), start);
    EXPECT_EQ(engine.insertOnEdge(manip, edge, -0.5 * kTol, false).index(), start);
    EXPECT_EQ(engine.insertOnEdge(manip, edge, 2.0 - 0.5 * kTol, false).index(), end);
    EXPECT_EQ(engine.insertOnEdge(manip, edge, 2.0 + 0.5 * kTol, false).index(), end);
    const cx4::VertHandle none = engine.insertOnEdge(manip, edge, -1.0, false);
    EXPECT_EQ(none.index(), -1);
    EXPECT_EQ(none.surface(), nullptr);
    EXPECT_EQ(engine.insertOnEdge(manip, -1, 1.0, false).index(), -1);
    EXPECT_EQ(manip.manipCount(), before.manips);
    EXPECT_EQ(manip.changeCount(), before.changes);
}

// Inside the edge a new vertex splits it; its grip is known and needs nothing, and the
// grips that depend on the edge are pending.
TEST_F(WideGrid, InsertOnEdgeInsideSplitsTheEdge)
{
    ExactInsertion engine(&surface);
    const cx4::VertHandle made = engine.insertOnEdge(manip, edge, 0.5, false);
    ASSERT_GE(made.index(), 0);
    EXPECT_EQ(made.surface(), &surface);
    EXPECT_DOUBLE_EQ(intervalBetween(surface, start, made.index()), 0.5);
    EXPECT_DOUBLE_EQ(intervalBetween(surface, made.index(), end), 1.5);
    const int32_t g = gripOf(made.index());
    ASSERT_EQ(engine.mAccepted.count(g), 1u);
    EXPECT_TRUE(engine.mAccepted.at(g).empty());
    EXPECT_EQ(engine.mPending.count(gripOf(start)), 1u);
    EXPECT_EQ(engine.mPending.count(gripOf(end)), 1u);
}

// Past the end the insertion goes on along the line into the next edge.
TEST_F(WideGrid, InsertOnEdgeBeyondTheEndGoesOnAlongTheLine)
{
    ExactInsertion engine(&surface);
    const cx4::VertHandle made = engine.insertOnEdge(manip, edge, 3.0, false);
    ASSERT_GE(made.index(), 0);
    EXPECT_DOUBLE_EQ(intervalBetween(surface, end, made.index()), 1.0);
    EXPECT_DOUBLE_EQ(intervalBetween(surface, made.index(), beyond), 1.0);
    EXPECT_DOUBLE_EQ(EdgeHandle(edge, &surface).knotInterval(), 2.0);
}

// With finish the operation ends with a flush, also when it inserts nothing: the accepted
// grips move to their pieces.
TEST_F(WideGrid, AFinishingInsertionFlushesEvenWhenItInsertsNothing)
{
    ExactInsertion engine(&surface);
    const int32_t g = gripOf(start);
    const int32_t h = gripOf(end);
    engine.mAccepted[g] = {BFun{Comb(&surface, h, 1.0), KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})}};
    EXPECT_EQ(engine.insertOnEdge(manip, edge, -1.0, true).index(), -1);
    EXPECT_TRUE(engine.mAccepted.empty());
    EXPECT_EQ(pointOf(g), pointOf(h));
    EXPECT_FALSE(engine.failed());
}

// Two splits of one edge run far parameter first, so both land; splits at or above the
// interval minus the tolerance are not run.
TEST_F(WideGrid, EdgeSplitsRunFarParametersFirst)
{
    ExactInsertion engine(&surface);
    const auto vertsBefore = liveVerts(surface);
    engine.runEdgeSplits(manip, {{edge, 0.5}, {edge, 1.5}});
    EXPECT_EQ(liveVerts(surface), vertsBefore + 2);
    EXPECT_DOUBLE_EQ(EdgeHandle(edge, &surface).knotInterval(), 0.5);

    ExactInsertion second(&surface);
    const int32_t other = grid.edge(grid.gridVertNumber(1, 1), grid.gridVertNumber(2, 1));
    const double knot = EdgeHandle(other, &surface).knotInterval();
    const cx4::TopologyManip::Mark before = manip.mark();
    second.runEdgeSplits(manip, {{other, knot - kTol}, {other, knot - 0.5 * kTol}, {other, knot + 1.0}});
    EXPECT_EQ(manip.manipCount(), before.manips);
    EXPECT_EQ(liveVerts(surface), vertsBefore + 2);
}

TEST(EdgeSplitOrder, ByEdgeAsUnsignedThenFarParameterFirst)
{
    std::vector<ExactInsertion::EdgeSplit> splits{{3, 0.25}, {-1, 0.5}, {3, 0.75}, {1, 0.1}, {3, 0.5}};
    ExactInsertion::sortEdgeSplits(splits);
    const std::vector<std::pair<int32_t, double>> expected{{1, 0.1}, {3, 0.75}, {3, 0.5}, {3, 0.25}, {-1, 0.5}};
    ASSERT_EQ(splits.size(), expected.size());
    for (std::size_t i = 0; i < splits.size(); ++i) {
        EXPECT_EQ(splits[i].edge, expected[i].first) << i;
        EXPECT_EQ(splits[i].param, expected[i].second) << i;
    }
}

// While grips are pending the plan loop moves no grip, even those already accepted.
TEST_F(WideGrid, AFlushWithGripsStillPendingMovesNone)
{
    ExactInsertion engine(&surface);
    const int32_t waiting = gripOf(start);
    const int32_t moved = gripOf(end);
    const auto before = pointOf(moved);
    engine.ensurePending(waiting);
    // The pending check looks only at the restricted grips, so `waiting` stays pending.
    engine.mRestrictGrips = {gripOf(beyond)};
    engine.mAccepted[moved] = {BFun{Comb(&surface, waiting, 1.0), KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})}};
    engine.flushPlans(manip, true);
    EXPECT_EQ(engine.mPending.count(waiting), 1u);
    EXPECT_EQ(engine.mAccepted.count(moved), 1u);
    EXPECT_EQ(pointOf(moved), before);
    EXPECT_FALSE(engine.failed());
}

// A refinement step asked for from inside one returns at once and touches nothing; empty
// passes change nothing and run no flush.
TEST_F(WideGrid, NestedStepsAndEmptyPassesDoNothing)
{
    ExactInsertion engine(&surface);
    const int32_t g = gripOf(start);
    engine.mAccepted[g] = {BFun{Comb(&surface, gripOf(end), 1.0), KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})}};
    const cx4::TopologyManip::Mark before = manip.mark();

    engine.runStarPass(manip, {}, true);
    engine.runFacePass(manip, {});
    engine.mInDriver = true;
    std::set<int32_t> faces{grid.gridFace(1, 0)};
    engine.refineFaces(manip, faces);
    EXPECT_TRUE(engine.mInDriver);

    EXPECT_EQ(manip.manipCount(), before.manips);
    EXPECT_EQ(manip.changeCount(), before.changes);
    EXPECT_TRUE(engine.mPending.empty());
    EXPECT_EQ(engine.mAccepted.size(), 1u);
    EXPECT_TRUE(engine.mFaceVerts.empty());
    EXPECT_TRUE(engine.mRestrictGrips.empty());
    EXPECT_EQ(faces, (std::set<int32_t>{grid.gridFace(1, 0)}));
}

} // namespace
