/*
 * Checks how the engine compares the pieces pending on a grip with the knots the mesh gives that
 * grip, and what it plans when they differ. The tests write the engine's maps and lists directly,
 * run one step, and read the same members back. checkPending either moves a grip from mPending to
 * mAccepted or records the mesh edits it needs first. settlePlans then sorts and thins those
 * records, and clearPlans empties them before another round. No plan is carried out here, so the
 * expected numbers refer to the mesh as it was built.
 */
#include "refine/ExactInsertion.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using cx4::BFun;
using cx4::Comb;
using cx4::ExactInsertion;
using cx4::KnotVector;

class PlanningGrid : public ::testing::Test {
protected:
    // The mesh must exist before its vertices can be given grips, and gripAt relies on both steps.
    void SetUp() override
    {
        grid = cxtest::buildRegularGrid(manip, 4, 4);
        griptest::giveVertGrips(surface);
        manip.commitStep();
    }
    int32_t gripAt(int32_t i, int32_t j) const { return cx4::FnGrip(surface).getVertGrip(grid.gridVert(i, j)); }
    // The combination is the grip itself with weight 1, so a piece can differ from the mesh in its
    // knots alone.
    BFun piece(int32_t grip, const KnotVector& knots) { return BFun{Comb(&surface, grip, 1.0), knots}; }

    cx4::CorvexSurface surface;
    // Constructed from surface, so it must be declared after it; members are destroyed in reverse
    // order, which also ends manip first.
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
};

// Every grid interval is 1: pieces within the tolerance are accepted, a piece coarser than
// the mesh gets a knot insertion, a finer one an edge split where its knot belongs.
TEST_F(PlanningGrid, PiecesAgainstTheMeshKnots)
{
    // Read from the surface so that the cases sit right at the limit: a difference of one
    // tolerance still matches, a difference of two does not.
    const double tol = surface.tolerance();
    struct Case {
        const char* name;
        int32_t interval; // EAST interval changed
        double value;
        // Expected result of checkPending: true when the grip could not be accepted and a plan was
        // recorded for it.
        bool again;
        std::size_t insertions;
        std::size_t splits;
    };
    const Case cases[] = {
        {"equal", 0, 1.0, false, 0, 0},
        {"within the tolerance", 1, 1.0 + tol, false, 0, 0},
        {"beyond it in the second interval", 1, 1.0 + 2 * tol, true, 1, 0},
        {"finer in the first interval", 0, 0.25, true, 0, 1},
    };
    const int32_t g = gripAt(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so the plans of one case are not counted in the next.
        ExactInsertion engine(&surface);
        KnotVector knots({1, 1, 1, 1}, {1, 1, 1, 1});
        knots.setInterval(cx4::EAST, c.interval, c.value);
        engine.mPending[g] = {piece(g, knots)};
        EXPECT_EQ(engine.checkPending(), c.again);
        EXPECT_EQ(engine.mAccepted.count(g), c.again ? 0u : 1u);
        // These two sizes are asserted, not just expected, because the entries at index 0 are read
        // below.
        ASSERT_EQ(engine.mKnotInsertions.size(), c.insertions);
        ASSERT_EQ(engine.mEdgeSplits.size(), c.splits);
        EXPECT_TRUE(engine.mFaceInserts.empty());
        EXPECT_TRUE(engine.mVertRefinements.empty());
        if (c.insertions) {
            const ExactInsertion::KnotInsertion& r = engine.mKnotInsertions[0];
            EXPECT_EQ(r.grip, g);
            EXPECT_EQ(r.pieceIndex, 0);
            EXPECT_EQ(r.direction, cx4::EAST);
            // The distance is that of the mesh knot, 1 + 1 = 2, and not that of the piece's own
            // knot at 1 + (1 + 2 * tol), which this comparison would tell apart.
            EXPECT_DOUBLE_EQ(r.distance, 2.0);
            EXPECT_EQ(r.targetVert, grid.gridVert(3, 2));
            EXPECT_EQ(r.compassOffset, 0);
        }
        if (c.splits) {
            // The knot lies a quarter along the edge to the east, measured from the edge's
            // own link.
            const int32_t edge = grid.edge(grid.gridVertNumber(2, 2), grid.gridVertNumber(3, 2));
            const int32_t own = surface.edges()[edge].Link;
            // The split point is 0.25 from the grip's vertex, hence 1 - 0.25 = 0.75 from the other
            // end. Which value applies depends on the end that holds the edge's link, so the test
            // asks the mesh.
            const bool fromHere = surface.links()[own].Vert == grid.gridVert(2, 2);
            EXPECT_EQ(engine.mEdgeSplits[0].edge, edge);
            EXPECT_DOUBLE_EQ(engine.mEdgeSplits[0].param, fromHere ? 0.25 : 0.75);
        }
    }
}

// Grips outside the restriction are left pending and untouched.
TEST_F(PlanningGrid, RestrictedGripsOnly)
{
    const int32_t g = gripAt(2, 2);
    ExactInsertion engine(&surface);
    // The interval of 3 disagrees with the mesh's 1, so an empty insertion list below means the
    // grip was passed over, not that it matched.
    engine.mPending[g] = {piece(g, KnotVector({1, 1, 3, 1}, {1, 1, 1, 1}))};
    engine.mRestrictGrips = {gripAt(1, 1)};
    // False means that no further round is needed; it does not mean that mPending is empty.
    EXPECT_FALSE(engine.checkPending());
    EXPECT_EQ(engine.mPending.count(g), 1u);
    EXPECT_TRUE(engine.mKnotInsertions.empty());
}

// A grip whose vertex has no regular orientation has no knots: it is accepted at once.
TEST(PlanningUnoriented, AGripWithoutKnotsIsAccepted)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::MeshLayout layout = cxtest::gridLayout(3, 3);
    layout.unorientedVerts = {5};
    const cxtest::TestMesh grid = cxtest::buildMesh(manip, layout);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    const int32_t g = cx4::FnGrip(surface).getVertGrip(grid.vert(5));
    ExactInsertion engine(&surface);
    // Intervals of 9 match nothing in this grid, so acceptance shows that the piece was not
    // compared at all.
    engine.mPending[g] = {BFun{Comb(&surface, g, 1.0), KnotVector({9, 9, 9, 9}, {9, 9, 9, 9})}};
    EXPECT_FALSE(engine.checkPending());
    EXPECT_EQ(engine.mAccepted.count(g), 1u);
    EXPECT_TRUE(engine.mKnotInsertions.empty());
    EXPECT_TRUE(engine.mEdgeSplits.empty());
}

TEST_F(PlanningGrid, SettlingThePlans)
{
    using E = ExactInsertion;
    {
        SCOPED_TRACE("knot insertions edit no mesh");
        E engine(&surface);
        // The first four values are grip, piece index, distance and target vertex. Given out of
        // order, the records come back sorted by grip and then by distance: 3 at 1.0, 3 at 2.0,
        // then 7.
        engine.mKnotInsertions = {{7, 1, 1.0, -1, 0, 0}, {3, 0, 2.0, 9, 1, 0}, {3, 0, 1.0, 9, 1, 0}};
        engine.mEdgeSplits = {{1, 0.5}};
        engine.mVertRefinements = {{2, 0, 1}};
        // End conditions are dropped as well when a knot insertion is present, although clearPlans
        // keeps them.
        engine.mEndConditions = {{4, 0.5}};
        engine.mFaceInserts = {{0, 0, 0.5, 0.5}};
        engine.mFaceConnections = {{1, 2, 3}};
        engine.settlePlans();
        EXPECT_TRUE(engine.mEdgeSplits.empty());
        EXPECT_TRUE(engine.mVertRefinements.empty());
        EXPECT_TRUE(engine.mEndConditions.empty());
        EXPECT_TRUE(engine.mFaceInserts.empty());
        EXPECT_TRUE(engine.mFaceConnections.empty());
        ASSERT_EQ(engine.mKnotInsertions.size(), 3u);
        EXPECT_EQ(engine.mKnotInsertions[0].grip, 3);
        EXPECT_DOUBLE_EQ(engine.mKnotInsertions[0].distance, 1.0);
        EXPECT_DOUBLE_EQ(engine.mKnotInsertions[1].distance, 2.0);
        EXPECT_EQ(engine.mKnotInsertions[2].grip, 7);
    }
    {
        SCOPED_TRACE("a grip's first request to a new vertex excludes its other targets");
        E engine(&surface);
        engine.mNewVerts = {5};
        // Vertex 5 is new and grip 3 asks for it with pieces 1 and 2, so its pieces 0 (vertex 6)
        // and 3 (no vertex) are dropped, even though piece 0 is listed earlier. Grip 4 has no
        // request to a new vertex and keeps its target 6.
        engine.mKnotInsertions = {{3, 0, 1.0, 6, 0, 0}, {3, 1, 1.0, 5, 0, 0}, {3, 2, 1.0, 5, 1, 0},
                                  {3, 3, 1.0, -1, 0, 0}, {4, 0, 1.0, 6, 0, 0}};
        engine.settlePlans();
        ASSERT_EQ(engine.mKnotInsertions.size(), 3u);
        EXPECT_EQ(engine.mKnotInsertions[0].pieceIndex, 1);
        EXPECT_EQ(engine.mKnotInsertions[1].pieceIndex, 2);
        EXPECT_EQ(engine.mKnotInsertions[2].grip, 4);
    }
    {
        SCOPED_TRACE("the spoke needing fewer grips wins; a connected face takes no insert");
        E engine(&surface);
        // Vertex 8 is asked for 3 spokes in direction 1 and 2 spokes in direction 3; the smaller
        // count wins and brings its own direction with it.
        engine.mVertRefinements = {{8, 1, 3}, {2, 0, 1}, {8, 3, 2}};
        engine.mFaceConnections = {{1, 2, 6}, {1, -1, -1}};
        // Both inserts on face 6 go because the first connection names that face. Of the two on
        // face 4, the one with s = 0.25 stays, although it is listed second.
        engine.mFaceInserts = {{6, 0, 0.1, 0.1}, {4, 1, 0.75, 0.5}, {4, 1, 0.25, 0.9}, {6, 2, 0.2, 0.2}};
        engine.mEdgeSplits = {{1, 0.5}};
        engine.settlePlans();
        ASSERT_EQ(engine.mVertRefinements.size(), 2u);
        EXPECT_EQ(engine.mVertRefinements[0].vert, 2);
        EXPECT_EQ(engine.mVertRefinements[1].vert, 8);
        EXPECT_EQ(engine.mVertRefinements[1].spokeCount, 2);
        EXPECT_EQ(engine.mVertRefinements[1].direction, 3);
        ASSERT_EQ(engine.mFaceInserts.size(), 1u);
        EXPECT_EQ(engine.mFaceInserts[0].face, 4);
        EXPECT_DOUBLE_EQ(engine.mFaceInserts[0].s, 0.25);
        // With no knot insertion waiting, the edge split survives settling.
        EXPECT_EQ(engine.mEdgeSplits.size(), 1u);
    }
}

// A new round of checks drops every plan of the last round except the end conditions.
TEST_F(PlanningGrid, ClearPlansKeepsTheEndConditions)
{
    ExactInsertion engine(&surface);
    engine.mEdgeSplits = {{1, 0.5}};
    engine.mKnotInsertions = {{1, 0, 1.0, -1, 0, 0}};
    engine.mFaceInserts = {{0, 0, 0.5, 0.5}};
    engine.mFaceConnections = {{1, 2, 3}};
    engine.mVertRefinements = {{2, 0, 1}};
    engine.mEndConditions = {{4, 0.5}};
    // A knot insertion is among the plans here too, yet the end condition stays, so settlePlans
    // cannot stand in for this call.
    engine.clearPlans();
    EXPECT_TRUE(engine.mEdgeSplits.empty() && engine.mKnotInsertions.empty() && engine.mFaceInserts.empty() &&
                engine.mFaceConnections.empty() && engine.mVertRefinements.empty());
    EXPECT_EQ(engine.mEndConditions.size(), 1u);
}

} // namespace
