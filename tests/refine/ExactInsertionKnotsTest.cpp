#include "refine/ExactInsertion.h"

#include "fixtures/CubicBasis.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using cx4::BFun;
using cx4::Comb;
using cx4::ExactInsertion;
using cx4::KnotVector;

// The five knots of one list of four intervals, anchored on the middle knot at 0.
std::vector<double> knotsOf(const std::vector<double>& w)
{
    return {-w[0] - w[1], -w[1], 0.0, w[2], w[2] + w[3]};
}

std::vector<double> intervalsOf(const std::vector<double>& knots)
{
    std::vector<double> out;
    for (std::size_t i = 1; i < knots.size(); ++i)
        out.push_back(knots[i] - knots[i - 1]);
    return out;
}

std::vector<double> listOf(const KnotVector& kv, bool alongS)
{
    std::vector<double> out;
    const int32_t first = alongS ? 0 : kv.mSCount;
    const int32_t n = alongS ? kv.mSCount : kv.getTCount();
    for (int32_t i = 0; i < n; ++i)
        out.push_back(kv.mIntervals[static_cast<std::size_t>(first + i)]);
    return out;
}

void expectIntervals(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << "interval " << i;
}

class KnotInsertionGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = cxtest::buildRegularGrid(manip, 4, 4);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        centre = cx4::FnGrip(surface).getVertGrip(grid.gridVert(2, 2));
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
    int32_t centre = -1;
};

// A request splits the piece into the part behind the new knot, kept at the request's index,
// and the part ahead, handed to the target's grip; by the Cox-de Boor reference the two
// weighted tensor B-splines sum to the piece before.
TEST_F(KnotInsertionGrid, SplitPartsSumToThePieceBefore)
{
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> interval(0.4, 2.0);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    struct Case {
        int32_t direction;
        bool beyondFirstInterval; // the two cases of the split
    };
    const Case cases[] = {{cx4::NORTH, false}, {cx4::NORTH, true}, {cx4::EAST, false}, {cx4::EAST, true},
                          {cx4::SOUTH, false}, {cx4::SOUTH, true}, {cx4::WEST, false}, {cx4::WEST, true}};
    for (const Case& c : cases) {
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(testing::Message() << "direction " << c.direction << " beyond "
                                            << c.beyondFirstInterval << " trial " << trial);
            std::vector<double> ws(4), wt(4);
            for (double& w : ws)
                w = interval(random);
            for (double& w : wt)
                w = interval(random);
            ExactInsertion engine(&surface);
            BFun other;
            other.mComb = Comb(&surface, centre, 0.25);
            other.mKnots = KnotVector({7, 7, 7, 7}, {7, 7, 7, 7});
            BFun piece;
            piece.mComb = Comb(&surface, centre, 1.5);
            piece.mKnots = KnotVector({ws[0], ws[1], ws[2], ws[3]}, {wt[0], wt[1], wt[2], wt[3]});
            engine.mPending[centre] = {other, piece};

            const bool alongS = c.direction == cx4::EAST || c.direction == cx4::WEST;
            const bool forwards = c.direction == cx4::NORTH || c.direction == cx4::EAST;
            const std::vector<double>& w = alongS ? ws : wt;
            const double first = forwards ? w[2] : w[1];
            const double second = forwards ? w[3] : w[0];
            const double distance = c.beyondFirstInterval ? first + unit(random) * second : unit(random) * first;

            engine.mKnotInsertions = {{centre, 1, distance, grid.gridVert(2, 2), c.direction, 0}};
            engine.runKnotInsertions(engine.mKnotInsertions);

            const auto& pieces = engine.mPending[centre];
            ASSERT_EQ(pieces.size(), 3u);
            EXPECT_EQ(engine.droppedPieces(), 0);
            const BFun& behind = pieces[1];
            const BFun& ahead = pieces[2];

            // The refined knots of the split list; the part behind takes the five on its side.
            std::vector<double> refined = knotsOf(w);
            refined.push_back(forwards ? distance : -distance);
            std::sort(refined.begin(), refined.end());
            const std::vector<double> low(refined.begin(), refined.begin() + 5);
            const std::vector<double> high(refined.begin() + 1, refined.end());
            const std::vector<double>& behindKnots = forwards ? low : high;
            const std::vector<double>& aheadKnots = forwards ? high : low;
            expectIntervals(listOf(behind.mKnots, alongS), intervalsOf(behindKnots));
            expectIntervals(listOf(ahead.mKnots, alongS), intervalsOf(aheadKnots));
            expectIntervals(listOf(behind.mKnots, !alongS), alongS ? wt : ws);
            expectIntervals(listOf(ahead.mKnots, !alongS), alongS ? wt : ws);
            EXPECT_EQ(behind.mComb.getGeometry(), &surface);

            const std::vector<double> sKnots = knotsOf(ws);
            const std::vector<double> tKnots = knotsOf(wt);
            std::uniform_real_distribution<double> sAt(sKnots.front() - 0.3, sKnots.back() + 0.3);
            std::uniform_real_distribution<double> tAt(tKnots.front() - 0.3, tKnots.back() + 0.3);
            for (int p = 0; p < 40; ++p) {
                const double s = sAt(random);
                const double t = tAt(random);
                const double before = 1.5 * cxtest::cubicBasis(sKnots, s) * cxtest::cubicBasis(tKnots, t);
                auto value = [&](const BFun& f, const std::vector<double>& split) {
                    const double bs = cxtest::cubicBasis(alongS ? split : sKnots, s);
                    const double bt = cxtest::cubicBasis(alongS ? tKnots : split, t);
                    return f.mComb.getWeight(centre) * bs * bt;
                };
                EXPECT_NEAR(value(behind, behindKnots) + value(ahead, aheadKnots), before, 1e-12)
                    << "at " << s << ", " << t;
            }
        }
    }
}

// With no target the part ahead is dropped without a word: the piece keeps its place and the
// drop is no loss the guard counts.
TEST_F(KnotInsertionGrid, NoTargetDropsThePartAheadSilently)
{
    ExactInsertion engine(&surface);
    BFun piece;
    piece.mComb = Comb(&surface, centre, 1.0);
    piece.mKnots = KnotVector({1, 1, 1, 1}, {1, 1, 1, 1});
    engine.mPending[centre] = {piece};
    cxtest::ChannelCapture debug;
    engine.runKnotInsertions({{centre, 0, 0.5, -1, cx4::EAST, 0}});
    ASSERT_EQ(engine.mPending[centre].size(), 1u);
    expectIntervals(listOf(engine.mPending[centre][0].mKnots, true), {1, 1, 0.5, 0.5});
    EXPECT_NEAR(engine.mPending[centre][0].mComb.getWeight(centre), 2.5 / 3.0, 1e-12);
    EXPECT_EQ(debug.debugText(), "");
    EXPECT_EQ(engine.droppedPieces(), 0);
}

// A knot inserted where the piece already repeats it splits off a part ahead with the piece's
// own knots; handed back to the same grip it is kept beside the part behind, not merged into
// the piece that part replaces (an inner border row's part was lost so).
TEST_F(KnotInsertionGrid, APartAheadWithThePiecesOwnKnotsIsKept)
{
    ExactInsertion engine(&surface);
    BFun piece;
    piece.mComb = Comb(&surface, centre, 1.0);
    piece.mKnots = KnotVector({1, 1, 1, 1}, {1, 1, 0, 0});
    engine.mPending[centre] = {piece};
    engine.runKnotInsertions({{centre, 0, 0.0, grid.gridVert(2, 2), cx4::SOUTH, 0}});
    const auto& pieces = engine.mPending[centre];
    double total = 0.0;
    bool ownKnotsKept = false;
    for (const BFun& p : pieces) {
        total += p.mComb.getWeight(centre);
        ownKnotsKept = ownKnotsKept || (p.mKnots.equals(piece.mKnots, 1e-12) && p.mComb.getWeight(centre) == 1.0);
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_TRUE(ownKnotsKept);
    EXPECT_EQ(engine.droppedPieces(), 0);
}

// Requests that name no pending piece are skipped; two requests on one piece apply in turn.
TEST_F(KnotInsertionGrid, RequestsOutsideTheListsAreSkippedAndOnePieceSplitsTwice)
{
    ExactInsertion engine(&surface);
    BFun piece;
    piece.mComb = Comb(&surface, centre, 1.0);
    piece.mKnots = KnotVector({1, 1, 1, 1}, {1, 1, 1, 1});
    engine.mPending[centre] = {piece};
    engine.runKnotInsertions({{centre, 1, 0.5, -1, cx4::EAST, 0},
                              {centre + 1, 0, 0.5, -1, cx4::EAST, 0},
                              {centre, -1, 0.5, -1, cx4::EAST, 0},
                              {centre, 0, 0.5, -1, cx4::EAST, 0},
                              {centre, 0, 0.25, -1, cx4::EAST, 0}});
    EXPECT_EQ(engine.mPending.count(centre + 1), 0u);
    ASSERT_EQ(engine.mPending[centre].size(), 1u);
    expectIntervals(listOf(engine.mPending[centre][0].mKnots, true), {1, 1, 0.25, 0.25});
}

class KnotInsertionStar : public ::testing::Test {
protected:
    void SetUp() override
    {
        mesh = cxtest::buildStarPatch(manip, 5, 3);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        // One step out along spoke 0 from the valence-5 star vertex.
        nearStar = mesh.vert(1);
        grip = cx4::FnGrip(surface).getVertGrip(nearStar);
        BFun piece;
        piece.mComb = Comb(&surface, grip, 1.0);
        piece.mKnots = KnotVector({1, 1, 1, 1}, {1, 1, 1, 1});
        pieceBefore = piece;
        engine.mPending[grip] = {piece};
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh mesh;
    int32_t nearStar = -1;
    int32_t grip = -1;
    ExactInsertion engine{&surface};
    BFun pieceBefore;
};

// Under the refinement step a part whose support reaches a star region is thrown away with
// the debug line, the star queue emptied and the drop counted; the part behind stays.
TEST_F(KnotInsertionStar, InsideTheDriverAPartReachingAStarIsThrownAway)
{
    engine.mInDriver = true;
    engine.mStarVerts = {99};
    cxtest::ChannelCapture debug;
    engine.runKnotInsertions({{grip, 0, 0.5, nearStar, cx4::EAST, 0}});
    EXPECT_EQ(debug.debugText(), "Bad result! Throwing away a passed blending function to avoid recursion.\n");
    EXPECT_TRUE(engine.mStarVerts.empty());
    EXPECT_EQ(engine.droppedPieces(), 1);
    ASSERT_EQ(engine.mPending[grip].size(), 1u);
    expectIntervals(listOf(engine.mPending[grip][0].mKnots, true), {1, 1, 0.5, 0.5});
}

// Outside the driver the request is skipped as a whole and the star vertex stays queued, so
// the next star pass refines its region first.
TEST_F(KnotInsertionStar, OutsideTheDriverTheRequestWaitsForTheStarPass)
{
    cxtest::ChannelCapture debug;
    engine.runKnotInsertions({{grip, 0, 0.5, nearStar, cx4::EAST, 0}});
    EXPECT_EQ(debug.debugText(), "");
    EXPECT_EQ(engine.mStarVerts.count(mesh.vert(0)), 1u);
    EXPECT_EQ(engine.droppedPieces(), 0);
    ASSERT_EQ(engine.mPending[grip].size(), 1u);
    EXPECT_TRUE(engine.mPending[grip][0].mKnots.equals(pieceBefore.mKnots, 0.0));
    EXPECT_EQ(engine.mPending[grip][0].mComb.getWeight(grip), 1.0);
}

} // namespace

namespace {

// Near the star: the grip's own knots, or knots that differ only beyond the second interval
// of each direction, reach nothing; a plain vertex has one grip to take any piece.
TEST_F(KnotInsertionStar, PlacementOfPiecesThatStayWithinTheirGrip)
{
    ExactInsertion fresh(&surface);
    fresh.ensurePending(grip);
    const KnotVector own = fresh.mPending.at(grip).front().mKnots;
    ASSERT_EQ(own.size(), 8);
    std::set<int32_t> stars;
    EXPECT_FALSE(engine.pieceReachesStar(grip, own, stars));
    EXPECT_TRUE(stars.empty());

    KnotVector longer;
    longer.mSCount = 6;
    const double far = 9.0;
    for (const double w : {far, own.getInterval(cx4::WEST, 1), own.getInterval(cx4::WEST, 0),
                           own.getInterval(cx4::EAST, 0), own.getInterval(cx4::EAST, 1), far})
        longer.mIntervals.push_back(w);
    for (const double w : {far, own.getInterval(cx4::SOUTH, 1), own.getInterval(cx4::SOUTH, 0),
                           own.getInterval(cx4::NORTH, 0), own.getInterval(cx4::NORTH, 1), far})
        longer.mIntervals.push_back(w);
    EXPECT_FALSE(engine.pieceReachesStar(grip, longer, stars));
    EXPECT_TRUE(stars.empty());

    EXPECT_EQ(engine.pickGripAtVert(grip, KnotVector({1, 1, 0, 1}, {0, 0, 0, 0})), grip);
}

// An engine keeps what placing pieces read of the mesh until the mesh changes: the walks that
// met no star by grip, direction and the piece's first two intervals that way, and the grip
// picked by the grip asked and the piece's zero intervals. Asked piece after piece it answers
// as a fresh engine asked each. The grips lie one to four steps out along a spoke; each piece
// splits a part off its first interval one way and is turned so that the same two intervals
// lie each way in turn, towards the star and away from it: some reach the star, some do not.
TEST(KnotInsertionStarWalks, PlacementsKeptUntilAnEditAnswerAsFreshOnes)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildStarPatch(manip, 5, 6);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    BFun whole;
    whole.mKnots = KnotVector({1, 1, 1, 1}, {1, 1, 1, 1});
    std::vector<std::pair<int32_t, KnotVector>> pieces;
    for (int32_t step = 1; step <= 4; ++step) {
        const int32_t g = cx4::FnGrip(surface).getVertGrip(mesh.vert(step));
        for (const double distance : {0.25, 0.5}) {
            BFun behind = whole;
            BFun ahead;
            behind.insertKnot(cx4::EAST, distance, ahead, surface.tolerance());
            for (int32_t q = 0; q < 4; ++q) {
                KnotVector turned = ahead.mKnots;
                turned.rotate(q);
                pieces.emplace_back(g, turned);
            }
        }
    }
    struct Answer {
        bool reached;
        std::set<int32_t> stars;
        int32_t picked;
        bool operator==(const Answer&) const = default;
    };
    const auto ask = [&](const ExactInsertion* kept) {
        std::vector<Answer> answers;
        for (const auto& [g, knots] : pieces) {
            const ExactInsertion fresh(&surface);
            const ExactInsertion& asked = kept ? *kept : fresh;
            Answer a;
            a.reached = asked.pieceReachesStar(g, knots, a.stars);
            a.picked = asked.pickGripAtVert(g, knots);
            answers.push_back(a);
        }
        return answers;
    };
    const std::vector<Answer> before = ask(nullptr);
    const auto reaching = std::count_if(before.begin(), before.end(), [](const Answer& a) { return a.reached; });
    ASSERT_GT(reaching, 0);
    ASSERT_LT(reaching, static_cast<std::ptrdiff_t>(before.size()));
    const ExactInsertion kept(&surface);
    EXPECT_TRUE(ask(&kept) == before);
    EXPECT_TRUE(ask(&kept) == before) << "asked again";

    // Every interval halved: the walks cover the pieces in twice the steps, nearer the star.
    for (uint32_t e = 0; e < surface.edges().size(); ++e)
        if (surface.edges().isLive(e))
            manip.setInterval(static_cast<int32_t>(e), 0.5);
    manip.commitStep();
    const std::vector<Answer> after = ask(nullptr);
    ASSERT_FALSE(after == before);
    EXPECT_TRUE(ask(&kept) == after) << "after the edit";
}

} // namespace

namespace {

// The pieces a run touched merge from the highest index of a grip down, so that filling a gap
// with the last piece never moves a piece still to be merged: pieces 1 and 3 of [a, b, b, a]
// end as [a + a, b + b].
TEST_F(KnotInsertionGrid, TouchedPiecesMergeFromTheHighestIndexDown)
{
    ExactInsertion engine(&surface);
    const KnotVector a({1, 1, 1, 1}, {1, 1, 1, 1});
    const KnotVector b({2, 1, 1, 1}, {1, 1, 1, 1});
    engine.mPending[centre] = {BFun{Comb(&surface, centre, 1.0), a}, BFun{Comb(&surface, centre, 2.0), b},
                               BFun{Comb(&surface, centre, 4.0), b}, BFun{Comb(&surface, centre, 8.0), a}};
    // UP is no direction of a piece's knots: the pieces stay as they are and only merge.
    engine.runKnotInsertions({{centre, 1, 0.5, -1, cx4::UP, 0}, {centre, 3, 0.5, -1, cx4::UP, 0}});
    const auto& pieces = engine.mPending.at(centre);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].mKnots.equals(a, 0.0));
    EXPECT_DOUBLE_EQ(pieces[0].mComb.getWeight(centre), 9.0);
    EXPECT_TRUE(pieces[1].mKnots.equals(b, 0.0));
    EXPECT_DOUBLE_EQ(pieces[1].mComb.getWeight(centre), 6.0);
}

} // namespace
