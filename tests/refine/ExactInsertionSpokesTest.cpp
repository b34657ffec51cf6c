#include "refine/ExactInsertion.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "bfun/GripKnots.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "grips/GripTestSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using cx4::BFun;
using cx4::Comb;
using cx4::ExactInsertion;
using cx4::KnotVector;

// A 3 x 3 grid whose vertices have grips, committed.
cxtest::TestMesh buildGripGrid(cx4::CorvexSurface& surface, cx4::TopologyManip& manip)
{
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 3, 3);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    return grid;
}

class SpokeGrid : public ::testing::Test {
protected:
    void SetUp() override { grid = buildGripGrid(surface, manip); }
    int32_t gripAt(int32_t i, int32_t j) const { return cx4::FnGrip(surface).getVertGrip(grid.gridVert(i, j)); }
    BFun piece(int32_t grip, double weight, const KnotVector& knots)
    {
        return BFun{Comb(&surface, grip, weight), knots};
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
};

// Interior edges, edges that do not exist and directions without a compass slot change nothing.
TEST_F(SpokeGrid, NothingToRefine)
{
    ExactInsertion engine(&surface);
    const int32_t records = manip.manipCount();
    engine.noteSplitEdge(manip, grid.edge(grid.gridVertNumber(1, 1), grid.gridVertNumber(2, 1)));
    engine.noteSplitEdge(manip, -1);
    engine.noteSplitEdge(manip, 100000);
    engine.refineVert(manip, grid.gridVert(1, 0), cx4::INVALID_DIRECTION);
    engine.refineVert(manip, grid.gridVert(1, 0), -1);
    EXPECT_EQ(manip.manipCount(), records);
    EXPECT_TRUE(engine.mPending.empty());
    EXPECT_TRUE(engine.mAccepted.empty());
    EXPECT_FALSE(cx4::FnGrip(surface).hasCompoundGrip(grid.gridVert(1, 0)));
}

// A vertex refinement that cannot lengthen a spoke still gives every grip of the vertex a
// pending list, and pieces that belong to their grip stay there.
TEST_F(SpokeGrid, PiecesThatFitTheirGripStay)
{
    ExactInsertion engine(&surface);
    const int32_t g = gripAt(1, 1);
    const int32_t h = gripAt(2, 2);
    engine.mPending[g] = {piece(g, 1.0, KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})),
                          piece(g, 2.0, KnotVector({2, 1, 1, 1}, {1, 1, 1, 1}))};
    engine.runVertRefinements(manip, {{grid.gridVert(1, 1), cx4::INVALID_DIRECTION, 1},
                                      {grid.gridVert(2, 2), cx4::INVALID_DIRECTION, 1}});
    EXPECT_EQ(engine.mPending.at(g).size(), 2u);
    ASSERT_EQ(engine.mPending.count(h), 1u);
    EXPECT_TRUE(engine.mPending.at(h).empty());
}

// A vertex refinement lists every grip of the vertex once, and an accepted grip keeps its
// pieces through the next check: an empty pending list beside them replaced them when it was
// accepted. At an interior vertex nothing is reshaped; at a side vertex the spoke grows.
TEST_F(SpokeGrid, AVertexRefinementListsEachGripOnceAndKeepsItsPieces)
{
    const struct {
        const char* name;
        int32_t i, j, direction;
    } cases[] = {{"interior vertex", 1, 1, cx4::INVALID_DIRECTION}, {"side vertex", 1, 0, cx4::NORTH}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::CorvexSurface fresh;
        cx4::TopologyManip edits(fresh);
        const cxtest::TestMesh mesh = buildGripGrid(fresh, edits);
        const int32_t vert = mesh.gridVert(c.i, c.j);
        const int32_t g = cx4::FnGrip(fresh).getVertGrip(vert);
        ExactInsertion engine(&fresh);
        cx4::BFun own;
        cx4::getGripBFun(fresh, static_cast<uint32_t>(g), own);
        own.mComb = Comb(&fresh, g, 0.75);
        engine.mAccepted[g] = {own};
        engine.runVertRefinements(edits, {{vert, c.direction, 1}});

        const auto weightOfG = [&] {
            double sum = 0.0;
            for (const auto* map : {&engine.mPending, &engine.mAccepted})
                for (const auto& [grip, pieces] : *map)
                    for (const BFun& p : pieces)
                        sum += p.mComb.getWeight(g);
            return sum;
        };
        for (const int32_t h : cx4::collectVertGrips(&fresh, vert))
            EXPECT_EQ(engine.mPending.count(h) + engine.mAccepted.count(h), 1u) << "grip " << h;
        EXPECT_DOUBLE_EQ(weightOfG(), 0.75);
        engine.checkPending();
        EXPECT_DOUBLE_EQ(weightOfG(), 0.75);
        for (const auto& [grip, pieces] : engine.mPending)
            EXPECT_EQ(engine.mAccepted.count(grip), 0u) << "grip " << grip;
    }
}

// Moving a piece from the middle puts the former last piece at its index; the moved piece
// joins an equal piece of the target.
TEST_F(SpokeGrid, MovePieceFillsTheGapWithTheLastPiece)
{
    ExactInsertion engine(&surface);
    const int32_t g = gripAt(1, 1);
    const int32_t k = gripAt(2, 1);
    const KnotVector a({1, 1, 1, 1}, {1, 1, 1, 1});
    const KnotVector b({2, 1, 1, 1}, {1, 1, 1, 1});
    const KnotVector c({3, 1, 1, 1}, {1, 1, 1, 1});
    engine.mPending[g] = {piece(g, 1.0, a), piece(g, 2.0, b), piece(g, 3.0, c)};
    engine.mPending[k] = {piece(k, 1.0, b)};
    engine.movePiece(g, 1, k);
    ASSERT_EQ(engine.mPending[g].size(), 2u);
    EXPECT_TRUE(engine.mPending[g][1].mKnots.equals(c, 0.0));
    EXPECT_DOUBLE_EQ(engine.mPending[g][1].mComb.getWeight(g), 3.0);
    ASSERT_EQ(engine.mPending[k].size(), 1u);
    EXPECT_DOUBLE_EQ(engine.mPending[k][0].mComb.getWeight(g), 2.0);
    EXPECT_DOUBLE_EQ(engine.mPending[k][0].mComb.getWeight(k), 1.0);

    // The last piece moves without a gap to fill; an index outside the list moves nothing.
    engine.movePiece(g, 1, k);
    engine.movePiece(g, 5, k);
    ASSERT_EQ(engine.mPending[g].size(), 1u);
    EXPECT_EQ(engine.mPending[k].size(), 2u);
}

// Refining a boundary vertex gives it a spoke of one grip; the grips on the spoke are known
// from then on and need nothing.
TEST_F(SpokeGrid, RefineVertGrowsTheSpokeAndAcceptsItsGrips)
{
    ExactInsertion engine(&surface);
    const int32_t v = grid.gridVert(1, 0);
    engine.refineVert(manip, v, cx4::NORTH);
    cx4::FnGrip grips(surface);
    ASSERT_TRUE(grips.hasCompoundGrip(v));
    int32_t spokeGrips = 0;
    for (const auto& [grip, pieces] : engine.mAccepted) {
        EXPECT_TRUE(pieces.empty());
        EXPECT_EQ(grips.getGripVert(grip), v);
        ++spokeGrips;
    }
    EXPECT_GE(spokeGrips, 1);
}

} // namespace

namespace {

// A boundary edge refines the ends whose boundary gap spans two compass slots (the sides of
// a grid, not its corners); a second note finds the spokes grown and records nothing.
TEST_F(SpokeGrid, BoundaryEdgesGrowSpokesAtTheirSideVertices)
{
    struct Case {
        const char* name;
        int32_t a[2];
        int32_t b[2];
        std::vector<std::pair<int32_t, int32_t>> grown;
    };
    const Case cases[] = {
        {"side edge", {1, 0}, {2, 0}, {{1, 0}, {2, 0}}},
        {"edge at a corner", {0, 0}, {1, 0}, {{1, 0}}},
        {"edge at the far corner", {3, 2}, {3, 3}, {{3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::CorvexSurface fresh;
        cx4::TopologyManip edits(fresh);
        const cxtest::TestMesh mesh = buildGripGrid(fresh, edits);
        ExactInsertion engine(&fresh);
        const int32_t edge = mesh.edge(mesh.gridVertNumber(c.a[0], c.a[1]), mesh.gridVertNumber(c.b[0], c.b[1]));
        engine.noteSplitEdge(edits, edge);
        cx4::FnGrip grips(fresh);
        int32_t compound = 0;
        for (int32_t j = 0; j <= 3; ++j)
            for (int32_t i = 0; i <= 3; ++i)
                compound += grips.hasCompoundGrip(mesh.gridVert(i, j)) ? 1 : 0;
        EXPECT_EQ(compound, static_cast<int32_t>(c.grown.size()));
        for (const auto& [i, j] : c.grown)
            EXPECT_TRUE(grips.hasCompoundGrip(mesh.gridVert(i, j))) << i << ", " << j;
        const int32_t records = edits.manipCount();
        engine.noteSplitEdge(edits, edge);
        EXPECT_EQ(edits.manipCount(), records);
    }
}

} // namespace
