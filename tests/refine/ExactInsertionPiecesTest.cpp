#include "refine/ExactInsertion.h"

#include "bfun/BFunCache.h"
#include "bfun/ExBFun.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/RecordingExtension.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "refine/RefineServices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using cx4::BFun;
using cx4::Comb;
using cx4::ExactInsertion;
using cx4::KnotVector;

BFun pieceOf(cx4::Geometry* surface, int32_t grip, double weight, const KnotVector& knots)
{
    BFun piece;
    piece.mComb = Comb(surface, grip, weight);
    piece.mKnots = knots;
    return piece;
}

const KnotVector kUnit({1, 1, 1, 1}, {1, 1, 1, 1});
// The blending-function cache's shape of a grip whose knots are not derived.
constexpr uint32_t kNoShape = 0xFFFFFFFFu;

class PieceGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = cxtest::buildRegularGrid(manip, 4, 4);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        g = cx4::FnGrip(surface).getVertGrip(grid.gridVert(1, 1));
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
    int32_t g = -1;
};

// A piece joins the first piece whose knots agree within the surface tolerance in every
// interval; a combination without a surface adds nothing but still finds its match.
TEST_F(PieceGrid, AddPieceMergesWithinTheToleranceOnly)
{
    struct Case {
        const char* name;
        double change;
        bool withSurface;
        int32_t index;
        double firstWeight;
    };
    const Case cases[] = {
        {"equal", 0.0, true, 0, 3.0},
        {"inside the tolerance", 0.9e-5, true, 0, 3.0},
        {"beyond the tolerance", 2e-5, true, 1, 1.0},
        {"no surface", 0.0, false, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactInsertion engine(&surface);
        engine.mPending[g] = {pieceOf(&surface, g, 1.0, kUnit)};
        KnotVector knots = kUnit;
        knots.setInterval(cx4::WEST, 1, 1.0 + c.change);
        const BFun added = pieceOf(c.withSurface ? &surface : nullptr, g, 2.0, knots);
        EXPECT_EQ(engine.addPiece(g, added), c.index);
        EXPECT_EQ(engine.mPending[g].size(), static_cast<std::size_t>(c.index + 1));
        EXPECT_DOUBLE_EQ(engine.mPending[g][0].mComb.getWeight(g), c.firstWeight);
    }
}

// Of three equal pieces, record {g, 2} merges piece 2 into piece 0; the list shrinks to two
// and the same record, now beyond the list, is skipped.
TEST_F(PieceGrid, MergeEqualPiecesTakesTheFirstMatchAndSkipsStaleRecords)
{
    ExactInsertion engine(&surface);
    engine.mPending[g] = {pieceOf(&surface, g, 1.0, kUnit), pieceOf(&surface, g, 2.0, kUnit),
                          pieceOf(&surface, g, 4.0, kUnit)};
    engine.mergeEqualPieces({{g, 2}, {g, 2}, {g + 1, 0}});
    ASSERT_EQ(engine.mPending[g].size(), 2u);
    EXPECT_DOUBLE_EQ(engine.mPending[g][0].mComb.getWeight(g), 5.0);
    EXPECT_DOUBLE_EQ(engine.mPending[g][1].mComb.getWeight(g), 2.0);
    // A listed grip without pieces gets an empty pending list.
    EXPECT_TRUE(engine.mPending.at(g + 1).empty());

    // A gap in the middle is filled by the last piece.
    KnotVector wide = kUnit;
    wide.setInterval(cx4::EAST, 0, 2.0);
    engine.mPending[g] = {pieceOf(&surface, g, 1.0, kUnit), pieceOf(&surface, g, 2.0, kUnit),
                          pieceOf(&surface, g, 8.0, wide)};
    engine.mergeEqualPieces({{g, 1}});
    ASSERT_EQ(engine.mPending[g].size(), 2u);
    EXPECT_DOUBLE_EQ(engine.mPending[g][0].mComb.getWeight(g), 3.0);
    EXPECT_DOUBLE_EQ(engine.mPending[g][1].mComb.getWeight(g), 8.0);
}

// Accepted pieces come back unchanged when the grip is touched again; a grip never seen gets
// its own blending function as its one piece.
TEST_F(PieceGrid, PendingAcceptedAndNewGrips)
{
    ExactInsertion engine(&surface);
    KnotVector odd({3, 0, 3, 2}, {5, 5, 5, 5});
    engine.mPending[g] = {pieceOf(&surface, g + 1, 0.5, odd)};
    engine.acceptGrip(g);
    EXPECT_EQ(engine.mPending.count(g), 0u);
    EXPECT_TRUE(engine.hasBFuns(g));
    engine.ensurePending(g);
    ASSERT_EQ(engine.mPending[g].size(), 1u);
    EXPECT_EQ(engine.mAccepted.count(g), 0u);
    EXPECT_TRUE(engine.mPending[g][0].mKnots.equals(odd, 0.0));
    EXPECT_DOUBLE_EQ(engine.mPending[g][0].mComb.getWeight(g + 1), 0.5);

    const int32_t fresh = cx4::FnGrip(surface).getVertGrip(grid.gridVert(2, 2));
    engine.ensurePending(fresh);
    ASSERT_EQ(engine.mPending[fresh].size(), 1u);
    EXPECT_TRUE(engine.mPending[fresh][0].mKnots.equals(kUnit, 1e-12));
    EXPECT_EQ(engine.mPending[fresh][0].mComb.size(), 1);
    EXPECT_DOUBLE_EQ(engine.mPending[fresh][0].mComb.getWeight(fresh), 1.0);

    // A known grip stays as it is; restarting replaces whatever it held.
    engine.acceptIfNew(fresh);
    EXPECT_EQ(engine.mAccepted.count(fresh), 0u);
    engine.acceptIfNew(fresh + 1);
    EXPECT_TRUE(engine.mAccepted.at(fresh + 1).empty());
    engine.restartGrip(fresh + 1, pieceOf(&surface, 0, 1.0, odd));
    EXPECT_EQ(engine.mAccepted.count(fresh + 1), 0u);
    EXPECT_EQ(engine.mPending.at(fresh + 1).size(), 1u);
}

TEST_F(PieceGrid, GripCombinationsSumThePiecesThatHaveASurface)
{
    ExactInsertion engine(&surface);
    EXPECT_TRUE(engine.getGripComb(-1).empty());
    EXPECT_EQ(engine.getGripComb(-1).getGeometry(), &surface);
    EXPECT_DOUBLE_EQ(engine.getGripComb(g).getWeight(g), 1.0);

    engine.mPending[g] = {pieceOf(&surface, 2, 0.25, kUnit), pieceOf(nullptr, 3, 9.0, kUnit),
                          pieceOf(&surface, 2, 0.5, kUnit)};
    Comb out;
    const int32_t grip = g;
    const Comb* result = ExactInsertion::gripCombCallback(out, &engine, &grip);
    EXPECT_EQ(result, &out);
    EXPECT_EQ(out.size(), 1);
    EXPECT_DOUBLE_EQ(out.getWeight(2), 0.75);
    EXPECT_EQ(out.getGeometry(), &surface);
}

// Every grip moves to its combination of the old points, so grips that name each other swap;
// a single empty combination, or one without a surface, leaves its grip; both maps end empty.
TEST_F(PieceGrid, ApplyAcceptedEvaluatesEveryCombinationBeforeMoving)
{
    cx4::FnGrip grips(surface);
    const int32_t a = 0;
    const int32_t b = 1;
    const auto pointA = grips.getGripPoint(a);
    const auto pointB = grips.getGripPoint(b);
    const auto pointC = grips.getGripPoint(2);
    ExactInsertion engine(&surface);
    engine.mAccepted[a] = {pieceOf(&surface, b, 0.5, kUnit), pieceOf(&surface, b, 0.5, kUnit)};
    engine.mAccepted[b] = {pieceOf(&surface, a, 1.0, kUnit)};
    engine.mAccepted[2] = {BFun{Comb(&surface), kUnit}};
    engine.mAccepted[3] = {};
    const auto pointE = grips.getGripPoint(5);
    engine.mAccepted[5] = {pieceOf(nullptr, 6, 1.0, kUnit)};
    engine.mPending[4] = {pieceOf(&surface, 4, 1.0, kUnit)};
    engine.applyAccepted(manip);
    EXPECT_EQ(grips.getGripPoint(a), pointB);
    EXPECT_EQ(grips.getGripPoint(b), pointA);
    EXPECT_EQ(grips.getGripPoint(2), pointC);
    EXPECT_EQ(grips.getGripPoint(5), pointE);
    EXPECT_TRUE(engine.mAccepted.empty());
    EXPECT_TRUE(engine.mPending.empty());
}

TEST(PieceFaces, AnNGonPendsTheGripsOfItsCorners)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    ExactInsertion engine(&surface);
    engine.pendFace(pentagon.face(0));
    cx4::FnGrip grips(surface);
    for (int32_t v = 0; v < 5; ++v)
        EXPECT_EQ(engine.mPending.count(grips.getVertGrip(pentagon.vert(v))), 1u) << "corner " << v;
    // Faces and edges that do not exist pend nothing and do not fail.
    ExactInsertion other(&surface);
    other.pendFace(-1);
    other.pendEdge(-1);
    other.pendFace(1000);
    EXPECT_TRUE(other.mPending.empty());
}

// A pend derives no knots for a grip already pending (an edit beside it queued it again): the
// grip waits among the deferred functions and is queued once more when it stops pending, so
// a later pend lists it again, and so does a later pass after the engine is gone.
TEST_F(PieceGrid, PendingGripsQueuedAgainOnceTheyLeave)
{
    // The edge east of g's vertex: g's knots are read along it.
    const int32_t edge = grid.edge(grid.gridVertNumber(1, 1), grid.gridVertNumber(2, 1));
    cx4::ExBFun& ext = cx4::requireBFunExtension(surface);
    const auto queued = [&] {
        const std::vector<uint32_t>& queue = ext.invalidFunctions();
        return std::count(queue.begin(), queue.end(), static_cast<uint32_t>(g));
    };
    // What an edit of the edge does to the grips derived from it.
    const auto editEdge = [&] {
        std::vector<uint32_t> touched;
        ext.bfunCache().invalidateEdge(static_cast<uint32_t>(edge), touched);
        ASSERT_NE(std::find(touched.begin(), touched.end(), static_cast<uint32_t>(g)), touched.end());
        ext.invalidFunctions().insert(ext.invalidFunctions().end(), touched.begin(), touched.end());
    };
    for (const bool leaveByAccept : {true, false}) {
        SCOPED_TRACE(leaveByAccept ? "accepted" : "engine gone");
        {
            ExactInsertion engine(&surface);
            engine.pendEdge(edge);
            ASSERT_EQ(engine.mPending.count(g), 1u);
            editEdge();
            engine.pendEdge(edge);
            EXPECT_EQ(ext.bfunCache().shapeOf(static_cast<uint32_t>(g)), kNoShape);
            EXPECT_EQ(queued(), 0);
            EXPECT_TRUE(ext.deferredFunctions().contains(static_cast<uint32_t>(g)));
            if (leaveByAccept) {
                engine.acceptGrip(g);
                EXPECT_EQ(queued(), 1);
                EXPECT_FALSE(ext.deferredFunctions().contains(static_cast<uint32_t>(g)));
                engine.pendEdge(edge);
                EXPECT_EQ(engine.mPending.count(g), 1u) << "listed again after it was accepted";
                EXPECT_NE(ext.bfunCache().shapeOf(static_cast<uint32_t>(g)), kNoShape);
                editEdge();
                engine.pendEdge(edge);
            }
        }
        EXPECT_EQ(queued(), 1);
        EXPECT_TRUE(ext.deferredFunctions().empty());
        ExactInsertion later(&surface);
        later.pendEdge(edge);
        EXPECT_EQ(later.mPending.count(g), 1u);
    }
}

// End conditions are recorded in order, so the later record for an edge wins.
TEST_F(PieceGrid, EndConditionsApplyInOrder)
{
    ExactInsertion engine(&surface);
    const int32_t edge = grid.edge(grid.gridVertNumber(0, 0), grid.gridVertNumber(1, 0));
    const int32_t records = manip.manipCount();
    EXPECT_EQ(engine.applyEndConditions(manip, {}), 0);
    EXPECT_EQ(manip.manipCount(), records);
    EXPECT_EQ(engine.applyEndConditions(manip, {{edge, 0.5}, {edge, 0.25}}), 2);
    ASSERT_TRUE(surface.hasEndCondition(edge));
    EXPECT_DOUBLE_EQ(surface.endCondition(edge), 0.25);
}

// Reflection data is removed only when it reports a symmetry; without the symmetry subsystem
// to ask, the engine refuses rather than guess.
TEST_F(PieceGrid, DisableSymmetryRemovesReflectionDataThatReportsASymmetry)
{
    ExactInsertion engine(&surface);
    const int32_t records = manip.manipCount();
    cxtest::ChannelCapture debug;
    engine.disableSymmetry(manip);
    EXPECT_EQ(manip.manipCount(), records);

    surface.setExtension(std::make_unique<cxtest::RecordingExtension>(&surface, 104));
    const cx4::ReflectionSymmetryFn before = cx4::installReflectionSymmetry(nullptr);
    EXPECT_THROW(engine.disableSymmetry(manip), cxex);

    cx4::installReflectionSymmetry([](const cx4::Geometry&) { return false; });
    engine.disableSymmetry(manip);
    EXPECT_NE(surface.findExtension(104), nullptr);
    EXPECT_EQ(debug.debugText(), "");

    cx4::installReflectionSymmetry([](const cx4::Geometry&) { return true; });
    engine.disableSymmetry(manip);
    EXPECT_EQ(surface.findExtension(104), nullptr);
    EXPECT_EQ(debug.debugText(), "Exact insertion does not support symmetry.  Symmetry has been disabled\n");
    cx4::installReflectionSymmetry(before);
}

} // namespace
