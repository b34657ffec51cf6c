#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/KnotVector"
#include "fixtures/CubicBasis.h"
#include "fixtures/EndConditions.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "navigation/FaceRegion.h"
#include "navigation/MeshCollectors.h"
#include "navigation/VertStar.h"
#include "repair/FnGuarantee.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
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

// A knot whose walk from the grip ends on a vertex inside an edge (a T-junction) hands the
// split-off part to that vertex's grip: fewer than four links but a full compass.
TEST(KnotInsertionPlan, TowardsAVertexInsideAnEdgeTargetsThatVertex)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh grid = cxtest::buildMesh(manip, cxtest::gridLayout(3, 2));
    griptest::giveVertGrips(surface);
    manip.commitStep();
    ExactInsertion engine(&surface);
    const int32_t middle = grid.edge(grid.gridVertNumber(1, 1), grid.gridVertNumber(2, 1));
    const cx4::VertHandle made = engine.insertOnEdge(manip, middle, 0.5, false);
    ASSERT_GE(made.index(), 0);
    made.updateValence();
    ASSERT_LT(made.valence(), 4);
    ASSERT_EQ(made.compassCount(), 4);
    const int32_t from = cx4::FnGrip(surface).getVertGrip(EdgeHandle(middle, &surface).firstLink().vert().index());
    KnotVector knots;
    cx4::getGripKnots(surface, static_cast<uint32_t>(from), knots);
    engine.mKnotInsertions.clear();
    engine.mEdgeSplits.clear();
    for (int32_t d = 0; d < 4; ++d)
        engine.planKnotInsertion(from, 0, d, 0, knots);
    int32_t found = 0;
    for (const auto& r : engine.mKnotInsertions)
        found += r.targetVert == made.index() ? 1 : 0;
    EXPECT_EQ(found, 1);
}

// An engine keeps each step a plan takes from a vertex one way until the mesh changes: planned
// from every grip each way, on one engine and on fresh ones, before and after a vertex is put
// inside an edge, the requests and the edge splits are the same.
TEST(KnotInsertionPlan, StepsKeptUntilAnEditPlanAsFreshOnes)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh grid = cxtest::buildMesh(manip, cxtest::gridLayout(3, 2));
    griptest::giveVertGrips(surface);
    manip.commitStep();
    ExactInsertion kept(&surface);
    const auto planAll = [&](bool keep) {
        std::vector<std::string> plans;
        const cx4::FnGrip grips(surface);
        for (int32_t g = 0; g < grips.getGripCount(); ++g) {
            if (!grips.isGripAlive(g))
                continue;
            KnotVector knots;
            cx4::getGripKnots(surface, static_cast<uint32_t>(g), knots);
            for (int32_t d = 0; d < 4; ++d) {
                ExactInsertion fresh(&surface);
                ExactInsertion& engine = keep ? kept : fresh;
                engine.mKnotInsertions.clear();
                engine.mEdgeSplits.clear();
                engine.planKnotInsertion(g, 0, d, 0, knots);
                std::ostringstream plan;
                for (const auto& r : engine.mKnotInsertions)
                    plan << "insert " << r.grip << ' ' << r.distance << ' ' << r.targetVert << ' ' << r.direction
                         << ' ' << r.compassOffset << ' ' << r.targetGrip << ';';
                for (const auto& e : engine.mEdgeSplits)
                    plan << "split " << e.edge << ' ' << e.param << ';';
                plans.push_back(plan.str());
            }
        }
        return plans;
    };
    const std::vector<std::string> before = planAll(false);
    EXPECT_EQ(planAll(true), before);
    EXPECT_EQ(planAll(true), before) << "planned again";

    const int32_t middle = grid.edge(grid.gridVertNumber(1, 1), grid.gridVertNumber(2, 1));
    ASSERT_GE(ExactInsertion(&surface).insertOnEdge(manip, middle, 0.5, false).index(), 0);
    const std::vector<std::string> after = planAll(false);
    ASSERT_NE(after, before);
    EXPECT_EQ(planAll(true), after) << "after the edit";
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

// A pending piece that no plan can serve (here a negative interval, which the pending check
// can only answer with an end condition that changes nothing after its first cycle) ends the
// loop: the engine is marked failed and no grip moves.
TEST_F(WideGrid, APlanCycleThatChangesNothingEndsTheLoop)
{
    ExactInsertion engine(&surface);
    const int32_t corner = gripOf(grid.gridVert(0, 0));
    KnotVector knots;
    cx4::getGripKnots(surface, static_cast<uint32_t>(corner), knots);
    knots.setInterval(0, 0, -0.5);
    engine.mPending[corner] = {BFun{Comb(&surface, corner, 1.0), knots}};
    const int32_t moved = gripOf(end);
    const auto before = pointOf(moved);
    engine.mAccepted[moved] = {BFun{Comb(&surface, corner, 1.0), KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})}};
    cxtest::ChannelCapture debug;
    engine.flushPlans(manip, true);
    EXPECT_TRUE(engine.failed());
    EXPECT_EQ(debug.debugText(), "Exact insertion: a plan cycle changed nothing; the refinement is incomplete.\n");
    EXPECT_EQ(engine.mPending.count(corner), 1u);
    EXPECT_EQ(pointOf(moved), before);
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

namespace {

// Insertions that meet a star region while a refinement step runs cannot have the region
// refined (the step ignores nested calls): they end with the null handle and change nothing
// instead of retrying for ever.
TEST(InsertNearAStar, InsideARefinementStepNothingIsInserted)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildStarPatch(manip, 5, 3);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    ExactInsertion engine(&surface);
    engine.mInDriver = true;
    const int32_t spoke = mesh.edge(1, 2); // along spoke 0, inside the star region
    const cx4::TopologyManip::Mark before = manip.mark();
    EXPECT_EQ(engine.insertOnEdge(manip, spoke, 0.5, true).index(), -1);
    EXPECT_EQ(engine.insertInFace(manip, mesh.face(0), 0.5, 0.5, 0, true).index(), -1);
    EXPECT_EQ(engine.insertRecursive(manip, mesh.vert(1), 0, 0.5).index(), -1);
    EXPECT_EQ(manip.manipCount(), before.manips);
    EXPECT_TRUE(engine.mInDriver);
}

} // namespace

namespace {

// The combination of old grips each refined grip's pieces sum to.
std::map<int32_t, Comb> combinations(const ExactInsertion& engine)
{
    std::map<int32_t, Comb> out;
    for (const auto& [g, pieces] : engine.mAccepted) {
        Comb sum(engine.mSurface);
        for (const BFun& piece : pieces)
            sum += piece.mComb;
        out.emplace(g, sum);
    }
    return out;
}

double weightSum(const Comb& comb)
{
    double sum = 0.0;
    for (const auto& term : comb)
        sum += term.value;
    return sum;
}

// Whole refinements as the refinement entry drives them end with nothing pending; no grip
// takes more than its old functions hold (a grip counted twice would sum to 2), and grips
// away from the refined faces keep exactly their own function.
void expectWholeRefinement(cx4::CorvexSurface& surface, ExactInsertion& engine, const std::set<int32_t>& oldRegionVerts,
                           int32_t oldGripCount)
{
    EXPECT_FALSE(engine.failed());
    EXPECT_TRUE(engine.mPending.empty());
    EXPECT_FALSE(engine.mInDriver);
    EXPECT_TRUE(engine.mRestrictGrips.empty());
    cx4::FnGrip grips(surface);
    EXPECT_GT(grips.getGripCount(), oldGripCount);
    for (const auto& [g, comb] : combinations(engine)) {
        if (comb.empty())
            continue;
        SCOPED_TRACE(g);
        EXPECT_LE(weightSum(comb), 1.0 + 1e-9);
        // A grip the step made is a point of the refined mesh: its weights sum to one.
        if (g >= oldGripCount)
            EXPECT_NEAR(weightSum(comb), 1.0, 1e-9);
        if (g < oldGripCount && !oldRegionVerts.count(grips.getGripVert(g))) {
            EXPECT_EQ(comb.size(), 1);
            EXPECT_DOUBLE_EQ(comb.getWeight(g), 1.0);
        }
    }
}

// After a whole refinement every refined grip's combination of old grips sums to one: the
// refined functions still sum to one. At a convex corner of the refined faces that needs the
// new lines carried one face out, or the grip diagonally outside keeps its whole function and
// the grip at the corner lacks its 1/36.
void expectEveryRefinedGripSumsToOne(const ExactInsertion& engine)
{
    EXPECT_FALSE(engine.failed());
    EXPECT_TRUE(engine.mPending.empty());
    cx4::FnGrip grips(*engine.mSurface);
    for (const auto& [g, comb] : combinations(engine))
        if (!comb.empty())
            EXPECT_NEAR(weightSum(comb), 1.0, 1e-9) << "grip " << g << " at vertex " << grips.getGripVert(g);
}

TEST(WholeRefinement, NGonRouteOnAGridWithATJunctionAndAPentagon)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildTJunctionPentagonGrid(manip, 12);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    const int32_t oldGrips = cx4::FnGrip(surface).getGripCount();

    ExactInsertion engine(&surface);
    std::vector<int32_t> ngons;
    cx4::FnGuarantee(surface).collectNGonFaces(ngons);
    ASSERT_EQ(ngons.size(), 1u);
    engine.disableSymmetry(manip);
    std::set<int32_t> pending;
    engine.expandPendingFaces({ngons.begin(), ngons.end()}, pending);
    ASSERT_FALSE(pending.empty());
    cx4::FaceRegion region(surface, pending, 2);
    const std::set<int32_t> regionVerts = region.verts();

    engine.refineFaces(manip, pending);
    engine.flushPlans(manip, false);
    expectWholeRefinement(surface, engine, regionVerts, oldGrips);
    EXPECT_EQ(engine.droppedPieces(), 0);
    expectEveryRefinedGripSumsToOne(engine);
    engine.flushPlans(manip, true);
    EXPECT_TRUE(engine.mAccepted.empty());
}

TEST(WholeRefinement, StarRouteOnValenceThreeAndFiveStars)
{
    for (const int32_t valence : {3, 5}) {
        SCOPED_TRACE(valence);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        cxtest::buildStarPatch(manip, valence, 3);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        const int32_t oldGrips = cx4::FnGrip(surface).getGripCount();

        ExactInsertion engine(&surface);
        std::set<int32_t> stars;
        cx4::collectStarVerts(surface, stars, false);
        ASSERT_EQ(stars.size(), 1u);
        std::set<int32_t> faces;
        cx4::VertStar(&surface, *stars.begin()).collectFaces(faces);
        faces.erase(-1);
        engine.expandPendingFaces(faces, faces);
        cx4::FaceRegion region(surface, faces, 2);
        const std::set<int32_t> regionVerts = region.verts();

        engine.runStarPass(manip, stars, false);
        engine.flushPlans(manip, false);
        expectWholeRefinement(surface, engine, regionVerts, oldGrips);
        EXPECT_EQ(engine.droppedPieces(), 0);
        expectEveryRefinedGripSumsToOne(engine);
    }
}

// Blocks of a grid, away from its boundary: each convex corner, of the region or of a corner
// quad beside it, once lost the diagonal grip's share.
TEST(WholeRefinement, GridBlocksKeepEveryRefinedGripsWeightsSummingToOne)
{
    using Cells = std::vector<std::pair<int32_t, int32_t>>;
    const std::pair<const char*, Cells> cases[] = {
        {"one face", {{3, 3}}},
        {"two faces side by side", {{3, 3}, {4, 3}}},
        {"an L, with its corner quad", {{3, 3}, {4, 3}, {3, 4}}},
        {"two faces at one corner", {{3, 3}, {4, 4}}},
        {"a cross, four corner quads", {{3, 3}, {4, 3}, {2, 3}, {3, 4}, {3, 2}}},
        {"a U", {{2, 2}, {4, 2}, {2, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}},
    };
    for (const auto& [name, cells] : cases) {
        SCOPED_TRACE(name);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 8, 8);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        ExactInsertion engine(&surface);
        std::set<int32_t> faces;
        for (const auto& [i, j] : cells)
            faces.insert(grid.gridFace(i, j));
        std::set<int32_t> pending;
        engine.expandPendingFaces(faces, pending);
        engine.refineFaces(manip, pending);
        engine.flushPlans(manip, false);
        EXPECT_EQ(engine.droppedPieces(), 0);
        expectEveryRefinedGripSumsToOne(engine);
    }
}

// An 8 x 8 grid of unit quads with vertex grips; with an end condition, every border edge
// carries it.
struct BorderGrid {
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;

    explicit BorderGrid(double endCondition)
    {
        grid = cxtest::buildRegularGrid(manip, 8, 8);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        if (endCondition == 0.0)
            cxtest::addBoundaryEndConditions(manip);
        else if (endCondition > 0.0) {
            for (uint32_t e = 0; e < surface.edges().size(); ++e) {
                const EdgeHandle h(static_cast<int32_t>(e), &surface);
                if (surface.edges().isLive(e) && !isInteriorEdgeOf(h))
                    manip.setEndCondition(static_cast<int32_t>(e), endCondition);
            }
            manip.commitStep();
        }
    }
    static bool isInteriorEdgeOf(const EdgeHandle& e) { return e.getFaceCount() == e.getLinkCount(); }

    cx4::KnotVector knotsOf(int32_t grip)
    {
        cx4::KnotVector knots;
        cx4::computeGripKnots(surface, static_cast<uint32_t>(grip), knots, false);
        return knots;
    }

    // Refines the faces (i, j) as the n-gon route does.
    std::map<int32_t, Comb> refine(const std::vector<std::pair<int32_t, int32_t>>& cells)
    {
        ExactInsertion engine(&surface);
        std::set<int32_t> faces;
        for (const auto& [i, j] : cells)
            faces.insert(grid.gridFace(i, j));
        std::set<int32_t> pending;
        engine.expandPendingFaces(faces, pending);
        engine.refineFaces(manip, pending);
        engine.flushPlans(manip, false);
        EXPECT_FALSE(engine.failed());
        EXPECT_TRUE(engine.mPending.empty());
        EXPECT_EQ(engine.droppedPieces(), 0);
        return combinations(engine);
    }
};

// The knot lines of one direction pair round the anchor at x: an interval the mesh leaves
// undetermined (off the border) adds nothing, as the Elems read it.
std::vector<double> knotLinesAt(const cx4::KnotVector& knots, int32_t first, double x)
{
    double k[4];
    for (int32_t i = 0; i < 4; ++i)
        k[i] = std::max(knots.mIntervals.data()[first + i], 0.0);
    return {x - k[0] - k[1], x - k[1], x, x + k[2], x + k[2] + k[3]};
}

// Every old function's sum at (x, y) of a border grid, from its knot vectors.
double oldFunctionSumAt(BorderGrid& border, double x, double y)
{
    cx4::FnGrip grips(border.surface);
    double sum = 0.0;
    for (int32_t j = 0; j <= 8; ++j)
        for (int32_t i = 0; i <= 8; ++i) {
            const cx4::KnotVector knots = border.knotsOf(grips.getVertGrip(border.grid.gridVert(i, j)));
            EXPECT_EQ(knots.size(), 8);
            sum += cxtest::cubicBasis(knotLinesAt(knots, 0, i), x) * cxtest::cubicBasis(knotLinesAt(knots, 4, j), y);
        }
    return sum;
}

// A border's end condition c is the knot interval beyond it, read alike by the border grip's
// ray off the mesh and by its neighbour's second interval: their knots (-c, -c, 0, 1, 2) and
// (-c, 0, 1, 2, 3) lie on one sequence (the border grip's second interval off the mesh is
// undetermined and adds nothing); no end condition reads as 0. Only the function
// (-c, -c, -c, 0, 1) that would complete the sum is missing, so across the first row of faces
// the old functions sum to 1 - (1 - x)^3 / (1 + c)^2 per border direction, and to one from the
// second row on. (The border grip once read 0 off the mesh while its neighbour read c: 1.109 at
// x = 0.9 for c = 1.)
TEST(WholeRefinement, OldFunctionsFallShortOfOneOnlyAcrossTheBorderRow)
{
    for (const double endCondition : {-1.0, 0.0, 1.0, 2.0}) {
        SCOPED_TRACE(endCondition);
        BorderGrid border(endCondition);
        const double c = std::max(endCondition, 0.0);
        const auto sumAlong = [c](double x) {
            const double off = std::max(1.0 - x, 0.0);
            return 1.0 - off * off * off / ((1.0 + c) * (1.0 + c));
        };
        for (const double x : {0.25, 0.5, 0.9, 1.5, 2.5, 4.25})
            for (const double y : {0.1, 0.75, 4.5}) {
                EXPECT_NEAR(oldFunctionSumAt(border, x, y), sumAlong(x) * sumAlong(y), 1e-12)
                    << "at " << x << ", " << y;
                // The far corner, mirrored.
                EXPECT_NEAR(oldFunctionSumAt(border, 8.0 - x, 8.0 - y), sumAlong(x) * sumAlong(y), 1e-12)
                    << "at 8 - " << x << ", 8 - " << y;
            }
    }
}

// What a refined grip's weights sum to on a grid of unit quads with end condition c (0
// without one): the old functions at the border are short of (-c, -c, -c, 0, 1), and a refined
// border grip whose first interval inwards became a (knots -c, -c, 0, a) takes the blossom
// F(-c, 0, a) of the old sequence, 1 - (1 - a) / (1 + c) of the old grips: a half per border
// direction for c = 0 and a = 1/2 (a grid corner a quarter); every other grip takes 1.
double expectedWeightSum(const cx4::KnotVector& knots, double c)
{
    double expected = 1.0;
    for (const int32_t axis : {0, 4}) {
        const double* k = knots.mIntervals.data() + axis;
        if (k[0] < 0.0 && k[1] == c)
            expected *= (k[2] + c) / (1.0 + c);
        if (k[3] < 0.0 && k[2] == c)
            expected *= (k[1] + c) / (1.0 + c);
    }
    return expected;
}

using BorderCells = std::vector<std::pair<int32_t, int32_t>>;

void expectBorderWeightSums(const char* name, const BorderCells& cells, double endCondition)
{
    SCOPED_TRACE(name);
    SCOPED_TRACE(endCondition);
    BorderGrid border(endCondition);
    const std::map<int32_t, Comb> combs = border.refine(cells);
    int32_t borderGrips = 0;
    for (const auto& [g, comb] : combs) {
        if (comb.empty())
            continue;
        const double expected = expectedWeightSum(border.knotsOf(g), std::max(endCondition, 0.0));
        borderGrips += expected < 1.0;
        EXPECT_NEAR(weightSum(comb), expected, 1e-9) << "grip " << g;
    }
    EXPECT_GT(borderGrips, 0);
}

// Blocks on the border, one face deep: refined grips on the border take their share of the
// old sequence, every other refined grip one; with no end condition and with 0, 1 and 2.
TEST(WholeRefinement, BorderBlocksGiveTheBorderGripsTheirShareOfTheOldSequence)
{
    const std::pair<const char*, BorderCells> cases[] = {
        {"a face on the border", {{3, 0}}},
        {"two faces along the border", {{3, 0}, {4, 0}}},
        {"the grid's corner face", {{0, 0}}},
        {"a row along two borders", {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const double endCondition : {-1.0, 0.0, 1.0, 2.0})
        for (const auto& [name, cells] : cases)
            expectBorderWeightSums(name, cells, endCondition);
    // The corner grip is the one of a quarter without an end condition; 9/16 with 1.
    for (const auto& [endCondition, share] : {std::pair{-1.0, 0.25}, std::pair{1.0, 0.5625}}) {
        BorderGrid border(endCondition);
        const std::map<int32_t, Comb> combs = border.refine({{0, 0}});
        const int32_t corner = cx4::FnGrip(border.surface).getVertGrip(border.grid.gridVert(0, 0));
        ASSERT_EQ(combs.count(corner), 1u);
        EXPECT_NEAR(weightSum(combs.at(corner)), share, 1e-12) << endCondition;
    }
}

// Blocks two faces deep on the border: the region's faces along the border are one part of it,
// not parts apart with strips planned between them, so no face beside the block takes a middle
// vertex and the grips beside the block's inner corner keep their whole share (they once took
// 35/36, and the middle vertex of the face diagonal to that corner 0.84).
TEST(WholeRefinement, BorderBlocksTwoFacesDeepKeepWeightSums)
{
    const std::pair<const char*, BorderCells> cases[] = {
        {"a 2 x 2 block on the border", {{3, 0}, {4, 0}, {3, 1}, {4, 1}}},
        {"a 2 x 2 block in the grid's corner", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"a column three deep on the left border", {{0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5}}},
        {"an L on the top border", {{4, 7}, {5, 7}, {4, 6}}},
        {"two blocks on the border one face apart", {{1, 0}, {1, 1}, {3, 0}, {3, 1}}},
    };
    for (const double endCondition : {-1.0, 0.0, 2.0})
        for (const auto& [name, cells] : cases)
            expectBorderWeightSums(name, cells, endCondition);
}

} // namespace
